/*
 * Builds and serves the main window. Create makes the window and has layout add its controls; from
 * then on RefreshButtons carries a UiState into the controls, and paint draws the texts, labels
 * and hint that are not controls. User input goes the other way: clicks and menu commands reach
 * the manager's RunCommand, while a new choice in a list goes straight to the meter or the strip.
 * The texts shown are guarded by mu_, and their setters ask for a redraw once they have released
 * it.
 */
#include <algorithm>
#include <array>
#include <utility>

#include "gui/commands.h"
#include "gui/controller.h"
#include "gui/manager.h"
#include "gui/meter_overlay.h"
#include "gui/placement.h"
#include "gui/settings_file.h"
#include "gui/timer_strip.h"
#include "live/meter.h"
#include "plat/canvas.h"

namespace vantorel::gui {

namespace {

using plat::Color;
using plat::Edges;

// An overlay row of the main window: its name and its two check boxes.
struct OverlayRow {
  std::string_view Name;
  uint32_t Show, Lock;
};
// The order is that of the rows on screen, and the switch in layout picks each row's extra control
// by index: 0 gets the meter list, 1 the Test button and the last one the style list. Reordering
// the table means changing that switch too.
constexpr std::array<OverlayRow, 3> kOverlayRows = {{
    {"Meter", kToggleMeter, kToggleMeterLock},
    {"Info bar", kToggleInfoBar, kToggleInfoBarLock},
    {"Timer strip", kToggleStrip, kToggleStripLock},
}};

// Rows are 36 px high and start at 304, so the third begins at 376.
constexpr int rowTop(size_t i) { return 304 + 36 * static_cast<int>(i); }

constexpr Color rgb(uint32_t v) {
  return Color{static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v), 0xff};
}

constexpr Color kBackground = rgb(0x121620);

// enabledFor says whether a check box, its label or the Test button can
// be used in a state.
bool enabledFor(uint32_t id, const UiState& s) {
  switch (id) {
    case kToggleMeterLock:
      // Arranging unlocks the overlays for a while, so the lock boxes cannot be used until it
      // ends. The meter's row, unlike the other two, does not depend on the overlay existing.
      return !s.Arranging;
    case kToggleInfoBar:
    case kTestInfoBar:
      return s.BarExists;
    case kToggleInfoBarLock:
      return s.BarExists && !s.Arranging;
    case kToggleStrip:
      return s.StripExists;
    case kToggleStripLock:
      return s.StripExists && !s.Arranging;
    default:
      return true;
  }
}

bool tickedFor(uint32_t id, const UiState& s) {
  switch (id) {
    case kToggleMeter:
      return s.MeterShown;
    case kToggleMeterLock:
      return s.MeterLocked;
    case kToggleInfoBar:
      return s.BarShown;
    case kToggleInfoBarLock:
      return s.BarLocked;
    case kToggleStrip:
      return s.StripShown;
    case kToggleStripLock:
      return s.StripLocked;
    default:
      return false;
  }
}

}  // namespace

// The position of a row is also its index in the window's list: listChanged looks the selected
// index up here, and RefreshButtons selects 6 for the timers row and 7 for the combined one.
// Adding or moving rows has to keep those numbers right.
const std::vector<MeterRow>& MeterRows() {
  // Never destroyed: the GUI thread lives until the process ends and may
  // still read it while static objects are torn down.
  static const auto* const rows = new std::vector<MeterRow>{
      {OverlayMode::kDPS, "dps"},    {OverlayMode::kDPS, "hps"},     {OverlayMode::kDPS, "taken"},
      {OverlayMode::kDPS, "cures"},  {OverlayMode::kDPS, "dps+hps"}, {OverlayMode::kDPS, "curses"},
      {OverlayMode::kTimers, ""},    {OverlayMode::kBoth, ""},
  };
  return *rows;
}

struct ControllerWindow::Fonts {
  plat::Font title = plat::MakeFont(17, true);
  plat::Font heading = plat::MakeFont(13, true);
  plat::Font body = plat::MakeFont(13, false);
  plat::Font small = plat::MakeFont(11, false);
};

