// The meter overlay: what it draws, and how it answers the mouse.

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "core/strings.h"
#include "engine/report.h"
#include "gui/arranger.h"
#include "gui/commands.h"
#include "gui/manager.h"
#include "gui/meter_overlay.h"
#include "gui/overlay.h"
#include "hud/hud.h"
#include "live/meter.h"
#include "plat/canvas.h"

namespace vantorel::gui {

namespace {

using Color = palette::NRGBAColor;
using Font = PaintOp::Font;
using Place = PaintOp::Place;

// Takes a colour as 0xRRGGBB and makes it opaque: 0x23324b becomes R 35, G 50, B 75, A 255. The
// casts keep the low eight bits of each shift.
constexpr Color hex(uint32_t rgb) {
  return Color{static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb), 255};
}

Color named(std::string_view name) { return palette::NRGBA(palette::Get(name)); }

// archetypeColor is the palette's colour of an archetype named in any case.
Color archetypeColor(std::string_view archetype) {
  // A copy is needed because a string_view cannot be changed in place. The loop below lowers only
  // A to Z, so bytes outside ASCII reach the palette as they came.
  std::string lower(archetype);
  for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return palette::Arch(lower);
}

// Scales the three channels, drops the fractions and keeps the alpha: 0xd9534f at 0.35 gives 75,
// 29, 27, which is 0x4b1d1b. Keep f within 0..1, since a product above 255 does not fit the cast
// to uint8_t.
Color darken(Color c, double f) {
  return Color{static_cast<uint8_t>(c.R * f), static_cast<uint8_t>(c.G * f), static_cast<uint8_t>(c.B * f), c.A};
}

std::string_view modeLabel(OverlayMode mode) {
  if (mode == OverlayMode::kBoth) return "BOTH";
  if (mode == OverlayMode::kTimers) return "TIMERS";
  return "METER";
}

// The four numbers are edges, not a size, so neighbouring boxes share a value: a strip ending at s
// + 2 is followed by one starting there.
void fill(std::vector<PaintOp>& ops, int l, int t, int r, int b, Color c) {
  ops.push_back(PaintOp{.What = PaintOp::Kind::kFill, .Left = l, .Top = t, .Right = r, .Bottom = b, .Color = c});
}

void text(std::vector<PaintOp>& ops, std::string s, int l, int t, int r, int b, Font f, Color c, Place at) {
  ops.push_back(PaintOp{.What = PaintOp::Kind::kText,
                        .Left = l,
                        .Top = t,
                        .Right = r,
                        .Bottom = b,
                        .Color = c,
                        .Text = std::move(s),
                        .Face = f,
                        .At = at});
}

// These follow the picture: paintHeader fills 0..24 and paintDPSView puts the target's line in
// 24..44. A change to one of those layouts has to be made here too, or the mouse zones no longer
// lie on what is drawn.
constexpr int kBorder = 8, kHeader = 24, kDragBand = 44;

}  // namespace

// Both the rectangle and the point are in screen coordinates. ClickOf takes the client's
// coordinates instead, yet the two must agree on where the title and the badge lie.
plat::Hit OverlayHitTest(const plat::Rect& r, plat::Point at, bool timers_mode) {
  const int left = r.X, top = r.Y, right = r.X + r.W, bottom = r.Y + r.H;
  const int x = at.X, y = at.Y;
  // The right and bottom edges are exclusive. For a window at x 100 and 340 wide, right is 440, so
  // 432..439 is the right border and 431 is inside.
  const bool l = x < left + kBorder, rt = x >= right - kBorder, t = y < top + kBorder, b = y >= bottom - kBorder;
  // A point in a corner also passes both single-edge tests below, so the corners have to be asked
  // first.
  if (l && t) return plat::Hit::kTopLeft;
  if (rt && t) return plat::Hit::kTopRight;
  if (l && b) return plat::Hit::kBottomLeft;
  if (rt && b) return plat::Hit::kBottomRight;
  if (l) return plat::Hit::kLeft;
  if (rt) return plat::Hit::kRight;
  if (t) return plat::Hit::kTop;
  if (b) return plat::Hit::kBottom;
  const int dx = x - left, dy = y - top;
  // Without the target's line in timers mode the drag band is just the 24 px header. Outside that
  // mode rows 24..43 pass this test and are caught by the next one.
  if (dy >= (timers_mode ? kHeader : kDragBand)) return plat::Hit::kClient;
  if (dy >= kHeader) return plat::Hit::kCaption;
  // Both ends count: at a width of 340 the badge takes 180..260. Answering kClient here is what
  // lets the click get to OnButton.
  if (dx >= r.W - 160 && dx <= r.W - 80) return plat::Hit::kClient;
  // The left border has already been answered, so the title in effect starts at 8, not 4. At a
  // width of 340 it runs to 174, and 175..179 stays a place to drag by.
  if (!timers_mode && dx >= 4 && dx < r.W - 165) return plat::Hit::kClient;
  return plat::Hit::kCaption;
}

