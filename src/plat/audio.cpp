/*
 * Finds the samples of a WAV image by walking its chunks from byte 12: the format chunk is checked
 * and gives the rate, then the data chunk ends the walk. The result is an offset and a count, so
 * it is of use only beside the image it came from.
 */
#include "plat/audio.h"

#include <cstring>
#include <string>

#include <fmt/format.h>

namespace vantorel::plat {

namespace {

// The top byte is widened to unsigned first; as an int, 0x80 or more shifted by 24 would reach the
// sign bit.
uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

}  // namespace

core::Result<Pcm> ParseWAV(std::span<const uint8_t> wav) {
  if (wav.size() < 12 || std::memcmp(wav.data(), "RIFF", 4) != 0 || std::memcmp(wav.data() + 8, "WAVE", 4) != 0) {
    return core::Fail("not a WAV image");
  }
  bool haveFormat = false;
  Pcm pcm;
  size_t at = 12;
  while (at + 8 <= wav.size()) {
    const uint8_t* chunk = wav.data() + at;
    const uint32_t size = le32(chunk + 4);
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (size < 16 || at + 8 + 16 > wav.size()) return core::Fail("not a WAV image");
      const uint8_t* f = chunk + 8;
      const uint16_t format = le16(f), channels = le16(f + 2), bits = le16(f + 14);
      if (format != 1 || channels != 1 || bits != 16) {
        return core::Fail(fmt::format("WAV format {}/{} channels/{} bits is not 16-bit mono PCM", format, channels, bits));
      }
      pcm.Rate = static_cast<int>(le32(f + 4));
      haveFormat = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (!haveFormat) break;
      // The data run to the end, whatever the header says.
      pcm.Offset = at + 8;
      pcm.Count = (wav.size() - pcm.Offset) / 2;
      return pcm;
    }
    // A placeholder size in a chunk before the data cannot be skipped.
    if (size > wav.size() - at - 8) break;
    // Chunks are padded to an even length: a size of 5 moves on by 8 + 5 + 1 = 14 bytes.
    at += 8 + size + (size & 1);
  }
  return core::Fail("not a WAV image");
}

}  // namespace vantorel::plat
