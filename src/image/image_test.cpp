/*
 * Checks the pixel buffer, the PNG round trip with its failures, and the channel comparison. The
 * round trip goes through a real file in a temporary folder, so one test covers encoding, writing,
 * reading and decoding together.
 */
#include "image/image.h"

#include <gtest/gtest.h>

#include "testsupport/temp_dir.h"

namespace vantorel::image {
namespace {

TEST(ImageTest, NewImagesAreClearAndSizesBelowOneAreEmpty) {
  Image img(3, 2);
  EXPECT_EQ(img.Width(), 3);
  EXPECT_EQ(img.Height(), 2);
  // 3 × 2 pixels of four bytes each.
  ASSERT_EQ(img.Pix().size(), 24u);
  for (uint8_t b : img.Pix()) EXPECT_EQ(b, 0);
  EXPECT_TRUE(img.Contains(2, 1));
  EXPECT_FALSE(img.Contains(3, 1));
  EXPECT_FALSE(img.Contains(-1, 0));
  for (auto [w, h] : {std::pair{0, 5}, {5, 0}, {-1, 3}}) {
    Image e(w, h);
    EXPECT_TRUE(e.Empty());
    EXPECT_EQ(e.Width(), 0);
    EXPECT_FALSE(e.Contains(0, 0));
  }
}

TEST(ImageTest, PNGKeepsStraightAlphaExactly) {
  // Colours under a low alpha are where a premultiplying path would lose
  // bits, so every alpha is tried with an odd colour.
  Image img(256, 2);
  // Row 0 keeps one colour while its alpha runs from 0 to 255; row 1 stays opaque while red rises
  // and green falls.
  for (int x = 0; x < 256; ++x) {
    uint8_t* p = img.At(x, 0);
    p[0] = 201, p[1] = 7, p[2] = 99, p[3] = static_cast<uint8_t>(x);
    uint8_t* q = img.At(x, 1);
    q[0] = static_cast<uint8_t>(x), q[1] = static_cast<uint8_t>(255 - x), q[2] = 3, q[3] = 255;
  }
  testsupport::TempDir dir;
  const std::string path = (dir.path() / "p.png").string();
  ASSERT_TRUE(WritePNG(img, path));
  auto back = ReadPNG(path);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(*back, img);
  EXPECT_EQ(MaxChannelDiff(*back, img), 0);
}

TEST(ImageTest, PNGFailures) {
  EXPECT_FALSE(EncodePNG(Image()));
  auto bad = DecodePNG("GIF89a not a png");
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().message().find("not a PNG"), std::string::npos) << bad.error().message();
  EXPECT_FALSE(ReadPNG("/nonexistent/x.png"));
}

TEST(ImageTest, MaxChannelDiff) {
  Image a(4, 3), b(4, 3);
  EXPECT_EQ(MaxChannelDiff(a, b), 0);
  // The smaller difference lies at the earlier pixel, so the reported place has to move on from
  // (0, 0) to the larger one.
  b.At(2, 1)[3] = 9;
  b.At(0, 0)[1] = 3;
  int x = -1, y = -1;
  EXPECT_EQ(MaxChannelDiff(a, b, &x, &y), 9);
  EXPECT_EQ(x, 2);
  EXPECT_EQ(y, 1);
  // Both images hold 12 pixels, so only comparing width and height tells them apart.
  EXPECT_EQ(MaxChannelDiff(a, Image(3, 4)), -1);
}

}  // namespace
}  // namespace vantorel::image
