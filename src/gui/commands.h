#ifndef VANTOREL_GUI_COMMANDS_H_
#define VANTOREL_GUI_COMMANDS_H_

#include <cstdint>
#include <string_view>

// The one vocabulary of the shell's controls: the command ids every
// control and menu speaks, the private messages the GUI thread is sent,
// and the windows' classes.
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
inline constexpr uint32_t kMsgMakeStrip = kUserBase + 20;    // make the timer strip
inline constexpr uint32_t kMsgApplyState = kUserBase + 21;   // bring the windows in line
inline constexpr uint32_t kMsgExit = kUserBase + 22;         // exit now
inline constexpr uint32_t kMsgResetPlaces = kUserBase + 23;  // put the overlays back

// The windows' classes.
inline constexpr std::string_view kControllerClass = "VantorelControllerWindow";
inline constexpr std::string_view kOverlayClass = "VantorelOverlayWindow";
inline constexpr std::string_view kBarClass = "VantorelInfoBar";

}  // namespace vantorel::gui

#endif  // VANTOREL_GUI_COMMANDS_H_
