// The x11 backend, put together from its parts: the windows and their
// loop, controls, menus, the tray icon and dialogs (x11_*.h), each
// owning its state.

#include "plat/x11.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "plat/x11_common.h"
#include "plat/x11_controls.h"
#include "plat/x11_dialogs.h"
#include "plat/x11_menus.h"
#include "plat/x11_tray.h"
#include "plat/x11_windows.h"

namespace vantorel::plat {

namespace {

using internal::X11Controls;
using internal::X11Dialogs;
using internal::X11Menus;
using internal::X11Tray;
using internal::X11Windows;

class X11Ui final : public Ui, public X11Windows, public X11Controls, public X11Menus, public X11Tray, public X11Dialogs {
 public:
  explicit X11Ui(X11Options options)
      : X11Controls(windows()),
        X11Menus(windows()),
        X11Tray(windows(), static_cast<X11Menus&>(*this)),
        X11Dialogs(static_cast<UiLoop&>(*this)),
        options_(std::move(options)) {}

  std::string_view Name() const override { return "x11"; }

  core::Status Open() override {
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(nullptr, nullptr)) {
      const char* d = std::getenv("DISPLAY");
      return core::Fail(fmt::format("cannot open display {:?}", d != nullptr ? d : ""));
    }
    StartLoop();
    openTestEntry();
    Follow();
    return {};
  }

 protected:
  // The tray follows its window, and takes the program's icon; building
  // the panel's copy of the tray menu brings nothing forward.
  void Shown(WindowId id) override { WindowShown(id); }
  bool HoldRaise() override { return Capturing(); }
  void IconSet(const image::Image& large) override { SetPicture(large); }

 private:
  X11Windows& windows() { return *this; }

  // openTestEntry makes the FIFO of X11Options::TestEntry, through which
  // a test acts as the desktop.
  void openTestEntry() {
    if (options_.TestEntry.empty()) return;
    const char* path = options_.TestEntry.c_str();
    if (mkfifo(path, 0600) != 0 && errno != EEXIST) return;
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    // A writer of our own keeps the FIFO from ending between test lines.
    testKeep_ = ::open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    GIOChannel* ch = g_io_channel_unix_new(fd);
    g_io_channel_set_close_on_unref(ch, TRUE);
    g_io_add_watch(ch, G_IO_IN, [](GIOChannel* c, GIOCondition, gpointer self) -> gboolean {
      auto* ui = static_cast<X11Ui*>(self);
      char buf[4096];
      const ssize_t n = ::read(g_io_channel_unix_get_fd(c), buf, sizeof buf);
      if (n > 0) ui->testInput_.append(buf, static_cast<size_t>(n));
      for (size_t nl; (nl = ui->testInput_.find('\n')) != std::string::npos;) {
        const std::string line = ui->testInput_.substr(0, nl);
        ui->testInput_.erase(0, nl + 1);
        ui->testLine(line);
      }
      return G_SOURCE_CONTINUE;
    }, this);
    g_io_channel_unref(ch);
  }

  void testLine(const std::string& line) {
    if (line == "tray-menu") {
      Tell(TrayEvent::kRightClick);
    } else if (line == "tray-click") {
      Tell(TrayEvent::kLeftClick);
    } else if (line == "balloon-click") {
      Tell(TrayEvent::kBalloonClick);
    } else if (line.starts_with("dialog ")) {
      Answer(line.substr(7));
    } else if (line == "dialog-cancel") {
      Answer(std::string());
    } else if (line == "dialog-nopath") {
      Answer(core::Fail("that isn't a file or folder with a path"));
    }
  }

  const X11Options options_;
  int testKeep_ = -1;
  std::string testInput_;
};

std::string displayName() {
  const char* d = std::getenv("DISPLAY");
  return d != nullptr ? d : "";
}

}  // namespace

core::Result<std::unique_ptr<Ui>> NewX11Ui(const X11Options& options) {
  // Asked with a connection of its own, so that choosing starts nothing of
  // GTK on a thread that will not run it.
  Display* dpy = XOpenDisplay(nullptr);
  if (dpy == nullptr) return core::Fail(fmt::format("cannot open display {:?}", displayName()));
  XCloseDisplay(dpy);
  return std::unique_ptr<Ui>(std::make_unique<X11Ui>(options));
}

void X11ErrorBox(std::string_view text) {
  const char* forced = std::getenv("VANTOREL_UI");
  if (forced != nullptr && std::string_view(forced) == "headless") return;
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) return;
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s",
                                             std::string(text).c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), "Vantorel");
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

}  // namespace vantorel::plat
