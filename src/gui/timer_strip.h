#ifndef VANTOREL_GUI_TIMER_STRIP_H_
#define VANTOREL_GUI_TIMER_STRIP_H_

#include <functional>
#include <memory>
#include <mutex>

#include "config/config.h"
#include "core/log.h"
#include "core/time.h"
#include "gui/bar.h"
#include "gui/settings_file.h"
#include "gui/ui_state.h"
#include "plat/ui.h"
#include "timers/manager.h"

namespace vantorel::gui {

class Arranger;

// TimerStrip is the timer strip: its settings (shown, locked, style), its
// window, made once the program hands over its timers, and what it draws.
// Until it is made its operations do nothing.
//
// Each setting changes the field, saves it to the settings file at once
// and asks the GUI thread to bring the window in line (sync).
class TimerStrip {
 public:
  // settings are the strip's at start; a strip that cannot be made is told
  // on the log as a warning.
  TimerStrip(plat::Ui& ui, const core::Clock& wall, const SettingsFile& file, std::function<void()> sync,
             Arranger& arranger, core::Log log, config::InfoBarConfig settings);
  ~TimerStrip();
  TimerStrip(const TimerStrip&) = delete;
  TimerStrip& operator=(const TimerStrip&) = delete;

  // SetTimers hands over the timers it shows (any thread).
  void SetTimers(std::shared_ptr<timers::Manager> manager);
  // Make makes the window once the timers are there: true when it made
  // it now (GUI thread).
  bool Make();
  // Window is the window; null until made.
  BarWindow* Window();

  BarState State();
  StripStyle Style();
  void SetVisible(bool shown);
  void SetLocked(bool locked);
  void SetStyle(StripStyle style);

  // GUI thread: Apply locks the strip as set, unless arranging; ResetRect
  // puts it back at its default place, saved.
  void Apply(bool arranging);
  void ResetRect();

 private:
  // saveRect saves the window's place as the player left it.
  void saveRect(int x, int y, int width, int height);
  // content is the strip's picture source.
  BarWindow::Content content(std::shared_ptr<timers::Manager> timers);

  plat::Ui& ui_;
  const core::Clock& wall_;
  const SettingsFile& file_;
  const std::function<void()> sync_;
  Arranger& arranger_;
  const core::Log log_;
  const config::InfoBarConfig settings_;
  std::mutex mu_;  // a leaf; guards what follows
  bool shown_ = false, locked_ = false;
  StripStyle style_ = StripStyle::kBars;
  std::shared_ptr<timers::Manager> timers_;
  std::unique_ptr<BarWindow> window_;
};

}  // namespace vantorel::gui

#endif  // VANTOREL_GUI_TIMER_STRIP_H_
