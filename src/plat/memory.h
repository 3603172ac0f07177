#ifndef VANTOREL_PLAT_MEMORY_H_
#define VANTOREL_PLAT_MEMORY_H_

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
#include <vector>

#include "plat/ui.h"

// Windows that live in memory: the loop, messages, timers and painting of
// a desktop with no display. The headless and fake backends are made of it.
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

// MemoryControl is a control of a window in memory.
struct MemoryControl {
  ControlSpec Spec;
  std::string Text;
  bool Enabled = true;
  bool Checked = false;
  std::vector<std::string> Items;
  int Selected = -1;
};

// MemoryUi keeps every window in memory and runs the loop on a queue.
//
// Threads: as Ui. mu_ guards the windows, the queue and the timers; no
// Handler is called with it held.
class MemoryUi : public Ui {
 public:
  using Clock = std::chrono::steady_clock;

  // The desktop has the given monitors; the default is one 1920 x 1080
  // screen with a 40-pixel panel at its foot.
  explicit MemoryUi(std::vector<Monitor> monitors = {});

  core::Status Open() override;
  core::Result<WindowId> Create(const WindowSpec& spec, Handler* handler) override;
  void Destroy(WindowId) override;
  void Show(WindowId, ShowMode) override;
  bool Visible(WindowId) override;
  void Raise(WindowId) override;
  void Move(WindowId, Rect) override;
  Rect WindowRect(WindowId) override;
  Rect ClientRect(WindowId) override;
  void SetTitle(WindowId, std::string_view title) override;
  void SetAlpha(WindowId, uint8_t alpha) override;
  void SetTopmost(WindowId, bool on) override;
  void SetClickThrough(WindowId, bool on) override;
  void Invalidate(WindowId) override;
  void PaintNow(WindowId) override;
  void UpdateLayered(WindowId, Point at, const image::Image& premultiplied) override;
  bool Post(WindowId, uint32_t message, int64_t param) override;
  bool PostCommand(WindowId, uint32_t id) override;
  void SetTimer(WindowId, uint32_t timer, std::chrono::milliseconds every) override;
  void KillTimer(WindowId, uint32_t timer) override;
  int Run() override;
  void Quit(int code) override;
  std::vector<Monitor> Monitors() override;
  Point CursorPos() override;
  void BeginDrag(WindowId, Hit what, Point at, Button button) override;
  std::string ForegroundTitle() override;
  std::vector<TopWindow> TopWindows() override;
  bool ActivateTop(uint64_t id) override;
  void MessageBox(std::string_view caption, std::string_view text, MessageKind kind) override;
  void SetIcon(const image::Image& large, const image::Image& small) override;
  bool TrayAdd(WindowId owner, std::string_view tip) override;
  void TrayTip(WindowId owner, std::string_view tip) override;
  void TrayBalloon(WindowId owner, std::string_view title, std::string_view text) override;
  void TrayRemove(WindowId owner) override;
  // TrayHosted is true until SetTrayHosted says the desktop has no tray.
  bool TrayHosted() override;
  void SetTrayHosted(bool hosted);
  bool Invoke(std::function<void()> fn) override { return Inject(std::move(fn)); }
  void AddControl(WindowId, const ControlSpec& spec) override;
  void SetControlText(WindowId, uint32_t id, std::string_view text) override;
  void EnableControl(WindowId, uint32_t id, bool enabled) override;
  void SetChecked(WindowId, uint32_t id, bool checked) override;
  void SetItems(WindowId, uint32_t id, const std::vector<std::string>& items) override;
  void SelectItem(WindowId, uint32_t id, int index) override;
  int SelectedItem(WindowId, uint32_t id) override;
  MenuId NewMenuBar() override;
  MenuId NewMenu() override;
  void AppendItem(MenuId, uint32_t id, std::string_view text, bool checked, bool grayed) override;
  void AppendSeparator(MenuId) override;
  void AppendSubmenu(MenuId, MenuId submenu, std::string_view text) override;
  void ClearMenu(MenuId) override;
  void DestroyMenu(MenuId) override;
  void SetMenuBar(WindowId, MenuId bar) override;
  // TrackMenu keeps a copy of the menu (LastTracked) and, when a choice
  // was scripted with ChooseInNextMenu, posts it to the owner.
  void TrackMenu(MenuId, WindowId owner, Point at) override;
  // No file dialog here: PickFile answers "this copy has no file dialog".
  bool HasFileDialog() const override { return false; }
  void PickFile(const FileDialogSpec& spec, std::function<void(PickAnswer)> done) override;

