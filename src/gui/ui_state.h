#ifndef VANTOREL_GUI_UI_STATE_H_
#define VANTOREL_GUI_UI_STATE_H_

#include <string>
#include <string_view>

// What the shell's windows are set to, as the controls and menus read it.
namespace vantorel::gui {

// OverlayMode is what the meter overlay shows: its meter, the timers, or
// both. The settings file spells it "dps", "timers" and "both".
enum class OverlayMode { kDPS, kTimers, kBoth };

// ParseOverlayMode reads a mode as the settings file spells it: "both" and
// "timers" as they are, "wards" (an older name) as timers, and anything
// else (case counts) as the meter.
OverlayMode ParseOverlayMode(std::string_view mode);
// OverlayModeName spells a mode as the settings file does.
std::string_view OverlayModeName(OverlayMode mode);

// StripStyle is how the timer strip draws its timers. The settings file
// spells rings "rings" and bars as an empty text.
enum class StripStyle { kBars, kRings };
// ParseStripStyle: "rings" is rings, anything else bars.
StripStyle ParseStripStyle(std::string_view style);
std::string_view StripStyleName(StripStyle style);

// BarState is an overlay bar's (shown, locked, exists).
struct BarState {
  bool Shown = false;
  bool Locked = false;
  bool Exists = false;
};

// UiState is a copy of the window settings, each part taken under its
// own lock.
struct UiState {
  bool MeterShown = false;
  bool MeterLocked = false;
  OverlayMode Mode = OverlayMode::kDPS;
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

}  // namespace vantorel::gui

#endif  // VANTOREL_GUI_UI_STATE_H_
