#include "gui/windows.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "live/meter.h"

namespace vantorel::gui {

bool OnScreen(const std::vector<plat::Monitor>& monitors, int x, int y, int width, int height) {
  const int w = std::max(width, 1), h = std::max(height, 1);
  for (const auto& m : monitors) {
    const plat::Rect& b = m.Bounds;
    if (x < b.X + b.W && x + w > b.X && y < b.Y + b.H && y + h > b.Y) return true;
  }
  return false;
}

plat::Rect Primary(const std::vector<plat::Monitor>& monitors) {
  for (const auto& m : monitors) {
    if (m.Primary) return m.Bounds;
  }
  return monitors.empty() ? plat::Rect{0, 0, 1920, 1080} : monitors.front().Bounds;
}

plat::Rect DefaultBarRect(const plat::Rect& screen, double def_y, int def_h) {
  const int width = std::min(screen.W - 40, 1200);
  return plat::Rect{screen.X + (screen.W - width) / 2, screen.Y + static_cast<int>(screen.H * def_y), width, def_h};
}

image::Image AppIcon(int size) {
  image::Image img(size, size);
  const double r = size * 0.2;  // the corners' radius
  // A V of two strokes, as the distance of a point to its two segments.
  auto stroke = [](double px, double py, double ax, double ay, double bx, double by) {
    const double dx = bx - ax, dy = by - ay;
    double t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy);
    t = std::clamp(t, 0.0, 1.0);
    const double ex = px - (ax + t * dx), ey = py - (ay + t * dy);
    return std::sqrt(ex * ex + ey * ey);
  };
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const double cx = x + 0.5, cy = y + 0.5;
      const double qx = std::max({r - cx, cx - (size - r), 0.0}), qy = std::max({r - cy, cy - (size - r), 0.0});
      if (std::sqrt(qx * qx + qy * qy) > r) continue;  // outside the rounded square
      uint8_t* p = img.At(x, y);
      const double s = size;
      const double d = std::min(stroke(cx, cy, s * 0.25, s * 0.25, s * 0.5, s * 0.78),
                                stroke(cx, cy, s * 0.75, s * 0.25, s * 0.5, s * 0.78));
      const bool gold = d < s * 0.09;
      p[0] = gold ? 0xe3 : 0x12, p[1] = gold ? 0xb3 : 0x16, p[2] = gold ? 0x41 : 0x20, p[3] = 0xff;
    }
  }
  return img;
}

// The main window.

namespace {
constexpr int kClientWidth = 440, kClientHeight = 508;
}  // namespace

core::Status ControllerWindow::Create(int saved_x, int saved_y) {
  plat::Ui& ui = m_.Ui();
  const auto monitors = ui.Monitors();
  int x = saved_x, y = saved_y;
  if ((x == 0 && y == 0) || !OnScreen(monitors, x, y, kClientWidth, kClientHeight)) {
    x = std::max(Primary(monitors).W - kClientWidth - 80, 0);
    y = 80;
  }
  auto id = ui.Create(plat::WindowSpec{.Class = std::string(kControllerClass),
                                       .Title = "Vantorel",
                                       .Bounds = {x, y, kClientWidth, kClientHeight},
                                       .Caption = true,
                                       .MenuBar = true},
                      this);
  if (!id) return core::Fail("failed to create controller window: " + id.error().message());
  id_ = *id;
  RefreshButtons(m_.State());
  ui.Show(id_, plat::ShowMode::kShow);
  ui.PaintNow(id_);
  return {};
}

void ControllerWindow::Show() {
  plat::Ui& ui = m_.Ui();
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
    if (!player.empty()) player_ = player;
    if (!zone.empty()) zone_ = zone;
    if (!file.empty()) file_ = file;
    if (!fight.empty()) fight_ = fight;
  }
  Redraw();
}

void ControllerWindow::SetStatus(const std::string& text) {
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

void ControllerWindow::Redraw() {
  if (id_ != 0) m_.Ui().Invalidate(id_);
}

void ControllerWindow::RefreshButtons(const UiState&) {}

void ControllerWindow::OnPaint(plat::WindowId, image::Image& surface) {
  // The window's background; its rows and controls are drawn over it.
  for (int y = 0; y < surface.Height(); ++y) {
    for (int x = 0; x < surface.Width(); ++x) {
      uint8_t* p = surface.At(x, y);
      p[0] = 0x12, p[1] = 0x16, p[2] = 0x20, p[3] = 0xff;
    }
  }
}

bool ControllerWindow::OnClose(plat::WindowId) {
  m_.CloseWindow();
  return true;
}

void ControllerWindow::OnCommand(plat::WindowId, uint32_t id, plat::CommandSource source,
                                 plat::Notification what) {
  // Of a control's notifications only the click is a command; a list's
  // change of selection is the window's own business.
  if (source == plat::CommandSource::kControl && what != plat::Notification::kClicked) return;
  m_.RunCommand(id);
}

void ControllerWindow::OnUser(plat::WindowId, uint32_t message, int64_t param) { m_.OnMessage(message, param); }

void ControllerWindow::OnTray(plat::WindowId, plat::TrayEvent event) { m_.OnTray(event); }

void ControllerWindow::OnSizeMoveEnd(plat::WindowId) {
  const plat::Rect r = m_.Ui().WindowRect(id_);
  m_.SaveWindowPos(r.X, r.Y);
}

// The tray icon.

bool Tray::Add(const std::string& tip) {
  std::lock_guard lock(mu_);
  if (!plat::ValidText(tip)) return false;
  tip_ = tip;
  added_ = ui_.TrayAdd(owner_, tip_);
  return added_;
}

void Tray::AddAgain() {
  std::lock_guard lock(mu_);
  added_ = ui_.TrayAdd(owner_, tip_);
}

void Tray::SetTip(const std::string& tip) {
  std::lock_guard lock(mu_);
  if (!plat::ValidText(tip)) return;
  tip_ = tip;
  if (added_) ui_.TrayTip(owner_, tip_);
}

void Tray::Balloon(const std::string& title, const std::string& text) {
  std::lock_guard lock(mu_);
  if (!added_ || !plat::ValidText(title) || !plat::ValidText(text)) return;
  ui_.TrayBalloon(owner_, title, text);
}

void Tray::Remove() {
  std::lock_guard lock(mu_);
  if (!added_) return;
  added_ = false;
  ui_.TrayRemove(owner_);
}

}  // namespace vantorel::gui
