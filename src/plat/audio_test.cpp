/*
 * Checks ParseWAV on images built byte by byte, so that the header can claim sizes its data do not
 * have. One table varies the sizes and expects the same samples, the other varies the format and
 * expects the exact error text.
 */
#include "plat/audio.h"

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace vantorel::plat {
namespace {

// image builds a WAV image with the given format fields and sizes.
std::vector<uint8_t> image(uint16_t format, uint16_t channels, uint16_t bits, uint32_t riffSize, uint32_t dataSize,
                           size_t dataBytes) {
  std::vector<uint8_t> b;
  // Appends the low n bytes of v, lowest first: put(22050, 4) writes 0x22, 0x56, 0, 0.
  auto put = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  auto tag = [&](std::string_view t) {
    for (char c : t) b.push_back(static_cast<uint8_t>(c));
  };
  tag("RIFF");
  put(riffSize, 4);
  tag("WAVE");
  tag("fmt ");
  put(16, 4);
  put(format, 2);
  put(channels, 2);
  put(22050, 4);
  // Bytes per second and, next, bytes per sample frame stay at their 16-bit mono values even in
  // the stereo and 8-bit cases; ParseWAV does not read them.
  put(44100, 4);
  put(2, 2);
  put(bits, 2);
  tag("data");
  put(dataSize, 4);
  for (size_t i = 0; i < dataBytes; ++i) b.push_back(static_cast<uint8_t>(i));
  return b;
}

TEST(ParseWAVTest, SamplesRunToTheEndWhateverTheSizesSay) {
  struct Case {
    const char* what;
    std::vector<uint8_t> wav;
    size_t count;
  };
  // An exact RIFF size is 36 plus the data: 4 for "WAVE", 24 for the format chunk and 8 for the
  // data header.
  const Case cases[] = {
      {"exact sizes", image(1, 1, 16, 36 + 10, 10, 10), 5},
      {"placeholder sizes of a pipe", image(1, 1, 16, 0xffffffff, 0x7ffff000, 10), 5},
      {"zero sizes", image(1, 1, 16, 0, 0, 10), 5},
      {"an odd last byte", image(1, 1, 16, 0, 0, 11), 5},
      {"no samples", image(1, 1, 16, 36, 0, 0), 0},
  };
  for (const Case& c : cases) {
    auto pcm = ParseWAV(c.wav);
    ASSERT_TRUE(pcm) << c.what << ": " << pcm.error().message();
    EXPECT_EQ(pcm->Rate, 22050) << c.what;
    EXPECT_EQ(pcm->Offset, 44u) << c.what;
    EXPECT_EQ(pcm->Count, c.count) << c.what;
  }
}

TEST(ParseWAVTest, OnlySixteenBitMonoPCM) {
  struct Case {
    const char* what;
    std::vector<uint8_t> wav;
    std::string error;
  };
  // The format fields would end at byte 12 + 8 + 16 = 36, so an image cut to 30 bytes fails before
  // they are read.
  std::vector<uint8_t> truncated = image(1, 1, 16, 0, 0, 0);
  truncated.resize(30);
  const Case cases[] = {
      {"stereo", image(1, 2, 16, 0, 0, 8), "WAV format 1/2 channels/16 bits is not 16-bit mono PCM"},
      {"8-bit", image(1, 1, 8, 0, 0, 8), "WAV format 1/1 channels/8 bits is not 16-bit mono PCM"},
      {"float", image(3, 1, 16, 0, 0, 8), "WAV format 3/1 channels/16 bits is not 16-bit mono PCM"},
      {"cut in its header", truncated, "not a WAV image"},
      {"text", std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'}, "not a WAV image"},
  };
  for (const Case& c : cases) {
    auto pcm = ParseWAV(c.wav);
    ASSERT_FALSE(pcm) << c.what;
    EXPECT_EQ(pcm.error().message(), c.error) << c.what;
  }
}

}  // namespace
}  // namespace vantorel::plat