// Works in client coordinates and only needs the width, because the badge is placed from the right
// edge. At 340 wide, x 180..260 is the badge, 4..174 the title, and the gap between them drags.
OverlayClick ClickOf(int width, plat::Point at, bool timers_mode) {
  if (at.Y <= kHeader) {
    if (at.X >= width - 160 && at.X <= width - 80) return OverlayClick::kCycleMode;
    if (!timers_mode && at.X >= 4 && at.X < width - 165) return OverlayClick::kCycleMeter;
  }
  return OverlayClick::kDrag;
}

// Fonts are the meter's four faces, made once.
struct OverlayWindow::Fonts {
  plat::Font title = plat::MakeFont(14, true);
  plat::Font bold = plat::MakeFont(12, true);
  plat::Font body = plat::MakeFont(12, false);
  plat::Font small = plat::MakeFont(10, false);
  // Chosen by fitting alone, for a badge label too wide in the small face.
  plat::Font smaller = plat::MakeFont(9, false);

  // Maps a text's role to its face. The return after the switch covers a value that is none of the
  // enumerators.
  const plat::Font& of(Font f) const {
    switch (f) {
      case Font::kTitle:
        return title;
      case Font::kBold:
        return bold;
      case Font::kBody:
        return body;
      case Font::kSmall:
      case Font::kBadge:
        return small;
    }
    return body;
  }

  // fitting is the face a text is drawn in within a box `width` wide.
  const plat::Font& fitting(Font f, std::string_view text, int width) const {
    // Only the badge is measured. Its box is 80 px wide at every window size, so the label's
    // length alone decides. The smaller face is not measured again.
    if (f == Font::kBadge && small.Width(text) > width) return smaller;
    return of(f);
  }
};

namespace {

// Turns a placement into the canvas's layout flags. kCentredLines is the one case that wraps words
// and asks for no single line, as the messages for an empty list need.
plat::TextFlags flagsOf(Place at) {
  switch (at) {
    case Place::kLeft:
      return plat::kTextOneLine | plat::kTextLeft;
    case Place::kRight:
      return plat::kTextSingleLine | plat::kTextVCenter | plat::kTextRight;
    case Place::kCentred:
      return plat::kTextOneLine | plat::kTextCenter;
    case Place::kCentredLines:
      return plat::kTextCenter | plat::kTextWordBreak;
  }
  return plat::kTextOneLine;
}

}  // namespace

// Paints the steps in list order, so a later one covers an earlier one. It needs no lock, because
// the list holds its own texts and pictures and reads nothing that dataMu_ guards.
void OverlayWindow::draw(const std::vector<PaintOp>& ops, image::Image& surface) {
  // Create makes the fonts only after the window exists, so a paint that came before then would
  // find none.
  if (!fonts_) fonts_ = std::make_unique<Fonts>();
  const Fonts* fonts = fonts_.get();
  plat::Canvas canvas(surface);
  for (const PaintOp& op : ops) {
    const plat::Rect box = plat::Edges(op.Left, op.Top, op.Right, op.Bottom);
    switch (op.What) {
      case PaintOp::Kind::kFill:
        canvas.fill_rect(box, op.Color);
        break;
      case PaintOp::Kind::kText:
        canvas.draw_text(op.Text, box, fonts->fitting(op.Face, op.Text, box.W), op.Color, flagsOf(op.At));
        break;
      case PaintOp::Kind::kPicture:
        // The picture goes down at its own size from the top left corner; Right and Bottom play no
        // part in drawing it.
        canvas.blit_opaque(plat::Point{op.Left, op.Top}, op.Picture);
        break;
    }
  }
}

OverlayWindow::OverlayWindow(GUIManager& m) : m_(m) {}
OverlayWindow::~OverlayWindow() = default;

