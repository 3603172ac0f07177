#include "hud/hud.h"

#include <chrono>

#include <gtest/gtest.h>

#include "image/testing/golden.h"
#include "palette/palette.h"

namespace vantorel::hud {
namespace {

using internal::Cell;
using std::chrono::milliseconds;
using std::chrono::seconds;
using timers::Timer;

const core::Time kNow = core::Time::FromUnix(1800000000);

std::string golden(std::string_view name) { return std::string(VANTOREL_TESTDATA "/hud/") + std::string(name); }

// timer makes a countdown of `total` seconds with `left` seconds to go.
Timer timer(std::string name, double total, double left, std::string color = "", double warning = 0) {
  auto secs = [](double s) { return std::chrono::duration_cast<core::Duration>(std::chrono::duration<double>(s)); };
  Timer t;
  t.Key = name;
  t.Name = std::move(name);
  t.Color = std::move(color);
  t.End = kNow + secs(left);
  t.Start = t.End + secs(-total);
  t.Warning = secs(warning);
  return t;
}

Timer pinned(std::string name, std::string color = "") {
  Timer t = timer(std::move(name), 0, 0, std::move(color));
  t.Static = true;
  return t;
}

std::array<uint8_t, 4> px(const image::Image& img, int x, int y) {
  const uint8_t* p = img.At(x, y);
  return {p[0], p[1], p[2], p[3]};
}

std::array<uint8_t, 4> opaque(std::string_view paletteName) {
  const auto c = palette::NRGBA(palette::Get(paletteName));
  return {c.R, c.G, c.B, 255};
}

TEST(HudTest, FormatLeft) {
  struct Case {
    core::Duration left;
    std::string_view want;
  };
  const Case cases[] = {
      {seconds(75), "1:15"},
      {milliseconds(59200), "60"},
      {milliseconds(9950), "10.0"},
      {milliseconds(9200), "9.2"},
      {milliseconds(10), "0.1"},
      {core::Duration(1), "0.1"},
      {seconds(10), "10"},
      {milliseconds(10001), "11"},
      {seconds(60), "1:00"},
      {milliseconds(60001), "1:01"},
      {seconds(3599), "59:59"},
      {seconds(3600), "60:00"},
  };
  for (const Case& c : cases) EXPECT_EQ(internal::formatLeft(c.left), c.want) << c.left.count();
}

TEST(HudTest, RowTilesFollowMeasuredWidths) {
  const auto face = infobar::Face(34 * 0.42);
  const int pad = 15;  // 34 × 0.45
  const std::vector<Timer> four = {timer("A", 30, 5), timer("B", 30, 5), timer("C", 30, 5), timer("D", 30, 5)};
  const auto cells = internal::rowLayout(*face, 400, 34, pad, four, kNow, false);
  // Short labels take the narrowest tile, 110 px, with 8 px gaps; the
  // fourth would end at 464. Whether the badge for the rest fits behind
  // the third tile depends on how wide the font draws "+1".
  const int badge = 2 * pad + face->Width("+1") + 8;
  ASSERT_GE(cells.size(), 3u);
  EXPECT_EQ(cells[0], (Cell{0, 0, 110, 34, 0, {}}));
  EXPECT_EQ(cells[1], (Cell{118, 0, 228, 34, 1, {}}));
  if (400 < 346 + badge) {
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_EQ(cells[2], (Cell{236, 0, 236 + 2 * pad + face->Width("+2"), 34, -1, "+2"}));
  } else {
    ASSERT_EQ(cells.size(), 4u);
    EXPECT_EQ(cells[2], (Cell{236, 0, 346, 34, 2, {}}));
    EXPECT_EQ(cells[3], (Cell{354, 0, std::min(400, 354 + 2 * pad + face->Width("+1")), 34, -1, "+1"}));
  }

  // With room for everything each tile is drawn; a long label is held to
  // 280 px, and a ring adds the ring's width to what a tile wants.
  const std::vector<Timer> two = {timer(std::string(80, 'W'), 30, 5), timer("B", 30, 5)};
  EXPECT_EQ(internal::rowLayout(*face, 1200, 34, pad, two, kNow, false),
            (std::vector<Cell>{{0, 0, 280, 34, 0, {}}, {288, 0, 398, 34, 1, {}}}));
  const std::vector<Timer> mid = {timer("Breath", 30, 5)};
  const int barWidth = std::max(110, 3 * pad + face->Width("Breath") + face->Width("5.0"));
  EXPECT_EQ(internal::rowLayout(*face, 1200, 34, pad, mid, kNow, true)[0].X1, std::min(280, barWidth + 28));

  // The first tile is drawn alone, cut to the strip, when even its badge
  // would not fit.
  EXPECT_EQ(internal::rowLayout(*face, 100, 34, pad, four, kNow, false),
            (std::vector<Cell>{{0, 0, 100, 34, 0, {}}}));
}

TEST(HudTest, GridLayout) {
  // 400 × 120: two columns of 196 px and three rows of 34 px tiles, 42 apart.
  const auto seven = internal::gridLayout(400, 120, 7);
  ASSERT_EQ(seven.size(), 6u);
  EXPECT_EQ(seven[0], (Cell{0, 0, 196, 34, 0, {}}));
  EXPECT_EQ(seven[1], (Cell{204, 0, 400, 34, 1, {}}));
  EXPECT_EQ(seven[4], (Cell{0, 84, 196, 118, 4, {}}));
  EXPECT_EQ(seven[5], (Cell{204, 84, 400, 118, -1, "+2 more"}));
  // Exactly full: no more-tile. Fewer timers than columns: fewer columns.
  EXPECT_EQ(internal::gridLayout(400, 120, 6).back(), (Cell{204, 84, 400, 118, 5, {}}));
  EXPECT_EQ(internal::gridLayout(1200, 80, 1), (std::vector<Cell>{{0, 0, 1200, 34, 0, {}}}));
  // Too narrow or low for one cell still gives one column and one row.
  EXPECT_EQ(internal::gridLayout(100, 20, 3), (std::vector<Cell>{{0, 0, 100, 34, -1, "+3 more"}}));
}

TEST(HudTest, MeterLayout) {
  // 60 px high holds two slots: the first timer, then a more line.
  EXPECT_EQ(internal::meterLayout(340, 60, 3),
            (std::vector<Cell>{{6, 3, 334, 23, 0, {}}, {6, 27, 334, 47, -1, "+2 more"}}));
  EXPECT_EQ(internal::meterLayout(340, 60, 2).size(), 2u);
  EXPECT_EQ(internal::meterLayout(340, 60, 2).back().Timer, 1);
  // One slot shows only the first timer.
  EXPECT_EQ(internal::meterLayout(340, 20, 4), (std::vector<Cell>{{6, 3, 334, 23, 0, {}}}));
}

TEST(HudTest, EmptySizesAndTheLockedEmptyStrip) {
  EXPECT_TRUE(RenderStrip(0, 34, {timer("A", 10, 5)}, kNow, false, "").Empty());
  EXPECT_TRUE(RenderTimers(340, 0, {}, kNow).Empty());
  const image::Image clear = RenderStrip(400, 34, {}, kNow, false, "rings");
  for (uint8_t b : clear.Pix()) ASSERT_EQ(b, 0);
}

TEST(HudTest, WarningEndedAndStaticRows) {
  // A bar chip: darkened fill, the fill colour itself on its bottom 3 px.
  const std::vector<Timer> rows = {timer("Warned", 20, 2, "#00ff00", 5), timer("Done", 20, -1, "#00ff00"),
                                   pinned("Pinned")};
  const image::Image strip = RenderStrip(1200, 34, rows, kNow, false, "");
  const auto cells = internal::rowLayout(*infobar::Face(34 * 0.42), 1200, 34, 15, rows, kNow, false);
  ASSERT_EQ(cells.size(), 3u);
  // In its warning span the own colour gives way to the warning colour.
  EXPECT_EQ(px(strip, 1, 33), opaque("overlay-warning"));
  EXPECT_EQ(px(strip, 1, 0), (std::array<uint8_t, 4>{0xe8 * 55 / 100, 0x48 * 55 / 100, 0x48 * 55 / 100, 255}));
  // Ended: no fill at all, only the tile at alpha 235.
  const std::array<uint8_t, 4> tile{0x14, 0x18, 0x20, 235};
  EXPECT_EQ(px(strip, cells[1].X0 + 1, 33), tile);
  // A static row: a 3 px stripe of its colour (violet by default) and no seconds.
  EXPECT_EQ(px(strip, cells[2].X0, 10), opaque("show-default"));
  EXPECT_EQ(px(strip, cells[2].X0 + 2, 10), opaque("show-default"));
  EXPECT_EQ(px(strip, cells[2].X0 + 3, 10), tile);
  EXPECT_EQ(cells[2].X1 - cells[2].X0, 110);

  const image::Image meter = RenderTimers(340, 80, rows, kNow);
  EXPECT_EQ(px(meter, 7, 22), opaque("overlay-warning"));   // bottom 2 px of row 0
  EXPECT_EQ(px(meter, 7, 20), (std::array<uint8_t, 4>{127, 39, 39, 255}));
  EXPECT_EQ(px(meter, 7, 46), opaque("overlay-track"));     // ended: no fill
  EXPECT_EQ(px(meter, 6, 60), opaque("show-default"));       // the static stripe
  EXPECT_EQ(px(meter, 9, 60), opaque("overlay-track"));
  EXPECT_EQ(px(meter, 2, 2), opaque("overlay-background"));
}

// inkIn tells whether any pixel of the box differs from `plain`.
bool inkIn(const image::Image& img, int x0, int y0, int x1, int y1, std::array<uint8_t, 4> plain) {
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      if (px(img, x, y) != plain) return true;
    }
  }
  return false;
}

