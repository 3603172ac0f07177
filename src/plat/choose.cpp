#include "plat/choose.h"

#include <utility>

#include "plat/espeak.h"
#include "plat/headless.h"
#include "plat/pulse.h"

namespace vantorel::plat {

Platform Choose(ChooseOptions o) {
  if (!o.Reach) o.Reach = [] { return ReachPulse(); };
  if (!o.Open) o.Open = [log = o.Log] { return NewPulseAudio(log); };
  std::shared_ptr<Audio> audio;
  if (auto reached = o.Reach(); reached) {
    audio = o.Open();
  } else {
    o.Log.Error("[Sound] no sound server: " + reached.error().message() + "; alerts play in the browser");
    audio = NewHeadlessAudio();
  }
  return Platform{.Audio = audio, .NewVoice = EspeakVoice(audio)};
}

}  // namespace vantorel::plat
