#ifndef VANTOREL_HUD_HUD_H_
#define VANTOREL_HUD_HUD_H_

#include <string>
#include <string_view>
#include <vector>

#include "core/time.h"
#include "image/image.h"
#include "infobar/text.h"
#include "timers/manager.h"

// Pictures of the running countdown timers: the timer strip's row or grid
// of tiles (bars or rings) and the meter's plain list. Both are drawn anew
// from the rows and the time, ten times a second while timers run; they
// keep nothing between calls, so any thread may call them.
namespace vantorel::hud {

// RenderStrip draws the timer strip, width × height with per-pixel alpha:
// below 76 px high the timers are one row of tiles, from 76 px a grid. The
// style "rings" draws each countdown as an emptying ring; anything else as
// a shrinking bar. Unlocked, the strip shows its arrange look. An empty
// picture when either size is 0 or less.
image::Image RenderStrip(int width, int height, const std::vector<timers::Timer>& timers, core::Time now,
                         bool unlocked, std::string_view style);

// RenderTimers draws the meter's timer view on an opaque background: one
// bar row per timer, and a "+N more" line when they do not all fit.
image::Image RenderTimers(int width, int height, const std::vector<timers::Timer>& timers, core::Time now);

namespace internal {

// formatLeft writes a time left: under 10 s in tenths rounded up ("9.2",
// "0.1", "10.0"), under 60 s in whole seconds rounded up ("60"), else
// minutes and two-digit seconds ("1:15").
std::string formatLeft(core::Duration left);

// Cell is one place in a layout: the timer of that index, or, when More
// is not empty, a tile saying how many more there are.
struct Cell {
  int X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
  int Timer = -1;
  std::string More;
  bool operator==(const Cell&) const = default;
};

// The layouts the pictures draw: a row of tiles (its widths follow the
// measured texts), a grid, and the meter's list.
std::vector<Cell> rowLayout(const infobar::FontFace& face, int width, int height, int pad,
                            const std::vector<timers::Timer>& timers, core::Time now, bool rings);
std::vector<Cell> gridLayout(int width, int height, size_t count);
std::vector<Cell> meterLayout(int width, int height, size_t count);

}  // namespace internal

}  // namespace vantorel::hud

#endif  // VANTOREL_HUD_HUD_H_
