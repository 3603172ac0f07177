#ifndef VANTOREL_GUI_MANAGER_H_
#define VANTOREL_GUI_MANAGER_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "config/config.h"
#include "core/error.h"
#include "core/sync.h"
#include "core/time.h"
#include "engine/curse.h"
#include "live/feed.h"
#include "plat/ui.h"
#include "timers/manager.h"

// The desktop shell: the one owner of the state of its windows (the main
// window, the meter overlay, the info bar, the timer strip, the tray icon
// and the arrange bar), the command table every control and menu speaks,
// and the settings of the overlays.
//
// One GUI thread makes every window and runs the backend's loop; every
// window event and command runs there. Other threads change the manager's
// fields under its lock, save the setting, and then invalidate a window or
// post one of the private messages below to the main window.
namespace vantorel::gui {

// Command ids: the one vocabulary of the main window's controls, the menu
// bar, the tray menu, the arrange bar and a second copy of the program.
enum Command : uint32_t {
  kOpenDashboard = 1001,
  kToggleMeter = 1002,
  kToggleMeterLock = 1003,
  kEditConfig = 1004,
  kOpenLogsFolder = 1005,
  kExitProgram = 1006,
  kMeterTimers = 1008,
  kToggleInfoBar = 1009,
  kToggleInfoBarLock = 1010,
  kMeterBoth = 1011,
  kToggleStrip = 1012,
  kToggleStripLock = 1013,
  kShowWindow = 1014,
  kHideToTray = 1015,
  kAbout = 1016,
  kTestInfoBar = 1017,
  kArrange = 1019,
  kStripRings = 1020,
  kMeterDPS = 1021,
  kMeterHPS = 1022,
  kMeterTaken = 1023,
  kMeterCures = 1024,
  kMeterDPSHPS = 1025,
  kMeterCurses = 1026,
  kResetPositions = 1027,
  kCloseQuits = 1028,
  kArrangeDone = 1029,
  kMeterList = 1030,   // the main window's list of what the meter shows
  kStripStyle = 1031,  // the main window's list of strip styles
  kCheckUpdates = 1032,
};

// The private messages, as user message ids of the backend.
inline constexpr uint32_t kUserBase = 1024;
inline constexpr uint32_t kMsgTray = kUserBase + 1;          // the tray icon's events
inline constexpr uint32_t kMsgBarShown = kUserBase + 11;     // to a bar: 1 shows it, 0 hides it
inline constexpr uint32_t kMsgMakeStrip = kUserBase + 20;    // createTimerStrip
inline constexpr uint32_t kMsgApplyState = kUserBase + 21;   // applyState
inline constexpr uint32_t kMsgExit = kUserBase + 22;         // exitNow
inline constexpr uint32_t kMsgResetPlaces = kUserBase + 23;  // resetPositions

// The windows' classes and titles.
inline constexpr std::string_view kControllerClass = "VantorelControllerWindow";
inline constexpr std::string_view kOverlayClass = "VantorelOverlayWindow";
inline constexpr std::string_view kBarClass = "VantorelInfoBar";

// NormalizeMode gives "both" and "timers" as they are, "wards" as
// "timers", and anything else (case counts) as "dps".
std::string NormalizeMode(std::string_view mode);

// IsDashboardTitle tells whether a window title is a browser showing a
// dashboard page (" · Vantorel" in it), other than the meter page for
// streaming ("Overlay · Vantorel").
bool IsDashboardTitle(std::string_view title);

// UiState is a copy of the window settings, taken under the lock.
struct UiState {
  bool MeterShown = false;
  bool MeterLocked = false;
  std::string Mode;
  std::string Meter;
  bool BarExists = false;
  bool BarShown = false;
  bool BarLocked = false;
  bool StripExists = false;
  bool StripShown = false;
  bool StripLocked = false;
  bool StripRings = false;
  bool Arranging = false;
  bool CloseQuits = false;

