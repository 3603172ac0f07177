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

// PulseOptions say where the sound server is and how often a lost one is
// asked for again.
struct PulseOptions {
  // As PULSE_SERVER names a server; none: PulseAudio's own search.
  std::optional<std::string> Server;
  // Absent: no server answered at start, which was said already; the
  // streams then connect with the first sound, without a line of their
  // own until sound is back.
  bool Absent = false;
  // RetryAfter is how long a stream that failed to connect drops sounds
  // before it tries again; each failed try doubles it, up to RetryMax.
  std::chrono::milliseconds RetryAfter{1000};
  std::chrono::milliseconds RetryMax{30000};
};

// NewPulseAudio plays through PulseAudio's simple API on two streams, one
// for tones and one for speech, each opened on a thread of its own at
// once (with Absent, at the first sound). A stream that fails (a server
// that ends or restarts, or none yet) says so once on log, connects again
// with the next sound (at once after a lost connection, then with the
// back-off while none answers, asking the server first so that none is
// started for it), and says once when it plays again; what it is given
// while no server answers is dropped. Each sound that starts
// on an idle stream is led in by silence, so that the server, which
// starts a stream that has run dry at once, cuts only silence. Reached
// is true while a stream is connected; else it asks the server (at most
// once per RetryAfter).
std::shared_ptr<Audio> NewPulseAudio(core::Log log, PulseOptions options = {});

}  // namespace vantorel::plat

#endif  // VANTOREL_PLAT_PULSE_H_