  // Inject runs fn on the GUI thread after what is queued: how events
  // reach the windows here. False when the loop has ended.
  bool Inject(std::function<void()> fn);
  // Deliver injects a call of the window's handler (nothing when the
  // window is gone by then).
  bool Deliver(WindowId id, std::function<void(Handler&, WindowId)> fn);

  // Window copies a window's state; Find gives the first window of a class
  // (0: none). Any thread.
  std::optional<MemoryWindow> Window(WindowId) const;
  WindowId Find(std::string_view window_class) const;
  // Running tells whether Run is in its loop.
  bool Running() const;

  // Controls and menus as they are now (any thread).
  std::vector<MemoryControl> Controls(WindowId) const;
  std::optional<MemoryControl> Control(WindowId, uint32_t id) const;
  MenuId MenuBarOf(WindowId) const;
  // Menu gives a menu's items with their submenus.
  std::vector<MenuEntry> Menu(MenuId) const;
  // LastTracked is the last menu popped up, as it was then.
  std::vector<MenuEntry> LastTracked() const;

  // The user, scripted (any thread; each injects the event):
  // ClickControl clicks an enabled button or check box (a check box does
  // not tick itself); ChooseItem selects a drop-down's item and tells the
  // window; OpenMenu tells the window a menu is about to open.
  // ChooseInNextMenu makes the next TrackMenu choose the command (0:
  // none).
  void ClickControl(WindowId, uint32_t id);
  void ChooseItem(WindowId, uint32_t id, int index);
  void OpenMenu(WindowId, MenuId);
  void ChooseInNextMenu(uint32_t id);

  // Composite is the window's last picture with its controls drawn over
  // it as plain boxes with their text and state, and its menu bar above
  // it: how a frame of a window with controls is looked at without a
  // desktop.
  image::Image Composite(WindowId) const;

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

  mutable std::mutex mu_;

 private:
  struct Entry {
    MemoryWindow w;
    Handler* handler = nullptr;
    bool paintQueued = false;
    // When it was last painted, and when its put-off paint is due (max:
    // none is put off).
    Clock::time_point painted;
    Clock::time_point paintDue = Clock::time_point::max();
    std::vector<MemoryControl> controls;
    MenuId menuBar = 0;
  };
  struct MenuItem {
    MenuEntry::Kind what = MenuEntry::Kind::kCommand;
    uint32_t id = 0;
    std::string text;
    bool checked = false, grayed = false;
    MenuId sub = 0;
  };
  struct MenuRec {
    bool bar = false;
    std::vector<MenuItem> items;
  };

  MemoryControl* control(WindowId id, uint32_t control);
  std::vector<MenuEntry> tree(MenuId id) const;
  void dropMenu(MenuId id);
  struct Timer {
    std::chrono::milliseconds every{0};
    Clock::time_point next;
  };

  void push(std::function<void()> fn);
  void paint(WindowId id);
  std::string name(WindowId id) const;

  std::vector<Monitor> monitors_;
  bool trayHosted_ = true;
  std::condition_variable cv_;
  std::map<WindowId, Entry> windows_;
  std::map<std::pair<WindowId, uint32_t>, Timer> timers_;
  std::deque<std::function<void()>> queue_;
  std::map<MenuId, MenuRec> menus_;
  MenuId nextMenu_ = 1;
  std::vector<MenuEntry> lastTracked_;
  uint32_t nextChoice_ = 0;
  WindowId next_ = 1;
  bool quit_ = false;
  bool running_ = false;
  bool ended_ = false;
  int code_ = 0;
};

// ShowModeName and HitName give the words the trace uses.
std::string_view ShowModeName(ShowMode m);
std::string_view HitName(Hit h);

}  // namespace vantorel::plat

#endif  // VANTOREL_PLAT_MEMORY_H_
