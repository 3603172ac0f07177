#include "app/fight_worker.h"

#include <future>
#include <utility>

namespace vantorel::app {

FightWorker::FightWorker(size_t capacity) : jobs_(capacity) {
  thread_ = std::jthread([this] {
    while (std::optional<Job> job = jobs_.Pop()) (*job)();
  });
}

FightWorker::~FightWorker() {
  jobs_.Close();
  if (thread_.joinable()) thread_.join();
}

void FightWorker::Push(Job job) { jobs_.Push(std::move(job)); }

void FightWorker::Drain() {
  // A job that marks the point: everything pushed before it has run once
  // it runs. A closed queue refuses it, and then nothing is left to wait for.
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> reached = done->get_future();
  if (!jobs_.Push([done] { done->set_value(); })) return;
  reached.wait();
}

}  // namespace vantorel::app
