#ifndef VANTOREL_GUI_WINDOWS_H_
#define VANTOREL_GUI_WINDOWS_H_

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/config.h"
#include "core/error.h"
#include "gui/manager.h"
#include "infobar/infobar.h"
#include "plat/ui.h"
#include "timers/manager.h"

// The shell's windows as the manager drives them: made with their classes,
// titles, places and styles. What they draw, and the main window's
// controls and menus, are filled in on top of these.
namespace vantorel::gui {

// OnScreen tells whether the rectangle (its width and height taken as at
// least 1) overlaps any monitor.
bool OnScreen(const std::vector<plat::Monitor>& monitors, int x, int y, int width, int height);

// Primary gives the primary monitor's area (the first monitor when none is
// marked; 1920 x 1080 when there is none).
plat::Rect Primary(const std::vector<plat::Monitor>& monitors);

// DefaultBarRect is a bar's default place on the primary screen of width
// SW and height SH: the smaller of SW - 40 and 1200 wide, centred, its top
// at SH x def_y (the fraction cut), def_h high.
plat::Rect DefaultBarRect(const plat::Rect& screen, double def_y, int def_h);

// ClearOfMainWindow gives a bar's default rectangle on the primary screen
// moved off the main window's own default place (80 px from the screen's
// top right), whose overlay rows it would otherwise cover and whose clicks
// it would take while unlocked: when the two overlap, the bar keeps its
// top and height and takes the width left of the main window, 20 px from
// either side. A bar that would be narrower than its minimum stays as it
// was.
plat::Rect ClearOfMainWindow(const plat::Rect& screen, const plat::Rect& bar);

// KeepOnScreen moves a rectangle of which less than kGrabW x kGrabH shows
// on the monitor it overlaps most (a sliver at a screen's edge) wholly
// onto that monitor, as far as its size allows; one that shows more, or
// overlaps no monitor, is given back as it is.
inline constexpr int kGrabW = 40, kGrabH = 24;
plat::Rect KeepOnScreen(const std::vector<plat::Monitor>& monitors, const plat::Rect& r);

// The smallest sizes the player may give the meter and the bars.
inline constexpr plat::Point kMeterMinSize{240, 100};
inline constexpr plat::Point kBarMinSize{200, 20};

// AppIcon draws the program's icon, size x size pixels: made in memory,
// so that no file of it is ever written where another user could replace
// it.
image::Image AppIcon(int size);

// MenuBar is the main window's menu bar and its three drop-down menus.
struct MenuBar {
  plat::MenuId Bar = 0, File = 0, Overlays = 0, Help = 0;
};

// NewMenuBar makes the menu bar "&File", "&Overlays", "&Help" and attaches
// it to the window; File and Overlays are filled again whenever they open.
MenuBar NewMenuBar(plat::Ui& ui, plat::WindowId window);
// Refill fills File or Overlays afresh from the snapshot when it is the
// menu opening; other menus are left alone.
void Refill(plat::Ui& ui, const MenuBar& bar, plat::MenuId opening, const UiState& s);
// AppendOverlayItems appends the overlay items (the Overlays menu and the
// middle of the tray menu), with new Meter, Info Bar and Timer Strip
// submenus.
void AppendOverlayItems(plat::Ui& ui, plat::MenuId menu, const UiState& s);
// ShowTrayMenu pops the tray menu up at the cursor for the main window.
void ShowTrayMenu(plat::Ui& ui, plat::WindowId main, bool main_visible, const UiState& s);

// CopyUTF16 is a text as a field of `units` UTF-16 units holding a
// terminating 0 takes it: cut to at most units - 1 units (a character is
// never split, so a pair that does not fit whole is left out). None when
// the text holds a NUL or is not UTF-8: the field keeps its old text.
std::optional<std::string> CopyUTF16(std::string_view text, size_t units);

// The rows of the list of what the meter shows: (mode, meter id), the
// "timers" and "both" rows without a meter.
struct MeterRow {
  std::string_view Mode, Meter;
};
const std::vector<MeterRow>& MeterRows();

// Label is a text of the main window that runs its command when clicked
// while enabled; its rectangle is in client pixels, right and bottom
// outside.
struct Label {
  plat::Rect Box;
  std::string Text;
  uint32_t Id = 0;
  bool Enabled = true;
  bool Small = false;  // the "Locked" labels
};

// ControllerWindow is the main window "Vantorel": a 440 x 508 client area
// with a menu bar, on the taskbar. Its close button, commands, private
// messages and tray events go to the manager. It stays above other
// windows while it is active.
class ControllerWindow final : public plat::Handler {
 public:
  static constexpr int kWidth = 440, kHeight = 508;

