// The program's x11 backend: the GTK backend's module, loaded from the
// bytes the program carries when a window is first wanted on a display.

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "core/shared_library.h"
#include "plat/x11.h"
#include "plat/x11_module.h"

namespace vantorel::plat {

namespace {

struct Module {
  internal::X11NewUiEntry newUi = nullptr;
  internal::X11ErrorBoxEntry errorBox = nullptr;
};

// open writes the module into an anonymous memory file and loads it from
// there: nothing is written to disk, and the file goes when the process
// does.
core::Result<Module> open() {
  const std::span<const unsigned char> bytes = internal::X11Module();
  const int fd = memfd_create("vantorel-x11", MFD_CLOEXEC);
  if (fd < 0) return core::Fail(fmt::format("memfd_create: {}", std::strerror(errno)));
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int e = errno;
      ::close(fd);
      return core::Fail(fmt::format("write: {}", std::strerror(e)));
    }
    done += static_cast<size_t>(n);
  }
  auto lib = core::SharedLibrary::Open(fmt::format("/proc/self/fd/{}", fd));
  ::close(fd);  // the mapping keeps what it needs
  if (!lib) return std::unexpected(lib.error());
  Module m;
  if (auto s = lib->Find(internal::kX11NewUiEntry, m.newUi); !s) return std::unexpected(s.error());
  if (auto s = lib->Find(internal::kX11ErrorBoxEntry, m.errorBox); !s) return std::unexpected(s.error());
  return m;
}

// module loads the backend once; every later use gets it or the same
// error, "cannot load the window backend: <cause>".
const core::Result<Module>& module() {
  static const core::Result<Module> m = [] {
    core::Result<Module> r = open();
    if (!r) return core::Result<Module>(std::unexpected(core::Wrap("cannot load the window backend: ", r.error())));
    return r;
  }();
  return m;
}

std::string displayName() {
  const char* d = std::getenv("DISPLAY");
  return d != nullptr ? d : "";
}

}  // namespace

core::Result<std::unique_ptr<Ui>> NewX11Ui(const X11Options& options) {
  // No display named: no display opens, and nothing is loaded to say so.
  if (displayName().empty()) return core::Fail(fmt::format("cannot open display {:?}", displayName()));
  const core::Result<Module>& m = module();
  if (!m) return std::unexpected(m.error());
  core::Result<std::unique_ptr<Ui>> ui;
  m->newUi(&options, &ui);
  return ui;
}

void X11ErrorBox(std::string_view text) {
  const char* forced = std::getenv("VANTOREL_UI");
  if (forced != nullptr && std::string_view(forced) == "headless") return;
  if (displayName().empty()) return;
  if (const core::Result<Module>& m = module(); m) m->errorBox(text.data(), text.size());
}

}  // namespace vantorel::plat
