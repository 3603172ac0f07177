/*
 * Keeps the timer strip's shown, locked and style settings, and builds its window and picture
 * source from the timers handed over. SetTimers has to come before Make, which does nothing
 * without timers and builds one window at most. The setters change a field under mu_, then save
 * and call sync_ with the lock released. Apply carries the lock setting to the window, while the
 * picture source reads the style afresh each time it is asked.
 */
#include "gui/timer_strip.h"

#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "gui/arranger.h"
#include "hud/hud.h"

namespace vantorel::gui {

TimerStrip::TimerStrip(plat::Ui& ui, const core::Clock& wall, const SettingsFile& file, std::function<void()> sync,
                       Arranger& arranger, core::Log log, config::InfoBarConfig settings)
    : ui_(ui),
      wall_(wall),
      file_(file),
      sync_(std::move(sync)),
      arranger_(arranger),
      log_(std::move(log)),
      settings_(std::move(settings)),
      style_(ParseStripStyle(settings_.Style)) {}

// window_ is declared last and so destroyed first, while the fields its callbacks reach through
// this still exist.
TimerStrip::~TimerStrip() = default;

void TimerStrip::SetTimers(std::shared_ptr<timers::Manager> manager) {
  std::lock_guard lock(mu_);
  timers_ = std::move(manager);
}

BarWindow::Content TimerStrip::content(std::shared_ptr<timers::Manager> timers) {
  return [this, timers](int w, int h, bool unlocked) -> std::pair<std::string, std::function<image::Image()>> {
    const core::Time now = wall_.Now();
    std::vector<timers::Timer> shown;
    for (auto& t : timers->Active(now)) {
      if (t.Display != "hud") shown.push_back(std::move(t));
    }
    // While arranging, an empty strip shows what it would look like.
    if (shown.empty() && arranger_.On()) shown = SampleTimers(now);
    const std::string style(StripStyleName(Style()));
    // A running strip changes every tick; an empty one only with its look.
    std::string key = shown.empty() ? fmt::format("empty|{}|{}x{}", unlocked, w, h) : fmt::format("{}", now.UnixNano());
    // The picture function holds its own copies of the timers, time and style, so it draws the
    // moment its key was made for, however late it runs.
    return {std::move(key), [=, shown = std::move(shown)] {
              return hud::RenderStrip(w, h, shown, now, unlocked, style);
            }};
  };
}

bool TimerStrip::Make() {
  std::shared_ptr<timers::Manager> timers;
  {
    // The lock covers only the check and the copy: the picture source takes mu_ again through
    // Style(), and a std::mutex cannot be locked twice by one thread.
    std::lock_guard lock(mu_);
    if (window_ || !timers_) return false;
    timers = timers_;
  }
  auto strip = std::make_unique<BarWindow>(
      ui_, wall_, BarWindow::kStripTop, BarWindow::kStripHeight,
      [this](int x, int y, int w, int h) { saveRect(x, y, w, h); }, content(timers));
  if (auto made = strip->Create(settings_); !made) {
    log_.Error("Warning: " + made.error().message());
    return false;
  }
  const bool shown = strip->Visible(), locked = strip->Locked();
  std::lock_guard lock(mu_);
  shown_ = shown;
  locked_ = locked;
  style_ = ParseStripStyle(settings_.Style);
  window_ = std::move(strip);
  return true;
}

BarWindow* TimerStrip::Window() {
  std::lock_guard lock(mu_);
  return window_.get();
}

BarState TimerStrip::State() {
  std::lock_guard lock(mu_);
  if (!window_) return {};
  return BarState{shown_, locked_, true};
}

StripStyle TimerStrip::Style() {
  std::lock_guard lock(mu_);
  return style_;
}

void TimerStrip::SetVisible(bool shown) {
  BarWindow* strip = nullptr;
  {
    std::lock_guard lock(mu_);
    if (!window_) return;
    shown_ = shown;
    // The pointer stays good after unlocking, since window_ is set once in Make and not replaced
    // while the strip lives.
    strip = window_.get();
  }
  strip->RequestShown(shown);
  // The file holds the opposite sense: shown = true is saved as Hidden = false.
  file_.Save([shown](config::Config& c) { c.TimerStrip.Hidden = !shown; });
  sync_();
}

void TimerStrip::SetLocked(bool locked) {
  {
    std::lock_guard lock(mu_);
    if (!window_) return;
    locked_ = locked;
  }
  file_.Save([locked](config::Config& c) { c.TimerStrip.Unlocked = !locked; });
  sync_();
}

void TimerStrip::SetStyle(StripStyle style) {
  {
    std::lock_guard lock(mu_);
    style_ = style;
  }
  file_.Save([name = std::string(StripStyleName(style))](config::Config& c) { c.TimerStrip.Style = name; });
  sync_();
}

void TimerStrip::saveRect(int x, int y, int width, int height) {
  file_.Save([=](config::Config& c) {
    c.TimerStrip.X = x, c.TimerStrip.Y = y, c.TimerStrip.Width = width, c.TimerStrip.Height = height;
  });
}

void TimerStrip::Apply(bool arranging) {
  BarWindow* strip = nullptr;
  bool locked = false;
  {
    std::lock_guard lock(mu_);
    strip = window_.get();
    // Arranging unlocks the window only for the time being: locked_ = true with arranging = true
    // gives false here, and a later Apply(false) locks it again.
    locked = locked_ && !arranging;
  }
  if (strip != nullptr && strip->Locked() != locked) strip->SetLocked(locked);
}

void TimerStrip::ResetRect() {
  if (BarWindow* strip = Window()) strip->ResetRect();
}

}  // namespace vantorel::gui
