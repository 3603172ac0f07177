/*
 * Turns a list of timers and a moment into pixels in two stages: a layout function decides which
 * timers get a place and returns cells, then a draw helper paints each cell. A cell holds an index
 * into the same vector the layout was given, or a negative index for a "+N" tile, so the list must
 * not change between the stages. The row layout measures text with the very face that later draws
 * it, so font size and padding are settled before it runs. Within a tile, painting goes from back
 * to front: background, fill, accent, text.
 */
#include "hud/hud.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

#include <fmt/format.h>

#include "infobar/infobar.h"
#include "palette/palette.h"

namespace vantorel::hud {

using infobar::Color;
using timers::Timer;

namespace {

constexpr std::string_view kStripHint =
    "Timer strip — drag to move, drag the edges to resize (taller stacks the timers); lock it in Vantorel's window";

// A strip this tall or taller stacks its tiles in a grid of 34 px rows.
constexpr int kGridHeight = 76;
// A row step is the tile plus one gap, 34 + 8 = 42. Two rows need 42 + 34 = 76 px, which is why
// the grid starts at that height; change these together.
constexpr int kGridTile = 34;
constexpr int kGridRowStep = 42;
// Counts the gap too: with (width + 8) / 178 columns, a tile is at least 170 px wide unless the
// strip itself is narrower.
constexpr int kGridMinColumn = 178;
constexpr int kGap = 8;

Color paletteColor(std::string_view name, uint8_t alpha = 255) {
  Color c = palette::NRGBA(palette::Get(name));
  // The caller's alpha replaces the one from the palette, so without an argument the colour is
  // opaque.
  c.A = alpha;
  return c;
}

// The package's colours, read from the palette once.
struct Colors {
  Color background = paletteColor("overlay-background");
  Color track = paletteColor("overlay-track");
  Color text = paletteColor("overlay-text");
  Color dimText = paletteColor("overlay-dim-text");
  Color warning = paletteColor("overlay-warning");
  Color timerDefault = paletteColor("timer-default");
  Color showDefault = paletteColor("show-default");
  Color arrangeFill = paletteColor("arrange-fill", 140);
  Color arrangeOutline = paletteColor("arrange-outline");
  Color arrangeText = paletteColor("arrange-text", 230);
};

// Built on the first call and kept for the life of the process, so later palette changes do not
// show here. C++ makes the first call safe when threads race to it.
const Colors& colors() {
  static const Colors c;
  return c;
}

Color tileBackground(uint8_t alpha) { return paletteColor("bar-background-default", alpha); }

// Channels are cut down, not rounded: 232 becomes 127.6 and is stored as 127. The result is opaque
// whatever alpha came in.
Color dimmed(Color c) {
  auto d = [](uint8_t v) { return static_cast<uint8_t>(v * 0.55); };
  return {d(c.R), d(c.G), d(c.B), 255};
}

// fillRect sets every pixel of the rectangle, cut to the picture, to the
// colour with its alpha: tiles are overwritten, not blended.
void fillRect(image::Image& img, int x0, int y0, int x1, int y1, Color c) {
  // The clipping lets callers pass boxes that reach past the picture, and a box that ends up
  // inside out draws nothing because the loops do not run.
  x0 = std::max(x0, 0), y0 = std::max(y0, 0);
  x1 = std::min(x1, img.Width()), y1 = std::min(y1, img.Height());
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      uint8_t* p = img.At(x, y);
      p[0] = c.R, p[1] = c.G, p[2] = c.B, p[3] = c.A;
    }
  }
}

// The four 1 px edges lie inside the rectangle. Corners are written twice, which is harmless
// because fillRect overwrites.
void outline(image::Image& img, int x0, int y0, int x1, int y1, Color c) {
  fillRect(img, x0, y0, x1, y0 + 1, c);
  fillRect(img, x0, y1 - 1, x1, y1, c);
  fillRect(img, x0, y0, x0 + 1, y1, c);
  fillRect(img, x1 - 1, y0, x1, y1, c);
}

// The zero check comes before formatLeft, which would write "0.0" for no time left and a minus
// sign for an overdue timer; both show as a plain "0" here.
std::string secsLeft(const Timer& t, core::Time now) {
  if (t.Static) return "";
  if (t.Left(now) <= core::Duration::zero()) return "0";
  return internal::formatLeft(t.Left(now));
}

