/*
 * Draws the info bar or the timer strip into a layered window and keeps its place, lock and
 * visibility. Timer ticks, moves and resizes lead to Render, which builds a key for what would be
 * shown and hands over a new picture when the key differs or the call is forced. Key and picture
 * come from the content source if there is one, otherwise from the message queue. Create has to
 * run first, since Render does nothing while the window id is 0.
 */
#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "gui/bar.h"
#include "gui/commands.h"
#include "infobar/infobar.h"

namespace vantorel::gui {

namespace {

std::string colorKey(const palette::NRGBAColor& c) {
  return fmt::format("#{:02x}{:02x}{:02x}{:02x}", c.R, c.G, c.B, c.A);
}

// barKey names what the info bar's picture shows: the message, the number
// waiting, the lock and the size.
std::string barKey(const infobar::QueueState& st, bool locked, int w, int h) {
  // With no current message the key still differs from that of any shown message, so the end of
  // the last one triggers a draw that clears it.
  std::string msg = "<nil>";
  if (st.Current) {
    msg = fmt::format("{{{} {} {} {}}}", st.Current->Text, st.Current->Duration.count(), colorKey(st.Current->Color),
                      colorKey(st.Current->Background));
  }
  return fmt::format("{}|{}|{}|{}x{}", msg, st.Waiting, locked, w, h);
}

}  // namespace

plat::Hit BarHitTest(const plat::Rect& r, plat::Point at) {
  // The right and bottom limits belong to the bands: a bar at 100, 500 of 1200 x 44 gives l 108,
  // rt 1292, t 504 and b 540, so x 1291 drags and x 1292 resizes. Corners are tested first, as the
  // side tests would otherwise take them.
  const int l = r.X + 8, rt = r.X + r.W - 8, t = r.Y + 4, b = r.Y + r.H - 4;
  const int x = at.X, y = at.Y;
  if (x < l && y < t) return plat::Hit::kTopLeft;
  if (x >= rt && y < t) return plat::Hit::kTopRight;
  if (x < l && y >= b) return plat::Hit::kBottomLeft;
  if (x >= rt && y >= b) return plat::Hit::kBottomRight;
  if (x < l) return plat::Hit::kLeft;
  if (x >= rt) return plat::Hit::kRight;
  if (y < t) return plat::Hit::kTop;
  if (y < b) return plat::Hit::kCaption;
  return plat::Hit::kBottom;
}

std::vector<timers::Timer> SampleTimers(core::Time now) {
  constexpr int64_t kRound = 30;
  const int64_t sec = now.Unix();  // rounds down, before 1970 too
  // The remainder of a negative number is negative in C++, hence the second step: for -10 it is
  // -10, then 20, and the start becomes -30 rather than 0.
  const core::Time start = core::Time::FromUnix(sec - ((sec % kRound) + kRound) % kRound);
  auto sample = [&](std::string name, int seconds, std::string color) {
    timers::Timer t;
    t.Key = "sample-" + name;
    t.TriggerID = t.Key;
    t.Name = std::move(name);
    t.Color = std::move(color);
    t.Start = start;
    t.End = start + std::chrono::seconds(seconds);
    return t;
  };
  return {sample("Sample timer", 34, ""), sample("Putrefy", 19, "#f85149"), sample("Run out!", 41, "#e3b341")};
}

core::Status BarWindow::Create(const config::InfoBarConfig& s) {
  plat::Ui& ui = ui_;
  const auto monitors = ui.Monitors();
  const plat::Rect def = defaultRect(monitors);
  plat::Rect r{static_cast<int>(s.X), static_cast<int>(s.Y), static_cast<int>(s.Width), static_cast<int>(s.Height)};
  // The size is settled before the place is judged, because OnScreen needs the final rectangle.
  if (r.W <= 0) r.W = def.W;
  if (r.H <= 0) r.H = def.H;
  r.W = std::max(r.W, kBarMinSize.X), r.H = std::max(r.H, kBarMinSize.Y);
  if ((r.X == 0 && r.Y == 0) || !OnScreen(monitors, r.X, r.Y, r.W, r.H)) r = def;
  r = KeepOnScreen(monitors, r);
  {
    std::lock_guard lock(mu_);
    locked_ = !s.Unlocked;
    visible_ = !s.Hidden;
  }
  rect_ = r;
  auto id = ui.Create(plat::WindowSpec{.Class = std::string(kBarClass),
                                       .Title = "Vantorel Info Bar",
                                       .Bounds = r,
                                       .Layered = true,
                                       .Tool = true,
                                       .Topmost = true,
                                       .ClickThrough = !s.Unlocked,
                                       .NoActivate = true,
                                       .Visible = !s.Hidden},
                      this);
  if (!id) return core::Fail("failed to create info bar window: " + id.error().message());
  id_ = *id;
  Render(true);
  ui.SetTimer(id_, kRenderTimer, std::chrono::milliseconds(100));
  return {};
}

bool BarWindow::Visible() {
  std::lock_guard lock(mu_);
  return visible_;
}

bool BarWindow::Locked() {
  std::lock_guard lock(mu_);
  return locked_;
}

void BarWindow::Push(std::string_view text, core::Duration duration, infobar::Color color,
                     infobar::Color background) {
  queue_.Push(wall_.Now(), text, duration, color, background);
}

void BarWindow::RequestShown(bool visible) { ui_.Post(id_, kMsgBarShown, visible ? 1 : 0); }

// The lock's scope ends before Render, which calls Locked and so takes mu_ again; a std::mutex
// cannot be locked twice by one thread.
void BarWindow::SetLocked(bool locked) {
  {
    std::lock_guard lock(mu_);
    locked_ = locked;
  }
  ui_.SetClickThrough(id_, locked);
  Render(true);
}

void BarWindow::Show(bool visible) {
  {
    std::lock_guard lock(mu_);
    visible_ = visible;
  }
  if (!visible) queue_.Clear();
  ui_.Show(id_, visible ? plat::ShowMode::kShowNoActivate : plat::ShowMode::kHide);
  Render(true);
}

plat::Rect BarWindow::defaultRect(const std::vector<plat::Monitor>& monitors) const {
  const plat::Rect screen = Primary(monitors);
  return ClearOfMainWindow(screen, DefaultBarRect(screen, defY_, defH_));
}

void BarWindow::ResetRect() {
  plat::Ui& ui = ui_;
  const plat::Rect def = defaultRect(ui.Monitors());
  ui.Move(id_, def);
  // Render takes size and place from rect_, so it is set here rather than left to a later move
  // event.
  rect_ = def;
  Render(true);
  if (save_) save_(def.X, def.Y, def.W, def.H);
}

void BarWindow::syncRect() { rect_ = ui_.WindowRect(id_); }

void BarWindow::Render(bool forced) {
  if (id_ == 0) return;
  const bool unlocked = !Locked();
  image::Image picture;
  std::string key;
  if (content_) {
    // The source returns the key and a function; the function runs past the key test, so an
    // unchanged strip costs no drawing.
    auto [k, draw] = content_(rect_.W, rect_.H, unlocked);
    if (!forced && k == shown_) return;
    key = std::move(k);
    picture = draw();
  } else {
    const infobar::QueueState st = queue_.State(wall_.Now());
    key = barKey(st, !unlocked, rect_.W, rect_.H);
    if (!forced && key == shown_) return;
    picture = infobar::Render(rect_.W, rect_.H, st.Current, st.Waiting, unlocked);
  }
  shown_ = std::move(key);
  blit(picture);
}

// blit puts the picture on screen as the window's whole look, each pixel
// with its own alpha; one of no pixels draws nothing.
void BarWindow::blit(const image::Image& picture) {
  if (picture.Empty()) return;
  ui_.UpdateLayered(id_, plat::Point{rect_.X, rect_.Y}, plat::Premultiply(picture));
}

void BarWindow::OnSize(plat::WindowId, int, int) {
  const plat::Rect before = rect_;
  syncRect();
  // The desktop reports a move as a size of the same size too.
  Render(rect_.W != before.W || rect_.H != before.H);
}

void BarWindow::OnMove(plat::WindowId, int, int) {
  // blit passes rect_'s place along with the picture, so a stale one would be handed over at the
  // next draw after a move.
  syncRect();
  Render(false);
}

plat::Hit BarWindow::OnHitTest(plat::WindowId, plat::Point at) {
  if (Locked()) return plat::Hit::kDefault;
  return BarHitTest(ui_.WindowRect(id_), at);
}

void BarWindow::OnTimer(plat::WindowId, uint32_t timer) {
  if (timer == kRenderTimer && Visible()) Render(false);
}

void BarWindow::OnSizeMoveEnd(plat::WindowId) {
  syncRect();
  Render(true);
  if (save_) save_(rect_.X, rect_.Y, rect_.W, rect_.H);
}

void BarWindow::OnUser(plat::WindowId, uint32_t message, int64_t param) {
  if (message == kMsgBarShown) Show(param == 1);
}

}  // namespace vantorel::gui
