#include "infobar/text.h"

#include <gtest/gtest.h>

#include "core/utf8.h"

namespace vantorel::infobar {
namespace {

// inkColumns gives the first and last column holding any alpha, or -1, -1.
std::pair<int, int> inkColumns(const image::Image& img) {
  int first = -1, last = -1;
  for (int x = 0; x < img.Width(); ++x) {
    for (int y = 0; y < img.Height(); ++y) {
      if (img.At(x, y)[3] != 0) {
        if (first < 0) first = x;
        last = x;
        break;
      }
    }
  }
  return {first, last};
}

TEST(TextTest, FacesMeasureInWholePixelsRoundedUp) {
  const auto face = Face(14);
  EXPECT_EQ(face->Size(), 14);
  EXPECT_GT(face->Ascent(), 0);
  EXPECT_GT(face->Descent(), 0);
  EXPECT_EQ(face->Advance(""), 0);
  EXPECT_EQ(face->Width(""), 0);
  for (std::string_view t : {"1", "+2", "Raid wipe", "…", "Ünïcödé ✓"}) {
    const int64_t a = face->Advance(t);
    EXPECT_GT(a, 0) << t;
    EXPECT_EQ(face->Width(t), (a + 63) / 64) << t;
  }
  // A bigger face is wider; an invalid byte still takes room (as U+FFFD).
  EXPECT_GT(Face(28)->Width("Raid wipe"), face->Width("Raid wipe"));
  EXPECT_GT(face->Width("a\xff"), face->Width("a"));
}

TEST(TextTest, FitText) {
  const auto face = Face(14);
  const std::string text = "Adds spawn at the north door";
  const int full = face->Width(text);
  EXPECT_EQ(FitText(*face, text, full), text);
  EXPECT_EQ(FitText(*face, text, 10000), text);
  EXPECT_EQ(FitText(*face, "", 0), "");

  // Too narrow: the longest prefix that fits with "…" after it.
  const int width = full / 2;
  const std::string cut = FitText(*face, text, width);
  ASSERT_TRUE(cut.ends_with("…")) << cut;
  const std::string kept = cut.substr(0, cut.size() - std::string_view("…").size());
  EXPECT_TRUE(text.starts_with(kept));
  EXPECT_LE(face->Width(cut), width);
  EXPECT_GT(face->Width(text.substr(0, kept.size() + 1) + "…"), width);

  // Only "…" fits, then nothing does.
  const int dots = face->Width("…");
  EXPECT_EQ(FitText(*face, text, dots), "…");
  EXPECT_EQ(FitText(*face, text, dots - 1), "");
  EXPECT_EQ(FitText(*face, text, 0), "");

  // Characters of several bytes are cut whole.
  const std::string wide = "ÄÖÜ€漢字ÄÖÜ€漢字ÄÖÜ€漢字";
  for (int w = 0; w < face->Width(wide); w += 3) {
    const std::string c = FitText(*face, wide, w);
    EXPECT_TRUE(core::utf8::Valid(c)) << w;
    EXPECT_LE(face->Width(c), w);
  }
}

TEST(TextTest, Over) {
  struct Case {
    std::array<uint8_t, 4> pixel;
    std::array<uint8_t, 3> rgb;
    double a;
    std::array<uint8_t, 4> want;
  };
  const Case cases[] = {
      // On a clear pixel the colour is kept whole, whatever the coverage.
      {{0, 0, 0, 0}, {200, 100, 50}, 0.5, {200, 100, 50, 128}},  // 127.5 rounds away from zero
      {{9, 9, 9, 0}, {200, 100, 50}, 1.0 / 255, {200, 100, 50, 1}},
      // Nothing covers a clear pixel: it stays as it was.
      {{9, 8, 7, 0}, {200, 100, 50}, 0, {9, 8, 7, 0}},
      // Full coverage replaces.
      {{1, 2, 3, 40}, {200, 100, 50}, 1, {200, 100, 50, 255}},
      // Half black over opaque white.
      {{255, 255, 255, 255}, {0, 0, 0}, 0.5, {128, 128, 128, 255}},
      // Straight alpha: the pixel's weight is its alpha times what is left.
      // d = 0.4, o = 0.7: red (255·0.5 + 0·0.2)/0.7 = 182.14, blue (0 + 255·0.2)/0.7 = 72.86.
      {{0, 0, 255, 102}, {255, 0, 0}, 0.5, {182, 0, 73, 179}},
  };
  for (const Case& c : cases) {
    image::Image img(1, 1);
    std::copy(c.pixel.begin(), c.pixel.end(), img.At(0, 0));
    internal::over(img, 0, 0, c.rgb[0], c.rgb[1], c.rgb[2], c.a);
    const uint8_t* p = img.At(0, 0);
    EXPECT_EQ((std::array<uint8_t, 4>{p[0], p[1], p[2], p[3]}), c.want)
        << int(c.pixel[0]) << "," << int(c.pixel[3]) << " a=" << c.a;
  }
}

TEST(TextTest, FillAndOutlineAreCutToThePicture) {
  image::Image img(6, 5);
  Fill(img, -3, -3, 2, 100, {10, 20, 30, 255});
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 6; ++x) EXPECT_EQ(img.At(x, y)[3], x < 2 ? 255 : 0) << x << "," << y;
  }
  image::Image frame(5, 4);
  Outline(frame, 0, 0, 5, 4, {255, 0, 0, 128});
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 5; ++x) {
      const bool edge = x == 0 || y == 0 || x == 4 || y == 3;
      // Corners are covered twice: 128 over 128 gives 191.75, so 192.
      const bool corner = (x == 0 || x == 4) && (y == 0 || y == 3);
      EXPECT_EQ(frame.At(x, y)[3], corner ? 192 : edge ? 128 : 0) << x << "," << y;
    }
  }
  // Blend checks the bounds for its callers.
  Blend(img, 6, 0, {1, 1, 1, 255}, 1);
  Blend(img, -1, 0, {1, 1, 1, 255}, 1);
  Blend(img, 5, 4, {0, 0, 0, 255}, 0.5);
  EXPECT_EQ(img.At(5, 4)[3], 128);
}

TEST(TextTest, DrawTextPlacesTheInk) {
  const auto face = Face(20);
  const std::string text = "Hello";
  const int w = face->Width(text);

  image::Image left(200, 30);
  DrawText(left, *face, text, {255, 255, 255, 255}, 40, 0, 200, 30, false);
  auto [l0, l1] = inkColumns(left);
  EXPECT_GE(l0, 40);
  EXPECT_LE(l0, 43);
  EXPECT_LE(l1, 40 + w);

  image::Image mid(200, 30);
  DrawText(mid, *face, text, {255, 255, 255, 255}, 0, 0, 200, 30, true);
  auto [m0, m1] = inkColumns(mid);
  EXPECT_NEAR((m0 + m1) / 2.0, 100, 3);

  // Text past the edges is clipped, not wrapped or faulted.
  image::Image tiny(4, 4);
  DrawText(tiny, *face, "A long line of text", {255, 255, 255, 255}, -50, -10, 60, 20, true);
}

}  // namespace
}  // namespace vantorel::infobar
