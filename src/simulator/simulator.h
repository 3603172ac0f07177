#ifndef VANTOREL_SIMULATOR_SIMULATOR_H_
#define VANTOREL_SIMULATOR_SIMULATOR_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "core/error.h"
#include "core/file.h"
#include "core/log.h"
#include "core/time.h"
#include "reader/reader.h"

// Simulation mode: replaying a saved log as if the game were writing it
// now, so that the live parts of the program (fights ending on the wall
// clock, the live feed, alerts and timers) can be tried without playing.
namespace vantorel::simulator {

// Config of a replay. New replaces values of 0 or below by the defaults.
struct Config {
  // Replay speed: 1 is real time, 2 twice as fast. Default 1.
  double Speed = 0;
  // The longest wait for one gap between log seconds, before the speed
  // divides it. Default 8 s.
  core::Duration MaxIdleSilence{};
  // Path of a file that receives a copy of every replayed line, each
  // flushed at once so that another program can follow it as a live log.
  // Empty: no copy.
  std::string OutputFile;
  // How often a progress line is printed. Default 3 s.
  core::Duration ProgressInterval{};
};

// Simulator replays one log once: built by New, used by one Run. Run and
// the handler run on the caller's thread; LinesSent and Stop may be used
// from any thread.
class Simulator {
 public:
  // Waits for a time, or less when the stop signal fires first; false when
  // it fired.
  using WaitFn = std::function<bool(core::Duration, std::stop_token)>;

  simulator::Config Config;
  // Gets every replayed line; may be empty.
  reader::LineHandler Handler;
  // The wall clock of the progress and summary lines, and the wait between
  // lines. Tests replace them; the defaults are the system clock and a wait
  // on the steady clock.
  const core::Clock* Clock = &core::SystemClock::Get();
  WaitFn Wait;
  // Where the progress and completion lines go (Info); the process's sink
  // by default.
  core::Log Log;

  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // Run replays the stream to its end, waiting between lines as long as
  // the log's own time stamps say (a gap cut to MaxIdleSilence, then
  // divided by the speed), and tells Log progress lines and a completion
  // line. Empty lines are skipped. It returns early, with
  // no error, when the stop signal fires. Errors: "failed to open
  // simulation output file %q: <cause>" (nothing replayed), "error reading
  // simulation file: <cause>" (the lines before it were handed on). Copy
  // file write failures are not reported.
  core::Status Run(core::Reader& in);

  // Stop fires the stop signal, seen before each line and during each wait.
  void Stop() { stop_.request_stop(); }
  // LinesSent is the number of lines handed on so far.
  int64_t LinesSent() const { return linesSent_.load(); }
  // Skipped is the number of lines longer than reader::kMaxLineBytes that
  // were left out so far.
  int64_t Skipped() const { return skipped_.load(); }

 private:
  friend std::unique_ptr<Simulator> New(simulator::Config config, reader::LineHandler handler);
  Simulator() = default;

  // DispatchLine counts the line, copies it (flushed) when there is a copy
  // file, then hands it on.
  void DispatchLine(std::string_view line, std::FILE* copy);

  std::stop_source stop_;
  std::atomic<int64_t> linesSent_{0};
  std::atomic<int64_t> skipped_{0};
};

// New gives a simulator with the defaults applied and a fresh stop signal.
std::unique_ptr<Simulator> New(Config config, reader::LineHandler handler);

}  // namespace vantorel::simulator

#endif  // VANTOREL_SIMULATOR_SIMULATOR_H_
