#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "image/testing/golden.h"
#include "infobar/infobar.h"

namespace vantorel::infobar {
namespace {

using std::chrono::seconds;

std::string golden(std::string_view name) { return std::string(VANTOREL_TESTDATA "/infobar/") + std::string(name); }

const Color kWhite{255, 255, 255, 255};
const Color kNavy{0x14, 0x18, 0x20, 255};

Message msg(std::string text, Color color = {255, 216, 62, 255}, Color bg = {0x30, 0x10, 0x10, 255}) {
  return Message{std::move(text), seconds(5), color, bg};
}

bool allPixelsAre(const image::Image& img, std::array<uint8_t, 4> want) {
  for (int y = 0; y < img.Height(); ++y) {
    for (int x = 0; x < img.Width(); ++x) {
      const uint8_t* p = img.At(x, y);
      if (std::array<uint8_t, 4>{p[0], p[1], p[2], p[3]} != want) return false;
    }
  }
  return true;
}

TEST(RenderTest, SizesBelowOneGiveAnEmptyPicture) {
  EXPECT_TRUE(Render(0, 44, msg("x"), 0, false).Empty());
  EXPECT_TRUE(Render(300, -1, std::nullopt, 0, true).Empty());
}

TEST(RenderTest, LockedWithoutAMessageIsFullyClear) {
  const image::Image img = Render(600, 44, std::nullopt, 3, false);
  EXPECT_EQ(img.Width(), 600);
  EXPECT_TRUE(allPixelsAre(img, {0, 0, 0, 0}));
  EXPECT_TRUE(image::MatchesGolden(img, golden("locked_empty.png"), "infobar_locked_empty.actual.png"));
}

TEST(RenderTest, MessageWithTwoWaiting) {
  const image::Image img = Render(600, 44, msg("Adds incoming — stack on the tank"), 2, false);
  // The background is opaque whatever alpha the message asked for.
  EXPECT_EQ(img.At(0, 0)[3], 255);
  EXPECT_EQ(img.At(0, 0)[0], 0x30);
  // The count's strongest pixel carries the message colour at alpha 180
  // over the background: red 0x30 + (255 - 0x30) × 180/255 = 194.
  const int pad = static_cast<int>(0.45 * 44);
  int brightest = 0;
  for (int x = 600 - 3 * pad; x < 600; ++x) {
    for (int y = 0; y < 44; ++y) brightest = std::max<int>(brightest, img.At(x, y)[0]);
  }
  EXPECT_NEAR(brightest, 194, 1);
  EXPECT_TRUE(image::MatchesGolden(img, golden("two_waiting.png"), "infobar_two_waiting.actual.png"));
}

TEST(RenderTest, TooLongTextEndsInAnEllipsis) {
  const image::Image img = Render(
      300, 44, msg("Move out of the fire now, then spread to your assigned spots", kWhite, kNavy), 0, false);
  EXPECT_TRUE(image::MatchesGolden(img, golden("too_long.png"), "infobar_too_long.actual.png"));
}

TEST(RenderTest, ABarTooNarrowForTheEllipsisShowsOnlyItsBackground) {
  // 44 high: the side margins take 2 × 19 of the 50 px, and "…" needs more
  // than the 12 left.
  const image::Image img = Render(50, 44, msg("Stack", kWhite, kNavy), 0, false);
  EXPECT_TRUE(allPixelsAre(img, {0x14, 0x18, 0x20, 255}));
  EXPECT_TRUE(image::MatchesGolden(img, golden("too_narrow.png"), "infobar_too_narrow.actual.png"));
}

TEST(RenderTest, UnlockedLooks) {
  const image::Image hint = Render(1200, 44, std::nullopt, 0, true);
  // The see-through fill, framed.
  EXPECT_EQ(hint.At(600, 2)[3], 140);
  EXPECT_EQ(hint.At(0, 20)[3], 230);  // 200 over 140
  EXPECT_TRUE(image::MatchesGolden(hint, golden("unlocked_hint.png"), "infobar_unlocked_hint.actual.png"));

  // With a message the bar is opaque and framed in the outline colour.
  const image::Image shown = Render(400, 44, msg("Burn phase", kWhite, kNavy), 0, true);
  const uint8_t* corner = shown.At(0, 0);
  EXPECT_EQ((std::array<uint8_t, 4>{corner[0], corner[1], corner[2], corner[3]}),
            (std::array<uint8_t, 4>{0x8f, 0xc0, 0xff, 255}));
  EXPECT_TRUE(image::MatchesGolden(shown, golden("unlocked_message.png"), "infobar_unlocked_message.actual.png"));
}

}  // namespace
}  // namespace vantorel::infobar

namespace vantorel::infobar {
namespace {

TEST(RenderTest, PicturesDrawnOnSeveralThreadsAtOnceAreTheSame) {
  // Each thread opens and closes faces of the one shared font while the
  // others draw.
  const auto draw = [] { return Render(700, 44, Message{"Spread out — 5 s", seconds(5), kWhite, kNavy}, 3, true); };
  const image::Image want = draw();
  std::vector<image::Image> got(4);
  {
    std::vector<std::jthread> threads;
    for (auto& g : got) {
      threads.emplace_back([&g, &draw] {
        for (int i = 0; i < 5; ++i) g = draw();
      });
    }
  }
  for (const auto& g : got) EXPECT_EQ(g, want);
}

}  // namespace
}  // namespace vantorel::infobar