TEST(HudTest, RingSizesAndWhereTheSecondsGo) {
  const std::array<uint8_t, 4> tile{0x14, 0x18, 0x20, 235};
  const std::vector<Timer> one = {timer("Breath", 30, 12)};

  // 60 px: a 54 px ring with the seconds inside it.
  const image::Image tall = RenderStrip(400, 60, one, kNow, false, "rings");
  EXPECT_FALSE(inkIn(tall, 0, 0, 3, 60, tile));
  EXPECT_TRUE(inkIn(tall, 3, 29, 4, 31, tile));
  EXPECT_TRUE(inkIn(tall, 56, 29, 57, 31, tile));
  EXPECT_FALSE(inkIn(tall, 57, 0, 59, 60, tile));
  EXPECT_TRUE(inkIn(tall, 22, 22, 38, 38, tile));  // "12" in the ring's hole
  const auto tallCells = internal::rowLayout(*infobar::Face(60 * 0.42), 400, 60, 27, one, kNow, true);
  ASSERT_EQ(tallCells.size(), 1u);
  // Nothing but the label right of the ring: the end of the tile is bare.
  const int tallEnd = tallCells[0].X1 - 27;
  EXPECT_FALSE(inkIn(tall, tallEnd - 4, 0, tallCells[0].X1, 60, tile));

  // 40 px: a 34 px ring, its hole bare, the seconds at the tile's end.
  const image::Image low = RenderStrip(400, 40, one, kNow, false, "rings");
  EXPECT_TRUE(inkIn(low, 3, 19, 4, 21, tile));
  EXPECT_TRUE(inkIn(low, 36, 19, 37, 21, tile));
  EXPECT_FALSE(inkIn(low, 37, 0, 40, 40, tile));
  EXPECT_FALSE(inkIn(low, 16, 16, 24, 24, tile));
  const auto lowCells = internal::rowLayout(*infobar::Face(40 * 0.42), 400, 40, 18, one, kNow, true);
  const int secsWidth = infobar::Face(40 * 0.42)->Width("12");
  EXPECT_TRUE(inkIn(low, lowCells[0].X1 - 18 - secsWidth, 0, lowCells[0].X1 - 18, 40, tile));
}

