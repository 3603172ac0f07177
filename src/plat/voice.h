#ifndef VANTOREL_PLAT_VOICE_H_
#define VANTOREL_PLAT_VOICE_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/error.h"

// The platform's speech voice.
namespace vantorel::plat {

// Voice speaks texts asynchronously, as plain text and never as markup.
// Texts are spoken one after the other; a purge first stops what is being
// said and drops what waits.
//
// Threads: one caller (the speech task) at a time.
class Voice {
 public:
  virtual ~Voice() = default;

  // SetVolume (1..100) and SetRate (-5..10) apply from the next text.
  virtual void SetVolume(int64_t volume) = 0;
  virtual void SetRate(int64_t rate) = 0;
  // Speak takes one text without waiting for it to be said; an error when
  // it cannot be taken. A text that fails later is told to the voice's
  // Failed callback.
  virtual core::Status Speak(std::string_view text, bool purge) = 0;
};

// Failed is told of a text that could not be said, with the cause. It is
// called on the voice's own thread.
using Failed = std::function<void(const std::string& text, const core::Error& cause)>;

// VoiceMaker makes the voice, or says why there is none.
using VoiceMaker = std::function<core::Result<std::unique_ptr<Voice>>(Failed failed)>;

}  // namespace vantorel::plat

#endif  // VANTOREL_PLAT_VOICE_H_
