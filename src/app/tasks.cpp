/*
 * Start and Stop both move threads out of the shared list into a local one while holding mu_, so
 * the joins come after the unlock and a job still winding down can call Start without a deadlock.
 */
#include "app/tasks.h"

#include <condition_variable>
#include <utility>

namespace vantorel::app {

Tasks::~Tasks() { Stop(); }

void Tasks::Start(Job job) {
  std::list<std::unique_ptr<Running>> ended;
  {
    std::lock_guard lock(mu_);
    if (stopped_) return;
    for (auto it = running_.begin(); it != running_.end();) {
      if ((*it)->done.load()) {
        // it++ steps on before splice takes the node away, so the loop stays within running_.
        ended.splice(ended.end(), running_, it++);
      } else {
        ++it;
      }
    }
    auto r = std::make_unique<Running>();
    // The pointer stays good for the job's whole run: the Running never moves, and its thread,
    // declared after done, is destroyed and so joined before done goes.
    Running* self = r.get();
    r->task = std::jthread([self, job = std::move(job)](std::stop_token stop) {
      job(stop);
      self->done.store(true);
    });
    running_.push_back(std::move(r));
  }
  // The ended tasks are joined outside the lock; each has returned already.
}

void Tasks::Stop() {
  std::list<std::unique_ptr<Running>> all;
  {
    std::lock_guard lock(mu_);
    stopped_ = true;
    all.swap(running_);
  }
  // Every stop is requested before the first join, so the jobs wind down side by side.
  for (const auto& r : all) r->task.request_stop();
  // Destroying each jthread joins it.
}

bool WaitOrStop(std::stop_token stop, std::chrono::steady_clock::duration delay) {
  std::mutex mu;
  std::condition_variable_any cv;
  std::unique_lock lock(mu);
  // The predicate never holds, so wait_for gives false for a timeout and a stop alike; the token
  // tells them apart.
  return !cv.wait_for(lock, stop, delay, [] { return false; }) && !stop.stop_requested();
}

}  // namespace vantorel::app
