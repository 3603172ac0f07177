#include "core/sync.h"

#include "core/check.h"

namespace vantorel::core {

template <typename Blocked>
void SharedMutex::sleepWhile(Blocked blocked) {
  // The wake count is read before the sleeper is counted: a wake that comes
  // after the test below changes it, and the wait returns.
  const uint32_t seen = wakes_.load(std::memory_order_seq_cst);
  sleepers_.fetch_add(1, std::memory_order_seq_cst);
  if (blocked()) wakes_.wait(seen, std::memory_order_seq_cst);
  sleepers_.fetch_sub(1, std::memory_order_seq_cst);
}

void SharedMutex::wake() {
  wakes_.fetch_add(1, std::memory_order_seq_cst);
  wakes_.notify_all();
}

void SharedMutex::lockSlow() {
  writers_.fetch_add(1, std::memory_order_seq_cst);
  for (;;) {
    uint32_t idle = 0;
    if (state_.compare_exchange_weak(idle, kWriter, std::memory_order_acquire, std::memory_order_relaxed)) break;
    sleepWhile([this] { return state_.load(std::memory_order_seq_cst) != 0; });
  }
  writers_.fetch_sub(1, std::memory_order_seq_cst);
}

void SharedMutex::lockSharedSlow() {
  auto blocked = [this](uint32_t s) {
    return (s & kWriter) != 0 || writers_.load(std::memory_order_seq_cst) != 0;
  };
  for (;;) {
    uint32_t s = state_.load(std::memory_order_seq_cst);
    if (!blocked(s)) {
      if (state_.compare_exchange_weak(s, s + 1, std::memory_order_acquire, std::memory_order_relaxed)) return;
      continue;
    }
    sleepWhile([&] { return blocked(state_.load(std::memory_order_seq_cst)); });
  }
}

bool SharedMutex::try_lock_shared() {
  uint32_t s = state_.load(std::memory_order_relaxed);
  while ((s & kWriter) == 0 && writers_.load(std::memory_order_seq_cst) == 0) {
    if (state_.compare_exchange_weak(s, s + 1, std::memory_order_acquire, std::memory_order_relaxed)) return true;
  }
  return false;
}

Ticker::Ticker(Clock::duration interval, std::function<void()> fn)
    : interval_(interval), fn_(std::move(fn)) {
  VANTOREL_DCHECK(interval_ > Clock::duration::zero(), "core: a ticker needs a positive interval");
  thread_ = std::jthread([this](std::stop_token stop) { Run(stop); });
}

Ticker::~Ticker() { Stop(); }

void Ticker::Stop() {
  if (!thread_.joinable()) return;
  VANTOREL_DCHECK(thread_.get_id() != std::this_thread::get_id(), "core: a ticker cannot stop itself");
  thread_.request_stop();
  thread_.join();
}

void Ticker::Run(std::stop_token stop) {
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
