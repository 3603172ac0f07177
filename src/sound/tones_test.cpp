/*
 * Checks tone images byte by byte: le32 takes header fields and sample takes 16-bit values
 * straight from the raw vector. The expected lengths, header fields and samples are fixed numbers,
 * so a deliberate change to a tone needs new ones here. The last test covers names that are not
 * tones and a volume above 1.
 */
#include "sound/tones.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vantorel::sound {
namespace {

// A byte promotes to int before a shift, so the top byte is cast first: 0x80 shifted by 24 would
// not fit a 32-bit int.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
// The cast brings back the sign: bytes FF FF join to 65535 and become -1.
int16_t sample(const std::vector<uint8_t>& b, size_t i) {
  return static_cast<int16_t>(b[44 + 2 * i] | b[44 + 2 * i + 1] << 8);
}

TEST(TonesTest, PingHasTheHeaderAndSamplesOfAWAVImage) {
  const std::vector<uint8_t> w = WAV("ping", 1.0);
  ASSERT_EQ(w.size(), 44u + 6614u);
  const std::string head(w.begin(), w.begin() + 44);
  EXPECT_EQ(head.substr(0, 4), "RIFF");
  // The RIFF size leaves out the first 8 bytes: 6658 - 8 = 6650.
  EXPECT_EQ(le32(w, 4), 6650u);
  EXPECT_EQ(head.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(le32(w, 16), 16u);
  EXPECT_EQ(w[20] | w[21] << 8, 1);  // PCM
  EXPECT_EQ(w[22] | w[23] << 8, 1);  // mono
  EXPECT_EQ(le32(w, 24), 22050u);
  // Bytes per second: 22,050 samples of 2 bytes each.
  EXPECT_EQ(le32(w, 28), 44100u);
  EXPECT_EQ(w[32] | w[33] << 8, 2);
  EXPECT_EQ(w[34] | w[35] << 8, 16);
  EXPECT_EQ(head.substr(36, 4), "data");
  EXPECT_EQ(le32(w, 40), 6614u);

  const int full[] = {0, 3245, 6274, 8899, 10958, 12324, 12915, 12697};
  const int quiet[] = {0, 32, 62, 88, 109, 123, 129, 126};
  const std::vector<uint8_t> q = WAV("ping", 0.01);
  for (size_t i = 0; i < std::size(full); ++i) {
    EXPECT_LE(std::abs(sample(w, i) - full[i]), 1) << i;
    EXPECT_LE(std::abs(sample(q, i) - quiet[i]), 1) << i;
  }
  int peak = 0;
  for (size_t i = 0; i < 3307; ++i) peak = std::max(peak, std::abs(static_cast<int>(sample(w, i))));
  // The same value as full[6]: no later sample is louder.
  EXPECT_EQ(peak, 12915);
}

TEST(TonesTest, EachToneHasItsLengthAndStart) {
  struct Case {
    std::string_view name;
    size_t samples;
    int first;
  };
  const Case cases[] = {{"chime", 10584, 0}, {"siren", 9922, -7745}, {"ping", 3307, 0}, {"alarm", 7056, 6553}};
  for (const Case& c : cases) {
    const std::vector<uint8_t> w = WAV(c.name, 1.0);
    ASSERT_EQ(w.size(), 44 + 2 * c.samples) << c.name;
    EXPECT_EQ(le32(w, 40), 2 * c.samples) << c.name;
    EXPECT_EQ(sample(w, 0), c.first) << c.name;
    EXPECT_TRUE(Known(c.name));
  }
  // The alarm's three beeps have silence between them.
  const std::vector<uint8_t> alarm = WAV("alarm", 1.0);
  EXPECT_EQ(sample(alarm, 2000), 0);
  // The tone's first value again: a beep starts anew after the silence.
  EXPECT_EQ(sample(alarm, 2646), 6553);
}

TEST(TonesTest, UnknownNamesAndLoudVolumes) {
  EXPECT_TRUE(WAV("bell", 1.0).empty());
  EXPECT_TRUE(WAV("Ping", 1.0).empty());
  EXPECT_FALSE(Known("bell"));
  EXPECT_FALSE(Known(""));
  // Past full scale a sample is held at 32767, never wrapped.
  const std::vector<uint8_t> loud = WAV("ping", 10.0);
  int peak = 0;
  for (size_t i = 0; i < 3307; ++i) peak = std::max(peak, static_cast<int>(sample(loud, i)));
  // Unheld, the peak would be about 129,150, ten times that at volume 1.
  EXPECT_EQ(peak, 32767);
  EXPECT_GE(sample(loud, 3), 0);
}

}  // namespace
}  // namespace vantorel::sound
