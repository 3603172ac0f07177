/*
 * Keeps a clock running between log lines and holds back progress updates of a fight that has
 * ended. Saw pairs a log time with the wall time, and Now extends that pair.
 */
#include "engine/log_clock.h"

#include <cmath>


namespace vantorel::engine {

void LogClock::Saw(core::Time log_time) {
  if (log_time.IsZero() || log_time.UnixNano() == shown_.load(std::memory_order_acquire)) return;
  std::lock_guard lock(mu_);
  // Checked again, as another thread may have stored this time before the lock was taken.
  if (log_time == log_) return;
  log_ = log_time;
  shown_.store(log_time.UnixNano(), std::memory_order_release);
  wall_at_ = wall_->Now();
}

core::Time LogClock::Now() const {
  const core::Time wall = wall_->Now();
  std::lock_guard lock(mu_);
  if (log_.IsZero()) return wall;
  const double speed = speed_ > 0 ? speed_ : 1;
  const auto elapsed = static_cast<double>((wall - wall_at_).count());
  return log_ + core::Duration(static_cast<int64_t>(std::llround(elapsed * speed)));
}

void LogClock::SetSpeed(double x) {
  std::lock_guard lock(mu_);
  speed_ = x;
}

void LiveGate::Ended(core::Time start, const std::function<void()>& action) {
  std::lock_guard lock(mu_);
  ended_ = start;
  // Runs with the mutex held, so an action must not call the gate again: std::mutex is not
  // recursive.
  if (action) action();
}

bool LiveGate::Progress(core::Time start, const std::function<void()>& action) {
  std::lock_guard lock(mu_);
  if (!ended_.IsZero() && ended_ == start) return false;
  if (action) action();
  return true;
}

}  // namespace vantorel::engine
