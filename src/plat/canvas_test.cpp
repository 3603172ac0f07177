#include "plat/canvas.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vantorel::plat {
namespace {

constexpr Color kWhite{255, 255, 255, 255};

// Ink is the box of the pixels holding any alpha: columns x0..x1 and rows
// y0..y1, or all -1 for a clear picture.
struct Ink {
  int x0 = -1, y0 = -1, x1 = -1, y1 = -1;
};

Ink inkOf(const image::Image& img) {
  Ink k;
  for (int y = 0; y < img.Height(); ++y) {
    for (int x = 0; x < img.Width(); ++x) {
      if (img.At(x, y)[3] == 0) continue;
      if (k.x0 < 0 || x < k.x0) k.x0 = x;
      if (k.y0 < 0) k.y0 = y;
      k.x1 = std::max(k.x1, x);
      k.y1 = y;
    }
  }
  return k;
}

// reference draws the text straight through the text engine at x, with
// the baseline where a vertically centred single line in `r` puts it.
image::Image reference(std::string_view text, const Font& font, Rect r, int x, int w, int h) {
  image::Image img(w, h);
  const auto& face = *font.Face();
  const int64_t baseline = int64_t{r.Y} * 64 + face.Ascent() + (int64_t{r.H} * 64 - face.Ascent() - face.Descent()) / 2;
  face.Draw(img, text, kWhite, int64_t{x} * 64, baseline);
  return img;
}

TEST(CanvasTest, TextIsDrawnExactlyAsGiven) {
  // No character is a mnemonic prefix: "&" is drawn, and nothing is
  // underlined or dropped; markup is only text.
  const Font font = MakeFont(12, true);
  for (std::string_view text : {"Tom & Jerry", "&&Fred", R"(Say "hi" & <img src=x onerror=window.__x=1>)"}) {
    image::Image img(400, 24);
    Canvas c(img);
    const Rect r = Edges(4, 2, 396, 22);
    c.draw_text(text, r, font, kWhite, kTextOneLine);
    EXPECT_EQ(img, reference(text, font, r, 4, 400, 24)) << text;
  }
  EXPECT_GT(font.Width("Tom & Jerry"), font.Width("Tom Jerry"));
}

TEST(CanvasTest, FontsBoldAndFamilies) {
  const Font regular = MakeFont(12, false);
  const Font bold = MakeFont(12, true);
  EXPECT_FALSE(regular.Bold());
  EXPECT_TRUE(bold.Bold());
  EXPECT_EQ(bold.Pixels(), 12);
  // The bold face is a face of its own, wider than the regular one.
  EXPECT_GT(bold.Width("Combat engaging..."), regular.Width("Combat engaging..."));
  // Any family is drawn with the built-in face.
  EXPECT_EQ(MakeFont(12, false, "Comic Sans").Width("Meter"), regular.Width("Meter"));
  EXPECT_GT(MakeFont(24, false).LineHeight(), regular.LineHeight());
  // A font made with no face measures and draws nothing.
  image::Image img(20, 20);
  Canvas(img).draw_text("x", Edges(0, 0, 20, 20), Font(), kWhite, kTextOneLine);
  EXPECT_EQ(Font().Width("x"), 0);
  EXPECT_EQ(img, image::Image(20, 20));
}

TEST(CanvasTest, SingleLineAlignment) {
  const Font font = MakeFont(12, false);
  const std::string_view text = "[UNLOCKED]";
  const Rect r = Edges(10, 5, 190, 25);
  const int w = font.Width(text);
  struct Case {
    TextFlags flags;
    int x;  // where the text's box starts
  };
  for (const Case& tc : {Case{kTextLeft, 10}, Case{kTextCenter, 10 + (180 - w) / 2}, Case{kTextRight, 190 - w}}) {
    image::Image img(200, 30);
    Canvas(img).draw_text(text, r, font, kWhite, tc.flags | kTextSingleLine | kTextVCenter);
    EXPECT_EQ(img, reference(text, font, r, tc.x, 200, 30)) << tc.flags;
    // The ink stays inside the text's measured box.
    const Ink k = inkOf(img);
    EXPECT_GE(k.x0, tc.x) << tc.flags;
    EXPECT_LT(k.x1, tc.x + w) << tc.flags;
    EXPECT_GE(k.y0, r.Y);
    EXPECT_LT(k.y1, r.Y + r.H);
  }
}

TEST(CanvasTest, TextStaysInItsRectangle) {
  const Font font = MakeFont(12, false);
  const std::string text = "Combat active (awaiting ally damage events)...";
  const Rect r = Edges(20, 10, 100, 30);
  {  // Cut with "…" at the end, the cut line fits.
    image::Image img(140, 40);
    Canvas(img).draw_text(text, r, font, kWhite, kTextOneLine);
    const std::string cut = infobar::FitText(*font.Face(), text, r.W);
    ASSERT_TRUE(cut.ends_with("…"));
    EXPECT_EQ(img, reference(cut, font, r, r.X, 140, 40));
  }
  // Without the ellipsis, centred or not, what passes the edges is clipped:
  // the whole text's pixels inside the rectangle, none outside.
  const int w = font.Width(text);
  struct Case {
    TextFlags align;
    int x;
  };
  for (const Case& tc : {Case{kTextLeft, r.X}, Case{kTextCenter, r.X + (r.W - w) / 2}, Case{kTextRight, r.X + r.W - w}}) {
    image::Image img(140, 40);
    Canvas(img).draw_text(text, r, font, kWhite, tc.align | kTextSingleLine | kTextVCenter);
    image::Image want = reference(text, font, r, tc.x, 140, 40);
    for (int y = 0; y < want.Height(); ++y) {
      for (int x = 0; x < want.Width(); ++x) {
        if (!r.Contains(Point{x, y})) std::fill_n(want.At(x, y), 4, 0);
      }
    }
    EXPECT_EQ(img, want) << tc.align;
    EXPECT_NE(inkOf(img).x0, -1);
  }
  // A rectangle of no size draws nothing.
  image::Image img(140, 40);
  Canvas(img).draw_text(text, Edges(50, 10, 50, 30), font, kWhite, kTextOneLine);
  EXPECT_EQ(inkOf(img).x0, -1);
}

TEST(CanvasTest, LinesAndWordBreaks) {
  const Font font = MakeFont(11, false);
  const int two = font.Width("ab ab");
  struct Case {
    std::string_view text;
    int width;
    TextFlags flags;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"No combat encounters recorded yet.\nLive combat parsing will appear here automatically.", 10000,
       kTextCenter, {"No combat encounters recorded yet.", "Live combat parsing will appear here automatically."}},
      {"a\r\nb\n", 100, kTextLeft, {"a", "b", ""}},
      {"ab ab ab ab ab", two, kTextWordBreak, {"ab ab", "ab ab", "ab"}},
      {"ab ab ab", two - 1, kTextWordBreak, {"ab", "ab", "ab"}},
      // Spaces inside a line stay; those at a break go.
      {"  Drag  each   one", 10000, kTextWordBreak, {"  Drag  each   one"}},
      {"ab ab   ab\nab", two, kTextWordBreak, {"ab ab", "ab", "ab"}},
      // A word wider than the line stands alone, cut only with the ellipsis.
      {"a Unbreakablewordhere b", two, kTextWordBreak, {"a", "Unbreakablewordhere", "b"}},
      {"a Unbreakablewordhere b", two, kTextWordBreak | kTextEndEllipsis,
       {"a", infobar::FitText(*font.Face(), "Unbreakablewordhere", two), "b"}},
      {"one\ntwo", 100, kTextSingleLine, {"one\ntwo"}},
  };
  for (const Case& tc : cases) {
    EXPECT_EQ(internal::layoutLines(tc.text, font, tc.width, tc.flags), tc.want) << tc.text;
  }

