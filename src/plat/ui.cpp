#include "plat/ui.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "core/utf8.h"
#include "plat/headless.h"
#include "plat/program.h"
#include "plat/spawn.h"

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

// Reaper waits for the openers that were started, each on a thread of
// its own, and tells of one that failed. Its threads end with it (as the
// process ends), reaping nothing more then.
class Reaper {
 public:
  void Watch(pid_t pid, std::function<void(int code)> failed) {
    std::lock_guard lock(mu_);
    std::erase_if(waits_, [](const Wait& w) { return w.done->load(); });
    auto done = std::make_shared<std::atomic<bool>>(false);
    waits_.push_back(Wait{done, std::jthread([pid, failed = std::move(failed), done](std::stop_token stop) {
                            wait(stop, pid, failed);
                            done->store(true);
                          })});
  }

 private:
  struct Wait {
    std::shared_ptr<std::atomic<bool>> done;
    std::jthread thread;
  };

  static void wait(const std::stop_token& stop, pid_t pid, const std::function<void(int code)>& failed) {
    // The opener's end and the stop are waited for together.
    Fd exited(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    Fd wake(::eventfd(0, EFD_CLOEXEC));
    if (exited.get() >= 0 && wake.get() >= 0) {
      std::stop_callback onStop(stop, [&wake] {
        const uint64_t one = 1;
        (void)!::write(wake.get(), &one, sizeof one);
      });
      pollfd fds[2] = {{exited.get(), POLLIN, 0}, {wake.get(), POLLIN, 0}};
      while (::poll(fds, 2, -1) < 0 && errno == EINTR) {
      }
      if ((fds[0].revents & POLLIN) == 0) return;
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return;
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (code != 0 && failed) failed(code);
  }

  std::mutex mu_;
  std::vector<Wait> waits_;  // guarded by mu_
};

Reaper& reaper() {
  static Reaper r;
  return r;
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
  // The opener's own chatter stays out of the program's console.
  auto pid = Spawn(prog, {prog, std::string(target)},
                   {.Stdin = SpawnOptions::kNull, .Stdout = SpawnOptions::kNull, .Stderr = SpawnOptions::kNull});
  if (!pid) return core::Fail(fmt::format("starting {}: {}", prog, pid.error().code().message()));
  // Reap the opener when it is done, without waiting for it here.
  reaper().Watch(*pid, std::move(failed));
  return {};
}

core::Status UiClipboard::SetClipboardText(std::string_view) { return core::Fail("this window backend has no clipboard"); }

}  // namespace vantorel::plat
