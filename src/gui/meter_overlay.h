#ifndef VANTOREL_GUI_METER_OVERLAY_H_
#define VANTOREL_GUI_METER_OVERLAY_H_

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "config/config.h"
#include "core/error.h"
#include "core/sync.h"
#include "core/time.h"
#include "engine/curse.h"
#include "gui/overlay.h"
#include "gui/settings_file.h"
#include "gui/ui_state.h"
#include "timers/manager.h"

namespace vantorel::gui {

class GUIManager;

// MeterState is a copy of the meter overlay's settings.
struct MeterState {
  bool Shown = false;
  bool Locked = false;
  OverlayMode Mode = OverlayMode::kDPS;
  std::string Meter;
};

// MeterOverlay is the meter overlay: its settings (shown, locked, what it
// shows), its window, and the tasks that repaint it while its timers and
// curses count.
//
// Each setting changes the field, saves it to the settings file at once
// and asks the GUI thread to bring the window in line (sync).
class MeterOverlay {
 public:
  using NewTicker =
      std::function<std::unique_ptr<core::Ticker>(core::Ticker::Clock::duration, std::function<void()>)>;

  // The settings' mode and meter are settled: an unknown meter is "dps".
  MeterOverlay(GUIManager& m, const SettingsFile& settings, std::function<void()> sync, NewTicker new_ticker,
               const core::Clock& wall, const config::Config& cfg);
  ~MeterOverlay();
  MeterOverlay(const MeterOverlay&) = delete;
  MeterOverlay& operator=(const MeterOverlay&) = delete;

  // Make makes the window at the settings' place and shows it when it is
  // on (GUI thread, once, before other threads use it).
  core::Status Make(const config::Config& cfg);
  // Window is the window; null until made.
  OverlayWindow* Window() { return window_.get(); }

  MeterState State();
  void SetVisible(bool shown);
  void SetLocked(bool locked);
  void Toggle();
  void ToggleLock();
  void SetMode(OverlayMode mode);
  // ToggleMode goes from the meter to the timers to both and back.
  void ToggleMode();
  // SetMeter chooses a meter; while only the timers show, the meter shows
  // again.
  void SetMeter(std::string_view meter);
  void CycleMeter();
  // SetShows sets the mode and the meter at once.
  void SetShows(OverlayMode mode, std::string_view meter);
  void SavePosition(int x, int y, int width, int height);

  // GUI thread: Apply brings the window in line with the settings (locked
  // only when not arranging); ResetPosition puts it back at its default
  // place, saved.
  void Apply(bool arranging);
  void ResetPosition();

  // What the meter shows goes to its window (Window()->UpdateLive and the
  // like); the timers and the curse sources come here, as they need a
  // repaint task too. Any thread once made.
  //
  // SetTimers hands it the timers, and starts a task that repaints the
  // meter every 100 ms while timers run and once after the last one.
  void SetTimers(std::shared_ptr<timers::Manager> manager);
  // SetCurses hands it its curse sources, and starts a task that repaints
  // the curse list every 500 ms while it is shown.
  void SetCurses(std::function<engine::CurseCasts()> casts, std::function<bool(const std::string&)> is_templar,
                 std::function<core::Time()> now);

 private:
  GUIManager& m_;
  const SettingsFile& settings_;
  const std::function<void()> sync_;
  const NewTicker newTicker_;
  const core::Clock& wall_;
  std::mutex mu_;  // a leaf; guards what follows
  MeterState state_;
  std::shared_ptr<timers::Manager> timers_;

  std::unique_ptr<OverlayWindow> window_;  // written once, on the GUI thread
  int lastTimerCount_ = 0;  // the timer repaint task's own
  // Declared last: they stop before the window goes.
  std::unique_ptr<core::Ticker> timerRepaint_, curseRepaint_;
};

}  // namespace vantorel::gui

#endif  // VANTOREL_GUI_METER_OVERLAY_H_