  // AnyOn: something is on screen to arrange.
  bool AnyOn() const { return MeterShown || (BarExists && BarShown) || (StripExists && StripShown); }
};

// WindowState is an overlay's (shown, locked, exists).
struct BarState {
  bool Shown = false;
  bool Locked = false;
  bool Exists = false;
};

// PickOptions is what the file pick dialog asks for.
struct PickOptions {
  std::string Title;     // empty: the desktop's own
  std::string StartDir;  // empty or missing: the desktop's choice
  bool Folder = false;   // a folder instead of a file; Types are ignored
  std::vector<plat::FileType> Types;
};

class ControllerWindow;
class ArrangeBar;
class OverlayWindow;
class BarWindow;
class Tray;

// StartOptions are what the program hands the shell besides the settings;
// tests give their own.
struct StartOptions {
  std::shared_ptr<plat::Ui> Ui;  // required
  // How long Start waits for the windows.
  std::chrono::milliseconds ReadyTimeout = std::chrono::seconds(5);
  // Ends the process once the loop has ended (the console's exit); tests
  // record it instead.
  std::function<void(int code)> EndProcess;
  // Prints a problem that does not stop the shell ("Warning: " and the
  // text on the error output by default).
  std::function<void(std::string_view)> Warn;
  // Prints a line for the player on the console (the standard output by
  // default).
  std::function<void(std::string_view)> Say;
  // Hands an address, file or folder to the desktop (plat::OpenWithShell
  // by default, which tells the shell later when nothing opened it).
  std::function<core::Status(std::string_view target)> Open;
  // Starts the two repaint tasks; may give none when the test drives the
  // task itself.
  std::function<std::unique_ptr<core::Ticker>(core::Ticker::Clock::duration, std::function<void()>)> NewTicker;
  const core::Clock* Wall = nullptr;  // the system clock by default
};

// GUIManager is the shell. Make it with Start; it lives for the rest of
// the process (its GUI thread holds it).
//
// Locks: the meter overlay's data lock before mu_, never after; the main
// window's text lock and the tray's lock are leaves. mu_ is never held
// while a window is called, a setting saved, a hook run or a message
// posted.
class GUIManager : public std::enable_shared_from_this<GUIManager> {
 public:
  // Start makes the shell: it normalises the mode and meter of the
  // settings, starts the GUI thread, and waits for its windows. Errors:
  // "failed to create overlay window: <why>", "failed to create controller
  // window: <why>", the backend's own when it does not open, and "timeout
  // waiting for GUI initialization". A bar that cannot be made is a
  // warning ("Warning: <why>") and the shell runs without it.
  static core::Result<std::shared_ptr<GUIManager>> Start(const config::Config* cfg, std::string cfg_path,
                                                         int web_port, StartOptions options);
  ~GUIManager();
  GUIManager(const GUIManager&) = delete;
  GUIManager& operator=(const GUIManager&) = delete;

  // Hooks and parts, set by the program at start.
  void SetVersion(std::string version);
  void SetOnExit(std::function<void()> fn);
  void SetLogsFolder(std::function<std::string()> fn);
  void SetDashboardOpen(std::function<bool()> fn);
  void SetBarTest(std::function<void(const std::string& text, int seconds)> fn);
  // SetTimers hands over the timer manager: the meter's timers, the timer
  // strip (made on the GUI thread), and a task that repaints the meter
  // every 100 ms while timers run and once after the last one.
  void SetTimers(std::shared_ptr<timers::Manager> manager);
  // SetCurses hands the meter its curse sources, and starts a task that
  // repaints the curse list every 500 ms while it is shown.
  void SetCurses(std::function<engine::CurseCasts()> casts, std::function<bool(const std::string&)> is_templar,
                 std::function<core::Time()> now);
  void SetArchetypes(std::function<std::string(const std::string&)> fn);
  void SetAliases(std::function<std::string(const std::string&)> fn);

  // Any thread, while the program runs.
  void UpdateLive(const live::Update& update);
  void UpdateInfo(const std::string& player, const std::string& zone, const std::string& file,
                  const std::string& fight, const std::string& discord);
  void SetStatus(const std::string& text);
  void SetUpdateNote(const std::string& note);
  // NotifyLink shows a tray balloon whose click opens the dashboard path
  // (none: the main window).
  void NotifyLink(const std::string& title, const std::string& text, const std::string& path);
  void ShowBarMessage(const std::string& text, const std::string& color, const std::string& background,
                      double seconds);
  // Exit posts the exit message to the main window.
  void Exit();
  // PostCommand sends the main window a command as a menu would (another
  // copy of the program asks for kShowWindow so).
  void PostCommand(uint32_t id);

  // PickPath shows the file dialog and waits until it closes (any thread
  // but the GUI thread): the path picked, or an empty path when the user
  // cancelled. Only one dialog is open at a time: a second call answers
  // at once "a file dialog is already open: look for it on the taskbar".
  // The dialog runs on the GUI thread, over the browser that asked when
  // the window in front is a dashboard page.
  core::Result<std::string> PickPath(const PickOptions& options);

  // The overlays' settings: each changes the field, saves the setting to
  // the settings file at once (not with an empty path) and asks the GUI
  // thread to bring the windows in line.
  void SetOverlayVisible(bool shown);
  void SetOverlayLocked(bool locked);
  void ToggleOverlay();
  void ToggleOverlayLock();
  void SetOverlayMode(std::string_view mode);
  void ToggleOverlayMode();
  void SetOverlayMeter(std::string_view meter);
  void CycleOverlayMeter();
  void SetHUDShows(std::string_view mode, std::string_view meter);
  void SaveOverlayPosition(int x, int y, int width, int height);
  void SetArranging(bool on);
  bool Arranging();
  bool OverlaysOn();
  void ResetOverlayPositions();
  BarState InfoBarState();
  void SetInfoBarVisible(bool shown);
  void SetInfoBarLocked(bool locked);
  void SaveInfoBarRect(int x, int y, int width, int height);
  BarState TimerStripState();
  void SetTimerStripVisible(bool shown);
  void SetTimerStripLocked(bool locked);
  std::string TimerStripStyle();
  void SetTimerStripStyle(std::string_view style);
  void SaveTimerStripRect(int x, int y, int width, int height);
  void SetCloseQuits(bool quits);
  void SaveWindowPos(int x, int y);

