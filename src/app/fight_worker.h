#ifndef VANTOREL_APP_FIGHT_WORKER_H_
#define VANTOREL_APP_FIGHT_WORKER_H_

#include <cstddef>
#include <functional>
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

  // At most `capacity` jobs wait; Push waits for room beyond that.
  explicit FightWorker(size_t capacity);
  FightWorker(const FightWorker&) = delete;
  FightWorker& operator=(const FightWorker&) = delete;
  ~FightWorker();

  // Push queues a job, waiting while the queue is full. Never drops.
  void Push(Job job);
  // Drain waits until every job pushed before it has run. What those jobs
  // wrote is then visible to the caller.
  void Drain();

 private:
  core::BoundedQueue<Job> jobs_;
  std::jthread thread_;
};

}  // namespace vantorel::app

#endif  // VANTOREL_APP_FIGHT_WORKER_H_