// Puts the saved values in order before it makes the window: size first, then place, because both
// placement checks need the final size.
core::Status OverlayWindow::Create(int x, int y, int width, int height, int opacity, bool locked, OverlayMode mode,
                                   std::string meter) {
  plat::Ui& ui = m_.Ui();
  if (width <= 0) width = 340;
  if (height <= 0) height = 260;
  // A size saved below the smallest (a hand-edited file, or a desktop
  // that let it shrink) would come back as a speck.
  width = std::max(width, kMeterMinSize.X), height = std::max(height, kMeterMinSize.Y);
  const auto monitors = ui.Monitors();
  // Only a place that fails the monitor check is replaced, and the size is kept: 5000, 300 with
  // 400 x 300 opens at 100, 100 with 400 x 300.
  if (!OnScreen(monitors, x, y, width, height)) x = 100, y = 100;
  const plat::Rect placed = KeepOnScreen(monitors, plat::Rect{x, y, width, height});
  x = placed.X, y = placed.Y;
  if (opacity < 1 || opacity > 255) opacity = 225;
  {
    // The state is set before the window is made, so that a callback arriving as soon as it exists
    // finds the right lock, mode and meter.
    std::lock_guard lock(dataMu_);
    locked_ = locked;
    mode_ = mode;
    meter_ = std::string(live::NormalizeMeter(meter));
    width_ = width, height_ = height;
  }
  // The window gets this object as its handler, so the object has to outlive the window's
  // callbacks.
  auto id = ui.Create(plat::WindowSpec{.Class = std::string(kOverlayClass),
                                       .Title = "Vantorel Meter",
                                       .Bounds = {x, y, width, height},
                                       .Layered = true,
                                       .Tool = true,
                                       .Topmost = true,
                                       .ClickThrough = locked},
                      this);
  // On failure id_ stays 0, which keeps Redraw from touching a window that was not made.
  if (!id) return core::Fail("failed to create overlay window: " + id.error().message());
  id_ = *id;
  ui.SetAlpha(id_, static_cast<uint8_t>(opacity));
  fonts_ = std::make_unique<Fonts>();
  return {};
}

// The lock ends before the calls to the Ui, here and in the other setters. A std::mutex cannot be
// taken twice by one thread, so a paint entered from such a call would hang in Compose if the lock
// were still held.
void OverlayWindow::SetLocked(bool locked) {
  {
    std::lock_guard lock(dataMu_);
    locked_ = locked;
  }
  m_.Ui().SetClickThrough(id_, locked);
  Redraw();
}

bool OverlayWindow::Locked() {
  std::lock_guard lock(dataMu_);
  return locked_;
}

void OverlayWindow::SetMode(OverlayMode mode) {
  {
    std::lock_guard lock(dataMu_);
    mode_ = mode;
  }
  Redraw();
}

OverlayMode OverlayWindow::Mode() {
  std::lock_guard lock(dataMu_);
  return mode_;
}

void OverlayWindow::SetMeter(const std::string& meter) {
  {
    std::lock_guard lock(dataMu_);
    // Normalised on the way in, so the views can compare meter_ with "curses" and split it into
    // parts without checking it again.
    meter_ = std::string(live::NormalizeMeter(meter));
  }
  Redraw();
}

std::string OverlayWindow::Meter() {
  std::lock_guard lock(dataMu_);
  return meter_;
}

void OverlayWindow::Show(bool visible) {
  plat::Ui& ui = m_.Ui();
  if (ui.Visible(id_) == visible) return;
  ui.Show(id_, visible ? plat::ShowMode::kShowNoActivate : plat::ShowMode::kHide);
}

void OverlayWindow::MoveTo(int x, int y, int width, int height) {
  m_.Ui().Move(id_, plat::Rect{x, y, width, height});
  {
    std::lock_guard lock(dataMu_);
    width_ = width, height_ = height;
  }
  Redraw();
}

void OverlayWindow::Redraw() {
  // The setters may run before Create; with no window yet they just store their value, and the
  // first paint shows it.
  if (id_ != 0) m_.Ui().Invalidate(id_);
}

void OverlayWindow::UpdateLive(const live::Update& update) {
  {
    std::lock_guard lock(dataMu_);
    last_ = update;
  }
  Redraw();
}

