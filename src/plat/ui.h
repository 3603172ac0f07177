#ifndef VANTOREL_PLAT_UI_H_
#define VANTOREL_PLAT_UI_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "image/image.h"

// The desktop's windows: one face (Ui, made of a face per concept) that
// every backend offers, and one receiver (Handler) that gets what happens
// to a window. The desktop shell is written against these two alone, so
// that it runs the same on a real desktop (x11), in memory (headless, the
// default without a display) and under test (fake).
//
// Threads: one GUI thread opens the backend, makes every window and runs
// the loop; every Handler call comes on it. Invalidate, Post, PostCommand
// and Quit may be called from any thread; everything else only on the GUI
// thread.
namespace vantorel::plat {

// WindowId names a window of one backend; 0 is no window.
using WindowId = uint64_t;
// MenuId names a menu of one backend; 0 is no menu.
using MenuId = uint64_t;

struct Point {
  int X = 0, Y = 0;
  bool operator==(const Point&) const = default;
};

// Rect is a rectangle in pixels: screen coordinates for windows, window
// coordinates for what lies inside one.
struct Rect {
  int X = 0, Y = 0, W = 0, H = 0;
  bool Contains(Point p) const { return p.X >= X && p.Y >= Y && p.X < X + W && p.Y < Y + H; }
  bool operator==(const Rect&) const = default;
};

// Monitor is one screen: its whole area and the part not taken by panels.
struct Monitor {
  Rect Bounds;
  Rect Work;
  bool Primary = false;
};

// WindowSpec says how a window is made.
struct WindowSpec {
  std::string Class;  // what kind of window it is; a second copy finds the main window by it
  std::string Title;
  // Where the window goes: with Caption, Bounds' size is the client area
  // (the frame is the desktop's); without, it is the whole window.
  Rect Bounds;
  bool Caption = false;       // a framed window with a title bar; else a bare popup
  bool Layered = false;       // drawn with per-pixel or whole-window alpha
  bool Tool = false;          // no taskbar button
  bool Topmost = false;       // stays above other windows
  bool ClickThrough = false;  // the mouse reaches what lies under it
  bool NoActivate = false;    // showing it never takes the focus
  bool Visible = false;       // shown as soon as made
  bool MenuBar = false;       // room for a menu bar over the client area
};

// ShowMode is how Show changes a window.
enum class ShowMode {
  kHide,
  kShow,            // show and activate
  kShowNoActivate,  // show, leaving the focus where it is
  kRestore,         // un-minimise and show
  kMinimize,
};

// Hit is a hit test's answer: what the point is part of. kDefault asks the
// backend for its own answer (the client area for a bare window).
enum class Hit {
  kDefault,
  kClient,
  kCaption,  // dragging it moves the window
  kLeft,
  kRight,
  kTop,
  kBottom,
  kTopLeft,
  kTopRight,
  kBottomLeft,
  kBottomRight,
};

// CommandSource is where a command came from.
enum class CommandSource {
  kMenu,     // a menu, the tray menu, or another copy of the program
  kControl,  // a control of the window; the notification says what it did
};

// Notification is what a control did.
enum class Notification { kClicked, kSelectionChanged };

enum class Button { kLeft, kRight, kMiddle };

// TrayEvent is what the user did to the tray icon.
enum class TrayEvent { kLeftClick, kDoubleClick, kRightClick, kBalloonClick };

// MessageKind is a message box's icon.
enum class MessageKind { kInfo, kError };

// ControlKind is a child control of a window.
enum class ControlKind {
  kButton,    // a push button: a click is a command (kControl, kClicked)
  kCheckBox,  // a box without text that never ticks itself: a click is a
              // command (kControl, kClicked), and only SetChecked ticks it
  kDropDown,  // a list that drops down: the user's choice is a command
              // (kControl, kSelectionChanged); SelectItem tells nothing
};

// ControlSpec says how a control is made. Bounds are client coordinates;
// a drop-down's height is its height with the list open.
struct ControlSpec {
  ControlKind Kind = ControlKind::kButton;
  uint32_t Id = 0;  // the command id its events carry; one per window
  Rect Bounds;
  std::string Text;  // a button's text, drawn as it is
};

// MenuEntry is one item of a menu as a backend in memory keeps it (and as
// tests read it back): a command, a separator, or a submenu.
struct MenuEntry {
  enum class Kind { kCommand, kSeparator, kSubmenu };
  Kind What = Kind::kCommand;
  uint32_t Id = 0;
  std::string Text;  // "&" marks the access key; "&&" is a literal "&"
  bool Checked = false;
  bool Grayed = false;
  std::vector<MenuEntry> Items;  // a submenu's
  bool operator==(const MenuEntry&) const = default;
};

// FileType is one choice of the file dialog's type list.
struct FileType {
  std::string Name;     // the text shown: "EQ2 logs (*.txt)"
  std::string Pattern;  // "*.txt"
};

// FileDialogSpec says what the file dialog asks for.
struct FileDialogSpec {
  std::string Title;     // empty: the desktop's own
  std::string StartDir;  // empty or missing: the desktop's choice
  bool Folder = false;   // pick a folder; Types are ignored then
  std::vector<FileType> Types;
  // Over the window that has the focus (a browser that asked), tied to it
  // so that it opens above it; else on its own.
  bool OverForeground = false;
};

// PickAnswer is the file dialog's answer: the path picked, an empty path
// when the user cancelled, or an error.
using PickAnswer = core::Result<std::string>;

// Handler gets the events of the windows it was given to. Every method
// runs on the GUI thread; each has a default that does nothing (or gives
// the backend's default answer), so a window overrides what it uses.
class Handler {
 public:
  virtual ~Handler() = default;