  explicit ControllerWindow(GUIManager& m);
  ~ControllerWindow() override;

  // Create places the window (the saved place when both are set and on a
  // monitor, moved onto it when only a sliver would show, else 80 px from
  // the primary screen's top right), makes it
  // with its menu bar and controls, shows it and paints it. Error: "failed
  // to create controller window" with the backend's cause.
  core::Status Create(int saved_x, int saved_y);

  plat::WindowId Id() const { return id_; }
  const MenuBar& Menus() const { return menu_; }
  void Show();  // restore, show and bring to the front
  void Hide();
  bool Visible();
  // Any thread: each non-empty text replaces the stored one, then the
  // window repaints.
  void UpdateInfo(const std::string& player, const std::string& zone, const std::string& file,
                  const std::string& fight);
  void SetStatus(const std::string& text);
  std::string Status();
  void Redraw();
  // RefreshButtons brings the controls and labels in line with a
  // snapshot (GUI thread).
  void RefreshButtons(const UiState& s);
  // ListChanged acts on the user's choice in one of the two lists.
  void ListChanged(uint32_t id);
  // Labels as they are now (GUI thread).
  const std::vector<Label>& Labels() const { return labels_; }
  // Paint draws the client area.
  void Paint(image::Image& surface);

  void OnPaint(plat::WindowId, image::Image& surface) override;
  bool OnClose(plat::WindowId) override;
  void OnActivate(plat::WindowId, bool active) override;
  void OnCommand(plat::WindowId, uint32_t id, plat::CommandSource source, plat::Notification what) override;
  void OnMenuOpening(plat::WindowId, plat::MenuId menu) override;
  void OnButton(plat::WindowId, plat::Button button, bool down, plat::Point at) override;
  void OnUser(plat::WindowId, uint32_t message, int64_t param) override;
  void OnTray(plat::WindowId, plat::TrayEvent event) override;
  void OnSizeMoveEnd(plat::WindowId) override;

 private:
  struct Fonts;
  void layout();

  GUIManager& m_;
  plat::WindowId id_ = 0;
  MenuBar menu_;
  std::map<uint32_t, std::string> buttons_;  // id to the text it shows
  std::string hudShowsMeter_;
  std::vector<Label> labels_;
  std::unique_ptr<Fonts> fonts_;
  std::mutex mu_;  // the texts; a leaf
  std::string status_ = "Starting...", player_ = "Detecting...", zone_ = "Unknown Zone", file_ = "Searching...",
              fight_ = "Out of Combat";
};

// ArrangeBar is the box "Arranging overlays" shown while the overlays are
// being arranged: 460 x 104, topmost, without a taskbar button, centred a
// third of the way down the primary screen; it drags from anywhere but
// its two buttons, and closing it ends arranging.
class ArrangeBar final : public plat::Handler {
 public:
  static constexpr int kWidth = 460, kHeight = 104;

  explicit ArrangeBar(GUIManager& m);
  ~ArrangeBar() override;

  // NewArrangeBar makes the window (hidden) with its buttons; none when
  // the window cannot be made.
  static std::unique_ptr<ArrangeBar> New(GUIManager& m);

