#ifndef VANTOREL_TIMELINE_RUNNER_H_
#define VANTOREL_TIMELINE_RUNNER_H_

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "classes/learner.h"
#include "core/time.h"
#include "models/events.h"
#include "timeline/model.h"
#include "timeline/status.h"

// The timeline runner runs loaded timelines against the game log on log
// time: every line brings its own time, and between lines the owner moves
// it on with an explicit time. It reads no clock, starts no task, holds no
// lock and calls nothing outside itself but the process's log, told when
// log time jumps; what happens is handed back as Output records. It is not
// safe for two threads at once: its owner serialises every call.
namespace vantorel::timeline {

namespace internal {
class Runs;
}  // namespace internal

// kWalkLimit is the longest gap in log time that is caught up a second at
// a time; no wait of a clock is meant to outlast it. A longer gap is a
// jump: one step at the new time ends what so long a silence ends.
inline constexpr core::Duration kWalkLimit = std::chrono::minutes(15);
// kJitter is how far log time may go back and be taken as lines stamped
// out of order (it is then left where it was). Further back, the clocks
// are moved back with it, each wait keeping what was left of it.
inline constexpr core::Duration kJitter = std::chrono::seconds(10);

// Input is one log line.
struct Input {
  core::Time At;                                    // the epoch of the line's head
  std::string_view Msg;                             // the line after its head, trimmed; kept by the caller
  std::vector<const models::CombatEvent*> Events;  // the line's events
  std::string Zone;                                 // the zone the caller believes current, or ""
};

// Fired is what an alert asks for.
struct Fired {
  std::string TTS;
  std::string Bar;
  std::string Sound;
  core::Duration BarFor{0};  // 0: the display's default
  std::string Color;         // "#rrggbb" or ""
  std::string Card;
};

// OutputKind is what a report is of; OutputKindName gives its word:
// "start", "stop", "rest", "sync", "seen", "ignored", "reset", "begin",
// "change", "end", "timeout", "skipped" or "alert", and "" for kNone (a
// report not made yet).
enum class OutputKind : uint8_t {
  kNone,
  kStart,
  kStop,
  kRest,
  kSync,
  kSeen,
  kIgnored,
  kReset,
  kBegin,
  kChange,
  kEnd,
  kTimeout,
  kSkipped,
  kAlert,
};
std::string_view OutputKindName(OutputKind kind);

// Output is one thing the runner reports.
struct Output {
  // Each field is set by its own initializer: without a constructor of its
  // own the compiler clears the whole record first, once for every alert.
  Output() {}

  OutputKind Kind = OutputKind::kNone;
  core::Time At;
  std::string Timeline;  // the block's or timer's name
  std::string Key;       // the clock's key
  core::Duration Elapsed{0};
  std::string Entry;
  std::string Track;
  std::string Row;
  core::Duration Drift{0};  // positive: late
  std::optional<Fired> Alert;
  // The block or timer the report is of: blocks may share a name.
  const timeline::Timeline* Block = nullptr;
};

// Item is one thing a show puts on screen.
struct Item {
  std::string Timeline;
  std::string Key;
  std::string Name;
  std::string Row;
  std::string Text;
  core::Time Since;
  core::Time Ends;
  std::string Color;
  const timeline::Timeline* Block = nullptr;  // the block showing it
};

// Upcoming is one entry still ahead on a running clock.
struct Upcoming {
  std::string Timeline;
  std::string Key;
  std::string Entry;
  core::Time At;
  bool Optional = false;
  bool First = false;
  std::string Color;
  core::Duration Warn{0};
  core::Duration Linger{0};
  const timeline::Timeline* Block = nullptr;  // the block or timer it is of
};

// Started is one running clock.
struct Started {
  std::string Timeline;
  std::string Key;
  core::Time At;
};

class Runner {
 public:
  ~Runner();
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;

  // Feed takes one log line and gives what it caused, in this order: what
  // came due up to the line's time; the stops of blocks that the line's
  // zone, Untold stage or class took out of play; the clocks that always
  // run or run in a fight ending or beginning; then run by run, the
  // start handling of the line followed by what each clock did with it.
  std::vector<Output> Feed(const Input& in);
  // The same, with the outputs put in `out` (emptied first), whose
  // buffer a caller feeding line after line keeps.
  void Feed(const Input& in, std::vector<Output>& out);
  // Advance moves time on to `t` with no line, catching up a gap of up to
  // kWalkLimit in steps of one second, and gives what came due, sorted by
  // time. A longer gap, or a time more than kJitter before the last
  // advance, is a jump: see kWalkLimit and kJitter; each jump is told to
  // the process's log. Nothing when `t` is before the last advance by
  // kJitter or less. No call takes more than one step for a jump.
  std::vector<Output> Advance(core::Time t);
  // SetClass sets the player's class guess and where it came from. With a
  // zero time that is all (the next line looks at the class); otherwise
  // time advances to `at` and the blocks the class lets in or out start
  // or stop, and the outputs of both are given.
  std::vector<Output> SetClass(const classes::Guess& guess, std::string_view from, core::Time at);
  // Status says whether and why a loaded block runs, waits or is out of
  // play here and now.
  timeline::Status Status(const Timeline& block) const;

  // Starts gives one record per running clock: runs in order, each run's
  // clocks in list order.
  std::vector<Started> Starts() const;
  // Shown gives what the one-value shows and lists of the running clocks
  // hold: runs in order, each run's clocks in list order.
  std::vector<Item> Shown();
  // Next gives the entries still ahead of `now` on the running clocks,
  // sorted by time; a limit above 0 keeps only that many.
  std::vector<Upcoming> Next(core::Time now, int limit);
  // Class gives the player's class guess and where it came from.
  std::pair<classes::Guess, std::string> Class() const;
  // ClassGuess and ClassFrom read the same in place; ClassSets counts their
  // changes, so that a caller asking every line can tell that they stayed
  // without comparing.
  const classes::Guess& ClassGuess() const;
  const std::string& ClassFrom() const;
  uint64_t ClassSets() const;
  // Zone gives the zone as last seen, case kept; "" while none is known.
  const std::string& Zone() const;
  // ZoneSets counts the changes of Zone, so that a caller asking every
  // line can tell that it stayed without comparing.
  uint64_t ZoneSets() const;
  // Running: the i-th of the timelines the runner was made with has a
  // clock running.
  bool Running(size_t i) const;
  // Jumps counts the jumps of log time (see Advance), so that a caller
  // holding times of the runner's can tell when they moved.
  uint64_t Jumps() const;
  // Assume takes a zone for a runner that has no zone yet, so that the
  // blocks it would run can be told before the first line; the stop
  // reports this may give are dropped. An empty name does nothing.
  void Assume(std::string_view zone);

 private:
  friend std::unique_ptr<Runner> NewRunner(Timelines timelines, std::string me);
  explicit Runner(std::unique_ptr<internal::Runs> runs);

  // The runs of its timelines, which own the runner's parts (runs.h).
  std::unique_ptr<internal::Runs> runs_;
};

// NewRunner makes a runner for the timelines (blocks and timer clocks, in
// order) and the player's name (may be empty while not known), and works
// out the views once.
std::unique_ptr<Runner> NewRunner(Timelines timelines, std::string me);

}  // namespace vantorel::timeline

#endif  // VANTOREL_TIMELINE_RUNNER_H_