  // OnPaint draws the client area into surface (straight alpha, the
  // client's size, cleared to transparent black); the backend shows it.
  virtual void OnPaint(WindowId, image::Image& surface) {
    (void)surface;
  }
  virtual void OnSize(WindowId, int width, int height) {
    (void)width, (void)height;
  }
  virtual void OnMove(WindowId, int x, int y) {
    (void)x, (void)y;
  }
  // OnClose is the window's close button; false lets the backend destroy
  // the window.
  virtual bool OnClose(WindowId) { return true; }
  virtual void OnActivate(WindowId, bool active) { (void)active; }
  virtual void OnCommand(WindowId, uint32_t id, CommandSource source, Notification what) {
    (void)id, (void)source, (void)what;
  }
  // OnMenuOpening runs before a menu of the window shows, so that it can
  // be filled afresh.
  virtual void OnMenuOpening(WindowId, MenuId) {}
  // Buttons give the point in client coordinates.
  virtual void OnButton(WindowId, Button, bool down, Point at) { (void)down, (void)at; }
  // OnHitTest gives what a point (screen coordinates) is part of.
  virtual Hit OnHitTest(WindowId, Point at) {
    (void)at;
    return Hit::kDefault;
  }
  // OnMinSize gives the smallest size the user may make the window.
  virtual std::optional<Point> OnMinSize(WindowId) { return std::nullopt; }
  // OnSizeMoveEnd runs when the user let go of a move or resize drag.
  virtual void OnSizeMoveEnd(WindowId) {}
  virtual void OnTimer(WindowId, uint32_t timer) { (void)timer; }
  // OnUser gets a message posted with Post.
  virtual void OnUser(WindowId, uint32_t message, int64_t param) { (void)message, (void)param; }
  virtual void OnTray(WindowId, TrayEvent) {}
};

// TopWindow is one top-level window of the desktop, the program's own or
// another's.
struct TopWindow {
  uint64_t Id = 0;
  std::string Title;
  bool Visible = false;
  bool Minimised = false;
};

// A window backend's faces, one per concept: the windows, the loop that
// carries messages and timers to them, the desktop around them, their
// controls, menus, the tray icon, dialogs and the clipboard. Ui is all of
// them; each is inherited virtually, so that a backend may build each face
// as a part of its own and put the parts together.

// UiWindows makes, shows, places and paints top-level windows.
class UiWindows {
 public:
  virtual ~UiWindows() = default;

  virtual core::Result<WindowId> Create(const WindowSpec& spec, Handler* handler) = 0;
  virtual void Destroy(WindowId) = 0;
  virtual void Show(WindowId, ShowMode) = 0;
  virtual bool Visible(WindowId) = 0;
  // Raise brings the window to the front and gives it the focus.
  virtual void Raise(WindowId) = 0;
  // Move places the window (the whole window, frame included) without
  // changing its order or activating it.
  virtual void Move(WindowId, Rect) = 0;
  virtual Rect WindowRect(WindowId) = 0;
  // ClientRect is the client area: its size, at (0, 0).
  virtual Rect ClientRect(WindowId) = 0;
  // SetAlpha sets the whole window's opacity (255: opaque).
  virtual void SetAlpha(WindowId, uint8_t alpha) = 0;
  virtual void SetTopmost(WindowId, bool on) = 0;
  virtual void SetClickThrough(WindowId, bool on) = 0;

  // Painting: Invalidate asks for an OnPaint soon (any thread); PaintNow
  // paints before it returns.
  virtual void Invalidate(WindowId) = 0;
  virtual void PaintNow(WindowId) = 0;
  // UpdateLayered gives a layered window its whole look with per-pixel
  // alpha: the picture, premultiplied (see Premultiply), becomes the
  // window, placed at `at` with the picture's size. From then on the
  // window is never asked to paint. An empty picture changes nothing.
  virtual void UpdateLayered(WindowId, Point at, const image::Image& premultiplied) = 0;