TEST(HudTest, StripGoldens) {
  const std::vector<Timer> mixed = {
      timer("Breath", 30, 21.4),
      timer("Adds", 45, 3.2, "#3fa7ff", 5),
      timer("Curse", 20, 12, "#ffd83e"),
      [] {
        Timer t = timer("Gaze", 60, 75, "#39a746");
        t.Target = "Kiroth";
        return t;
      }(),
      pinned("Phase 2"),
      timer("Wipe check", 10, -0.5),
      timer("Enrage", 600, 400),
      timer("Tail swipe", 15, 9.95),
  };
  EXPECT_TRUE(image::MatchesGolden(RenderStrip(1200, 34, mixed, kNow, false, "bars"), golden("strip_bars.png"),
                                   "hud_strip_bars.actual.png"));
  EXPECT_TRUE(image::MatchesGolden(RenderStrip(1200, 34, mixed, kNow, false, "rings"), golden("strip_rings.png"),
                                   "hud_strip_rings.actual.png"));
  EXPECT_TRUE(image::MatchesGolden(RenderStrip(900, 60, mixed, kNow, false, "rings"),
                                   golden("strip_rings_60.png"), "hud_strip_rings_60.actual.png"));
  const std::vector<Timer> seven(mixed.begin(), mixed.begin() + 7);
  EXPECT_TRUE(image::MatchesGolden(RenderStrip(400, 120, seven, kNow, false, "bars"), golden("grid.png"),
                                   "hud_grid.actual.png"));
  EXPECT_TRUE(image::MatchesGolden(RenderStrip(600, 34, {}, kNow, true, "bars"), golden("strip_unlocked.png"),
                                   "hud_strip_unlocked.actual.png"));
}

TEST(HudTest, MeterGoldens) {
  const std::vector<Timer> rows = {
      timer("Breath", 30, 21.4), timer("Adds", 45, 3.2, "#3fa7ff", 5), pinned("Phase 2", "#ff8c2e"),
      timer("Wipe check", 10, -0.5), timer("Enrage", 600, 400), timer("Tail swipe", 15, 9.95),
      timer("Curse", 20, 12, "#ffd83e"),
  };
  EXPECT_TRUE(image::MatchesGolden(RenderTimers(340, 140, rows, kNow), golden("meter.png"), "hud_meter.actual.png"));
  EXPECT_TRUE(image::MatchesGolden(RenderTimers(340, 60, {}, kNow), golden("meter_empty.png"),
                                   "hud_meter_empty.actual.png"));
}

}  // namespace
}  // namespace vantorel::hud