  // State copies the window settings.
  UiState State();
  // Version and UpdateNote are what the main window shows at its top.
  std::string Version();
  std::string UpdateNote();
  // The settings as the shell keeps them in memory.
  config::Config Settings();

  // GUI thread: what commands and messages run.
  void RunCommand(uint32_t id);
  void OnMessage(uint32_t message, int64_t param);
  void OnTray(plat::TrayEvent event);
  void CloseWindow();
  void HideToTray();
  void ShowAbout();
  void ExitNow();
  // Stop ends the GUI loop without ending the process, and waits (at most
  // a few seconds) until the GUI thread has left it: after it returns no
  // window calls back into the program. For a program that ends by
  // returning from main; on the GUI thread itself it only asks.
  void Stop();
  void BalloonClicked();
  void OpenWebDashboard();
  void OpenWebPath(std::string_view path);
  void OpenConfigFile();
  void OpenLogsFolder();
  void ApplyState();
  void CreateTimerStrip();
  void ResetPositions();
  // ShowMainWindow restores, shows and raises the main window.
  void ShowMainWindow();

  // DashboardAddress is the dashboard's address with the path (port 7182
  // when the one given is 0 or less).
  std::string DashboardAddress(std::string_view path = "") const;

  plat::Ui& Ui() { return *o_.Ui; }
  // Now reads the wall clock the shell was given.
  core::Time Now() const { return o_.Wall->Now(); }
  // The windows, for tests and the program: absent ones are null.
  ControllerWindow* Controller() { return controller_.get(); }
  OverlayWindow* Overlay() { return overlay_.get(); }
  BarWindow* InfoBar() { return infoBar_.get(); }
  BarWindow* Strip();
  ArrangeBar* Arrange() { return arrange_.get(); }  // GUI thread

 private:
  struct Ready;
  struct PickWait;
  GUIManager(const config::Config& cfg, std::string cfg_path, int web_port, StartOptions options);
  void guiThread(std::shared_ptr<Ready> ready);
  void save(const std::function<void(config::Config&)>& change);
  void sync();
  void startRepaintTasks();
  // openTarget hands a target to the desktop; openFailed tells the player (the
  // console and a notice) that it could not be opened, and how to open it
  // by hand.
  void openTarget(const std::string& target);
  void openFailed(const std::string& target, const std::string& why);
  // stripContent is the timer strip's picture source.
  std::function<std::pair<std::string, std::function<image::Image()>>(int, int, bool)> stripContent(
      std::shared_ptr<timers::Manager> timers);

  StartOptions o_;
  const std::string cfgPath_;
  const int webPort_;

  // The GUI thread's end: set when it leaves its loop (or fails to start).
  std::mutex endMu_;
  std::condition_variable endCv_;
  bool ended_ = false;
  std::shared_ptr<PickWait> pick_;  // the file pick waiting for its answer
  std::atomic<bool> stopping_{false};
  std::atomic<std::thread::id> guiThreadId_{};
  std::mutex mu_;
  config::Config cfg_;
  std::string version_;
  std::function<void()> onExit_;
  std::function<std::string()> logsFolder_;
  std::function<bool()> dashboardOpen_;
  std::function<void(const std::string&, int)> barTest_;
  bool overlayVisible_ = false, overlayLocked_ = false;
  std::string overlayMode_, overlayMeter_;
  bool barVisible_ = false, barLocked_ = false;
  std::shared_ptr<timers::Manager> timerMgr_;
  std::unique_ptr<BarWindow> strip_;
  bool stripVisible_ = false, stripLocked_ = false;
  std::string stripStyle_;
  bool arranging_ = false;
  bool closeQuits_ = false;
  std::string balloonPath_;
  std::string updateNote_;
  bool toldAboutTray_ = false;
  bool toldAboutMinimise_ = false;  // the notice that hiding minimised, shown once
  bool exiting_ = false;
  int lastTimerCount_ = 0;  // the timer repaint task's own

  // Written once by the GUI thread before the windows are ready.
  std::unique_ptr<ControllerWindow> controller_;
  std::unique_ptr<OverlayWindow> overlay_;
  std::unique_ptr<BarWindow> infoBar_;
  std::unique_ptr<Tray> tray_;
  std::unique_ptr<ArrangeBar> arrange_;  // GUI thread only

  std::unique_ptr<core::Ticker> timerRepaint_, curseRepaint_;
};

}  // namespace vantorel::gui

#endif  // VANTOREL_GUI_MANAGER_H_
