#ifndef VANTOREL_PLAT_CHOOSE_H_
#define VANTOREL_PLAT_CHOOSE_H_

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/error.h"
#include "core/log.h"
#include "plat/audio.h"
#include "plat/voice.h"

// The one place where the platform's backends are chosen.
namespace vantorel::plat {

// Platform is the set of services the program uses of the system.
struct Platform {
  std::shared_ptr<plat::Audio> Audio;
  VoiceMaker NewVoice;
};

// ChooseOptions say how the backends are found; tests set their own.
struct ChooseOptions {
  core::Log Log;
  // Asks once whether a sound server answers (ReachPulse).
  std::function<core::Status()> Reach;
  // Makes the sound output (NewPulseAudio); reached tells whether a
  // server answered the question.
  std::function<std::shared_ptr<plat::Audio>(bool reached)> Open;
};

// Choose makes the sound output: pulse, whose streams open at once when a
// sound server answers within a second. When none does, that is said
// once on the log ("[Sound] no sound server: <cause>; alerts play in the
// browser") and the streams connect with the first sound, so that a
// server started later is used. The streams open on threads of their
// own; only the question waits. The voice is espeak-ng, playing through
// that output.
Platform Choose(ChooseOptions options = {});

}  // namespace vantorel::plat

#endif  // VANTOREL_PLAT_CHOOSE_H_
