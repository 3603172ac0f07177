#ifndef VANTOREL_GUI_BAR_H_
#define VANTOREL_GUI_BAR_H_

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/config.h"
#include "core/error.h"
#include "core/time.h"
#include "gui/placement.h"
#include "image/image.h"
#include "infobar/infobar.h"
#include "plat/ui.h"
#include "timers/manager.h"

// The window of the info bar and of the timer strip.
namespace vantorel::gui {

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
  BarWindow(plat::Ui& ui, const core::Clock& wall, double def_y, int def_h, SaveRect save, Content content = {})
      : ui_(ui), wall_(wall), defY_(def_y), defH_(def_h), save_(std::move(save)), content_(std::move(content)) {}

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

  plat::Ui& ui_;
  const core::Clock& wall_;
  const double defY_;
  const int defH_;
  SaveRect save_;
  Content content_;
  plat::WindowId id_ = 0;
  std::mutex mu_;  // a leaf; guards visible_ and locked_
  bool visible_ = false, locked_ = false;
  infobar::Queue queue_;
  // GUI thread only.
  plat::Rect rect_;
  std::string shown_;  // the key of the picture on screen
};

}  // namespace vantorel::gui

#endif  // VANTOREL_GUI_BAR_H_
