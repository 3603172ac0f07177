#ifndef VANTOREL_APP_FIGHT_WORKER_H_
#define VANTOREL_APP_FIGHT_WORKER_H_

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>

#include "core/sync.h"

namespace vantorel::app {

// FightWorker runs what a finished fight still needs (handing it to the
// store, its lines of the report) on a thread of its own, so that the
// thread reading the log does not wait for it. Jobs run one at a time in
// the order pushed; a job is let go (and with it the fight it holds) as
// soon as it has run.
//
// Threads: any thread may Push and Drain. The destructor runs what is
// queued, then stops the thread.
class FightWorker {
 public:
  using Job = std::function<void()>;

  // At most `capacity` jobs wait; Push waits for room beyond that. When
  // `bytes` is not zero, the jobs waiting and the one running also hold at
  // most that many bytes between them (by what each Push says its job
  // holds), except that a job goes in whatever its size when no other is
  // held: a few long fights weigh on memory as much as many short ones.
  explicit FightWorker(size_t capacity, size_t bytes = 0);
  FightWorker(const FightWorker&) = delete;
  FightWorker& operator=(const FightWorker&) = delete;
  ~FightWorker();

  // Push queues a job that holds about `bytes`, waiting while there is no
  // room. Never drops.
  void Push(Job job, size_t bytes = 0);
  // Drain waits until every job pushed before it has run. What those jobs
  // wrote is then visible to the caller.
  void Drain();
  // Pace waits while the jobs held and a fight of `open` bytes still being
  // read would together pass the bound, unless no job is held: the fight
  // being read weighs on memory as much as those that wait, and a reader
  // far ahead of the saving would otherwise add a long one on top of them.
  void Pace(size_t open);

 private:
  void release(size_t bytes);
  // roomLocked: `bytes` more fit beside what is held, or nothing is held.
  bool roomLocked(size_t bytes) const { return held_ == 0 || held_ + bytes <= limit_; }

  const size_t limit_;
  std::mutex mu_;
  std::condition_variable room_;
  size_t held_ = 0;  // under mu_: the bytes of the jobs waiting or running
  core::BoundedQueue<Job> jobs_;
  std::jthread thread_;
};

}  // namespace vantorel::app

#endif  // VANTOREL_APP_FIGHT_WORKER_H_
