#include "app/fight_worker.h"

#include <atomic>
#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vantorel::app {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// Log keeps what happened in the order it happened, from any thread.
class Log {
 public:
  void Add(std::string what) {
    std::lock_guard lock(mu_);
    seen_.push_back(std::move(what));
  }
  std::vector<std::string> Seen() {
    std::lock_guard lock(mu_);
    return seen_;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> seen_;
};

// A worker of 8 jobs and 100 bytes, and a gate that holds up the jobs
// pushed by PushHeld until the test opens it.
class HeldWorkerTest : public ::testing::Test {
 protected:
  // PushHeld pushes a job of `bytes` that logs `ran` once the gate opens.
  void PushHeld(std::string ran, size_t bytes) {
    worker.Push(
        [this, ran = std::move(ran)] {
          std::lock_guard open(gate);
          log.Add(ran);
        },
        bytes);
  }

  // In this order, so that the gate opens before the worker finishes
  // what is queued, and the gate and the log outlive it.
  Log log;
  std::mutex gate;
  FightWorker worker{8, 100};
  std::unique_lock<std::mutex> closed{gate};
};

TEST(FightWorkerTest, AJobThatWouldPassTheBytesWaitsForTheOnesHeld) {
  // 60 + 60 pass the 100 bytes: the second push returns only once the
  // first job has run and let go of its fight. Without the bound it
  // returns at once, long before the first job is through.
  FightWorker worker(8, 100);
  Log log;
  std::atomic<int> spin{0};
  worker.Push(
      [&] {
        for (int i = 0; i < 200000; ++i) spin.fetch_add(1, std::memory_order_relaxed);
        log.Add("first ran");
      },
      60);
  worker.Push([&] { log.Add("second ran"); }, 60);
  log.Add("second pushed");
  worker.Drain();
  // The second job may run before its push is logged; the first is
  // through before either.
  const std::vector<std::string> seen = log.Seen();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], "first ran");
  EXPECT_THAT(std::vector(seen.begin() + 1, seen.end()), UnorderedElementsAre("second pushed", "second ran"));
}

TEST_F(HeldWorkerTest, JobsThatFitTogetherDoNotWait) {
  // Small jobs share the bytes: all four go in while the first is held up.
  PushHeld("first ran", 25);
  for (int i = 0; i < 3; ++i) worker.Push([] {}, 25);
  log.Add("all pushed");
  closed.unlock();
  worker.Drain();
  EXPECT_THAT(log.Seen(), ElementsAre("all pushed", "first ran"));
}

TEST(FightWorkerTest, AJobLargerThanTheBoundGoesInAlone) {
  // A fight larger than the whole bound is never refused, and the bytes
  // of every job come back: the run never stalls.
  FightWorker worker(2, 100);
  std::atomic<int> ran{0};
  for (const size_t bytes : std::initializer_list<size_t>{500, 60, 500, 0, 90, 90, 500}) worker.Push([&] { ++ran; }, bytes);
  worker.Drain();
  EXPECT_EQ(ran.load(), 7);
}

TEST_F(HeldWorkerTest, AFightBeingReadWaitsWhileTheHeldOnesFillTheBound) {
  // A job of 60 is held up; a fight read to 30 bytes fits beside it and
  // goes on at once, one of 50 waits until the job has run. With nothing
  // held even a fight larger than the bound goes on.
  PushHeld("job ran", 60);
  worker.Pace(30);
  log.Add("30 read");
  std::jthread reader([&] {
    worker.Pace(50);
    log.Add("50 read");
  });
  closed.unlock();
  reader.join();
  worker.Drain();
  worker.Pace(500);
  log.Add("500 read");
  EXPECT_THAT(log.Seen(), ElementsAre("30 read", "job ran", "50 read", "500 read"));
}

}  // namespace
}  // namespace vantorel::app