  plat::WindowId Id() const { return id_; }
  // Show shows it on top and brings it forward, or hides it; nothing when
  // it already is so.
  void Show(bool shown);
  bool Shown() const { return shown_; }
  void Paint(image::Image& surface);

  void OnPaint(plat::WindowId, image::Image& surface) override;
  bool OnClose(plat::WindowId) override;
  plat::Hit OnHitTest(plat::WindowId, plat::Point) override { return plat::Hit::kCaption; }
  void OnCommand(plat::WindowId, uint32_t id, plat::CommandSource source, plat::Notification what) override;

 private:
  struct Fonts;
  GUIManager& m_;
  plat::WindowId id_ = 0;
  bool shown_ = false;
  std::unique_ptr<Fonts> fonts_;
};

// OverlayHitTest answers a hit test of the unlocked meter at a point of
// the screen: its 8 px borders resize it (the corners first); inside, the
// top 44 px (24 px in "timers" mode) drag it, except the mode badge and,
// outside "timers" mode, the title, which take clicks; below that is the
// client area.
plat::Hit OverlayHitTest(const plat::Rect& window, plat::Point at, bool timers_mode);

// OverlayClick is what a left click on the unlocked meter does.
enum class OverlayClick { kCycleMode, kCycleMeter, kDrag };
// ClickOf gives the effect of a click at a point of the client area of a
// meter `width` wide: the badge cycles the mode, the title (outside
// "timers" mode) the meter, anything else drags the window.
OverlayClick ClickOf(int width, plat::Point at, bool timers_mode);

// PaintOp is one step of the meter's picture: a filled rectangle, a text
// laid out in a rectangle, or a picture put down opaque. The meter builds
// the list and then draws it, so what it shows can be read back.
struct PaintOp {
  enum class Kind { kFill, kText, kPicture };
  // kBadge is kSmall, or a pixel smaller for a text that would not fit
  // its box whole (the mode badge's longest label).
  enum class Font { kTitle, kBold, kBody, kSmall, kBadge };
  // How a text sits in its box: one line from the left, one line to the
  // right, one line centred, or lines each centred from the top.
  enum class Place { kLeft, kRight, kCentred, kCentredLines };
  Kind What = Kind::kFill;
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  palette::NRGBAColor Color;
  std::string Text;
  Font Face = Font::kBody;
  Place At = Place::kLeft;
  image::Image Picture;  // kPicture, at (Left, Top)
};

// OverlayWindow is the meter overlay "Vantorel Meter": a layered,
// topmost popup without a taskbar button, click-through while locked, seen
// through as a whole by its opacity.
//
// Locks: dataMu_ is held for a whole paint, and the paint asks the manager
// whether it is arranging, which takes the manager's lock: dataMu_ comes
// first, never after the manager's lock.
class OverlayWindow final : public plat::Handler {
 public:
  explicit OverlayWindow(GUIManager& m);
  ~OverlayWindow() override;

  // Create makes the window hidden: a size of 0 or less becomes 340 x 260,
  // one below the smallest 240 x 100 grows to it, a place on no monitor
  // 100, 100 and one partly off its monitor moves onto it, an unknown
  // meter "dps", an opacity outside 1..255 225 and an empty mode "dps". Error: "failed to create
  // overlay window" with the backend's cause.
  core::Status Create(int x, int y, int width, int height, int opacity, bool locked, std::string mode,
                      std::string meter);

  plat::WindowId Id() const { return id_; }
  void SetLocked(bool locked);
  bool Locked();
  void SetMode(const std::string& mode);
  std::string Mode();
  void SetMeter(const std::string& meter);
  std::string Meter();
  // Show shows it without taking the focus, or hides it; nothing when it
  // already is so.
  void Show(bool visible);
  void MoveTo(int x, int y, int width, int height);
  void Redraw();
  // What it shows; any thread.
  void UpdateLive(const live::Update& update);
  void SetUserName(const std::string& name);
  void SetTimers(std::shared_ptr<timers::Manager> manager);
  void SetCurses(std::function<engine::CurseCasts()> casts, std::function<bool(const std::string&)> is_templar,
                 std::function<core::Time()> now);
  void SetArchetypes(std::function<std::string(const std::string&)> fn);
  void SetAliases(std::function<std::string(const std::string&)> fn);

