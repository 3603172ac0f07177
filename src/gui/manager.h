#ifndef VANTOREL_GUI_MANAGER_H_
#define VANTOREL_GUI_MANAGER_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "config/config.h"
#include "core/error.h"
#include "core/log.h"
#include "core/sync.h"
#include "core/time.h"
#include "gui/arranger.h"
#include "gui/commands.h"
#include "gui/controller.h"
#include "gui/file_picker.h"
#include "gui/info_bar.h"
#include "gui/links.h"
#include "gui/meter_overlay.h"
#include "gui/settings_file.h"
#include "gui/timer_strip.h"
#include "gui/tray.h"
#include "gui/ui_state.h"
#include "plat/ui.h"
#include "timers/manager.h"

// The desktop shell: the manager that starts and stops the windows (the
// main window, the meter overlay, the info bar, the timer strip, the tray
// icon and the arrange bar), each of which keeps its own state, and the
// command table every control and menu speaks.
//
// One GUI thread, owned by the manager, makes every window and runs the
// backend's loop; every window event and command runs there. Other
// threads change a part's settings under the part's lock, save them, and
// then invalidate a window or post one of the private messages to the
// main window.
//
// Locks: the meter window's data lock comes before the arranger's lock,
// never after; every other lock is a leaf, and none is held while a window
// is called, a setting saved, a hook run or a message posted (the file
// picker's dialog lock, held while its dialog is open, is taken before its
// own).
namespace vantorel::gui {

// StartOptions are what the program hands the shell besides the settings;
// tests give their own.
struct StartOptions {
  std::shared_ptr<plat::Ui> Ui;  // required
  // How long Start waits for the windows.
  std::chrono::milliseconds ReadyTimeout = std::chrono::seconds(5);
  // Ends the process once the loop has ended (the console's exit); tests
  // record it instead.
  std::function<void(int code)> EndProcess;
  // Where the shell tells a problem that does not stop it (an error
  // starting "Warning: ") and a line for the player (info).
  core::Log Log;
  // Hands an address, file or folder to the desktop (plat::OpenWithShell
  // by default, which tells the shell later when nothing opened it).
  DesktopLinks::Opener Open;
  // Starts the repaint tasks; may give none when the test drives the task
  // itself.
  MeterOverlay::NewTicker NewTicker;
  const core::Clock* Wall = nullptr;  // the system clock by default
};

// GUIManager is the shell. Make it with Start; its GUI thread ends when it
// goes (Stop ends it sooner).
class GUIManager : public std::enable_shared_from_this<GUIManager> {
 public:
  // Start makes the shell: it settles the mode and meter of the settings,
  // starts the GUI thread, and waits for its windows. Errors: "failed to
  // create overlay window: <why>", "failed to create controller window:
  // <why>", the backend's own when it does not open, and "timeout waiting
  // for GUI initialization" (the late thread then goes on for the rest of
  // the process). A bar that cannot be made is a warning ("Warning:
  // <why>") and the shell runs without it.
  static core::Result<std::shared_ptr<GUIManager>> Start(const config::Config* cfg, std::string cfg_path,
                                                         int web_port, StartOptions options);
  // The manager ends its GUI loop and waits for the thread.
  ~GUIManager();
  GUIManager(const GUIManager&) = delete;
  GUIManager& operator=(const GUIManager&) = delete;

  // The parts, each with its own state and lock.
  MeterOverlay& Meter() { return meter_; }
  InfoBar& Bar() { return bar_; }
  TimerStrip& Strip() { return strip_; }
  Arranger& Arrange() { return arranger_; }
  TrayIcon& Tray() { return tray_; }
  DesktopLinks& Links() { return links_; }
  FilePicker& Picker() { return picker_; }
  const SettingsFile& Settings() const { return settings_; }
  // The main window; null only while Start makes it.
  ControllerWindow* Controller() { return controller_.get(); }
  plat::Ui& Ui() { return *o_.Ui; }
  // Now reads the wall clock the shell was given.
  core::Time Now() const { return o_.Wall->Now(); }

  // The program's hooks, set at start: what the exit runs before the loop
  // ends, and the timers (the meter's, and the strip made for them).
  void SetOnExit(std::function<void()> fn);
  void SetTimers(std::shared_ptr<timers::Manager> manager);

  // Any thread, while the program runs. UpdateInfo gives the main window
  // its lines (the Discord state is not shown), the tray its tip and the
  // meter the player's name.
  void UpdateInfo(const std::string& player, const std::string& zone, const std::string& file,
                  const std::string& fight, const std::string& discord);
  // State copies the window settings.
  UiState State();
  // Exit posts the exit message to the main window.
  void Exit();
  // PostCommand sends the main window a command as a menu would (another
  // copy of the program asks for kShowWindow so).
  void PostCommand(uint32_t id);
  // ResetOverlayPositions asks the GUI thread to put the overlays back.
  void ResetOverlayPositions();
  // Stop ends the GUI loop without ending the process, and waits (at most
  // a few seconds) until the GUI thread has left it: after it returns no
  // window calls back into the program. For a program that ends by
  // returning from main; on the GUI thread itself it only asks.
  void Stop();

  // GUI thread: what commands, messages, tray events and the main
  // window's close button run.
  void RunCommand(uint32_t id);
  void OnMessage(uint32_t message, int64_t param);
  void OnTray(plat::TrayEvent event);
  void CloseWindow();

 private:
  struct Ready;
  GUIManager(const config::Config& cfg, std::string cfg_path, int web_port, StartOptions options);
  void guiThread(std::shared_ptr<Ready> ready, std::stop_token stop);
  // sync asks the GUI thread to bring the windows in line.
  void sync();
  // quit ends the loop without ending the process.
  void quit();
  // GUI thread.
  void applyState();
  void makeStrip();
  void resetPositions();
  void exitNow();
  void hideToTray();
  void showAbout();
  void showMainWindow();
  void balloonClicked();
  // Whether the main window's close button quits (else it hides the
  // window), saved.
  bool closeQuits();
  void setCloseQuits(bool quits);

  StartOptions o_;
  const config::Config start_;  // the settings the windows are made from
  const SettingsFile settings_;
  TrayIcon tray_;
  DesktopLinks links_;
  FilePicker picker_;
  Arranger arranger_;
  MeterOverlay meter_;
  InfoBar bar_;
  TimerStrip strip_;
  std::unique_ptr<ControllerWindow> controller_;  // written once by the GUI thread before Start returns

  std::mutex mu_;  // a leaf; guards what follows
  std::function<void()> onExit_;
  bool closeQuits_ = false;
  bool toldAboutTray_ = false;
  bool toldAboutMinimise_ = false;  // the notice that hiding minimised, shown once
  bool exiting_ = false;

  // The GUI thread's end: set when it leaves its loop (or fails to start).
  std::mutex endMu_;  // a leaf; guards ended_
  std::condition_variable endCv_;
  bool ended_ = false;
  std::atomic<bool> stopping_{false};
  std::atomic<std::thread::id> guiThreadId_{};
  std::mutex joinMu_;  // a leaf; Stop's join or detach of thread_ happens once
  // Declared last: it ends before the parts it calls go.
  std::jthread thread_;
};

}  // namespace vantorel::gui

#endif  // VANTOREL_GUI_MANAGER_H_
