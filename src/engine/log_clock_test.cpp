/*
 * Tests the log clock with a hand-moved wall clock, so the expected times are exact, and the live
 * gate by recording which actions ran.
 */
#include "engine/log_clock.h"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/events.h"

namespace vantorel::engine {
namespace {

using namespace std::chrono_literals;
using core::ManualClock;

const core::Time kT = core::Time::FromUnix(1700000000);

TEST(LogClockTest, RunsOnFromTheLastLogTimeAtTheReplaySpeed) {
  ManualClock wall;
  LogClock clock(wall);
  EXPECT_EQ(clock.Now(), wall.Now());  // no log time seen yet

  clock.SetSpeed(4);
  clock.Saw(kT);
  wall.Advance(10s);
  // 10 wall seconds at speed 4 make 40 log seconds.
  EXPECT_EQ(clock.Now(), kT + 40s);

  // The same log time again keeps the wall reference; a zero time is ignored.
  clock.Saw(kT);
  clock.Saw(core::Time());
  EXPECT_EQ(clock.Now(), kT + 40s);

  clock.Saw(kT + 1s);
  // A new log time wins over the 40 seconds run ahead, so the clock steps back.
  EXPECT_EQ(clock.Now(), kT + 1s);
  clock.SetSpeed(0);  // counts as 1
  wall.Advance(3s);
  // The 3 wall seconds count from the line at kT + 1s; at the old speed this would be kT + 13s.
  EXPECT_EQ(clock.Now(), kT + 4s);
}

TEST(LiveGateTest, NoProgressAfterTheFightsEnd) {
  LiveGate gate;
  std::vector<std::string> ran;
  EXPECT_TRUE(gate.Progress(kT, [&] { ran.push_back("progress 1"); }));
  gate.Ended(kT, [&] { ran.push_back("end 1"); });
  EXPECT_FALSE(gate.Progress(kT, [&] { ran.push_back("late progress 1"); }));
  EXPECT_TRUE(gate.Progress(kT + 60s, [&] { ran.push_back("progress 2"); }));
  EXPECT_EQ(ran, (std::vector<std::string>{"progress 1", "end 1", "progress 2"}));
}

}  // namespace
}  // namespace vantorel::engine
