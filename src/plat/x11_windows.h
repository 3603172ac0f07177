#ifndef VANTOREL_PLAT_X11_WINDOWS_H_
#define VANTOREL_PLAT_X11_WINDOWS_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plat/x11_common.h"

namespace vantorel::plat::internal {

class X11Windows;

// Win is one window and what its signals need.
struct Win {
  X11Windows* ui = nullptr;
  WindowId id = 0;
  WindowSpec spec;
  Handler* handler = nullptr;
  GtkWidget* window = nullptr;
  GtkWidget* area = nullptr;
  bool clickThrough = false;
  // The picture of the last per-pixel-alpha update, premultiplied, and its
  // surface; while set, it is the window's whole look.
  image::Image layered;
  cairo_surface_t* picture = nullptr;
  guint settle = 0;  // the pending end of a size-move
  std::map<uint32_t, guint> timers;
  std::optional<Point> minSize;  // the smallest size the user may give it
  GtkWidget* box = nullptr;    // the menu bar above, the client area below
  GtkWidget* fixed = nullptr;  // the controls, over the client area
  // A control: its widget and kind; `quiet` is set while the program
  // itself changes it, so that only the user's changes are told. The
  // controls are widgets of the window, and go with it.
  struct Control {
    GtkWidget* widget = nullptr;
    ControlKind kind = ControlKind::kButton;
    bool quiet = false;
  };
  std::map<uint32_t, Control> controls;
};

// X11Windows is the x11 backend's windows, its loop and the desktop
// around them: GTK windows, GLib's main loop, and Xlib where GDK has no
// call.
//
// Threads: as Ui. mu_ guards the table of windows; the windows themselves
// are used on the GUI thread only.
class X11Windows : public virtual UiWindows, public virtual UiLoop, public virtual UiDesktop {
 public:
  core::Result<WindowId> Create(const WindowSpec& spec, Handler* handler) override;
  void Destroy(WindowId) override;
  void Show(WindowId, ShowMode) override;
  bool Visible(WindowId) override;
  void Raise(WindowId) override;
  void Move(WindowId, Rect) override;
  Rect WindowRect(WindowId) override;
  Rect ClientRect(WindowId) override;
  void SetAlpha(WindowId, uint8_t alpha) override;
  void SetTopmost(WindowId, bool on) override;
  void SetClickThrough(WindowId, bool on) override;
  void Invalidate(WindowId) override;
  void PaintNow(WindowId) override;
  void UpdateLayered(WindowId, Point at, const image::Image& premultiplied) override;
  void BeginDrag(WindowId, Hit what, Point at, Button button) override;
  void SetIcon(const image::Image& large, const image::Image& small) override;
  bool Post(WindowId, uint32_t message, int64_t param) override;
  bool PostCommand(WindowId, uint32_t id) override;
  void SetTimer(WindowId, uint32_t timer, std::chrono::milliseconds every) override;
  void KillTimer(WindowId, uint32_t timer) override;
  int Run() override;
  void Quit(int code) override;
  bool Invoke(std::function<void()> fn) override;
  void OnDisplayLost(std::function<void(std::string_view display)> fn) override;
  std::vector<Monitor> Monitors() override;
  Point CursorPos() override;
  std::string ForegroundTitle() override;
  std::vector<TopWindow> TopWindows() override;
  bool ActivateTop(uint64_t id) override;

  // Find gives a window of this backend, or null (GUI thread).
  Win* Find(WindowId id);

 protected:
  // StartLoop makes the loop and takes over the display's breaking, once
  // GTK has started (GUI thread).
  void StartLoop();

  // What the other parts follow of the windows, on the GUI thread: a
  // window was shown, hidden, restored or minimised (Shown); Raise does
  // nothing while HoldRaise is true; the program's icon changed
  // (IconSet).
  virtual void Shown(WindowId id) { (void)id; }
  virtual bool HoldRaise() { return false; }
  virtual void IconSet(const image::Image& large) { (void)large; }

 private:
  void draw(Win& w, cairo_t* cr);
  void configured(Win& w, const GdkEventConfigure& e);
  gboolean button(Win& w, const GdkEventButton& e, bool down);
  void applyInputShape(Win& w);
  void applyShape(Win& w);

  std::mutex mu_;
  std::map<WindowId, std::unique_ptr<Win>> wins_;  // guarded by mu_
  WindowId next_ = 1;                              // GUI thread only
  GMainLoop* loop_ = nullptr;
  std::atomic<int> code_{0};
  std::atomic<bool> ended_{false};
};

}  // namespace vantorel::plat::internal

#endif  // VANTOREL_PLAT_X11_WINDOWS_H_
