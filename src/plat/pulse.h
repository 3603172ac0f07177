#ifndef VANTOREL_PLAT_PULSE_H_
#define VANTOREL_PLAT_PULSE_H_

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "core/error.h"
#include "core/log.h"
#include "plat/audio.h"

// Sound through a PulseAudio server (PipeWire's pipewire-pulse answers
// the same protocol).
namespace vantorel::plat {

// ReachPulse connects to the sound server once and leaves; the error says
// why none answered ("Connection refused", or "no answer within <wait>"
// from a server that stays silent). server names the server as
// PULSE_SERVER does; none: PulseAudio's own search. It never starts a
// server of its own.
core::Status ReachPulse(const std::optional<std::string>& server = std::nullopt,
                        std::chrono::milliseconds wait = std::chrono::seconds(1));

// NewPulseAudio plays through PulseAudio's simple API on two streams, one
// for tones and one for speech, each opened on a thread of its own at
// once. A stream that cannot be opened, or fails later, is said once on
// log and drops what it is given from then on. Reached is true.
std::shared_ptr<Audio> NewPulseAudio(core::Log log, const std::optional<std::string>& server = std::nullopt);

}  // namespace vantorel::plat

#endif  // VANTOREL_PLAT_PULSE_H_