void OverlayWindow::SetUserName(const std::string& name) {
  {
    std::lock_guard lock(dataMu_);
    // An unchanged name costs no repaint.
    if (userName_ == name) return;
    userName_ = name;
  }
  Redraw();
}

void OverlayWindow::SetTimers(std::shared_ptr<timers::Manager> manager) {
  {
    std::lock_guard lock(dataMu_);
    // A null manager is accepted: paintTimers then renders an empty list.
    timers_ = std::move(manager);
  }
  Redraw();
}

// The functions are called during a paint with dataMu_ held. They must not call a method of this
// window that takes the lock, or the paint hangs. No repaint is asked for, so a change shows at
// the next one.
void OverlayWindow::SetCurses(std::function<engine::CurseCasts()> casts,
                              std::function<bool(const std::string&)> is_templar, std::function<core::Time()> now) {
  std::lock_guard lock(dataMu_);
  casts_ = std::move(casts);
  isTemplar_ = std::move(is_templar);
  now_ = std::move(now);
}

void OverlayWindow::SetArchetypes(std::function<std::string(const std::string&)> fn) {
  std::lock_guard lock(dataMu_);
  archetypes_ = std::move(fn);
}

void OverlayWindow::SetAliases(std::function<std::string(const std::string&)> fn) {
  std::lock_guard lock(dataMu_);
  aliases_ = std::move(fn);
}

bool OverlayWindow::isUserNameLocked(std::string_view name) const {
  // The empty check matters: without it, as long as the player's name is not known, a row without
  // a name would count as the player.
  return core::EqualFold(name, "YOU") || (!userName_.empty() && core::EqualFold(name, userName_));
}

std::string OverlayWindow::shownNameLocked(const std::string& name) const {
  if (aliases_) {
    // An empty alias means there is none, so the real name is shown. Lookups of archetype and
    // player use the real name, and only labels pass through here.
    std::string alias = aliases_(name);
    if (!alias.empty()) return alias;
  }
  return name;
}

std::string OverlayWindow::archetypeLocked(const std::string& name) const {
  return archetypes_ ? archetypes_(name) : std::string();
}

// The picture.

std::vector<PaintOp> OverlayWindow::Compose(int w, int h) {
  std::vector<PaintOp> ops;
  // Held until the list is complete, so that the whole picture shows one state. The paint helpers
  // below rely on it and take no lock themselves.
  std::lock_guard lock(dataMu_);
  fill(ops, 0, 0, w, h, named("overlay-background"));
  if (mode_ == OverlayMode::kBoth) {
    // The meter gets 55 percent, rounded down, then a 2 px band, and the timers the rest. For a
    // height of 200 that is 0..110, 110..112 and 112..200.
    const int s = h * 55 / 100;
    paintDPSView(ops, w, s);
    fill(ops, 0, s, w, s + 2, hex(0x23324b));
    paintTimers(ops, 0, s + 2, w, h - s - 2);
  } else if (mode_ == OverlayMode::kTimers) {
    paintHeader(ops, w, "  \u23f1 TIMERS", hex(0xe6f5ff));
    paintTimers(ops, 0, kHeader, w, h - kHeader);
  } else {
    paintDPSView(ops, w, h);
  }
  // The arranger's lock is taken inside the data lock: always in this order.
  if (m_.Arrange().On()) {
    // Added after the views, so the outline and the hint lie over whatever they drew at the edges
    // and in the bottom 24 px.
    const Color outline = named("arrange-outline");
    fill(ops, 0, 0, w, 2, outline);
    fill(ops, 0, h - 2, w, h, outline);
    fill(ops, 0, 0, 2, h, outline);
    fill(ops, w - 2, 0, w, h, outline);
    fill(ops, 2, h - 24, w - 2, h - 2, named("arrange-fill"));
    text(ops, "Meter \u2014 drag the top to move, the edges to resize", 2, h - 24, w - 2, h - 2, Font::kSmall,
         named("arrange-text"), Place::kCentred);
  }
  return ops;
}