struct TileColors {
  Color fill;
  Color text;
  bool ended = false;
};

TileColors tileColors(core::Time now, const Timer& t) {
  const Colors& c = colors();
  TileColors out;
  out.fill = infobar::ParseColorN(t.Color, c.timerDefault);
  out.ended = t.Expired(now);
  // The warning colour beats the timer's own colour, but not once the timer has ended; then only
  // the text is dimmed and the callers draw no fill.
  if (!out.ended && t.InWarning(now)) out.fill = c.warning;
  out.text = out.ended ? c.dimText : c.text;
  return out;
}

// Faces are opened when first needed and closed with the picture.
class Faces {
 public:
  explicit Faces(double main) : mainSize_(main) {}
  const infobar::FontFace& main() { return get(main_, mainSize_); }
  const infobar::FontFace& ring(double size) { return get(ring_, size); }

 private:
  // The size counts only on the first call for a slot; later calls get the face already open. That
  // holds for rings because all tiles of one picture are equally high.
  static const infobar::FontFace& get(std::unique_ptr<infobar::FontFace>& f, double size) {
    if (!f) f = infobar::Face(size);
    return *f;
  }
  double mainSize_;
  std::unique_ptr<infobar::FontFace> main_, ring_;
};

// The seconds are measured first and keep their full width at the right edge; the label is cut to
// what remains, less one pad between them.
void drawLabelAndSecs(image::Image& img, const infobar::FontFace& face, const std::string& label,
                      const std::string& secs, int pad, Color color, int x0, int y0, int x1, int y1) {
  const int w = face.Width(secs);
  const std::string cut = infobar::FitText(face, label, x1 - x0 - w - pad);
  infobar::DrawText(img, face, cut, color, x0, y0, x1, y1, false);
  infobar::DrawText(img, face, secs, color, x1 - w, y0, x1, y1, false);
}

// The caller must have painted the background already, as this adds just the 3 px stripe and the
// label.
void drawStatic(image::Image& img, const infobar::FontFace& face, int x0, int y0, int x1, int y1, int pad,
                const Timer& t) {
  const Color c = infobar::ParseColorN(t.Color, colors().showDefault);
  fillRect(img, x0, y0, x0 + 3, y1, c);
  const int left = x0 + pad + 2;
  const std::string cut = infobar::FitText(face, t.Label(), (x1 - pad) - left);
  infobar::DrawText(img, face, cut, colors().text, left, y0, x1, y1, false);
}

void drawMore(image::Image& img, const infobar::FontFace& face, const std::string& text, int x0, int y0, int x1,
              int y1) {
  fillRect(img, x0, y0, x1, y1, tileBackground(230));
  infobar::DrawText(img, face, text, colors().text, x0, y0, x1, y1, true);
}

void drawChip(image::Image& img, const infobar::FontFace& face, const Timer& t, core::Time now, int pad, int x0,
              int y0, int x1, int y1) {
  fillRect(img, x0, y0, x1, y1, tileBackground(235));
  const TileColors tc = tileColors(now, t);
  if (!tc.ended) {
    // Rounded to the nearest pixel: a 110 px tile at fraction 0.25 gives 27.5, so 28 px are
    // filled. The bright bottom line goes on after the dimmed fill, which would otherwise cover
    // it.
    const int filled = static_cast<int>(std::lround((x1 - x0) * t.Fraction(now)));
    fillRect(img, x0, y0, x0 + filled, y1, dimmed(tc.fill));
    fillRect(img, x0, y1 - 3, x0 + filled, y1, tc.fill);
  }
  drawLabelAndSecs(img, face, t.Label(), secsLeft(t, now), pad, tc.text, x0 + pad, y0, x1 - pad, y1);
}

