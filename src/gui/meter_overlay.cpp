/*
 * Keeps the meter overlay's settings, its window and its two repaint tasks in step. A setter
 * changes state_ under mu_, saves the setting, then calls sync_, which leads to Apply on the GUI
 * thread; setters do not touch the window themselves. Apply reads a fresh copy of the state, so
 * several quick changes end in the latest one. Make must have succeeded before there is a window
 * to apply to.
 */
#include "gui/meter_overlay.h"

#include <chrono>
#include <utility>

#include "live/meter.h"

namespace vantorel::gui {

// No lock is needed here, as no other thread can know the object yet.
MeterOverlay::MeterOverlay(GUIManager& m, const SettingsFile& settings, std::function<void()> sync,
                           NewTicker new_ticker, const core::Clock& wall, const config::Config& cfg)
    : m_(m), settings_(settings), sync_(std::move(sync)), newTicker_(std::move(new_ticker)), wall_(wall) {
  state_.Shown = cfg.OverlayEnabled;
  state_.Locked = cfg.OverlayLocked;
  state_.Mode = ParseOverlayMode(cfg.OverlayMode);
  state_.Meter = std::string(live::NormalizeMeter(cfg.OverlayMeter));
}

MeterOverlay::~MeterOverlay() = default;

core::Status MeterOverlay::Make(const config::Config& cfg) {
  const MeterState s = State();
  auto window = std::make_unique<OverlayWindow>(m_);
  if (auto made = window->Create(static_cast<int>(cfg.OverlayX), static_cast<int>(cfg.OverlayY),
                                 static_cast<int>(cfg.OverlayWidth), static_cast<int>(cfg.OverlayHeight),
                                 static_cast<int>(cfg.OverlayOpacity), s.Locked, s.Mode, s.Meter);
      !made) {
    return made;
  }
  // Kept only after Create has succeeded. On failure window_ stays null, and the methods that need
  // a window return early.
  window_ = std::move(window);
  window_->Show(s.Shown);
  return {};
}

MeterState MeterOverlay::State() {
  std::lock_guard lock(mu_);
  return state_;
}

void MeterOverlay::SetVisible(bool shown) {
  {
    // The block releases mu_ before the save and the sync, so no other code is called with the
    // lock held.
    std::lock_guard lock(mu_);
    state_.Shown = shown;
  }
  settings_.Save([shown](config::Config& c) { c.OverlayEnabled = shown; });
  sync_();
}

void MeterOverlay::SetLocked(bool locked) {
  {
    std::lock_guard lock(mu_);
    state_.Locked = locked;
  }
  settings_.Save([locked](config::Config& c) { c.OverlayLocked = locked; });
  sync_();
}

void MeterOverlay::Toggle() { SetVisible(!State().Shown); }

void MeterOverlay::ToggleLock() { SetLocked(!State().Locked); }

void MeterOverlay::SetMode(OverlayMode mode) {
  {
    std::lock_guard lock(mu_);
    state_.Mode = mode;
  }
  // The name is copied into a string that the lambda owns, so it does not depend on the caller's
  // data.
  settings_.Save([name = std::string(OverlayModeName(mode))](config::Config& c) { c.OverlayMode = name; });
  sync_();
}

void MeterOverlay::ToggleMode() {
  switch (State().Mode) {
    case OverlayMode::kDPS:
      return SetMode(OverlayMode::kTimers);
    case OverlayMode::kTimers:
      return SetMode(OverlayMode::kBoth);
    case OverlayMode::kBoth:
      return SetMode(OverlayMode::kDPS);
  }
}

void MeterOverlay::SetMeter(std::string_view meter) {
  const std::string id(live::NormalizeMeter(meter));
  bool timersOnly = false;
  {
    std::lock_guard lock(mu_);
    state_.Meter = id;
    // Read under the same lock that sets the meter, so both belong to the same moment.
    timersOnly = state_.Mode == OverlayMode::kTimers;
  }
  settings_.Save([id](config::Config& c) { c.OverlayMeter = id; });
  // Choosing a meter while only the timers show means to see the meter.
  if (timersOnly) {
    // SetMode syncs by itself; calling sync_ here too would post twice for one choice.
    SetMode(OverlayMode::kDPS);
  } else {
    sync_();
  }
}

void MeterOverlay::CycleMeter() { SetMeter(live::NextMeter(State().Meter)); }

void MeterOverlay::SetShows(OverlayMode mode, std::string_view meter) {
  const std::string id(live::NormalizeMeter(meter));
  {
    std::lock_guard lock(mu_);
    state_.Mode = mode;
    state_.Meter = id;
  }
  // Both fields go into one save and one sync, so the file and the window do not pass through a
  // mix of old mode and new meter.
  settings_.Save([name = std::string(OverlayModeName(mode)), id](config::Config& c) {
    c.OverlayMode = name;
    c.OverlayMeter = id;
  });
  sync_();
}

void MeterOverlay::SavePosition(int x, int y, int width, int height) {
  // Position is not part of state_, and nothing is synced: this records a place and does not move
  // the window.
  settings_.Save([=](config::Config& c) {
    c.OverlayX = x, c.OverlayY = y, c.OverlayWidth = width, c.OverlayHeight = height;
  });
}

void MeterOverlay::Apply(bool arranging) {
  if (!window_) return;
  const MeterState s = State();
  window_->Show(s.Shown);
  window_->Redraw();
  // Arranging overrides the lock for the window only. With Locked true the window unlocks while
  // arranging and locks again at the next Apply after it; state_ stays true throughout.
  const bool lock = s.Locked && !arranging;
  if (window_->Locked() != lock) window_->SetLocked(lock);
  if (window_->Mode() != s.Mode) window_->SetMode(s.Mode);
  if (window_->Meter() != s.Meter) window_->SetMeter(s.Meter);
}

void MeterOverlay::ResetPosition() {
  if (!window_) return;
  // A default Config is the source of the starting place, so the defaults are kept in one spot.
  const config::Config def;
  const int x = static_cast<int>(def.OverlayX), y = static_cast<int>(def.OverlayY);
  const int w = static_cast<int>(def.OverlayWidth), h = static_cast<int>(def.OverlayHeight);
  window_->MoveTo(x, y, w, h);
  SavePosition(x, y, w, h);
}

void MeterOverlay::SetTimers(std::shared_ptr<timers::Manager> manager) {
  if (!manager) return;
  {
    std::lock_guard lock(mu_);
    timers_ = manager;
  }
  if (window_) window_->SetTimers(manager);
  // Timers count down on the meter: it repaints while any runs, and once
  // after the last has gone so that it does not linger.
  timerRepaint_ = newTicker_(std::chrono::milliseconds(100), [this] {
    // A copy of the pointer keeps the manager alive after the lock is released, even if SetTimers
    // swaps in another one.
    std::shared_ptr<timers::Manager> running;
    {
      std::lock_guard lock(mu_);
      // Returns before counting, so lastTimerCount_ keeps its value while the meter is in "dps"
      // mode.
      if (state_.Mode == OverlayMode::kDPS) return;
      running = timers_;
    }
    if (!window_) return;
    const int count = running ? static_cast<int>(running->Active(wall_.Now()).size()) : 0;
    // With counts of 1, 1, 0, 0 in a row it repaints three times: twice for the running timer and
    // once to clear it.
    if (count > 0 || lastTimerCount_ > 0) window_->Redraw();
    lastTimerCount_ = count;
  });
}

void MeterOverlay::SetCurses(std::function<engine::CurseCasts()> casts,
                             std::function<bool(const std::string&)> is_templar, std::function<core::Time()> now) {
  if (!window_) return;
  window_->SetCurses(std::move(casts), std::move(is_templar), std::move(now));
  // The curse list counts seconds up: it repaints twice a second while it
  // shows.
  curseRepaint_ = newTicker_(std::chrono::milliseconds(500), [this] {
    // Settings are read anew at each run, so the task can keep going while the list is hidden and
    // picks up again when it shows.
    const MeterState s = State();
    if (s.Shown && s.Mode != OverlayMode::kTimers && live::NormalizeMeter(s.Meter) == "curses") window_->Redraw();
  });
}

}  // namespace vantorel::gui
