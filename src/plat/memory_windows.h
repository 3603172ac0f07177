#ifndef VANTOREL_PLAT_MEMORY_WINDOWS_H_
#define VANTOREL_PLAT_MEMORY_WINDOWS_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "plat/ui.h"

// Windows that live in memory: the loop, messages, timers and painting of
// a desktop with no display.
namespace vantorel::plat {

// MemoryWindow is what a window in memory is: a copy for the caller.
struct MemoryWindow {
  WindowSpec Spec;
  Rect Bounds;  // the whole window; there is no frame, so also the client area's place
  bool Visible = false;
  bool Minimised = false;
  bool Active = false;
  uint8_t Alpha = 255;
  bool Topmost = false;
  bool ClickThrough = false;
  std::string Title;
  image::Image Frame;  // the last picture shown, straight alpha
  int Frames = 0;      // how many pictures were shown
  // The last per-pixel-alpha picture, premultiplied as it was given, and
  // how many such updates came (a window that had one is never painted).
  image::Image Layered;
  int LayeredUpdates = 0;
};

// MemoryWindows keeps the windows in memory and runs the loop on a queue:
// the windows and loop faces of a backend in memory (plat/memory.h puts
// it together with the other parts), and the title of the active window.
//
// Threads: as Ui. mu_ guards the windows, the queue and the timers; no
// Handler is called, and no other part is asked, with it held.
class MemoryWindows : public virtual UiWindows, public virtual UiLoop, public virtual UiDesktop {
 public:
  using Clock = std::chrono::steady_clock;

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
  bool Invoke(std::function<void()> fn) override { return Inject(std::move(fn)); }
  // ForegroundTitle is the title of the active window.
  std::string ForegroundTitle() override;

  // Inject runs fn on the GUI thread after what is queued: how events
  // reach the windows here. False when the loop has ended.
  bool Inject(std::function<void()> fn);
  // Deliver injects a call of the window's handler (nothing when the
  // window is gone by then).
  bool Deliver(WindowId id, std::function<void(Handler&, WindowId)> fn);

  // Has tells whether the window is there; Window copies its state; Find gives the first window of a class
  // (0: none). Any thread.
  bool Has(WindowId) const;
  std::optional<MemoryWindow> Window(WindowId) const;
  WindowId Find(std::string_view window_class) const;
  // Running tells whether Run is in its loop.
  bool Running() const;

 protected:
  // Note is told each operation as a line of text ("show 3 restore").
  virtual void Note(const std::string& line) { (void)line; }
  // Painted is given each picture a visible window shows, painted or
  // given with UpdateLayered.
  virtual void Painted(WindowId, const MemoryWindow& w) { (void)w; }
  // PaintSpacing is the least time from one paint of a window to the
  // next: the invalidations meanwhile come together in one paint when it
  // is over, which shows the window as it is then. Zero (the default)
  // paints at once.
  virtual Clock::duration PaintSpacing() const { return Clock::duration::zero(); }
  // Refuse makes Create fail for a window: an error, or none to go on.
  virtual std::optional<core::Error> Refuse(const WindowSpec& spec) {
    (void)spec;
    return std::nullopt;
  }

 private:
  struct Entry {
    MemoryWindow w;
    Handler* handler = nullptr;
    bool paintQueued = false;
    // When it was last painted, and when its put-off paint is due (max:
    // none is put off).
    Clock::time_point painted;
    Clock::time_point paintDue = Clock::time_point::max();
  };
  struct Timer {
    std::chrono::milliseconds every{0};
    Clock::time_point next;
  };

  void push(std::function<void()> fn);
  void paint(WindowId id);
  std::string name(WindowId id) const;

  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::map<WindowId, Entry> windows_;                       // guarded by mu_
  std::map<std::pair<WindowId, uint32_t>, Timer> timers_;  // guarded by mu_
  std::deque<std::function<void()>> queue_;                // guarded by mu_
  WindowId next_ = 1;                                      // guarded by mu_
  bool quit_ = false;                                      // guarded by mu_
  bool running_ = false;                                   // guarded by mu_
  bool ended_ = false;                                     // guarded by mu_
  int code_ = 0;                                           // guarded by mu_
};

// ShowModeName and HitName give the words the trace uses.
std::string_view ShowModeName(ShowMode m);
std::string_view HitName(Hit h);

}  // namespace vantorel::plat

#endif  // VANTOREL_PLAT_MEMORY_WINDOWS_H_
