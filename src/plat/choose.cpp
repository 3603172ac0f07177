/*
 * Asks whether a sound server answers, makes the sound output with that answer, and hands the same
 * output to the voice.
 */
#include "plat/choose.h"

#include <utility>

#include "plat/espeak.h"
#include "plat/pulse.h"

namespace vantorel::plat {

Platform Choose(ChooseOptions o) {
  if (!o.Reach) o.Reach = [] { return ReachPulse(); };
  if (!o.Open) o.Open = [log = o.Log](bool reached) { return NewPulseAudio(log, {.Absent = !reached}); };
  const core::Status reached = o.Reach();
  if (!reached) {
    o.Log.Error("[Sound] no sound server: " + reached.error().message() + "; alerts play in the browser");
  }
  // A failed question does not end the set-up: Open still runs, told false.
  std::shared_ptr<Audio> audio = o.Open(reached.has_value());
  return Platform{.Audio = audio, .NewVoice = EspeakVoice(audio)};
}

}  // namespace vantorel::plat