  // Lines follow each other one line height apart, from the top.
  image::Image img(300, 100);
  Canvas(img).draw_text("Hi\nHi", Edges(0, 0, 300, 100), font, kWhite, kTextLeft);
  image::Image one(300, 100);
  Canvas(one).draw_text("Hi", Edges(0, 0, 300, 100), font, kWhite, kTextLeft);
  const Ink a = inkOf(img), b = inkOf(one);
  EXPECT_EQ(a.y0, b.y0);
  EXPECT_EQ(a.y1, b.y1 + font.LineHeight());
}

TEST(CanvasTest, FillAndOpaqueBlit) {
  image::Image img(10, 8);
  Canvas c(img);
  // A fill sets the pixels, its alpha included, and is cut to the picture.
  c.fill_rect(Edges(-5, -5, 4, 3), Color{10, 20, 30, 255});
  c.fill_rect(Edges(2, 1, 3, 2), Color{1, 2, 3, 40});
  c.fill_rect(Edges(6, 6, 6, 8), Color{99, 99, 99, 255});  // empty
  c.fill_rect(Edges(7, 7, 5, 5), Color{99, 99, 99, 255});  // inside out
  EXPECT_EQ(std::vector<uint8_t>(img.At(0, 0), img.At(0, 0) + 4), (std::vector<uint8_t>{10, 20, 30, 255}));
  EXPECT_EQ(std::vector<uint8_t>(img.At(2, 1), img.At(2, 1) + 4), (std::vector<uint8_t>{1, 2, 3, 40}));
  EXPECT_EQ(img.At(4, 0)[3], 0);
  EXPECT_EQ(img.At(0, 3)[3], 0);
  EXPECT_EQ(inkOf(img).x1, 3);
  EXPECT_EQ(inkOf(img).y1, 2);

  // An opaque blit keeps each colour and makes it opaque, cut to the picture.
  image::Image pic(3, 2);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) {
      uint8_t* p = pic.At(x, y);
      p[0] = static_cast<uint8_t>(x * 10), p[1] = static_cast<uint8_t>(y * 10), p[2] = 7, p[3] = 0;
    }
  }
  image::Image dst(4, 4);
  Canvas(dst).blit_opaque(Point{2, -1}, pic);
  EXPECT_EQ(std::vector<uint8_t>(dst.At(2, 0), dst.At(2, 0) + 4), (std::vector<uint8_t>{0, 10, 7, 255}));
  EXPECT_EQ(std::vector<uint8_t>(dst.At(3, 0), dst.At(3, 0) + 4), (std::vector<uint8_t>{10, 10, 7, 255}));
  EXPECT_EQ(inkOf(dst).x0, 2);
  EXPECT_EQ(inkOf(dst).y1, 0);
  Canvas(dst).blit_opaque(Point{9, 9}, pic);
  EXPECT_EQ(inkOf(dst).y1, 0);
}

}  // namespace
}  // namespace vantorel::plat
