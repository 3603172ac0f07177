#include "core/sync.h"

#include <cassert>

namespace vantorel::core {

void SharedMutex::lock() {
  std::unique_lock l(mu_);
  ++waiting_writers_;
  writers_cv_.wait(l, [&] { return !writer_ && active_readers_ == 0; });
  --waiting_writers_;
  writer_ = true;
}

bool SharedMutex::try_lock() {
  std::lock_guard l(mu_);
  if (writer_ || active_readers_ > 0) return false;
  writer_ = true;
  return true;
}

void SharedMutex::unlock() {
  bool wake_writer;
  {
    std::lock_guard l(mu_);
    writer_ = false;
    wake_writer = waiting_writers_ > 0;
  }
  // A waiting writer goes next; readers only get in when none waits.
  if (wake_writer) {
    writers_cv_.notify_one();
  } else {
    readers_cv_.notify_all();
  }
}

void SharedMutex::lock_shared() {
  std::unique_lock l(mu_);
  readers_cv_.wait(l, [&] { return !writer_ && waiting_writers_ == 0; });
  ++active_readers_;
}

bool SharedMutex::try_lock_shared() {
  std::lock_guard l(mu_);
  if (writer_ || waiting_writers_ > 0) return false;
  ++active_readers_;
  return true;
}

void SharedMutex::unlock_shared() {
  bool wake_writer;
  {
    std::lock_guard l(mu_);
    --active_readers_;
    wake_writer = active_readers_ == 0 && waiting_writers_ > 0;
  }
  if (wake_writer) writers_cv_.notify_one();
}

Ticker::Ticker(Clock::duration interval, std::function<void()> fn)
    : interval_(interval), fn_(std::move(fn)) {
  assert(interval_ > Clock::duration::zero());
  thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
}

Ticker::~Ticker() { Stop(); }

void Ticker::Stop() {
  if (!thread_.joinable()) return;
  assert(thread_.get_id() != std::this_thread::get_id() && "a ticker cannot stop itself");
  thread_.request_stop();
  thread_.join();
}

void Ticker::run(std::stop_token stop) {
  Clock::time_point next = Clock::now() + interval_;
  while (true) {
    {
      std::unique_lock l(mu_);
      // Nothing notifies cv_: the wait ends at `next` or when a stop is
      // requested, which the stop token's callback turns into a wake-up.
      cv_.wait_until(l, stop, next, [] { return false; });
    }
    if (stop.stop_requested()) return;
    fn_();
    next += interval_;
    const Clock::time_point now = Clock::now();
    if (next < now) next = now;  // late: one tick now, the missed ones dropped
  }
}

}  // namespace vantorel::core