ControllerWindow::ControllerWindow(GUIManager& m) : m_(m) {}

ControllerWindow::~ControllerWindow() = default;

core::Status ControllerWindow::Create(int saved_x, int saved_y) {
  plat::Ui& ui = m_.Ui();
  const auto monitors = ui.Monitors();
  int x = saved_x, y = saved_y;
  if ((x == 0 && y == 0) || !OnScreen(monitors, x, y, kWidth, kHeight)) {
    // The default place is 80 px from the right edge of the primary screen; max keeps x at 0 or
    // more when the screen is too narrow for that.
    x = std::max(Primary(monitors).W - kWidth - 80, 0);
    y = 80;
  }
  // A place that leaves only a sliver of it in sight brings it onto the
  // screen.
  const plat::Rect placed = KeepOnScreen(monitors, plat::Rect{x, y, kWidth, kHeight});
  x = placed.X, y = placed.Y;
  auto id = ui.Create(plat::WindowSpec{.Class = std::string(kControllerClass),
                                       .Title = "Vantorel",
                                       .Bounds = {x, y, kWidth, kHeight},
                                       .Caption = true,
                                       .MenuBar = true},
                      this);
  if (!id) return core::Fail("failed to create controller window: " + id.error().message());
  // The id is stored before the calls below because layout adds controls to it and RefreshButtons
  // returns at once while it is 0. layout comes before RefreshButtons, as it fills buttons_ and
  // labels_, and both come before Show, so the window appears with its state in place.
  id_ = *id;
  fonts_ = std::make_unique<Fonts>();
  menu_ = NewMenuBar(ui, id_);
  layout();
  RefreshButtons(m_.State());
  ui.Show(id_, plat::ShowMode::kShow);
  ui.PaintNow(id_);
  return {};
}

void ControllerWindow::layout() {
  plat::Ui& ui = m_.Ui();
  using plat::ControlKind;
  auto button = [&](uint32_t cid, plat::Rect r, std::string text) {
    ui.AddControl(id_, plat::ControlSpec{ControlKind::kButton, cid, r, text});
    // The control has been added by now, so text can be moved into the record of what the button
    // shows, which RefreshButtons compares against.
    buttons_[cid] = std::move(text);
  };
  button(kOpenDashboard, {20, 194, 400, 32}, "");
  button(kArrange, {20, 234, 400, 32}, "");
  for (size_t i = 0; i < kOverlayRows.size(); ++i) {
    const OverlayRow& row = kOverlayRows[i];
    const int top = rowTop(i);
    ui.AddControl(id_, plat::ControlSpec{ControlKind::kCheckBox, row.Show, {24, top + 5, 16, 26}, ""});
    ui.AddControl(id_, plat::ControlSpec{ControlKind::kCheckBox, row.Lock, {328, top + 5, 16, 26}, ""});
    // The words beside a check box are painted, not part of the control. The label carries the id
    // of its box, so it greys out with it and a click on the words runs the same command.
    labels_.push_back(Label{Edges(46, top, 144, top + 36), std::string(row.Name), row.Show, true, false});
    labels_.push_back(Label{Edges(348, top, 420, top + 36), "Locked", row.Lock, true, true});
    switch (i) {
      case 0:
        ui.AddControl(id_, plat::ControlSpec{ControlKind::kDropDown, kMeterList, {150, top + 5, 160, 240}, ""});
        break;
      case 1:
        button(kTestInfoBar, {150, top + 5, 90, 26}, "Test");
        break;
      default:
        ui.AddControl(id_, plat::ControlSpec{ControlKind::kDropDown, kStripStyle, {150, top + 5, 160, 240}, ""});
        ui.SetItems(id_, kStripStyle, {"Bars", "Rings"});
        break;
    }
  }
  button(kHideToTray, {200, 460, 110, 28}, "");
  button(kExitProgram, {320, 460, 100, 28}, "");
}

