/*
 * Fills the main window's menu bar and the tray's pop-up menu through plat::Ui, from a UiState
 * snapshot that decides ticks, grayed items and changing texts. The bar is built once with a
 * default snapshot, and Refill replaces the contents of a menu when it opens, so ticks are right
 * when seen and need no upkeep in between. The tray menu is built anew each time and destroyed
 * after use. Both share AppendOverlayItems, so a new overlay command appears in both places.
 */
#include <array>
#include <utility>

#include "gui/commands.h"
#include "gui/menus.h"
#include "live/meter.h"

namespace vantorel::gui {

namespace {

void item(plat::Ui& ui, plat::MenuId menu, uint32_t id, std::string_view text, bool checked = false,
          bool grayed = false) {
  ui.AppendItem(menu, id, text, checked, grayed);
}

// Used for the first fill and for every refill, so the two cannot drift apart.
void appendFileItems(plat::Ui& ui, plat::MenuId menu, const UiState& s) {
  item(ui, menu, kOpenDashboard, "Open Web Dashboard");
  ui.AppendSeparator(menu);
  item(ui, menu, kEditConfig, "Edit config.json");
  item(ui, menu, kOpenLogsFolder, "Open Logs Folder");
  ui.AppendSeparator(menu);
  item(ui, menu, kCloseQuits, "Close Button (X) Quits Vantorel", s.CloseQuits);
  item(ui, menu, kHideToTray, "Hide to Tray");
  item(ui, menu, kExitProgram, "Exit Vantorel");
}

// The meter commands in the order the menu lists them.
constexpr std::array<std::pair<uint32_t, std::string_view>, 6> kMeterItems = {{
    {kMeterDPS, "dps"},
    {kMeterHPS, "hps"},
    {kMeterTaken, "taken"},
    {kMeterCures, "cures"},
    {kMeterDPSHPS, "dps+hps"},
    {kMeterCurses, "curses"},
}};

constexpr std::string_view kLockedText = "Locked (clicks go through to the game)";

}  // namespace

MenuBar NewMenuBar(plat::Ui& ui, plat::WindowId window) {
  MenuBar b;
  b.Bar = ui.NewMenuBar();
  b.File = ui.NewMenu();
  b.Overlays = ui.NewMenu();
  b.Help = ui.NewMenu();
  // A placeholder state: ticks and grayed items are not yet true to the settings, and the refill
  // on opening puts them right.
  const UiState none;
  appendFileItems(ui, b.File, none);
  AppendOverlayItems(ui, b.Overlays, none);
  item(ui, b.Help, kCheckUpdates, "Check for Updates...");
  item(ui, b.Help, kAbout, "About Vantorel");
  ui.AppendSubmenu(b.Bar, b.File, "&File");
  ui.AppendSubmenu(b.Bar, b.Overlays, "&Overlays");
  ui.AppendSubmenu(b.Bar, b.Help, "&Help");
  ui.SetMenuBar(window, b.Bar);
  return b;
}

void Refill(plat::Ui& ui, const MenuBar& bar, plat::MenuId opening, const UiState& s) {
  // Zero stands for no menu. It is also the default of the MenuBar fields, so without this check a
  // zero id would match a bar that was never made.
  if (opening == 0) return;
  if (opening == bar.File) {
    // Emptied first, as the items are appended and would otherwise pile up with each opening.
    ui.ClearMenu(bar.File);
    appendFileItems(ui, bar.File, s);
  } else if (opening == bar.Overlays) {
    ui.ClearMenu(bar.Overlays);
    AppendOverlayItems(ui, bar.Overlays, s);
  }
}

void AppendOverlayItems(plat::Ui& ui, plat::MenuId menu, const UiState& s) {
  item(ui, menu, kArrange, s.Arranging ? "Done Arranging" : "Arrange Overlays...");
  item(ui, menu, kResetPositions, "Put Overlays Back Where They Start");
  ui.AppendSeparator(menu);

  // Normalised so that it compares equal to an id in kMeterItems; an unknown meter ticks "dps".
  const std::string meter(live::NormalizeMeter(s.Meter));
  const plat::MenuId meterMenu = ui.NewMenu();
  item(ui, meterMenu, kToggleMeter, "Show Meter", s.MeterShown);
  item(ui, meterMenu, kToggleMeterLock, kLockedText, s.MeterLocked);
  ui.AppendSeparator(meterMenu);
  for (const auto& [id, m] : kMeterItems) {
    // A meter is ticked only when it shows alone. In the other modes the tick moves to "Timers" or
    // to the combined item, whose text names the current meter.
    item(ui, meterMenu, id, live::MeterLabel(m), s.Mode == OverlayMode::kDPS && m == meter);
  }
  item(ui, meterMenu, kMeterTimers, "Timers", s.Mode == OverlayMode::kTimers);
  item(ui, meterMenu, kMeterBoth, std::string(live::MeterLabel(meter)) + " + Timers", s.Mode == OverlayMode::kBoth);
  ui.AppendSubmenu(menu, meterMenu, "Meter");

  const plat::MenuId barMenu = ui.NewMenu();
  // Bar and strip may not exist, and their items are then grayed; the meter has no such case.
  item(ui, barMenu, kToggleInfoBar, "Show Info Bar", s.BarShown, !s.BarExists);
  item(ui, barMenu, kToggleInfoBarLock, kLockedText, s.BarLocked, !s.BarExists);
  item(ui, barMenu, kTestInfoBar, "Test Info Bar", false, !s.BarExists);
  ui.AppendSubmenu(menu, barMenu, "Info Bar");

  const plat::MenuId stripMenu = ui.NewMenu();
  item(ui, stripMenu, kToggleStrip, "Show Timer Strip", s.StripShown, !s.StripExists);
  item(ui, stripMenu, kToggleStripLock, kLockedText, s.StripLocked, !s.StripExists);
  item(ui, stripMenu, kStripRings, "As Rings", s.StripRings, !s.StripExists);
  ui.AppendSubmenu(menu, stripMenu, "Timer Strip");
}

void ShowTrayMenu(plat::Ui& ui, plat::WindowId main, bool main_visible, const UiState& s) {
  const plat::MenuId menu = ui.NewMenu();
  if (menu == 0) return;
  item(ui, menu, kOpenDashboard, "Open Web Dashboard");
  if (main_visible) {
    item(ui, menu, kHideToTray, "Hide Vantorel Window");
  } else {
    item(ui, menu, kShowWindow, "Show Vantorel Window");
  }
  ui.AppendSeparator(menu);
  AppendOverlayItems(ui, menu, s);
  ui.AppendSeparator(menu);
  item(ui, menu, kExitProgram, "Exit Vantorel");
  const plat::Point at = ui.CursorPos();
  // In front, so that the menu closes when the user clicks elsewhere.
  ui.Raise(main);
  // The menu must live until tracking is over, so it is destroyed only afterwards.
  ui.TrackMenu(menu, main, at);
  ui.DestroyMenu(menu);
}

}  // namespace vantorel::gui
