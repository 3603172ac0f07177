#ifndef VANTOREL_ENGINE_LOG_CLOCK_H_
#define VANTOREL_ENGINE_LOG_CLOCK_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "core/time.h"

// Helpers beside the fight logic: the log's own clock and the gate that
// keeps the live feed's updates of one fight in order.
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

}  // namespace vantorel::engine

#endif  // VANTOREL_ENGINE_LOG_CLOCK_H_
