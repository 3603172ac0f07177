#ifndef VANTOREL_PLAT_X11_TRAY_H_
#define VANTOREL_PLAT_X11_TRAY_H_

#include <libayatana-appindicator/app-indicator.h>

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>

#include "plat/x11_menus.h"
#include "plat/x11_windows.h"

namespace vantorel::plat::internal {

// X11Tray is the x11 backend's tray icon: a StatusNotifierItem when a
// panel hosts them (the panel opens its menu on any click), else an
// XEmbed tray icon, which embeds itself whenever a tray comes. The hosts
// are followed as they come and go (Follow), and the icon changes kind
// with them. Balloons are desktop notifications.
//
// Threads: the GUI thread, but TrayHosted and RemoveFiles (any thread).
class X11Tray : public virtual UiTray {
 public:
  X11Tray(X11Windows& windows, X11Menus& menus) : windows_(windows), menus_(menus) {}
  ~X11Tray() override;
  X11Tray(const X11Tray&) = delete;
  X11Tray& operator=(const X11Tray&) = delete;

  bool TrayAdd(WindowId owner, std::string_view tip) override;
  void TrayTip(WindowId owner, std::string_view tip) override;
  void TrayBalloon(WindowId owner, std::string_view title, std::string_view text) override;
  void TrayRemove(WindowId owner) override;
  bool TrayHosted() override;
  void RemoveFiles() override;

  // Follow removes the icon folders that copies which have ended left
  // behind, and starts following the hosts (once GTK has started).
  void Follow();
  // Tell hands a tray event to the icon's window, after what is queued.
  void Tell(TrayEvent e);
  // SetPicture is the icon's picture from now on.
  void SetPicture(const image::Image& icon) { trayIcon_ = icon; }
  // WindowShown keeps the panel's menu offering to show the icon's window
  // or to hide it, as it is now.
  void WindowShown(WindowId id);

 private:
  void placeIcon();
  void dropStatusIcon();
  // followTray asks once a second whether a host is there: the screen's
  // tray selection directly, the panel's watcher without waiting for its
  // answer. A change is told to the log and changes the icon.
  void followTray();
  void trayChanged();
  void applyTip();
  AppIndicator* newIndicator();
  void refreshIndicatorMenu();

  X11Windows& windows_;
  X11Menus& menus_;
  image::Image trayIcon_;
  WindowId trayOwner_ = 0;
  std::string trayTip_;
  GtkStatusIcon* status_ = nullptr;
  AppIndicator* indicator_ = nullptr;
  GtkWidget* indicatorMenu_ = nullptr;
  std::mutex iconMu_;  // iconDir_, which RemoveFiles reads on any thread
  std::string iconDir_;
  GDBusConnection* bus_ = nullptr;
  GCancellable* cancel_ = nullptr;
  guint follow_ = 0;
  // What the hosts were when last asked, and whether one was said to be
  // there; the flags are read by TrayHosted too.
  std::atomic<bool> sniHost_{false}, xembedHost_{false};
  bool hosted_ = false;
};

}  // namespace vantorel::plat::internal

#endif  // VANTOREL_PLAT_X11_TRAY_H_
