#ifndef VANTOREL_GUI_OVERLAY_H_
#define VANTOREL_GUI_OVERLAY_H_

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/time.h"
#include "engine/curse.h"
#include "gui/placement.h"
#include "gui/ui_state.h"
#include "image/image.h"
#include "live/feed.h"
#include "palette/palette.h"
#include "plat/ui.h"
#include "timers/manager.h"

// The meter overlay window: what it draws and how it answers the mouse.
namespace vantorel::gui {

class GUIManager;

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
// Locks: dataMu_ is held for a whole paint, and the paint asks the
// arranger whether it is arranging, which takes the arranger's lock:
// dataMu_ comes first, never after it.
class OverlayWindow final : public plat::Handler {
 public:
  explicit OverlayWindow(GUIManager& m);
  ~OverlayWindow() override;

  // Create makes the window hidden: a size of 0 or less becomes 340 x 260,
  // one below the smallest 240 x 100 grows to it, a place on no monitor
  // 100, 100 and one partly off its monitor moves onto it, an unknown
  // meter "dps" and an opacity outside 1..255 225. Error: "failed to create
  // overlay window" with the backend's cause.
  core::Status Create(int x, int y, int width, int height, int opacity, bool locked, OverlayMode mode,
                      std::string meter);

  plat::WindowId Id() const { return id_; }
  void SetLocked(bool locked);
  bool Locked();
  void SetMode(OverlayMode mode);
  OverlayMode Mode();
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
  // isUserNameLocked: "YOU" in any case, or the player's own name in any
  // case. shownNameLocked is the alias of a name, or the name without one;
  // archetypeLocked a name's archetype, or empty.
  bool isUserNameLocked(std::string_view name) const;
  std::string shownNameLocked(const std::string& name) const;
  std::string archetypeLocked(const std::string& name) const;

  GUIManager& m_;
  plat::WindowId id_ = 0;
  std::unique_ptr<Fonts> fonts_;  // made once, on the GUI thread
  std::mutex dataMu_;  // guards what follows; before the arranger's lock, never after
  int width_ = 0, height_ = 0;
  bool locked_ = false;
  OverlayMode mode_ = OverlayMode::kDPS;
  std::string meter_;
  std::optional<live::Update> last_;
  std::string userName_;
  std::shared_ptr<timers::Manager> timers_;
  std::function<engine::CurseCasts()> casts_;
  std::function<bool(const std::string&)> isTemplar_;
  std::function<core::Time()> now_;
  std::function<std::string(const std::string&)> archetypes_, aliases_;
};

}  // namespace vantorel::gui

#endif  // VANTOREL_GUI_OVERLAY_H_