void ControllerWindow::RefreshButtons(const UiState& s) {
  if (id_ == 0) return;
  plat::Ui& ui = m_.Ui();
  const std::map<uint32_t, std::string_view> texts = {
      {kOpenDashboard, "Open Web Dashboard"},
      {kExitProgram, "Exit"},
      {kHideToTray, "Hide to Tray"},
      {kTestInfoBar, "Test"},
      {kArrange, s.Arranging ? "Done Arranging" : "Arrange Overlays"},
  };
  for (const auto& [cid, text] : texts) {
    auto it = buttons_.find(cid);
    if (it == buttons_.end()) continue;
    // Setting a text redraws the button: only a changed one is set.
    if (it->second != text) {
      it->second = std::string(text);
      ui.SetControlText(id_, cid, text);
    }
  }
  ui.EnableControl(id_, kTestInfoBar, s.BarExists);
  for (const OverlayRow& row : kOverlayRows) {
    for (uint32_t cid : {row.Show, row.Lock}) {
      ui.SetChecked(id_, cid, tickedFor(cid, s));
      ui.EnableControl(id_, cid, enabledFor(cid, s));
    }
  }
  // Labels follow the same rule as their boxes; OnButton reads this flag to ignore clicks on a
  // disabled one.
  for (Label& l : labels_) l.Enabled = enabledFor(l.Id, s);

  const std::string meter(live::NormalizeMeter(s.Meter));
  // Of the list's items, just the combined row's text depends on the current meter, so the list is
  // refilled when that meter changes and otherwise left alone.
  if (meter != hudShowsMeter_) {
    hudShowsMeter_ = meter;
    std::vector<std::string> items;
    for (const MeterRow& row : MeterRows()) {
      if (row.Mode == OverlayMode::kDPS) {
        items.emplace_back(live::MeterLabel(row.Meter));
      } else if (row.Mode == OverlayMode::kTimers) {
        items.emplace_back("Timers");
      } else {
        items.push_back(std::string(live::MeterLabel(meter)) + " + Timers");
      }
    }
    ui.SetItems(id_, kMeterList, items);
  }
  // 6 and 7 are the places of the timers and combined rows in MeterRows. In the remaining mode the
  // row is found by its meter, so "cures" gives 3, and a meter without a row leaves the first one
  // selected. Selecting comes after the refill above, as the index refers to the new items.
  int selected = 0;
  if (s.Mode == OverlayMode::kBoth) {
    selected = 7;
  } else if (s.Mode == OverlayMode::kTimers) {
    selected = 6;
  } else {
    for (size_t i = 0; i < MeterRows().size(); ++i) {
      if (MeterRows()[i].Mode == OverlayMode::kDPS && MeterRows()[i].Meter == meter) {
        selected = static_cast<int>(i);
        break;
      }
    }
  }
  ui.SelectItem(id_, kMeterList, selected);
  ui.SelectItem(id_, kStripStyle, s.StripRings ? 1 : 0);
  ui.EnableControl(id_, kStripStyle, s.StripExists);
  Redraw();
}

void ControllerWindow::listChanged(uint32_t cid) {
  plat::Ui& ui = m_.Ui();
  const int selected = ui.SelectedItem(id_, cid);
  if (cid == kMeterList) {
    // A negative index or one past the table is dropped, which keeps the lookup below in range.
    if (selected < 0 || selected >= static_cast<int>(MeterRows().size())) return;
    const MeterRow& row = MeterRows()[static_cast<size_t>(selected)];
    // The timers and combined rows name no meter, so the one in use is passed on and choosing such
    // a row does not change it.
    const std::string meter = row.Meter.empty() ? m_.State().Meter : std::string(row.Meter);
    m_.Meter().SetShows(row.Mode, meter);
  } else if (cid == kStripStyle) {
    // Index 1 is "Rings", as in the items set by layout and the selection made in RefreshButtons;
    // any other index means bars.
    m_.Strip().SetStyle(selected == 1 ? StripStyle::kRings : StripStyle::kBars);
  }
}

void ControllerWindow::Show() {
  plat::Ui& ui = m_.Ui();
  // A minimised window is restored first, then shown and raised.
  ui.Show(id_, plat::ShowMode::kRestore);
  ui.Show(id_, plat::ShowMode::kShow);
  ui.Raise(id_);
}

void ControllerWindow::Hide() { m_.Ui().Show(id_, plat::ShowMode::kHide); }

