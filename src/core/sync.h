#ifndef VANTOREL_CORE_SYNC_H_
#define VANTOREL_CORE_SYNC_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>

// Thread helpers shared by every package: the writer-preferring lock, the
// bounded queue that feeds background tasks, and the ticker.
namespace vantorel::core {

// SharedMutex is a reader-writer lock that prefers writers: once a writer
// waits, new readers wait behind it, so a steady stream of readers (the
// dashboard) can never starve the one writer (the thread reading the log).
// glibc's std::shared_mutex prefers readers, hence this one. It meets the
// SharedMutex requirements: use it with std::unique_lock and
// std::shared_lock. Not recursive; a reader must not upgrade.
class SharedMutex {
 public:
  SharedMutex() = default;
  SharedMutex(const SharedMutex&) = delete;
  SharedMutex& operator=(const SharedMutex&) = delete;

  // The uncontended paths are one atomic operation each and inline: the
  // log-reading thread takes this lock several times a line.
  void lock() {
    uint32_t idle = 0;
    if (!state_.compare_exchange_strong(idle, kWriter, std::memory_order_acquire, std::memory_order_relaxed)) {
      lockSlow();
    }
  }
  bool try_lock() {
    uint32_t idle = 0;
    return state_.compare_exchange_strong(idle, kWriter, std::memory_order_acquire, std::memory_order_relaxed);
  }
  void unlock() {
    state_.store(0, std::memory_order_seq_cst);
    if (sleepers_.load(std::memory_order_seq_cst) != 0) wake();
  }

  void lock_shared() {
    uint32_t s = state_.load(std::memory_order_relaxed);
    if ((s & kWriter) != 0 || writers_.load(std::memory_order_relaxed) != 0 ||
        !state_.compare_exchange_weak(s, s + 1, std::memory_order_acquire, std::memory_order_relaxed)) {
      lockSharedSlow();
    }
  }
  // Fails while a writer holds the lock or waits for it.
  bool try_lock_shared();
  void unlock_shared() {
    // Only the last reader's leaving can let anyone in (a writer).
    if (state_.fetch_sub(1, std::memory_order_seq_cst) == 1 && sleepers_.load(std::memory_order_seq_cst) != 0) {
      wake();
    }
  }

 private:
  static constexpr uint32_t kWriter = uint32_t{1} << 31;

  void lockSlow();
  void lockSharedSlow();
  // sleepWhile sleeps until a wake, unless blocked() is already false once
  // the sleeper is counted (so that no wake is missed).
  template <typename Blocked>
  void sleepWhile(Blocked blocked);
  void wake();

  // kWriter while a writer holds the lock, else the number of readers.
  std::atomic<uint32_t> state_{0};
  // Writers waiting for the lock; new readers wait behind them.
  std::atomic<uint32_t> writers_{0};
  // Threads asleep or about to be, and the count of wakes they sleep on.
  std::atomic<uint32_t> sleepers_{0};
  std::atomic<uint32_t> wakes_{0};
};

// BoundedQueue is a first-in first-out queue with a fixed capacity, shared
// by producers and a consumer task. Push waits for room; TryPush drops the
// item when the queue is full. Close ends the queue: pushes fail from then
// on, and Pop hands out what is left before it reports the end. Pop and
// Push can also be given the consumer's std::stop_token, so that a
// std::jthread stops promptly while it waits.
template <typename T>
class BoundedQueue {
 public:
  explicit BoundedQueue(size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}
  BoundedQueue(const BoundedQueue&) = delete;
  BoundedQueue& operator=(const BoundedQueue&) = delete;

  // Push waits until there is room; false (the item dropped) when the
  // queue is closed, or the stop token is triggered, before there is room.
  bool Push(T item, std::stop_token stop = {}) {
    std::unique_lock lock(mu_);
    if (!not_full_.wait(lock, stop, [&] { return closed_ || items_.size() < capacity_; }) ||
        closed_) {
      return false;
    }
    items_.push_back(std::move(item));
    lock.unlock();
    not_empty_.notify_one();
    return true;
  }

  // TryPush adds the item when there is room and never waits; false (the
  // item dropped) when the queue is full or closed.
  bool TryPush(T item) {
    std::unique_lock lock(mu_);
    if (closed_ || items_.size() >= capacity_) return false;
    items_.push_back(std::move(item));
    lock.unlock();
    not_empty_.notify_one();
    return true;
  }

  // Pop waits for the next item; nothing once the queue is closed and
  // drained, or when the stop token is triggered while it waits.
  std::optional<T> Pop(std::stop_token stop = {}) {
    std::unique_lock lock(mu_);
    if (!not_empty_.wait(lock, stop, [&] { return closed_ || !items_.empty(); })) {
      return std::nullopt;
    }
    return TakeLocked(lock);
  }

  // TryPop takes the next item when there is one, without waiting.
  std::optional<T> TryPop() {
    std::unique_lock lock(mu_);
    return TakeLocked(lock);
  }

  // Close wakes every waiting Push and Pop; it may be called more than once.
  void Close() {
    {
      std::lock_guard lock(mu_);
      closed_ = true;
    }
    not_empty_.notify_all();
    not_full_.notify_all();
  }

  size_t Size() const {
    std::lock_guard lock(mu_);
    return items_.size();
  }
  size_t Capacity() const { return capacity_; }

 private:
  std::optional<T> TakeLocked(std::unique_lock<std::mutex>& lock) {
    if (items_.empty()) return std::nullopt;
    std::optional<T> item(std::move(items_.front()));
    items_.pop_front();
    lock.unlock();
    not_full_.notify_one();
    return item;
  }

  const size_t capacity_;
  mutable std::mutex mu_;
  std::condition_variable_any not_empty_;
  std::condition_variable_any not_full_;
  std::deque<T> items_;
  bool closed_ = false;
};

// Ticker calls a function every interval on a thread of its own, timed by
// the steady clock, from one interval after it starts. A call that runs
// late makes the ticker skip the ticks it missed rather than catch up. Stop
// (or the destructor) ends it promptly, also in the middle of a long
// interval, and waits for a call in progress to return; the function must
// not stop its own ticker.
class Ticker {
 public:
  using Clock = std::chrono::steady_clock;

  Ticker(Clock::duration interval, std::function<void()> fn);
  ~Ticker();
  Ticker(const Ticker&) = delete;
  Ticker& operator=(const Ticker&) = delete;

  void Stop();

 private:
  void Run(std::stop_token stop);

  const Clock::duration interval_;
  const std::function<void()> fn_;
  std::mutex mu_;
  std::condition_variable_any cv_;
  std::jthread thread_;  // last: started once the members above exist
};

}  // namespace vantorel::core

#endif  // VANTOREL_CORE_SYNC_H_