// drawRing draws an anti-aliased ring in the square whose filled arc ends
// at the top and shrinks clockwise as the fraction falls.
void drawRing(image::Image& img, int x0, int y0, int x1, Color fill, double fraction, Color track) {
  const int size = x1 - x0;
  const double r = size / 2.0;
  // The band is 0.3 of the radius but at least 3 px, so small rings stay visible. A 54 px ring has
  // radius 27, a band of 8.1 and a hole of radius 18.9.
  const double thickness = std::max(3.0, 0.3 * r);
  const double cx = x0 + r, cy = y0 + r;
  // Angles run clockwise from the top. At fraction 0.25 the fill starts at 1.5π, the left side,
  // and runs up to the top.
  const double start = (1 - fraction) * 2 * std::numbers::pi;
  auto clamp01 = [](double v) { return std::clamp(v, 0.0, 1.0); };
  for (int j = y0; j < y0 + size; ++j) {
    for (int i = x0; i < x0 + size; ++i) {
      // Half a pixel is added to measure from the pixel's centre, which keeps the ring
      // symmetrical.
      const double dx = i + 0.5 - cx, dy = j + 0.5 - cy;
      const double d = std::hypot(dx, dy);
      // Each factor fades over one pixel, the first at the outer edge and the second at the hole.
      // A pixel centre exactly on the outer radius gets cover 0.5.
      const double cover = clamp01(r - d + 0.5) * clamp01(d - (r - thickness) + 0.5);
      if (cover <= 0) continue;
      // Swapping the arguments and negating dy puts zero at the top and makes angles grow
      // clockwise, since y points down. atan2 gives negative values for the left half, so these
      // are moved up by a full turn.
      double angle = std::atan2(dx, -dy);
      if (angle < 0) angle += 2 * std::numbers::pi;
      // The check for a fraction above 0 keeps an empty ring free of fill even if an angle rounds
      // up to a full turn.
      const Color c = fraction > 0 && angle >= start ? fill : track;
      infobar::Blend(img, i, j, c, cover);
    }
  }
}

void drawRingChip(image::Image& img, Faces& faces, const Timer& t, core::Time now, int pad, int x0, int y0,
                  int x1, int y1) {
  fillRect(img, x0, y0, x1, y1, tileBackground(235));
  const TileColors tc = tileColors(now, t);
  const int h = y1 - y0;
  const int sx0 = x0 + 3, sy0 = y0 + 3, sx1 = x0 + h - 3, sy1 = y1 - 3;
  // An ended timer passes 0, which leaves the bare track.
  drawRing(img, sx0, sy0, sx1, tc.fill, tc.ended ? 0 : t.Fraction(now), colors().track);
  const int labelX0 = sx1 + pad / 2 + 2;
  const int labelX1 = x1 - pad;
  const std::string secs = secsLeft(t, now);
  // From a tile height of 50 px the hole has room for the seconds, and the label gets the whole
  // width beside the ring. Grid tiles, at 34 px, always take the other branch.
  if (h - 6 >= 44) {
    infobar::DrawText(img, faces.ring((h - 6) * 0.3), secs, tc.text, sx0, sy0, sx1, sy1, true);
    const std::string cut = infobar::FitText(faces.main(), t.Label(), labelX1 - labelX0);
    infobar::DrawText(img, faces.main(), cut, tc.text, labelX0, y0, labelX1, y1, false);
  } else {
    drawLabelAndSecs(img, faces.main(), t.Label(), secs, pad, tc.text, labelX0, y0, labelX1, y1);
  }
}

void drawTile(image::Image& img, Faces& faces, const Timer& t, core::Time now, int pad, bool rings,
              const internal::Cell& c) {
  // Tested before the style, so a static timer has no ring; rowLayout likewise reserves no ring
  // width for it.
  if (t.Static) {
    fillRect(img, c.X0, c.Y0, c.X1, c.Y1, tileBackground(235));
    drawStatic(img, faces.main(), c.X0, c.Y0, c.X1, c.Y1, pad, t);
  } else if (rings) {
    drawRingChip(img, faces, t, now, pad, c.X0, c.Y0, c.X1, c.Y1);
  } else {
    drawChip(img, faces.main(), t, now, pad, c.X0, c.Y0, c.X1, c.Y1);
  }
}