  // BeginDrag lets the user move (kCaption) or resize (an edge or corner)
  // the window with the button held down at a point of the screen.
  virtual void BeginDrag(WindowId, Hit what, Point at, Button button) = 0;
  // SetIcon gives every window of the program its icon, large and small,
  // from pictures in memory.
  virtual void SetIcon(const image::Image& large, const image::Image& small) = 0;
};

// UiLoop is the GUI thread's loop and what it carries to the windows.
class UiLoop {
 public:
  virtual ~UiLoop() = default;

  // Messages (any thread): Post delivers OnUser, PostCommand delivers
  // OnCommand from a menu, both on the GUI thread after what is queued.
  // False when the window is gone.
  virtual bool Post(WindowId, uint32_t message, int64_t param) = 0;
  virtual bool PostCommand(WindowId, uint32_t id) = 0;

  // Timers deliver OnTimer every period until killed.
  virtual void SetTimer(WindowId, uint32_t timer, std::chrono::milliseconds every) = 0;
  virtual void KillTimer(WindowId, uint32_t timer) = 0;

  // Run runs the loop until Quit, and gives Quit's code.
  virtual int Run() = 0;
  // Quit ends the loop (any thread).
  virtual void Quit(int code) = 0;

  // Invoke runs fn on the GUI thread after what is queued (any thread).
  // False when the loop has ended.
  virtual bool Invoke(std::function<void()> fn) = 0;

  // OnDisplayLost sets what runs when the backend loses the desktop for
  // good (the display's connection broke): it gets the display's name,
  // runs on the thread that noticed, and must end the process, since
  // nothing of the backend can be used again. Set before Run.
  virtual void OnDisplayLost(std::function<void(std::string_view display)> fn) { (void)fn; }
};

// UiDesktop answers about the desktop around the program's windows.
class UiDesktop {
 public:
  virtual ~UiDesktop() = default;

  virtual std::vector<Monitor> Monitors() = 0;
  virtual Point CursorPos() = 0;
  // ForegroundTitle is the title of the window that has the focus.
  virtual std::string ForegroundTitle() = 0;
  // TopWindows lists the desktop's top-level windows, front first where
  // the desktop says; ActivateTop brings one to the front, and tells
  // whether that was done.
  virtual std::vector<TopWindow> TopWindows() = 0;
  virtual bool ActivateTop(uint64_t id) = 0;
};

// UiControls are child controls of a window that is not layered, laid
// over its painted client area. Each is named by its window and id; an
// unknown one is ignored. Texts must pass ValidText and are shown as they
// are.
class UiControls {
 public:
  virtual ~UiControls() = default;

  virtual void AddControl(WindowId, const ControlSpec& spec) = 0;
  virtual void SetControlText(WindowId, uint32_t id, std::string_view text) = 0;
  virtual void EnableControl(WindowId, uint32_t id, bool enabled) = 0;
  virtual void SetChecked(WindowId, uint32_t id, bool checked) = 0;
  // SetItems replaces a drop-down's items (none selected after);
  // SelectItem selects one (-1: none) without telling the window;
  // SelectedItem gives the selection (-1: none).
  virtual void SetItems(WindowId, uint32_t id, const std::vector<std::string>& items) = 0;
  virtual void SelectItem(WindowId, uint32_t id, int index) = 0;
  virtual int SelectedItem(WindowId, uint32_t id) = 0;
};

// UiMenus are a menu bar or popup menus, made empty and filled by
// appending. A menu about to open is told to its window as OnMenuOpening
// first (the menu bar's menus and their submenus), so that it can be
// refilled before it shows. A chosen item reaches the owner window as
// OnCommand (kMenu). Menus live until destroyed (a submenu with the menu
// that holds it); a menu bar with its window.
class UiMenus {
 public:
  virtual ~UiMenus() = default;

  virtual MenuId NewMenuBar() = 0;
  virtual MenuId NewMenu() = 0;
  virtual void AppendItem(MenuId, uint32_t id, std::string_view text, bool checked, bool grayed) = 0;
  virtual void AppendSeparator(MenuId) = 0;
  // AppendSubmenu puts a popup menu under a text; the menu then belongs to
  // this one.
  virtual void AppendSubmenu(MenuId, MenuId submenu, std::string_view text) = 0;
  // ClearMenu deletes every item, from the last to the first (submenus
  // with them).
  virtual void ClearMenu(MenuId) = 0;
  virtual void DestroyMenu(MenuId) = 0;
  // SetMenuBar attaches a menu bar to a window made with MenuBar.
  virtual void SetMenuBar(WindowId, MenuId bar) = 0;
  // TrackMenu pops a menu up at a point of the screen for the owner
  // window; it returns when the menu has closed (its choice posted to the
  // owner) or, where the desktop keeps menus open on their own, at once.
  // The menu may be destroyed after it returns.
  virtual void TrackMenu(MenuId, WindowId owner, Point at) = 0;
};

// UiTray is the tray icon of a window, whose events come to it as OnTray.
// TrayAdd tells whether the icon is there; adding it again after the tray
// came back is allowed. Texts must pass ValidText.
class UiTray {
 public:
  virtual ~UiTray() = default;

