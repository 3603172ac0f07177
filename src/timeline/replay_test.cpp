/*
 * Replays short logs and checks both what was reported and the statistics drawn from it. Most
 * tests parse a small timeline script, feed it log text through Replay or ReplayWatch, and compare
 * the outputs as text of the form "seconds kind timeline entry". The statistics are also tested
 * alone, on outputs built by hand, so that kinds and drifts can be combined freely.
 */
#include "timeline/replay.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "testsupport/files.h"
#include "timeline/testing/fed.h"

namespace vantorel::timeline {
namespace {

using namespace std::chrono_literals;
using runtest::described;
using runtest::Fed;
using testsupport::At;
using testsupport::L;
using Lines = std::vector<std::string>;

constexpr std::string_view kRitual = R"(timeline "Ritual"
start line "begins the ritual"
cycle every 30
  0:30 "Wave" sync line "wave of spirits"
)";

TEST(Replay, FixtureLogGivesItsStatistics) {
  std::ifstream log(testsupport::TestData("timeline/replay/ritual.txt"), std::ios::binary);
  ASSERT_TRUE(log);
  const Replayed r = Replay(Fed::parsed(kRitual), "Aeralyn", log);
  ASSERT_FALSE(r.Err);
  // Wave is due at 30 and comes at 28, which moves the clock, so the next is due at 58 and comes
  // at 61. The one after that is due at 91, and the line at 99 is reported as ignored.
  EXPECT_EQ(described(r.Outputs), (Lines{"0 start Ritual", "28 sync Ritual Wave", "61 sync Ritual Wave",
                                         "99 ignored Ritual Wave"}));
  const ReplayStatsResult s = ReplayStats(r.Outputs);
  EXPECT_EQ(s.Starts, 1);
  EXPECT_EQ(s.Alerts, 0);
  ASSERT_EQ(s.Entries.size(), 1u);
  const EntryStat& e = s.Entries[0];
  EXPECT_EQ(std::tie(e.Timeline, e.Entry, e.Matched, e.Ignored), std::make_tuple("Ritual", "Wave", 2, 1));
  // The drifts are 28 - 30 = -2 and 61 - 58 = 3, so the mean is 0.5. The ignored line has no part
  // in it.
  EXPECT_DOUBLE_EQ(e.AvgDrift, 0.5);
  EXPECT_DOUBLE_EQ(e.MaxDrift, 3);
}

TEST(Replay, StatsSortAndSkipTheUncounted) {
  auto out = [](OutputKind kind, std::string tl, std::string entry, core::Duration drift) {
    Output o;
    o.Kind = kind;
    o.Timeline = std::move(tl);
    o.Entry = std::move(entry);
    o.Drift = drift;
    return o;
  };
  // An alert output without a Fired value is not counted, so only the loud one adds to Alerts.
  Output silent = out(OutputKind::kAlert, "B", "", 0s);
  Output loud = out(OutputKind::kAlert, "B", "", 0s);
  loud.Alert = Fired{.TTS = "x"};
  // B is given before A to show the sorting, and the reset must not add to the entry of A.
  const ReplayStatsResult s = ReplayStats({out(OutputKind::kIgnored, "B", "y", 5s), out(OutputKind::kSeen, "A", "z", -1500ms),
                                           out(OutputKind::kReset, "A", "z", 0s), silent, loud});
  EXPECT_EQ(s.Alerts, 1);
  ASSERT_EQ(s.Entries.size(), 2u);
  EXPECT_EQ(s.Entries[0].Entry, "z");
  EXPECT_DOUBLE_EQ(s.Entries[0].MaxDrift, -1.5);
  // All ignored: no drift.
  EXPECT_EQ(std::tie(s.Entries[1].Matched, s.Entries[1].Ignored, s.Entries[1].AvgDrift), std::make_tuple(0, 1, 0.0));
}

TEST(Replay, TimeLimitsAndTheFinalAdvance) {
  const Timelines tls = Fed::parsed("timeline \"T\"\nstart line \"go\"\nstop idle 20\n");
  std::istringstream log(L(5, "go") + "\n" + L(10, "go") + "\n" + L(20, "go") + "\n" + L(21, "go") + "\n");
  std::vector<core::Time> watched;
  // The line at 5 is skipped before it reaches the runner, and the one at 21 ends the reading.
  const Replayed r = ReplayWatch(tls, "Aeralyn", log, [&](Runner&, core::Time at) { watched.push_back(at); },
                                 At(10), At(20));
  ASSERT_FALSE(r.Err);
  // From 10 up to and including 20; the stop comes in the final advance.
  EXPECT_EQ(watched, (std::vector{At(10), At(20)}));
  EXPECT_EQ(described(r.Outputs), (Lines{"10 start T", "20 stop T", "20 start T", "40 stop T"}));
}

TEST(Replay, NoValidLineGivesNothing) {
  std::istringstream log("nothing here\n(abc)[x] nor here");
  const Replayed r = Replay(Fed::parsed("timeline \"T\"\nstart line \"go\"\nstop idle 20\n"), "", log);
  EXPECT_FALSE(r.Err);
  EXPECT_TRUE(r.Outputs.empty());
}

TEST(Replay, AnOverlongLineEndsTheReplay) {
  // The second line holds 5 MiB of text, over the 4 MiB of kMaxReplayLine, and the third must not
  // be read.
  std::istringstream log(L(0, "go") + "\n" + L(1, std::string(5 << 20, 'x')) + "\n" + L(2, "go") + "\n");
  const Replayed r = Replay(Fed::parsed("timeline \"T\"\nstart line \"go\"\nstop idle 20\n"), "", log);
  ASSERT_TRUE(r.Err);
  // What came before stays; no final advance stops the clock.
  EXPECT_EQ(described(r.Outputs), Lines{"0 start T"});
}

}  // namespace
}  // namespace vantorel::timeline