  // IsUserName: "YOU" in any case, or the player's own name in any case.
  bool IsUserName(std::string_view name);
  // ShownName is the alias of a name, or the name without one.
  std::string ShownName(const std::string& name);
  // LookupArchetype is a name's archetype, or empty.
  std::string LookupArchetype(const std::string& name);

  // Compose lists what the meter draws at a size, as its paint would.
  std::vector<PaintOp> Compose(int width, int height);

  void OnPaint(plat::WindowId, image::Image& surface) override;
  void OnSize(plat::WindowId, int width, int height) override;
  std::optional<plat::Point> OnMinSize(plat::WindowId) override { return kMeterMinSize; }
  plat::Hit OnHitTest(plat::WindowId, plat::Point at) override;
  void OnButton(plat::WindowId, plat::Button button, bool down, plat::Point at) override;
  void OnSizeMoveEnd(plat::WindowId) override;

 private:
  struct Fonts;
  // draw puts the steps on the picture (GUI thread: the fonts are its).
  void draw(const std::vector<PaintOp>& ops, image::Image& surface);
  // The views; each appends to ops, with dataMu_ held.
  void paintHeader(std::vector<PaintOp>& ops, int w, const std::string& title, palette::NRGBAColor color);
  void paintDPSView(std::vector<PaintOp>& ops, int w, int h);
  void paintMeterList(std::vector<PaintOp>& ops, std::string_view part, int top, int bottom, int w, int row_height,
                      bool heading);
  void paintCurseList(std::vector<PaintOp>& ops, int top, int bottom, int w);
  void paintTimers(std::vector<PaintOp>& ops, int x, int y, int w, int h);
  bool isUserNameLocked(std::string_view name) const;
  std::string shownNameLocked(const std::string& name) const;
  std::string archetypeLocked(const std::string& name) const;

  GUIManager& m_;
  plat::WindowId id_ = 0;
  std::unique_ptr<Fonts> fonts_;  // made once, on the GUI thread
  std::mutex dataMu_;  // before the manager's lock, never after
  int width_ = 0, height_ = 0;
  bool locked_ = false;
  std::string mode_, meter_;
  std::optional<live::Update> last_;
  std::string userName_;
  std::shared_ptr<timers::Manager> timers_;
  std::function<engine::CurseCasts()> casts_;
  std::function<bool(const std::string&)> isTemplar_;
  std::function<core::Time()> now_;
  std::function<std::string(const std::string&)> archetypes_, aliases_;
};

// BarHitTest answers a hit test of an unlocked bar at a point of the
// screen: 8 px wide side bands and 4 px deep top and bottom bands resize
// it, the corners first; the whole inside drags it.
plat::Hit BarHitTest(const plat::Rect& window, plat::Point at);

// SampleTimers are the three timers an empty strip shows while the overlays
// are being arranged: they all start at now cut down to a whole 30 s and so
// run again every 30 s; "Putrefy" has ended for the last 11 s of each round.
std::vector<timers::Timer> SampleTimers(core::Time now);

// BarWindow is the info bar or the timer strip, both "Vantorel Info Bar":
// a layered, topmost popup that never takes the focus, click-through while
// locked. Its picture has an alpha per pixel; it is drawn anew on a 100 ms
// timer only when its key (what the picture shows) has changed, or when a
// change of size, lock or visibility forces it.
//
// Threads: Push and RequestShown from any thread; the rest on the GUI
// thread.
class BarWindow final : public plat::Handler {
 public:
  using SaveRect = std::function<void(int x, int y, int width, int height)>;
  // Content gives the key of the strip's picture at a size, and how to
  // draw it (called only when the key differs from the one on screen).
  using Content =
      std::function<std::pair<std::string, std::function<image::Image()>>(int width, int height, bool unlocked)>;