  virtual bool TrayAdd(WindowId owner, std::string_view tip) = 0;
  virtual void TrayTip(WindowId owner, std::string_view tip) = 0;
  virtual void TrayBalloon(WindowId owner, std::string_view title, std::string_view text) = 0;
  virtual void TrayRemove(WindowId owner) = 0;
  // TrayHosted tells whether the desktop has somewhere to show the tray
  // icon now (a panel that hosts status icons, or a tray on the screen).
  // The backend follows hosts as they come and go; without one, a window
  // hidden "to the tray" could not be got back by the icon.
  virtual bool TrayHosted() { return true; }
  // RemoveFiles removes the files the backend keeps for the desktop while
  // it runs (the tray icon's picture). Any thread, as the process ends.
  virtual void RemoveFiles() {}
};

// UiDialogs are the message box and the file dialog.
class UiDialogs {
 public:
  virtual ~UiDialogs() = default;

  // MessageBox shows a message with the caption and waits for the user
  // to close it.
  virtual void MessageBox(std::string_view caption, std::string_view text, MessageKind kind) = 0;
  // HasFileDialog tells whether there is a file dialog; without it
  // PickFile answers "this copy has no file dialog". PickFile opens it
  // (GUI thread) and returns at once; done gets the one answer on the GUI
  // thread when the dialog closes.
  virtual bool HasFileDialog() const = 0;
  virtual void PickFile(const FileDialogSpec& spec, std::function<void(PickAnswer)> done) = 0;
};

// UiClipboard is the desktop's clipboard as the backend holds it.
// HasClipboard tells whether it has one; SetClipboardText puts a whole
// text on it (any thread: it is set on the GUI thread, which then keeps
// the text and serves it to other programs after the call returns, and
// hands it to the desktop's clipboard manager where one runs, so that it
// outlives the program). Without one: "this window backend has no
// clipboard".
class UiClipboard {
 public:
  virtual ~UiClipboard() = default;

  virtual bool HasClipboard() const { return false; }
  virtual core::Status SetClipboardText(std::string_view text);
};

// Ui is a window backend: every face, and its name and start.
class Ui : public virtual UiWindows,
           public virtual UiLoop,
           public virtual UiDesktop,
           public virtual UiControls,
           public virtual UiMenus,
           public virtual UiTray,
           public virtual UiDialogs,
           public virtual UiClipboard {
 public:
  // Name is "x11", "headless" or "fake".
  virtual std::string_view Name() const = 0;

  // Open readies the backend on the GUI thread, before anything else.
  virtual core::Status Open() = 0;
};

// UiMaker makes a backend; it fails when the backend cannot run here
// (the x11 backend without a display).
using UiMaker = std::function<core::Result<std::unique_ptr<Ui>>()>;

// ChooseUi picks the window backend: `forced` ("headless" or "x11", from
// VANTOREL_UI) when not empty, else x11 when it opens, else headless. The
// x11 backend (plat/x11.h) is built apart from this library, in the
// program's module and this backend's own test, and is handed in as
// `x11`; without it x11 never opens.
// `dump` is the headless backend's folder for frames and its trace
// (VANTOREL_UI_DUMP; empty: none). Errors: "unknown window backend %q",
// and a forced x11 backend's own.
core::Result<std::unique_ptr<Ui>> ChooseUi(std::string_view forced, const UiMaker& x11, std::string_view dump);

// Premultiply gives a straight-alpha picture with each colour channel
// multiplied by the pixel's alpha, as c × a / 255 with the remainder
// dropped: what UpdateLayered takes. Unpremultiply turns such a picture
// back into straight alpha, to the nearest (a clear pixel stays clear
// black).
image::Image Premultiply(const image::Image& straight);
image::Image Unpremultiply(const image::Image& premultiplied);

// ValidText tells whether a text may be handed to the desktop: UTF-8
// without a NUL character.
bool ValidText(std::string_view text);

// OpenWithShell hands a web address, file or folder to the desktop's
// opener (xdg-open, run directly with the target as its one argument,
// without waiting for it). Without the opener it fails with "xdg-open not
// found". `opener` names another program (tests). When the opener ends
// with a code other than 0 (xdg-open found nothing to open the target
// with), `failed` gets the code, on a thread of its own.
core::Status OpenWithShell(std::string_view target, std::string_view opener = "xdg-open",
                           std::function<void(int code)> failed = {});

}  // namespace vantorel::plat

#endif  // VANTOREL_PLAT_UI_H_
