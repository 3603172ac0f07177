#ifndef VANTOREL_GUI_WINDOWS_H_
#define VANTOREL_GUI_WINDOWS_H_

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "config/config.h"
#include "core/error.h"
#include "gui/manager.h"
#include "infobar/infobar.h"
#include "plat/ui.h"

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

// AppIcon draws the program's icon, size x size pixels: made in memory,
// so that no file of it is ever written where another user could replace
// it.
image::Image AppIcon(int size);

// ControllerWindow is the main window "Vantorel": a 440 x 508 client area
// with a menu bar, on the taskbar. Its close button, commands, private
// messages and tray events go to the manager.
class ControllerWindow final : public plat::Handler {
 public:
  explicit ControllerWindow(GUIManager& m) : m_(m) {}

  // Create places the window (the saved place when both are set and on a
  // monitor, else 80 px from the primary screen's top right), makes it,
  // shows it and paints it. Error: "failed to create controller window"
  // with the backend's cause.
  core::Status Create(int saved_x, int saved_y);

  plat::WindowId Id() const { return id_; }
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
  // RefreshButtons brings the controls in line with a snapshot.
  void RefreshButtons(const UiState& s);

  void OnPaint(plat::WindowId, image::Image& surface) override;
  bool OnClose(plat::WindowId) override;
  void OnCommand(plat::WindowId, uint32_t id, plat::CommandSource source, plat::Notification what) override;
  void OnUser(plat::WindowId, uint32_t message, int64_t param) override;
  void OnTray(plat::WindowId, plat::TrayEvent event) override;
  void OnSizeMoveEnd(plat::WindowId) override;

 private:
  GUIManager& m_;
  plat::WindowId id_ = 0;
  std::mutex mu_;  // the texts; a leaf
  std::string player_ = "Unknown", zone_ = "Unknown", file_, fight_, status_ = "Starting...";
};

// OverlayWindow is the meter overlay "Vantorel Meter": a layered,
// topmost popup without a taskbar button, click-through while locked.
class OverlayWindow final : public plat::Handler {
 public:
  explicit OverlayWindow(GUIManager& m) : m_(m) {}

  // Create makes the window hidden: a size of 0 or less becomes 340 x 260,
  // a place on no monitor 100, 100, an unknown meter "dps", an opacity
  // outside 1..255 225 and an empty mode "dps". Error: "failed to create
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

 private:
  GUIManager& m_;
  plat::WindowId id_ = 0;
  std::mutex dataMu_;  // before the manager's lock, never after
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

// BarWindow is the info bar or the timer strip, both "Vantorel Info Bar":
// a layered, topmost popup that never takes the focus, click-through while
// locked.
class BarWindow final : public plat::Handler {
 public:
  using SaveRect = std::function<void(int x, int y, int width, int height)>;

  // The info bar's and the strip's defaults: top at this fraction of the
  // screen's height, this high.
  static constexpr double kInfoBarTop = 0.7, kStripTop = 0.64;
  static constexpr int kInfoBarHeight = 44, kStripHeight = 34;

  BarWindow(GUIManager& m, double def_y, int def_h, SaveRect save) : m_(m), defY_(def_y), defH_(def_h),
                                                                     save_(std::move(save)) {}

  // Create makes the window from its settings: shown unless hidden,
  // locked unless unlocked; a size of 0 or less takes the default's, and a
  // place of 0, 0 or on no monitor the whole default rectangle. Error:
  // "failed to create info bar window" with the backend's cause.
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

  void OnUser(plat::WindowId, uint32_t message, int64_t param) override;

 private:
  GUIManager& m_;
  const double defY_;
  const int defH_;
  SaveRect save_;
  plat::WindowId id_ = 0;
  std::mutex mu_;
  bool visible_ = false, locked_ = false;
  infobar::Queue queue_;
};

// Tray is the tray icon of the main window. Its tip and balloons are kept
// as plain text; a text that the desktop cannot take (a NUL, broken UTF-8)
// leaves the old tip.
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
