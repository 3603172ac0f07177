#include "gui/placement.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "gui/controller.h"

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

plat::Rect ClearOfMainWindow(const plat::Rect& screen, const plat::Rect& bar) {
  // The main window's default place, its frame's height guessed as a
  // menu bar and a title bar over the client area.
  const int left = std::max(screen.W - ControllerWindow::kWidth - 80, 0);
  const plat::Rect main{left, 80, ControllerWindow::kWidth, ControllerWindow::kHeight + 64};
  const bool overlaps = bar.X < main.X + main.W && main.X < bar.X + bar.W && bar.Y < main.Y + main.H &&
                        main.Y < bar.Y + bar.H;
  if (!overlaps) return bar;
  const int width = main.X - 20 - (screen.X + 20);
  if (width < kBarMinSize.X) return bar;
  return plat::Rect{screen.X + 20, bar.Y, std::min(width, bar.W), bar.H};
}

plat::Rect KeepOnScreen(const std::vector<plat::Monitor>& monitors, const plat::Rect& r) {
  const plat::Rect* best = nullptr;
  int64_t bestArea = 0;
  for (const auto& m : monitors) {
    const plat::Rect& b = m.Bounds;
    const int64_t w = std::min(r.X + r.W, b.X + b.W) - std::max(r.X, b.X);
    const int64_t h = std::min(r.Y + r.H, b.Y + b.H) - std::max(r.Y, b.Y);
    if (w > 0 && h > 0 && w * h > bestArea) best = &b, bestArea = w * h;
  }
  if (best == nullptr) return r;
  // Enough of it to see and take hold of stays where the player put it.
  const int shownW = std::min(r.X + r.W, best->X + best->W) - std::max(r.X, best->X);
  const int shownH = std::min(r.Y + r.H, best->Y + best->H) - std::max(r.Y, best->Y);
  if (shownW >= std::min(r.W, kGrabW) && shownH >= std::min(r.H, kGrabH)) return r;
  plat::Rect out = r;
  // The far edge first, so that a window larger than the monitor keeps
  // its top left corner on it.
  out.X = std::max(std::min(out.X, best->X + best->W - out.W), best->X);
  out.Y = std::max(std::min(out.Y, best->Y + best->H - out.H), best->Y);
  return out;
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

}  // namespace vantorel::gui
