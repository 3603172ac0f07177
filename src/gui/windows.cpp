/*
 * Works out where windows go on the monitors and paints the program's icon pixel by pixel. The
 * placing functions work in desktop coordinates, so a monitor's own offset counts. Nothing is kept
 * between calls.
 */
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
    // Strict comparisons, so touching edges don't overlap: on a monitor spanning 0 to 1920, x =
    // 1919 is on it and 1920 is not.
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
  // A 1920 wide screen gives 1200, starting 360 in; a 1000 wide one gives 960, starting 20 in.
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
    // Clamping measures points beyond an end to that end itself, which rounds the stroke's tips.
    t = std::clamp(t, 0.0, 1.0);
    const double ex = px - (ax + t * dx), ey = py - (ay + t * dy);
    return std::sqrt(ex * ex + ey * ey);
  };
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const double cx = x + 0.5, cy = y + 0.5;
      // Both are 0 along the straight sides, so only corners get cut: at size 100, pixel (0, 0) is
      // 19.5 off each way, about 27.6 > 20.
      const double qx = std::max({r - cx, cx - (size - r), 0.0}), qy = std::max({r - cy, cy - (size - r), 0.0});
      if (std::sqrt(qx * qx + qy * qy) > r) continue;  // outside the rounded square
      uint8_t* p = img.At(x, y);
      const double s = size;
      const double d = std::min(stroke(cx, cy, s * 0.25, s * 0.25, s * 0.5, s * 0.78),
                                stroke(cx, cy, s * 0.75, s * 0.25, s * 0.5, s * 0.78));
      // The limit is half the stroke's width.
      const bool gold = d < s * 0.09;
      p[0] = gold ? 0xe3 : 0x12, p[1] = gold ? 0xb3 : 0x16, p[2] = gold ? 0x41 : 0x20, p[3] = 0xff;
    }
  }
  return img;
}

}  // namespace vantorel::gui
