#ifndef VANTOREL_PLAT_AUDIO_H_
#define VANTOREL_PLAT_AUDIO_H_

#include <cstdint>
#include <span>
#include <vector>

#include "core/error.h"

// The platform's sound output: WAV images played from memory.
namespace vantorel::plat {

// Stream is where a sound plays. Tones and speech have a stream each, so
// that a tone never cuts what is being said.
enum class Stream { kTone, kSpeech };

// Audio plays WAV images (16-bit PCM, mono, 22,050 Hz) asynchronously.
// On the tone stream a newer image replaces the one playing; on the speech
// stream images play one after the other until Flush drops them.
//
// Threads: any; no call waits for the sound.
class Audio {
 public:
  virtual ~Audio() = default;

  // Play hands one image to the stream; false when it is not played (an
  // image of another format, or no sound output).
  virtual bool Play(Stream stream, std::span<const uint8_t> wav) = 0;
  // Flush stops what the stream plays and drops what waits on it.
  virtual void Flush(Stream stream) = 0;
  // Reached tells whether a sound server answered: false while the backend
  // is still being chosen and for the headless one.
  virtual bool Reached() const = 0;
};

// kSampleRate is the one format every image and stream uses.
inline constexpr int kSampleRate = 22050;

// Pcm is the sample part of a WAV image.
struct Pcm {
  int Rate = 0;
  size_t Offset = 0;  // where the samples start in the image
  size_t Count = 0;   // samples from Offset to the image's end
};

// ParseWAV checks that an image holds 16-bit mono PCM and finds its
// samples. The sizes in the header are not trusted: a program writing to a
// pipe cannot know them, so the samples run to the end of the image (an
// odd last byte is left out). Errors: "not a WAV image", "WAV format
// <what> is not 16-bit mono PCM".
core::Result<Pcm> ParseWAV(std::span<const uint8_t> wav);

}  // namespace vantorel::plat

#endif  // VANTOREL_PLAT_AUDIO_H_