void OverlayWindow::paintHeader(std::vector<PaintOp>& ops, int w, const std::string& title, Color color) {
  fill(ops, 0, 0, w, kHeader, hex(0x181e2c));
  text(ops, title, 4, 2, w - 165, 22, Font::kTitle, color, Place::kLeft);
  // The badge's box, w - 160 to w - 80, is the same range that OverlayHitTest and ClickOf test.
  // Move all three together.
  fill(ops, w - 160, 2, w - 80, 22, hex(0x23324b));
  text(ops, fmt::format("[MODE: {}]", modeLabel(mode_)), w - 160, 2, w - 80, 22, Font::kBadge, hex(0x50c8ff),
       Place::kCentred);
  text(ops, locked_ ? "[LOCKED]" : "[UNLOCKED]", w - 75, 3, w - 8, 22, Font::kSmall,
       locked_ ? hex(0x64c878) : hex(0xe6b432), Place::kRight);
}

void OverlayWindow::paintDPSView(std::vector<PaintOp>& ops, int w, int h) {
  const bool active = last_ && last_->Active;
  const engine::FightPtr fight = last_ ? last_->Encounter : nullptr;
  paintHeader(ops, w, live::Title(meter_, active) + " \u25b8", active ? hex(0xe6f5ff) : hex(0xbed2eb));
  fill(ops, 0, 24, w, 44, hex(0x121722));
  fill(ops, 0, 43, w, 44, hex(0x1e2636));
  // A fight without a title still gets a name. With no fight, the text tells combat that has begun
  // from none at all.
  std::string name = fight ? (fight->Title.empty() ? "Unknown Target" : fight->Title)
                           : (active ? "Combat engaging..." : "No active combat");
  text(ops, std::move(name), 8, 25, w - 160, 42, Font::kBold, hex(0xdcebff), Place::kLeft);
  std::string right = "\u2014";
  // The last branch below reads parts[0] and parts[1], so a meter of more than one part is drawn
  // as exactly two lists.
  const auto parts = live::Parts(meter_);
  if (fight) {
    right = "\u23f1 " + engine::FormatDuration(fight->Duration());
    // With two parts each list carries its total in its own heading, and the curse list has none,
    // so only a single list puts it here.
    if (parts.size() == 1 && parts[0] != "curses") {
      const live::List list = last_->List(parts[0]);
      right += "  \u2022  Total: " + list.ValueText(list.Total, fight->Duration());
    }
  }
  text(ops, std::move(right), w - 155, 25, w - 8, 42, Font::kSmall, hex(0x64c8ff), Place::kRight);
  // A fight without combatants falls through to the message at the end, though its title has been
  // drawn above.
  if (fight && !fight->Combatants.empty()) {
    if (meter_ == "curses") {
      paintCurseList(ops, 46, h, w);
    } else if (parts.size() == 1) {
      paintMeterList(ops, parts[0], 46, h, w, 26, false);
    } else {
      // Halves what lies below the 46 px top: at a height of 260 the lists take 46..153 and
      // 153..260. After its heading of 17 px each has 90 px, which is four rows of 22.
      const int mid = (h - 46) / 2 + 46;
      paintMeterList(ops, parts[0], 46, mid, w, 22, true);
      paintMeterList(ops, parts[1], mid, h, w, 22, true);
    }
    return;
  }
  text(ops, "No combat encounters recorded yet.\nLive combat parsing will appear here automatically.", 10, 65,
       w - 10, 130, Font::kBody, hex(0x8291a5), Place::kCentredLines);
}

