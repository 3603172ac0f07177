#include "plat/clipboard.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "plat/program.h"
#include "plat/spawn.h"
#include "plat/ui.h"

namespace vantorel::plat {

namespace {

// ProgramClipboard runs a copying program once per try.
class ProgramClipboard final : public Clipboard {
 public:
  ProgramClipboard(std::string exe, std::vector<std::string> args) : exe_(std::move(exe)), args_(std::move(args)) {}

  core::Status TryWrite(std::string_view text) override {
    // The text goes over a socket rather than a pipe: a send with
    // MSG_NOSIGNAL to a program that has gone fails with an error instead
    // of raising SIGPIPE in whatever thread called.
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return failed(errno);
    Fd ours(pair[0]), theirs(pair[1]);
    Fd null(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    if (null.get() < 0) return failed(errno);

    auto pid = Spawn(exe_, args_, {.Stdin = theirs.get(), .Stdout = null.get(), .Stderr = null.get(), .SearchPath = true});
    if (!pid) return failed(pid.error().code().value());
    theirs.Close();
    null.Close();

    size_t sent = 0;
    int sendErr = 0;
    while (sent < text.size()) {
      const ssize_t n = ::send(ours.get(), text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EINTR) continue;
        sendErr = errno;
        break;
      }
      sent += static_cast<size_t>(n);
    }
    ours.Close();  // the end of the text
    int status = 0;
    while (::waitpid(*pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (sendErr != 0) return failed(sendErr);
    if (WIFSIGNALED(status)) return core::Fail(fmt::format("{} was ended by signal {}", args_[0], WTERMSIG(status)));
    if (WEXITSTATUS(status) != 0) return core::Fail(fmt::format("{} ended with status {}", args_[0], WEXITSTATUS(status)));
    return {};
  }

  std::string Name() const override { return args_[0]; }

 private:
  core::Status failed(int err) const {
    return core::Fail(fmt::format("can't run {}: {}", args_[0], std::strerror(err)));
  }

  const std::string exe_;                 // the program's path, found when made
  const std::vector<std::string> args_;  // its name first
};

}  // namespace

core::Status WriteText(Clipboard& clipboard, std::string_view text, const Pause& pause) {
  // The text is handed on whole or not at all: a NUL would end it early.
  if (text.find('\0') != std::string_view::npos) return core::Fail(std::strerror(EINVAL));
  for (int i = 0; i < kClipboardTries; ++i) {
    if (clipboard.TryWrite(text)) return {};
    if (i + 1 == kClipboardTries) break;
    if (pause) {
      pause(kClipboardPause);
    } else {
      std::this_thread::sleep_for(kClipboardPause);
    }
  }
  return core::Fail("the clipboard is busy");
}

ClipboardEnv ClipboardEnv::FromProcess() {
  auto get = [](const char* name) {
    const char* v = std::getenv(name);
    return std::string(v != nullptr ? v : "");
  };
  return ClipboardEnv{.WaylandDisplay = get("WAYLAND_DISPLAY"), .Display = get("DISPLAY"), .Path = get("PATH")};
}

core::Result<std::shared_ptr<Clipboard>> DesktopClipboard(const ClipboardEnv& env) {
  if (!env.WaylandDisplay.empty()) {
    if (auto exe = FindProgram("wl-copy", env.Path)) {
      return std::make_shared<ProgramClipboard>(*exe, std::vector<std::string>{"wl-copy"});
    }
  }
  if (!env.Display.empty()) {
    if (auto exe = FindProgram("xclip", env.Path)) {
      return std::make_shared<ProgramClipboard>(*exe, std::vector<std::string>{"xclip", "-selection", "clipboard"});
    }
  }
  return core::Fail(std::string(kNoClipboardError));
}

namespace {

// ShellClipboard is the clipboard of the shell's window backend.
class ShellClipboard final : public Clipboard {
 public:
  explicit ShellClipboard(std::shared_ptr<Ui> ui) : ui_(std::move(ui)) {}
  core::Status TryWrite(std::string_view text) override { return ui_->SetClipboardText(text); }
  std::string Name() const override { return "GTK's, through the desktop window"; }

 private:
  const std::shared_ptr<Ui> ui_;
};

}  // namespace

SessionClipboard::Choice SessionClipboard::current() const {
  if (p_.Shell) {
    if (std::shared_ptr<Ui> ui = p_.Shell(); ui != nullptr && ui->HasClipboard()) {
      return {std::make_shared<ShellClipboard>(std::move(ui)), true};
    }
  }
  return {p_.Programs ? *p_.Programs : nullptr, false};
}

core::Status SessionClipboard::Write(std::string_view text) {
  const Choice c = current();
  const std::string line =
      c.clip == nullptr ? "[Copy] " + p_.Programs.error().message() : "[Copy] Clipboard: " + c.clip->Name();
  bool say = false;
  {
    std::lock_guard lock(mu_);
    say = std::exchange(said_, line) != line;
  }
  if (say && p_.Say) p_.Say(line);
  if (c.clip == nullptr) return std::unexpected(p_.Programs.error());
  // GTK's clipboard is never busy: a failed copy there is not tried again.
  if (c.shell) {
    if (text.find('\0') != std::string_view::npos) return core::Fail(std::strerror(EINVAL));
    return c.clip->TryWrite(text);
  }
  return WriteText(*c.clip, text, p_.PauseFor);
}

}  // namespace vantorel::plat
