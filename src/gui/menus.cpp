#include <array>
#include <utility>

#include "core/utf8.h"
#include "gui/windows.h"
#include "live/meter.h"

namespace vantorel::gui {

namespace {

void item(plat::Ui& ui, plat::MenuId menu, uint32_t id, std::string_view text, bool checked = false,
          bool grayed = false) {
  ui.AppendItem(menu, id, text, checked, grayed);
}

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
  if (opening == 0) return;
  if (opening == bar.File) {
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

  const std::string meter(live::NormalizeMeter(s.Meter));
  const plat::MenuId meterMenu = ui.NewMenu();
  item(ui, meterMenu, kToggleMeter, "Show Meter", s.MeterShown);
  item(ui, meterMenu, kToggleMeterLock, kLockedText, s.MeterLocked);
  ui.AppendSeparator(meterMenu);
  for (const auto& [id, m] : kMeterItems) {
    item(ui, meterMenu, id, live::MeterLabel(m), s.Mode == "dps" && m == meter);
  }
  item(ui, meterMenu, kMeterTimers, "Timers", s.Mode == "timers");
  item(ui, meterMenu, kMeterBoth, std::string(live::MeterLabel(meter)) + " + Timers", s.Mode == "both");
  ui.AppendSubmenu(menu, meterMenu, "Meter");

  const plat::MenuId barMenu = ui.NewMenu();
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
  ui.TrackMenu(menu, main, at);
  ui.DestroyMenu(menu);
}

std::optional<std::string> CopyUTF16(std::string_view text, size_t units) {
  if (!plat::ValidText(text) || units == 0) return std::nullopt;
  const size_t room = units - 1;
  size_t used = 0, cut = 0;
  while (cut < text.size()) {
    const auto d = core::utf8::DecodeRune(text.substr(cut));
    const size_t len = d.size;
    // A character past U+FFFF takes two units.
    const size_t need = d.rune > 0xFFFF ? 2 : 1;
    if (used + need > room) break;
    used += need;
    cut += len;
  }
  return std::string(text.substr(0, cut));
}

// The tray icon.

namespace {
constexpr size_t kTipUnits = 128, kTitleUnits = 64, kTextUnits = 256;
}  // namespace

bool Tray::Add(const std::string& tip) {
  std::lock_guard lock(mu_);
  auto copied = CopyUTF16(tip, kTipUnits);
  if (!copied) return false;
  tip_ = std::move(*copied);
  added_ = ui_.TrayAdd(owner_, tip_);
  return added_;
}

void Tray::AddAgain() {
  std::lock_guard lock(mu_);
  added_ = ui_.TrayAdd(owner_, tip_);
}

void Tray::SetTip(const std::string& tip) {
  std::lock_guard lock(mu_);
  auto copied = CopyUTF16(tip, kTipUnits);
  if (!copied) return;
  tip_ = std::move(*copied);
  if (added_) ui_.TrayTip(owner_, tip_);
}

void Tray::Balloon(const std::string& title, const std::string& text) {
  std::lock_guard lock(mu_);
  auto t = CopyUTF16(title, kTitleUnits);
  auto body = CopyUTF16(text, kTextUnits);
  if (!added_ || !t || !body) return;
  ui_.TrayBalloon(owner_, *t, *body);
}

void Tray::Remove() {
  std::lock_guard lock(mu_);
  if (!added_) return;
  added_ = false;
  ui_.TrayRemove(owner_);
}

}  // namespace vantorel::gui