bool ControllerWindow::Visible() { return m_.Ui().Visible(id_); }

void ControllerWindow::UpdateInfo(const std::string& player, const std::string& zone, const std::string& file,
                                  const std::string& fight) {
  {
    std::lock_guard lock(mu_);
    // An empty argument keeps the old text, so a caller can change one of the four without knowing
    // the others.
    if (!player.empty()) player_ = player;
    if (!zone.empty()) zone_ = zone;
    if (!file.empty()) file_ = file;
    if (!fight.empty()) fight_ = fight;
  }
  Redraw();
}

void ControllerWindow::SetStatus(const std::string& text) {
  // An empty status is ignored rather than stored, so the last one stays on screen.
  if (text.empty()) return;
  {
    std::lock_guard lock(mu_);
    status_ = text;
  }
  Redraw();
}

std::string ControllerWindow::Status() {
  std::lock_guard lock(mu_);
  return status_;
}

void ControllerWindow::SetVersion(std::string version) {
  {
    std::lock_guard lock(mu_);
    version_ = std::move(version);
  }
  Redraw();
}

std::string ControllerWindow::Version() {
  std::lock_guard lock(mu_);
  return version_;
}

void ControllerWindow::SetUpdateNote(std::string note) {
  {
    std::lock_guard lock(mu_);
    // An empty note is stored as well: paint then shows the version in its place again.
    updateNote_ = std::move(note);
  }
  Redraw();
}

void ControllerWindow::Redraw() {
  // Until Create has stored the id there is no window to redraw; texts set before that are kept
  // and picked up by the first paint after it.
  if (id_ != 0) m_.Ui().Invalidate(id_);
}

void ControllerWindow::paint(image::Image& surface) {
  std::array<std::string, 5> texts;
  {
    std::lock_guard lock(mu_);
    // The order has to match rows below, which pairs names and texts by index: 3 is file_, shown
    // beside "Log file". Copying lets the drawing and the call to State run without holding mu_.
    texts = {status_, player_, zone_, file_, fight_};
  }
  std::string version, note;
  {
    std::lock_guard lock(mu_);
    version = version_;
    note = updateNote_;
  }
  const UiState s = m_.State();
  // Create makes the fonts after the window, so a paint that arrives while the window is being
  // created would find none.
  if (!fonts_) fonts_ = std::make_unique<Fonts>();
  const Fonts& f = *fonts_;
  const int W = surface.Width();
  plat::Canvas c(surface);
  c.fill_rect(plat::Rect{0, 0, W, surface.Height()}, kBackground);
  c.draw_text("Vantorel", Edges(20, 10, W - 20, 36), f.title, rgb(0xE6F0FF), plat::kTextOneLine);
  // Note and version share one box at the right of the title line, so at most one of them is drawn
  // and the note wins.
  if (!note.empty()) {
    c.draw_text(note, Edges(20, 10, W - 20, 36), f.small, rgb(0x6EB4FF), plat::kTextOneLine | plat::kTextRight);
  } else if (!version.empty()) {
    c.draw_text("v" + version, Edges(20, 10, W - 20, 36), f.small, rgb(0x788CAA),
                plat::kTextOneLine | plat::kTextRight);
  }
  c.fill_rect(Edges(20, 44, W - 20, 180), rgb(0x1A202E));
  struct Row {
    std::string_view Name;
    Color Colour;
  };
  constexpr std::array<Row, 5> rows = {{{"Status", rgb(0x50E6A0)},
                                        {"Character", rgb(0x50DCF0)},
                                        {"Zone", rgb(0xF0F5FF)},
                                        {"Log file", rgb(0xB4C3D7)},
                                        {"Fight", rgb(0xFFBE46)}}};
  for (size_t i = 0; i < rows.size(); ++i) {
    // Lines are 24 px high from 52 on: the fifth spans 148 to 172 and still fits the panel, which
    // ends at 180.
    const int top = 52 + 24 * static_cast<int>(i), bottom = 76 + 24 * static_cast<int>(i);
    c.draw_text(rows[i].Name, Edges(32, top, 112, bottom), f.heading, rgb(0x8C9BB4), plat::kTextOneLine);
    c.draw_text(texts[i], Edges(116, top, W - 32, bottom), f.body, rows[i].Colour, plat::kTextOneLine);
  }
  c.draw_text("OVERLAYS", Edges(20, 282, W - 20, 300), f.small, rgb(0x8C9BB4), plat::kTextOneLine);
  for (size_t i = 0; i < kOverlayRows.size(); ++i) {
    // 339 is the last pixel line of the first row, rowTop(0) + 35, so these separators have to
    // move along with rowTop.
    const int y = 339 + 36 * static_cast<int>(i);
    c.fill_rect(Edges(20, y, W - 20, y + 1), rgb(0x1E2636));
  }
  for (const Label& l : labels_) {
    const Color colour = !l.Enabled ? rgb(0x5A6478) : l.Small ? rgb(0xB4C3D7) : rgb(0xEBF0FA);
    c.draw_text(l.Text, l.Box, l.Small ? f.small : f.body, colour, plat::kTextOneLine);
  }
  std::string_view hint =
      "Locked overlays let your clicks through to the game. Arrange Overlays unlocks them all for a while, with "
      "samples to show their size.";
  // Arranging is tested first, so its instructions show even when no overlay is switched on.
  if (s.Arranging) {
    hint =
        "Arranging: drag each overlay where you want it, and its edges to resize it. Click Done Arranging when "
        "you're finished.";
  } else if (!s.AnyOn()) {
    hint =
        "No overlays are on yet. Tick Meter, Info bar or Timer strip above to show one, then Arrange Overlays to "
        "place it.";
  }
  c.draw_text(hint, Edges(20, 414, W - 20, 458), f.small, rgb(0x8291AA), plat::kTextWordBreak);
}

