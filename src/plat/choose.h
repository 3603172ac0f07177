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
  // Makes the sound output once a server answered (NewPulseAudio).
  std::function<std::shared_ptr<plat::Audio>()> Open;
};

// Choose picks the sound output: pulse when a sound server answers within
// a second, headless when none does, which is said once on the log
// ("[Sound] no sound server: <cause>; alerts play in the browser"). The
// streams open on threads of their own; only the question waits. The
// voice is espeak-ng, playing through that output.
Platform Choose(ChooseOptions options = {});

}  // namespace vantorel::plat

#endif  // VANTOREL_PLAT_CHOOSE_H_