  // The info bar's and the strip's defaults: top at this fraction of the
  // screen's height, this high.
  static constexpr double kInfoBarTop = 0.7, kStripTop = 0.64;
  static constexpr int kInfoBarHeight = 44, kStripHeight = 34;
  static constexpr uint32_t kRenderTimer = 1;

  // Without a content source the bar shows its message queue.
  BarWindow(GUIManager& m, double def_y, int def_h, SaveRect save, Content content = {})
      : m_(m), defY_(def_y), defH_(def_h), save_(std::move(save)), content_(std::move(content)) {}

  // Create makes the window from its settings: shown unless hidden,
  // locked unless unlocked; a size of 0 or less takes the default's, one
  // below the smallest 200 x 20 grows to it, a place of 0, 0 or on no
  // monitor takes the whole default rectangle, and one partly off its
  // monitor moves onto it. It draws
  // the first picture and starts the timer. Error: "failed to create info
  // bar window" with the backend's cause.
  core::Status Create(const config::InfoBarConfig& settings);

  plat::WindowId Id() const { return id_; }
  bool Visible();
  bool Locked();
  // Push queues a message (any thread).
  void Push(std::string_view text, core::Duration duration, infobar::Color color, infobar::Color background);
  // RequestShown posts the show or hide message to the window (any
  // thread).
  void RequestShown(bool visible);
  // GUI thread.
  void SetLocked(bool locked);
  void Show(bool visible);  // hiding empties the queue
  void ResetRect();         // to the default place, saved
  infobar::Queue& Queue() { return queue_; }
  // Render draws the picture when its key changed, or always when forced.
  void Render(bool forced);
  plat::Rect Rect() const { return rect_; }

  void OnSize(plat::WindowId, int width, int height) override;
  void OnMove(plat::WindowId, int x, int y) override;
  std::optional<plat::Point> OnMinSize(plat::WindowId) override { return kBarMinSize; }
  plat::Hit OnHitTest(plat::WindowId, plat::Point at) override;
  void OnTimer(plat::WindowId, uint32_t timer) override;
  void OnSizeMoveEnd(plat::WindowId) override;
  void OnUser(plat::WindowId, uint32_t message, int64_t param) override;

 private:
  void syncRect();
  void blit(const image::Image& picture);
  // defaultRect is the bar's default place, clear of the main window's.
  plat::Rect defaultRect(const std::vector<plat::Monitor>& monitors) const;

  GUIManager& m_;
  const double defY_;
  const int defH_;
  SaveRect save_;
  Content content_;
  plat::WindowId id_ = 0;
  std::mutex mu_;
  bool visible_ = false, locked_ = false;
  infobar::Queue queue_;
  // GUI thread only.
  plat::Rect rect_;
  std::string shown_;  // the key of the picture on screen
};

// Tray is the tray icon of the main window. Its tip and balloons are kept
// as plain text, cut as the desktop's fields take them (tip 128 UTF-16
// units with the ending 0, balloon title 64, text 256); a text that cannot
// be taken (a NUL, broken UTF-8) leaves the old tip.
class Tray {
 public:
  Tray(plat::Ui& ui, plat::WindowId owner) : ui_(ui), owner_(owner) {}
  bool Add(const std::string& tip);
  void AddAgain();
  void SetTip(const std::string& tip);
  void Balloon(const std::string& title, const std::string& text);
  void Remove();

 private:
  plat::Ui& ui_;
  const plat::WindowId owner_;
  std::mutex mu_;  // a leaf
  std::string tip_;
  bool added_ = false;
};

}  // namespace vantorel::gui

#endif  // VANTOREL_GUI_WINDOWS_H_