void ControllerWindow::OnPaint(plat::WindowId, image::Image& surface) { paint(surface); }

bool ControllerWindow::OnClose(plat::WindowId) {
  m_.CloseWindow();
  return true;
}

void ControllerWindow::OnActivate(plat::WindowId, bool active) {
  // Above the game while the player works in it; behind other windows
  // once they leave it.
  m_.Ui().SetTopmost(id_, active);
}

void ControllerWindow::OnCommand(plat::WindowId, uint32_t cid, plat::CommandSource source,
                                 plat::Notification what) {
  // Controls report more than clicks, so their events are filtered: the two lists act on a changed
  // selection, the others on a click. Commands from other sources, such as the menu, run without
  // this test.
  if (source == plat::CommandSource::kControl) {
    if (cid == kMeterList || cid == kStripStyle) {
      if (what == plat::Notification::kSelectionChanged) listChanged(cid);
      return;
    }
    if (what != plat::Notification::kClicked) return;
  }
  m_.RunCommand(cid);
}

void ControllerWindow::OnMenuOpening(plat::WindowId, plat::MenuId menu) {
  // The menu is filled from the current state as it opens, so it need not be kept up to date while
  // closed.
  Refill(m_.Ui(), menu_, menu, m_.State());
}

void ControllerWindow::OnButton(plat::WindowId, plat::Button button, bool down, plat::Point at) {
  // A label acts when the left button is released, not when it is pressed.
  if (button != plat::Button::kLeft || down) return;
  for (const Label& l : labels_) {
    if (l.Enabled && l.Box.Contains(at)) {
      m_.RunCommand(l.Id);
      return;
    }
  }
}

void ControllerWindow::OnUser(plat::WindowId, uint32_t message, int64_t param) { m_.OnMessage(message, param); }

void ControllerWindow::OnTray(plat::WindowId, plat::TrayEvent event) { m_.OnTray(event); }

void ControllerWindow::OnSizeMoveEnd(plat::WindowId) {
  const plat::Rect r = m_.Ui().WindowRect(id_);
  // The place is captured by value, so the closure does not depend on r. The size is not saved,
  // because Create uses kWidth and kHeight each time.
  m_.Settings().Save([x = r.X, y = r.Y](config::Config& c) { c.WindowX = x, c.WindowY = y; });
}

}  // namespace vantorel::gui
