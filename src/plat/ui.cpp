#include "plat/ui.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <cstdlib>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "core/utf8.h"
#include "plat/headless.h"

extern char** environ;

namespace vantorel::plat {

namespace {

// inPath finds a program in the folders of PATH (a name with a slash is
// taken as it is); empty when there is none.
std::string inPath(std::string_view name) {
  if (name.find('/') != std::string_view::npos) return access(std::string(name).c_str(), X_OK) == 0 ? std::string(name) : "";
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (!dirs.empty()) {
    const size_t colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
    if (dir.empty()) continue;
    std::string candidate = dir + "/" + std::string(name);
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

}  // namespace

image::Image Premultiply(const image::Image& straight) {
  image::Image out = straight;
  auto pix = out.Pix();
  for (size_t i = 0; i + 3 < pix.size(); i += 4) {
    const unsigned a = pix[i + 3];
    pix[i] = static_cast<uint8_t>(pix[i] * a / 255);
    pix[i + 1] = static_cast<uint8_t>(pix[i + 1] * a / 255);
    pix[i + 2] = static_cast<uint8_t>(pix[i + 2] * a / 255);
  }
  return out;
}

image::Image Unpremultiply(const image::Image& premultiplied) {
  image::Image out = premultiplied;
  auto pix = out.Pix();
  for (size_t i = 0; i + 3 < pix.size(); i += 4) {
    const unsigned a = pix[i + 3];
    if (a == 255) continue;  // most pixels of a bar: nothing to divide
    for (size_t c = 0; c < 3; ++c) {
      pix[i + c] = a == 0 ? 0 : static_cast<uint8_t>(std::min(255u, (pix[i + c] * 255 + a / 2) / a));
    }
  }
  return out;
}

core::Result<std::unique_ptr<Ui>> ChooseUi(std::string_view forced, const UiMaker& x11, std::string_view dump) {
  if (forced == "headless") return NewHeadlessUi(dump);
  if (forced == "x11") {
    if (!x11) return core::Fail("this build has no x11 window backend");
    return x11();
  }
  if (!forced.empty()) return core::Fail(fmt::format("unknown window backend {:?}", forced));
  if (x11) {
    if (auto ui = x11()) return std::move(*ui);
  }
  return NewHeadlessUi(dump);
}

bool ValidText(std::string_view text) {
  return text.find('\0') == std::string_view::npos && core::utf8::Valid(text);
}

core::Status OpenWithShell(std::string_view target, std::string_view opener, std::function<void(int code)> failed) {
  std::string prog = inPath(opener);
  if (prog.empty()) return core::Fail(fmt::format("{} not found", opener));
  std::string arg(target);
  char* argv[] = {prog.data(), arg.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The opener's own chatter stays out of the program's console.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, prog.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return core::Fail(fmt::format("starting {}: {}", prog, std::strerror(rc)));
  // Reap the opener when it is done, without waiting for it here.
  std::thread([pid, failed = std::move(failed)] {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return;
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (code != 0 && failed) failed(code);
  }).detach();
  return {};
}

core::Status Ui::SetClipboardText(std::string_view) { return core::Fail("this window backend has no clipboard"); }

}  // namespace vantorel::plat
