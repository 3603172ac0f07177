#include "app/fight_worker.h"

#include <future>
#include <utility>

namespace vantorel::app {

FightWorker::FightWorker(size_t capacity, size_t bytes) : limit_(bytes), jobs_(capacity) {
  thread_ = std::jthread([this] {
    while (std::optional<Job> job = jobs_.Pop()) (*job)();
  });
}

FightWorker::~FightWorker() {
  jobs_.Close();
  if (thread_.joinable()) thread_.join();
}

void FightWorker::Push(Job job, size_t bytes) {
  if (limit_ == 0 || bytes == 0) {
    jobs_.Push(std::move(job));
    return;
  }
  {
    std::unique_lock lock(mu_);
    room_.wait(lock, [&] { return roomLocked(bytes); });
    held_ += bytes;
  }
  // The job is let go before its bytes are given back, so that what it
  // held is freed by the time the next fight may come in.
  auto held = [this, job = std::move(job), bytes]() mutable {
    job();
    job = nullptr;
    release(bytes);
  };
  if (!jobs_.Push(std::move(held))) release(bytes);
}

void FightWorker::Pace(size_t open) {
  if (limit_ == 0) return;
  std::unique_lock lock(mu_);
  room_.wait(lock, [&] { return roomLocked(open); });
}

void FightWorker::release(size_t bytes) {
  {
    std::lock_guard lock(mu_);
    held_ -= bytes;
  }
  room_.notify_all();
}

void FightWorker::Drain() {
  // A job that marks the point: everything pushed before it has run once
  // it runs. A closed queue refuses it, and then nothing is left to wait for.
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> reached = done->get_future();
  if (!jobs_.Push([done] { done->set_value(); })) return;
  reached.wait();
}

}  // namespace vantorel::app
