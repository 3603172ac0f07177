#include "sound/queue.h"

#include <chrono>

#include <gtest/gtest.h>

namespace vantorel::sound {
namespace {

using namespace std::chrono_literals;

TEST(QueueTest, RepeatsWaitUntilTheLineIsSaid) {
  Queue q(4);
  const auto t0 = Queue::Clock::time_point{} + 1h;
  EXPECT_FALSE(q.Admit("", t0).admitted);
  EXPECT_TRUE(q.Admit("run away", t0).admitted);
  // Two words: pending for 1.6 s.
  EXPECT_FALSE(q.Admit("run away", t0 + 1500ms).admitted);
  EXPECT_TRUE(q.Admit("run away", t0 + 1600ms).admitted);
  // A very long line is pending for 15 s at most.
  std::string words;
  for (int i = 0; i < 100; ++i) words += "word ";
  EXPECT_TRUE(q.Admit(words, t0).admitted);
  EXPECT_FALSE(q.Admit(words, t0 + 14s).admitted);
  EXPECT_TRUE(q.Admit(words, t0 + 15s).admitted);
}

TEST(QueueTest, APileUpIsPurged) {
  Queue q(2);
  const auto t0 = Queue::Clock::time_point{} + 1h;
  EXPECT_EQ(q.Admit("one", t0).purge, false);
  EXPECT_EQ(q.Admit("two", t0).purge, false);
  const Queue::Verdict third = q.Admit("three", t0);
  EXPECT_TRUE(third.admitted);
  EXPECT_TRUE(third.purge);
  // The purge forgot the others, so they may be said again.
  EXPECT_TRUE(q.Admit("one", t0).admitted);
}

}  // namespace
}  // namespace vantorel::sound