void drawTimer(image::Image& img, const infobar::FontFace& face, const Timer& t, core::Time now, int x0, int y0,
               int x1, int y1) {
  const Colors& cs = colors();
  fillRect(img, x0, y0, x1, y1, cs.track);
  if (t.Static) {
    drawStatic(img, face, x0, y0, x1, y1, 8, t);
    return;
  }
  const TileColors tc = tileColors(now, t);
  if (!tc.ended) {
    const int filled = static_cast<int>(std::lround((x1 - x0) * t.Fraction(now)));
    fillRect(img, x0, y0, x0 + filled, y1, dimmed(tc.fill));
    fillRect(img, x0, y1 - 2, x0 + filled, y1, tc.fill);
  }
  const std::string secs = secsLeft(t, now);
  const int left = x0 + 8, right = x1 - 8;
  const int w = face.Width(secs);
  // The 12 px keep a long label from touching the seconds.
  const std::string cut = infobar::FitText(face, t.Label(), right - left - w - 12);
  infobar::DrawText(img, face, cut, tc.text, left, y0, right, y1, false);
  infobar::DrawText(img, face, secs, tc.text, right - w, y0, right, y1, false);
}

}  // namespace

namespace internal {

std::string formatLeft(core::Duration left) {
  // Whole nanoseconds keep "9.2" from becoming 92.000001 tenths.
  const int64_t ns = left.count();
  // Integer division drops the fraction toward zero, which already rounds negative values up, so
  // only a positive remainder adds one.
  auto ceilDiv = [](int64_t a, int64_t b) { return a / b + (a % b > 0 ? 1 : 0); };
  if (ns < 10'000'000'000) {
    const int64_t tenths = ceilDiv(ns, 100'000'000);
    // The sign is written separately because -5 tenths divided by 10 is 0 and would lose it; this
    // way the result is "-0.5".
    return fmt::format("{}{}.{}", tenths < 0 ? "-" : "", std::abs(tenths) / 10, std::abs(tenths) % 10);
  }
  const int64_t secs = ceilDiv(ns, 1'000'000'000);
  // The test uses the unrounded time, so 59.2 s reads "60" while exactly 60 s reads "1:00".
  if (ns < 60'000'000'000) return fmt::format("{}", secs);
  return fmt::format("{}:{:02}", secs / 60, secs % 60);
}

std::vector<Cell> rowLayout(const infobar::FontFace& face, int width, int height, int pad,
                            const std::vector<Timer>& timers, core::Time now, bool rings) {
  std::vector<Cell> cells;
  int x = 0;
  const int n = static_cast<int>(timers.size());
  for (int i = 0; i < n; ++i) {
    const Timer& t = timers[static_cast<size_t>(i)];
    // Three pads match drawLabelAndSecs: one at each end and one between label and seconds. The
    // width follows the current seconds text, so tiles can shift as time passes.
    int wanted = 3 * pad + face.Width(t.Label()) + face.Width(secsLeft(t, now));
    if (rings && !t.Static) wanted += height - 6;
    const int tile = std::clamp(wanted, 110, 280);
    const int rest = n - i;
    const int badge = rest > 1 ? 2 * pad + face.Width(fmt::format("+{}", rest - 1)) + 8 : 0;
    const int end = x + tile;
    // The first timer is shown even if it must be cut, and the row then ends without a count.
    if (i == 0 && width < end + badge) {
      cells.push_back({0, 0, std::min(tile, width), height, 0, {}});
      break;
    }
    // A tile is given up for a "+N" tile if it does not fit, or if neither the count nor another
    // tile would fit behind it. The 118 is the gap plus the narrowest tile, 8 + 110. The count
    // includes the timer whose place it takes.
    if (width < end || (width < end + badge && rest > 1 && width < end + 118)) {
      std::string more = fmt::format("+{}", rest);
      const int x1 = std::min(x + 2 * pad + face.Width(more), width);
      cells.push_back({x, 0, x1, height, -1, std::move(more)});
      break;
    }
    cells.push_back({x, 0, end, height, i, {}});
    x = end + kGap;
  }
  return cells;
}

std::vector<Cell> gridLayout(int width, int height, size_t count) {
  std::vector<Cell> cells;
  const int n = static_cast<int>(count);
  // The outer max also covers a count of zero, which would otherwise divide by zero on the next
  // line.
  const int columns = std::max(1, std::min(n, (width + kGap) / kGridMinColumn));
  // Leftover pixels stay bare at the right: 600 px gives 3 columns of 194 px, ending at 598.
  const int tile = (width - kGap * (columns - 1)) / columns;
  const int step = tile + kGap;
  const int rows = std::max(1, (height + kGap) / kGridRowStep);
  const int capacity = rows * columns;
  for (int i = 0; i < n && i < capacity; ++i) {
    const int x = step * (i % columns);
    const int y = kGridRowStep * (i / columns);
    // The last place becomes the count only when timers are left over. With 6 places and 8 timers,
    // index 5 reads "+3 more".
    if (i + 1 == capacity && n > capacity) {
      cells.push_back({x, y, x + tile, y + kGridTile, -1, fmt::format("+{} more", n - i)});
      break;
    }
    cells.push_back({x, y, x + tile, y + kGridTile, i, {}});
  }
  return cells;
}

std::vector<Cell> meterLayout(int width, int height, size_t count) {
  std::vector<Cell> cells;
  const int n = static_cast<int>(count);
  // Slots are 24 px apart and hold 20 px boxes. Heights too low for one slot still count as one.
  const int slots = std::max(1, (height - 6) / 24);
  auto box = [&](int k) { return Cell{6, 24 * k + 3, width - 6, 24 * k + 23, k, {}}; };
  if (n <= slots) {
    for (int k = 0; k < n; ++k) cells.push_back(box(k));
  } else if (slots > 1) {
    for (int k = 0; k < slots - 1; ++k) cells.push_back(box(k));
    Cell more = box(slots - 1);
    // box() stored the slot number as the timer index; the renderers recognise a count by a
    // negative index, so it must be reset.
    more.Timer = -1;
    // At 80 px there are 3 slots; 5 timers give two rows and "+3 more".
    more.More = fmt::format("+{} more", n - slots + 1);
    cells.push_back(more);
  } else {
    cells.push_back(box(0));
  }
  return cells;
}

}  // namespace internal

image::Image RenderStrip(int width, int height, const std::vector<Timer>& timers, core::Time now, bool unlocked,
                         std::string_view style) {
  image::Image img(width, height);
  if (img.Empty()) return img;
  const Colors& cs = colors();
  // Painted before the tiles, which overwrite it, so the arrange look remains in the gaps and
  // unused space. A locked strip stays fully transparent there.
  if (unlocked) {
    fillRect(img, 0, 0, width, height, cs.arrangeFill);
    outline(img, 0, 0, width, height, cs.arrangeOutline);
  }
  // A row's tiles fill the strip's height, while grid tiles stay at 34 px; font and padding scale
  // from this value.
  const int tileHeight = height < kGridHeight ? height : kGridTile;
  Faces faces(tileHeight * 0.42);
  if (timers.empty()) {
    if (unlocked) {
      const std::string hint = infobar::FitText(faces.main(), kStripHint, width - 8);
      infobar::DrawText(img, faces.main(), hint, cs.arrangeText, 0, 0, width, std::min(tileHeight, height), true);
    }
    return img;
  }
  const int pad = static_cast<int>(tileHeight * 0.45);
  const bool rings = style == "rings";
  const std::vector<internal::Cell> cells =
      height >= kGridHeight ? internal::gridLayout(width, height, timers.size())
                            : internal::rowLayout(faces.main(), width, height, pad, timers, now, rings);
  for (const internal::Cell& c : cells) {
    if (c.Timer < 0) {
      drawMore(img, faces.main(), c.More, c.X0, c.Y0, c.X1, c.Y1);
    } else {
      drawTile(img, faces, timers[static_cast<size_t>(c.Timer)], now, pad, rings, c);
    }
  }
  return img;
}

image::Image RenderTimers(int width, int height, const std::vector<Timer>& timers, core::Time now) {
  image::Image img(width, height);
  if (img.Empty()) return img;
  const Colors& cs = colors();
  fillRect(img, 0, 0, width, height, cs.background);
  const auto face = infobar::Face(13);
  if (timers.empty()) {
    infobar::DrawText(img, *face, "No timers running", cs.dimText, 0, 0, width, std::min(height, 40), true);
    return img;
  }
  for (const internal::Cell& c : internal::meterLayout(width, height, timers.size())) {
    if (c.Timer < 0) {
      // The count is drawn straight on the background, without the track a timer row has.
      infobar::DrawText(img, *face, c.More, cs.dimText, c.X0, c.Y0, c.X1, c.Y1, true);
    } else {
      drawTimer(img, *face, timers[static_cast<size_t>(c.Timer)], now, c.X0, c.Y0, c.X1, c.Y1);
    }
  }
  return img;
}

}  // namespace vantorel::hud
