/*
 * Checks that a job runs on another thread, that Stop ends a waiting job and bars later ones, and
 * that WaitOrStop tells a passed delay from a stop.
 */
#include "app/tasks.h"

#include <atomic>
#include <chrono>
#include <future>
#include <stop_token>
#include <thread>

#include <gtest/gtest.h>

#include "testsupport/patience.h"

namespace vantorel::app {
namespace {

using namespace std::chrono_literals;

TEST(TasksTest, AJobRunsOffTheCallersThreadAndStopEndsTheWaitingOnes) {
  Tasks tasks;
  std::promise<std::thread::id> ran;
  tasks.Start([&ran](std::stop_token) { ran.set_value(std::this_thread::get_id()); });
  EXPECT_NE(ran.get_future().get(), std::this_thread::get_id());

  // A job waiting out a long delay ends at once when the owner stops.
  std::atomic<int> waited{-1};
  std::atomic<bool> waiting{false};
  tasks.Start([&](std::stop_token stop) {
    waiting = true;
    waited = WaitOrStop(stop, 24h) ? 1 : 0;
  });
  // Stop comes only after the job has reported in, so it meets a job that is already running.
  ASSERT_TRUE(testsupport::WaitUntil([&] { return waiting.load(); }));
  tasks.Stop();
  // Stop has joined the job, so the value is final: 0 means WaitOrStop returned false, while -1
  // would mean it never returned.
  EXPECT_EQ(waited.load(), 0);

  // Once stopped, nothing more runs.
  std::atomic<bool> late{false};
  tasks.Start([&late](std::stop_token) { late = true; });
  tasks.Stop();
  EXPECT_FALSE(late.load());
}

TEST(TasksTest, WaitOrStopTellsWhetherTheDelayPassed) {
  std::stop_source source;
  EXPECT_TRUE(WaitOrStop(source.get_token(), 1ms));
  source.request_stop();
  // The stop was requested beforehand, so the 24 hours are not waited out.
  EXPECT_FALSE(WaitOrStop(source.get_token(), 24h));
}

}  // namespace
}  // namespace vantorel::app