void OverlayWindow::paintMeterList(std::vector<PaintOp>& ops, std::string_view part, int top, int bottom, int w,
                                   int row_height, bool heading) {
  // Without an update the list is built from no fight, so the code below needs no case of its own
  // for it.
  const live::List list = last_ ? last_->List(part) : live::Build(nullptr, part);
  const double seconds = last_ && last_->Encounter ? last_->Encounter->Duration() : 1;
  if (heading) {
    text(ops, fmt::format("{}  \u2022  Total: {}", live::PartName(part), list.ValueText(list.Total, seconds)), 8, top,
         w - 8, top + 16, Font::kSmall, hex(0x64c8ff), Place::kLeft);
    top += 17;
  }
  // Whole rows only: from 46 to 150 with rows of 26 px, 104 / 26 gives 4. A space too low for one
  // row draws nothing more.
  const int fit = (bottom - top) / row_height;
  if (fit < 1) return;
  // The predicate lets Top keep the player's row in view. With four places and the player ranked
  // sixth, the rows are 1, 2, 3 and 6, each with its true rank.
  const live::List rows = list.Top(fit, [this](std::string_view n) { return isUserNameLocked(n); });
  if (rows.Rows.empty()) {
    text(ops, std::string(live::PartEmpty(part)), 10, top + 4, w - 10, bottom, Font::kBody, hex(0x8291a5),
         Place::kCentredLines);
    return;
  }
  for (size_t i = 0; i < rows.Rows.size(); ++i) {
    const live::Row& row = rows.Rows[i];
    const int y = top + static_cast<int>(i) * row_height;
    const Color k = archetypeColor(archetypeLocked(row.Name));
    fill(ops, 4, y, w - 4, y + row_height - 2, i % 2 == 1 ? hex(0x121822) : hex(0x161c28));
    // Bar is a share of the full width: at 340 wide a value of 1 gives 328 px, from 8 to 336,
    // flush with the row's background.
    const int bar = static_cast<int>((w - 12) * row.Bar);
    if (bar > 0) fill(ops, 8, y + 1, 8 + bar, y + row_height - 3, darken(k, 0.35));
    fill(ops, 4, y, 8, y + row_height - 2, k);
    const bool user = isUserNameLocked(row.Name);
    std::string label = fmt::format("#{} {}", row.Rank, shownNameLocked(row.Name));
    // A name or alias that already holds the mark does not get it twice.
    if (user && label.find("(YOU)") == std::string::npos) label += " (YOU)";
    text(ops, std::move(label), 12, y + 2, w - 145, y + row_height - 2, Font::kBold,
         user ? hex(0x50dcf0) : hex(0xf0f5ff), Place::kLeft);
    // Value and share come together: 3000 damage taken in 100 s, out of 4000 in all, reads "30/s
    // (75.0%)".
    text(ops, fmt::format("{} ({:.1f}%)", list.ValueText(row.Value, seconds), row.Share), w - 140, y + 2, w - 8,
         y + row_height - 2, Font::kBold, part == "taken" ? hex(0xf08c6e) : hex(0x46e6a0), Place::kRight);
  }
}

// Relies on its caller having found a fight with combatants, since it reads last_ without a check.
// Without a source of casts it draws nothing.
void OverlayWindow::paintCurseList(std::vector<PaintOp>& ops, int top, int bottom, int w) {
  if (!casts_) return;
  const engine::FightPtr fight = last_->Encounter;
  std::vector<std::string> healers;
  for (const auto& [name, c] : fight->Combatants) {
    if (c.IsAlly && core::EqualFold(archetypeLocked(name), "priest")) healers.push_back(name);
  }
  const core::Time now = now_ ? now_() : m_.Now();
  // The recast is 50 s for a healer the predicate accepts, and 60 s for the others or when no
  // predicate is set.
  const auto recast = [this](std::string_view healer) -> core::Duration {
    return std::chrono::seconds(isTemplar_ && isTemplar_(std::string(healer)) ? 50 : 60);
  };
  const auto rows = engine::CurseRows(healers, casts_(), now, recast);
  if (rows.empty()) {
    text(ops, "No healers in this fight yet.", 10, top + 10, w - 10, bottom, Font::kBody, hex(0x8291a5),
         Place::kCentredLines);
    return;
  }
  for (size_t j = 0; j < rows.size(); ++j) {
    const engine::CurseRow& row = rows[j];
    const int y = top + 24 * static_cast<int>(j);
    // Rows that would pass the bottom are left out whole: 46..260 holds eight rows of 24 px.
    // Unlike the meter lists, no place is kept for the player.
    if (y + 24 > bottom) break;
    const Color k = archetypeColor(archetypeLocked(row.Healer));
    const bool urgent = row.Left <= std::chrono::seconds(5);
    fill(ops, 4, y, w - 4, y + 22, j % 2 == 1 ? hex(0x121822) : hex(0x161c28));
    // The check on Recast keeps the division below from dividing by zero.
    if (!row.Ready && row.Recast > core::Duration::zero()) {
      // The bar shrinks as the recast runs down: 6 s left of 60 at a width of 340 is 6 * 328 / 60,
      // so 32 px.
      const int bar = static_cast<int>(core::Seconds(row.Left) * (w - 12) / core::Seconds(row.Recast));
      if (bar > 0) fill(ops, 8, y + 1, 8 + bar, y + 21, urgent ? hex(0x782828) : darken(k, 0.35));
    }
    fill(ops, 4, y, 8, y + 22, k);
    std::string label = shownNameLocked(row.Healer);
    if (!row.Ready && !row.Target.empty()) label += " \u2192 cured " + shownNameLocked(row.Target);
    text(ops, std::move(label), 12, y + 2, w - 70, y + 22, Font::kBold,
         isUserNameLocked(row.Healer) ? hex(0x50dcf0) : hex(0xf0f5ff), Place::kLeft);
    if (row.Ready) {
      text(ops, "READY", w - 68, y + 2, w - 8, y + 22, Font::kBold, hex(0x46e678), Place::kRight);
    } else {
      // Rounded up, so a healer with 0.4 s to go reads "1s" and not "0s" before turning READY.
      const auto left = static_cast<int>(std::ceil(core::Seconds(row.Left)));
      text(ops, fmt::format("{}s", left), w - 68, y + 2, w - 8, y + 22, Font::kBold,
           urgent ? hex(0xf06e64) : hex(0xdce1eb), Place::kRight);
    }
  }
}

