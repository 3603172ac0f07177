/*
 * Translates the overlay mode and strip style between the settings file's words and their enums;
 * reading never fails, as an unknown word falls back to the meter or to bars.
 */
#include "gui/ui_state.h"

namespace vantorel::gui {

OverlayMode ParseOverlayMode(std::string_view mode) {
  if (mode == "both") return OverlayMode::kBoth;
  // "wards" is only read: OverlayModeName writes it back as "timers".
  if (mode == "timers" || mode == "wards") return OverlayMode::kTimers;
  return OverlayMode::kDPS;
}

std::string_view OverlayModeName(OverlayMode mode) {
  switch (mode) {
    case OverlayMode::kTimers:
      return "timers";
    case OverlayMode::kBoth:
      return "both";
    case OverlayMode::kDPS:
      break;
  }
  return "dps";
}

StripStyle ParseStripStyle(std::string_view style) { return style == "rings" ? StripStyle::kRings : StripStyle::kBars; }

std::string_view StripStyleName(StripStyle style) { return style == StripStyle::kRings ? "rings" : ""; }

}  // namespace vantorel::gui
