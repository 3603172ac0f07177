#ifndef VANTOREL_PLAT_ESPEAK_H_
#define VANTOREL_PLAT_ESPEAK_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "plat/audio.h"
#include "plat/voice.h"

// The speech voice on the system's espeak-ng program, which the program
// runs but never links.
namespace vantorel::plat {

// EspeakWordsAMinute turns a rate (-5..10) into espeak-ng's speed: 175 ×
// 3^(rate/10) words a minute, held to 80..450.
int EspeakWordsAMinute(int64_t rate);

// EspeakVoice makes voices that run espeak-ng, found on the PATH (or on
// path, when given), once per text: with posix_spawn and the fixed
// arguments "--stdin --stdout -b 1 -s <words a minute>", never through a
// shell, with the text on its standard input only and no "-m", so a text is
// never read as markup or options. The WAV it prints is played on audio's
// speech stream as it comes, scaled by the volume, in pieces that each
// end in a pause of the voice once they hold a second, or at four seconds;
// the speech is never gathered whole. A purge kills
// the running espeak-ng by its pid, reaps it and flushes the speech
// stream. Making the voice runs "espeak-ng --version" once; errors: "no
// espeak-ng on the PATH", "can't run espeak-ng: <cause>", "espeak-ng
// --version ended with status <n>". A text that fails is told to the
// voice's Failed: "espeak-ng ended with status <n>", "espeak-ng was ended
// by signal <n>", "espeak-ng printed no speech: <cause>".
VoiceMaker EspeakVoice(std::shared_ptr<Audio> audio, std::optional<std::string> path = std::nullopt);

}  // namespace vantorel::plat

#endif  // VANTOREL_PLAT_ESPEAK_H_