void OverlayWindow::paintTimers(std::vector<PaintOp>& ops, int x, int y, int w, int h) {
  // In a very low window nothing may be left below the header or the band, and no picture of zero
  // or negative size is asked for.
  if (w < 1 || h < 1) return;
  // One instant serves both the choice of active timers and their drawing, so the two cannot
  // disagree.
  const core::Time now = m_.Now();
  std::vector<timers::Timer> shown;
  if (timers_) {
    for (auto& t : timers_->Active(now)) {
      // Timers whose Display is "strip" are left out of this window.
      if (t.Display != "strip") shown.push_back(std::move(t));
    }
  }
  ops.push_back(PaintOp{.What = PaintOp::Kind::kPicture,
                        .Left = x,
                        .Top = y,
                        .Right = x + w,
                        .Bottom = y + h,
                        .Picture = hud::RenderTimers(w, h, shown, now)});
}

void OverlayWindow::OnPaint(plat::WindowId, image::Image& surface) {
  // The size comes from the surface itself. Compose has let go of dataMu_ by the time draw runs,
  // so slow drawing does not hold up the setters.
  draw(Compose(surface.Width(), surface.Height()), surface);
}

void OverlayWindow::OnSize(plat::WindowId, int width, int height) {
  {
    std::lock_guard lock(dataMu_);
    width_ = width, height_ = height;
  }
  Redraw();
}

plat::Hit OverlayWindow::OnHitTest(plat::WindowId, plat::Point at) {
  OverlayMode mode = OverlayMode::kDPS;
  {
    std::lock_guard lock(dataMu_);
    // While locked the window claims no zone and leaves the answer to the platform layer.
    if (locked_) return plat::Hit::kDefault;
    mode = mode_;
  }
  return OverlayHitTest(m_.Ui().WindowRect(id_), at, mode == OverlayMode::kTimers);
}

void OverlayWindow::OnButton(plat::WindowId, plat::Button button, bool down, plat::Point at) {
  // Acts on the press, not the release, so a drag can start while the button is still down.
  if (button != plat::Button::kLeft || !down) return;
  OverlayMode mode = OverlayMode::kDPS;
  {
    std::lock_guard lock(dataMu_);
    if (locked_) return;
    mode = mode_;
  }
  plat::Ui& ui = m_.Ui();
  const plat::Rect r = ui.WindowRect(id_);
  switch (ClickOf(r.W, at, mode == OverlayMode::kTimers)) {
    case OverlayClick::kCycleMode:
      // Goes through the meter's controller and not SetMode, because the new mode also has to get
      // into the shared state and the saved settings.
      m_.Meter().ToggleMode();
      break;
    case OverlayClick::kCycleMeter:
      m_.Meter().CycleMeter();
      break;
    case OverlayClick::kDrag:
      // The whole body drags the window, as its top band does.
      ui.BeginDrag(id_, plat::Hit::kCaption, plat::Point{r.X + at.X, r.Y + at.Y}, plat::Button::kLeft);
      break;
  }
}

void OverlayWindow::OnSizeMoveEnd(plat::WindowId) {
  // Reads back where the window ended up. Saving happens here, once the move or resize is over,
  // and not at every step in OnSize.
  const plat::Rect r = m_.Ui().WindowRect(id_);
  {
    std::lock_guard lock(dataMu_);
    width_ = r.W, height_ = r.H;
  }
  m_.Meter().SavePosition(r.X, r.Y, r.W, r.H);
  Redraw();
}

}  // namespace vantorel::gui
