/*
 * Pins the palette's lookups, hex readers and generated style sheet to literal values. The readers
 * are run over near-miss texts because they differ in what they accept and in what they give back
 * for a bad one: NRGBA and RGBA fall back to opaque black, and only RGB takes seven bare digits.
 * The table test walks kColors itself, so a new entry is checked without a new case.
 */
#include "palette/palette.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "core/strings.h"

namespace vantorel::palette {
namespace {

TEST(PaletteTest, GetIsExact) {
  EXPECT_EQ(Get("quick-default"), "#ff8c2e");
  EXPECT_EQ(Get("donate-text"), "#202020");
  EXPECT_EQ(Get(""), "");
  EXPECT_EQ(Get("Quick-Default"), "");
  EXPECT_EQ(Get("quick-default "), "");
}

TEST(PaletteTest, RGB) {
  struct Case {
    std::string_view in;
    RGBBytes want;
  };
  // "#-f8c2e" and "##f8c2e" have the right length and start, so only a check of each digit refuses
  // them; a number parser that takes a sign would let the first through.
  const Case cases[] = {
      {"#ff8c2e", {255, 140, 46}},
      {"#FF8C2E", {255, 140, 46}},
      {"1ff8c2e", {255, 140, 46}},  // seven digits: the byte above red is dropped
      {"#000000", {0, 0, 0}},
      {"#fff", {}},
      {"ff8c2e", {}},
      {"#ff8c2g", {}},
      {"#-f8c2e", {}},
      {"##f8c2e", {}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(RGB(c.in), c.want) << c.in;
}

TEST(PaletteTest, NRGBAAndRGBA) {
  struct Case {
    std::string_view in;
    NRGBAColor want;
  };
  const NRGBAColor black{0, 0, 0, 255};
  const Case cases[] = {
      {"#ff8c2e", {255, 140, 46, 255}},
      {"#FF8c2E", {255, 140, 46, 255}},
      {"#000000", black},
      {"ff8c2e", black},   // the "#" is wanted
      {"1ff8c2e", black},  // unlike RGB, seven digits are no colour
      {"#fff", black},
      {"#ff8c2g", black},
      {"#ff8c2e ", black},
      {"", black},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NRGBA(c.in), c.want) << c.in;
    const RGBAColor p = RGBA(c.in);
    EXPECT_EQ((NRGBAColor{p.R, p.G, p.B, p.A}), c.want) << c.in;
  }
}

TEST(PaletteTest, Arch) {
  EXPECT_EQ(Arch("fighter"), (NRGBAColor{0xd9, 0x53, 0x4f, 255}));
  EXPECT_EQ(Arch("priest"), NRGBA("#39a746"));
  EXPECT_EQ(Arch("scout"), NRGBA("#ffd83e"));
  EXPECT_EQ(Arch("mage"), NRGBA("#2190b8"));
  // Names match by exact case, and whatever is not one of the four, the empty name included, gets
  // the same fallback colour.
  for (std::string_view other : {"", "Fighter", "Unknown", "healer", "unknown"}) {
    EXPECT_EQ(Arch(other), NRGBA("#798e95")) << other;
  }
}

TEST(PaletteTest, TheTableIsWellFormed) {
  std::set<std::string_view> names;
  for (const Color& c : kColors) {
    EXPECT_TRUE(names.insert(c.Name).second) << "twice: " << c.Name;
    ASSERT_EQ(c.Hex.size(), 7u) << c.Name;
    EXPECT_EQ(c.Hex, core::ToLowerText(c.Hex)) << c.Name;
    // Every colour reads back as itself.
    const RGBBytes b = RGB(c.Hex);
    // The format writes lower-case digits padded to two, so a byte of 5 comes back as "05"; an
    // upper-case entry would fail here too.
    EXPECT_EQ(fmt::format("#{:02x}{:02x}{:02x}", b.R, b.G, b.B), c.Hex);
  }
}

TEST(PaletteTest, StyleSheet) {
  const std::string css = CSS();
  const std::vector<std::string_view> lines = core::Split(css, "\n");
  // Indexes 2 to 23 hold the colours, and Split yields an empty piece after the last line feed. A
  // new colour shifts this count and the indexes behind it.
  ASSERT_EQ(lines.size(), 26u);  // 25 lines, each ended by a line feed
  EXPECT_EQ(lines[0], "/* Written by the app from internal/palette: change colors there. */");
  EXPECT_EQ(lines[1], ":root {");
  EXPECT_EQ(lines[2], "  --arch-fighter: #d9534f;");
  EXPECT_EQ(lines[9], "  --quick-default: #ff8c2e;");
  EXPECT_EQ(lines[23], "  --donate-text: #202020;");
  EXPECT_EQ(lines[24], "}");
  EXPECT_EQ(lines[25], "");
}

}  // namespace
}  // namespace vantorel::palette
