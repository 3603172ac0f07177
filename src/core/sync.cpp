#include "core/sync.h"

#include <cassert>

namespace vantorel::core {

SharedMutex::SharedMutex() {
  pthread_rwlockattr_t attr;
  pthread_rwlockattr_init(&attr);
  pthread_rwlockattr_setkind_np(&attr, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
  pthread_rwlock_init(&rw_, &attr);
  pthread_rwlockattr_destroy(&attr);
}

SharedMutex::~SharedMutex() { pthread_rwlock_destroy(&rw_); }

void SharedMutex::lock() { pthread_rwlock_wrlock(&rw_); }
bool SharedMutex::try_lock() { return pthread_rwlock_trywrlock(&rw_) == 0; }
void SharedMutex::unlock() { pthread_rwlock_unlock(&rw_); }
void SharedMutex::lock_shared() { pthread_rwlock_rdlock(&rw_); }
bool SharedMutex::try_lock_shared() { return pthread_rwlock_tryrdlock(&rw_) == 0; }
void SharedMutex::unlock_shared() { pthread_rwlock_unlock(&rw_); }

Ticker::Ticker(Clock::duration interval, std::function<void()> fn)
    : interval_(interval), fn_(std::move(fn)) {
  assert(interval_ > Clock::duration::zero());
  thread_ = std::jthread([this](std::stop_token stop) { Run(stop); });
}

Ticker::~Ticker() { Stop(); }

void Ticker::Stop() {
  if (!thread_.joinable()) return;
  assert(thread_.get_id() != std::this_thread::get_id() && "a ticker cannot stop itself");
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
