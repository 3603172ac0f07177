#ifndef VANTOREL_ENGINE_LOG_CLOCK_H_
#define VANTOREL_ENGINE_LOG_CLOCK_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/time.h"

// Helpers beside the fight logic: the log's own clock, the gate that
// keeps the live feed's updates of one fight in order, and the readers of
// the lines that carry numbers but no combat (insight and stat monitor).
namespace vantorel::engine {

// LogClock tells the game's time as the log shows it, running on between
// lines at the replay speed. Any thread may call it.
class LogClock {
 public:
  // The wall clock must outlive the log clock.
  explicit LogClock(const core::Clock& wall = core::SystemClock::Get()) : wall_(&wall) {}

  // Saw notes a line's log time; a zero time is ignored, and the time the
  // clock already shows does not restart its wall reference.
  void Saw(core::Time log_time);
  // Now is the last log time plus the wall time since it was seen, times
  // the speed; the wall clock's time while no log time was seen.
  core::Time Now() const;
  // SetSpeed sets the replay speed; 0 or below counts as 1.
  void SetSpeed(double x);

 private:
  const core::Clock* wall_;
  mutable std::mutex mu_;
  core::Time log_;
  // log_ in nanoseconds, stored with it: lines of the second the clock
  // already shows, most lines, pass Saw without the mutex.
  std::atomic<int64_t> shown_ = 0;
  core::Time wall_at_;
  double speed_ = 0;
};

// LiveGate orders the live feed's updates: once a fight's end went through
// the gate, no progress update of that fight follows. The actions run
// under the gate's mutex, so they never overlap. Ready to use as made.
class LiveGate {
 public:
  // Ended records the fight's start time as the last ended one and runs
  // the action.
  void Ended(core::Time start, const std::function<void()>& action);
  // Progress runs the action and gives true, unless the fight with this
  // start time already ended through the gate (then false, nothing run).
  bool Progress(core::Time start, const std::function<void()>& action);

 private:
  std::mutex mu_;
  core::Time ended_;
};

// insightReading is a mob's combat mitigation read from an insight block.
struct insightReading {
  core::Time At;       // log time of the value line
  std::string Target;  // the block's mob
  std::string Head;    // the block's header line
  double Value = 0;
};

// insightClaim is the reader's answer for one line: whether the line
// belongs to an insight block, and the reading it gave, if any.
struct insightClaim {
  bool Claimed = false;
  std::optional<insightReading> Reading;
};

// insightReader follows the game's insight blocks: a header "Your insight
// to <mob> reveals the following:" and the "*" lines after it. Owned by
// the dispatcher's thread; it sees every line in log order.
class insightReader {
 public:
  insightClaim line(std::string_view raw);

 private:
  std::string target_;  // empty while no block is open
  std::string head_;
};

// statMonReading is one stat told by the stat monitor of the DarqUI game
// interface.
struct statMonReading {
  std::string Name;
  core::Time At;
  double Value = 0;
};

// statMonLine reads a stat-monitor tell: `(...)[...] You tell ...
// "DarqUI_StatMon:<name>:<value>..."`; nothing for any other line.
std::optional<statMonReading> statMonLine(std::string_view raw);

// statValue reads a number as the stat monitor and the insight lines write
// it: digits, ".", "," and "-", with an optional trailing "%"; the commas
// are dropped.
std::optional<double> statValue(std::string_view text);

// uncolored drops a leading colour code (blanks, then "\#" and six
// hexadecimal digits); other text comes back unchanged.
std::string_view uncolored(std::string_view text);

}  // namespace vantorel::engine

#endif  // VANTOREL_ENGINE_LOG_CLOCK_H_
