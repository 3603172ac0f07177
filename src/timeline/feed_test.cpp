#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/duration.h"
#include "testsupport/log_recorder.h"
#include "timeline/class_words.h"
#include "timeline/testing/fed.h"

namespace vantorel::timeline {
namespace {

using runtest::Fed;
using testsupport::Hit;
using testsupport::Kill;
using testsupport::At;
using testsupport::ZoneEv;
using Lines = std::vector<std::string>;
using namespace std::chrono_literals;

classes::Guess classNamed(std::string_view name) {
  auto g = internal::classByName(name);
  EXPECT_TRUE(g) << name;
  return g ? *g : classes::Guess{};
}

TEST(Feed, AdvanceCatchesUpASecondAtATime) {
  Fed f(R"(timeline "A"
start always
stop after 11

timeline "B"
start always
stop after 12

timeline "C"
start always
stop after 13
trigger line "go" tts "go"
)");
  EXPECT_EQ(f.line(0, "x"), (Lines{"0 start A", "0 start B", "0 start C"}));
  EXPECT_EQ(f.advance(10), Lines{});
  int64_t steps = f->steps();
  // Steps at 11, 12, 13 and the line's 13.5; what they gave comes first,
  // sorted by time.
  EXPECT_EQ(f.line(13.5, "go"), (Lines{"11 stop A", "12 stop B", "13 stop C", "13.5 start A", "13.5 start B",
                                       "13.5 start C", "13.5 alert C: go"}));
  EXPECT_EQ(f->steps() - steps, 4);
  steps = f->steps();
  f.line(14, "x");
  EXPECT_EQ(f->steps() - steps, 1) << "half a second on: one step";

  // A line before the last advance is matched all the same, at its time.
  EXPECT_EQ(f.advance(20.5), Lines{});
  EXPECT_EQ(f.advance(20.2), Lines{}) << "time never goes back";
  EXPECT_EQ(f.line(20, "go"), (Lines{"20 alert C: go"}));
}

// Log time that jumps, forward or back, costs one step and is told once; a
// jump back moves every wait with it, a jump forward ends what so long a
// silence ends, and small jitter back is left alone.
TEST(Feed, JumpsOfLogTime) {
  constexpr std::string_view kGuide = R"(timeline "Boss"
start line "pull"
stop idle 300
0:40 "Slam"
alert at "Slam" tts "slam"

timeline "Beat"
start always
cycle every 60
  0:30 "Beat"
alert at "Beat" tts "beat"
)";
  const core::Time t0 = At(0);
  const core::Time t20 = At(20);
  // As far ahead as a head's time can go with an hour of room left (some
  // 7.5e9 s): 1e10 s is past what a time holds.
  const core::Time last = core::Time::FromUnix(core::Time::kMaxUnix - 3600);
  // The beat's first occurrence after a time, on log time as it runs.
  auto beatAfter = [&](core::Time t) {
    const core::Time first = t0 + 30s;
    return first + 60s * ((t - first) / 60s + 1);
  };
  struct Case {
    std::string name;
    core::Time to;      // the time the jumping line carries
    std::string told;   // what the log is told; "" for nothing
    bool bossRuns;      // the boss's clock lives through it
    core::Time beat;    // when the beat then comes
    core::Time slam;    // when the slam then comes (bossRuns only)
  };
  const std::vector<Case> cases = {
      {"jitter back", t20 + -2s, "", true, At(30), At(40)},
      {"an hour back", t20 + -3600s, "log time jumped by -1h0m0s; timelines re-based", true, t20 + -3590s,
       t20 + -3580s},
      {"1e8 s ahead", t20 + 100'000'000s, "log time jumped by 27777h46m40s; timelines re-based", false,
       beatAfter(t20 + 100'000'000s), {}},
      {"to the far end of a head's range", last,
       "log time jumped by " + core::DurationText(last - t20) + "; timelines re-based", false, beatAfter(last), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::ProcessLogRecorder told;
    Fed f(kGuide);
    EXPECT_EQ(f.line(0, "pull"), (Lines{"0 start Beat", "0 start Boss"}));
    f.advance(20);
    const int64_t steps = f->steps();
    std::vector<Output> jump;
    f->Feed(Input{c.to, "x", {}, ""}, jump);
    EXPECT_LE(f->steps() - steps, 1) << "no walk through the jump";
    std::vector<std::string> messages;
    for (const auto& m : told.Messages()) messages.push_back(m.Text);
    EXPECT_EQ(messages, c.told.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.told});
    EXPECT_EQ(f->running(0), c.bossRuns);
    if (!c.bossRuns) {
      // The silence outlasted the boss's idle wait: it ended then, and the
      // slam it passed was skipped, not fired late.
      ASSERT_GE(jump.size(), 2u);
      EXPECT_EQ(runtest::describe(jump[0]), "40 skipped Boss Slam");
      EXPECT_EQ(runtest::describe(jump[1]), "300 stop Boss");
    }
    for (const Output& o : jump) EXPECT_NE(o.Kind, OutputKind::kAlert) << runtest::describe(o);

    // What comes due next, a tick at a time from the jump on.
    std::vector<std::pair<std::string, core::Time>> alerts;
    for (core::Time t = c.to + 500ms; alerts.size() < (c.bossRuns ? 2u : 1u) && t < c.to + 120s; t = t + 500ms) {
      const int64_t before = f->steps();
      for (const Output& o : f->Advance(t)) {
        if (o.Kind == OutputKind::kAlert) alerts.emplace_back(o.Alert->TTS, o.At);
      }
      EXPECT_LE(f->steps() - before, 1);
    }
    std::vector<std::pair<std::string, core::Time>> want = {{"beat", c.beat}};
    if (c.bossRuns) want.emplace_back("slam", c.slam);
    EXPECT_EQ(alerts, want);
    EXPECT_EQ(f->jumps(), c.told.empty() ? 0u : 1u);
  }
}

TEST(Feed, GapsUpToTheWalkLimitAreWalked) {
  testsupport::ProcessLogRecorder told;
  Fed f(R"(timeline "Beat"
start always
cycle every 60
  0:30 "Beat"
alert at "Beat" tts "beat"
)");
  f.line(0, "x");
  const int64_t steps = f->steps();
  const std::vector<Output> outs = f->Advance(At(0) + kWalkLimit);
  EXPECT_EQ(f->steps() - steps, 900);
  EXPECT_EQ(outs.size(), 15u) << "every beat of the quarter hour fires";
  EXPECT_TRUE(told.Messages().empty());
}

TEST(Feed, QuietRunsAreNotStepped) {
  Fed f(R"(timeline "Quiet"
start always
trigger line "go" tts "go"
)");
  f.line(0, "x");
  const int64_t steps = f->steps();
  EXPECT_EQ(f.line(3600, "go"), (Lines{"3600 alert Quiet: go"}));
  EXPECT_EQ(f->steps() - steps, 1) << "an hour's gap with nothing to time is one step";
}

TEST(Feed, EngageStartsRestAndRunningFights) {
  Fed f(R"(timeline "Grimgut"
start engage "Grimgut"
stop death "Grimgut"
)");
  EXPECT_EQ(f.line(0, "x", {Hit(0, "Grimgut", "Aeralyn", 5)}), (Lines{"0 start Grimgut"}));
  EXPECT_EQ(f.line(5, "x", {Hit(5, "Aeralyn", "Grimgut", 5)}), Lines{}) << "a running fight isn't restarted";
  EXPECT_EQ(f.line(20, "x", {Kill(20, "Aeralyn", "Grimgut")}), (Lines{"20 stop Grimgut"}));
  EXPECT_EQ(f.line(29.9, "x", {Hit(29.9, "Grimgut", "Aeralyn", 5)}), (Lines{"29.9 rest Grimgut"}));
  EXPECT_EQ(f.outs[0].Elapsed.count(), 0);
  EXPECT_EQ(f.line(30, "x", {Hit(30, "Grimgut", "Aeralyn", 5)}), (Lines{"30 start Grimgut"}));
}

TEST(Feed, BossLinesKeepAFightAlive) {
  Fed f(R"(timeline "Grimgut"
start engage "Grimgut"
stop idle 30
)");
  EXPECT_EQ(f.line(0, "x", {Hit(0, "Grimgut", "Aeralyn", 5)}), (Lines{"0 start Grimgut"}));
  f.line(20, "x", {Hit(20, "Aeralyn", "Grimgut", 5)});
  EXPECT_EQ(f.advance(45), Lines{}) << "the boss's line is activity";
  // 31 s after the last activity: the advance ends the clock first, then
  // the pull falls in the rest after it.
  EXPECT_EQ(f.line(51, "x", {Hit(51, "Grimgut", "Aeralyn", 5)}), (Lines{"50 stop Grimgut", "51 rest Grimgut"}));
  EXPECT_EQ(f.line(60, "x", {Hit(60, "Grimgut", "Aeralyn", 5)}), (Lines{"60 start Grimgut"}));
}

TEST(Feed, KeyedClocksTakeTheirOwnFits) {
  Fed f(R"(timeline "Marked"
start emote /(?<target>\w+) is marked/
per $target
trigger emote /(?<target>\w+) burns/ tts "$target burns"
trigger emote "all burn" tts "$target too"
)");
  EXPECT_EQ(f.line(0, "Bob is marked"), (Lines{"0 start Marked[Bob]"}));
  EXPECT_EQ(f.line(1, "Ann is marked"), (Lines{"1 start Marked[Ann]"}));
  EXPECT_EQ(f.line(2, "bob burns"), (Lines{"2 alert Marked[Bob]: bob burns"}));
  EXPECT_EQ(f.line(3, "all burn"), (Lines{"3 alert Marked[Ann]: Ann too", "3 alert Marked[Bob]: Bob too"}));
}

TEST(Feed, StartsAndStops) {
  Fed f(R"(timeline "Mark"
start emote /(?<who>\w+) is marked/

timeline "Blink"
start line "blink"
stop line "blink"

timeline "Idle"
start line "idle"
stop idle 30

timeline "After"
start line "after"
stop after 40
)");
  EXPECT_EQ(f.line(0, "Bob is marked"), (Lines{"0 start Mark"}));
  EXPECT_EQ(f.line(5, "Ann is marked"), (Lines{"5 stop Mark", "5 start Mark"})) << "any other start restarts";
  EXPECT_EQ(f.clock("Mark").vars.at("who"), "Ann");

  EXPECT_EQ(f.line(6, "blink"), (Lines{"6 start Blink", "6 stop Blink"}));

  EXPECT_EQ(f.line(10, "idle after"), (Lines{"10 start Idle", "10 start After"}));
  for (int s = 11; s <= 40; ++s) EXPECT_EQ(f.advance(s), Lines{}) << s;
  EXPECT_EQ(f.advance(41), (Lines{"40 stop Idle"})) << "found past the idle time, told at it";
  for (int s = 42; s < 50; ++s) EXPECT_EQ(f.advance(s), Lines{}) << s;
  EXPECT_EQ(f.advance(50), (Lines{"50 stop After"})) << "exactly at the start and 40 s";
}

TEST(Feed, FightBlocksFollowTheFight) {
  Fed f(R"(timeline "Fights"
start fight
)");
  EXPECT_EQ(f.line(0, "x", {Hit(0, "Aeralyn", "Ogre", 5)}), (Lines{"0 start Fights"}));
  EXPECT_EQ(f.line(3, "x", {Hit(3, "Ogre", "Aeralyn", 5)}), Lines{});
  EXPECT_EQ(f.advance(9), Lines{});
  EXPECT_EQ(f.advance(9.5), (Lines{"9 stop Fights"})) << "6 s after the last blow";
  EXPECT_EQ(f.line(20, "x", {Hit(20, "Aeralyn", "Ogre", 5)}), (Lines{"20 start Fights"}));
  EXPECT_EQ(f.line(30, "x", {Hit(30, "Ogre", "Aeralyn", 5)}), (Lines{"26 stop Fights", "30 start Fights"}));
}

TEST(Feed, ClassLimitedBlocksWaitForTheClass) {
  Fed f(R"(timeline "Always"
class "Fury"
start always

timeline "Pull"
class "Fury"
start engage "Grimgut"
)");
  EXPECT_EQ(f.line(0, "x", {Hit(0, "Grimgut", "Aeralyn", 5)}), Lines{}) << "no class known yet";
  EXPECT_EQ(f->SetClass(classNamed("Fury"), "set", {}).size(), 0u);
  EXPECT_EQ(f->scene().world().classFrom, "set");
  EXPECT_EQ(f.line(1, "x", {Hit(1, "Grimgut", "Aeralyn", 5)}), (Lines{"1 start Always", "1 start Pull"}));
  const auto outs = f->SetClass(classNamed("Templar"), "who", testsupport::At(2));
  EXPECT_EQ(runtest::described(outs), (Lines{"2 stop Always", "2 stop Pull"}));
  EXPECT_EQ(f.line(3, "x", {Hit(3, "Grimgut", "Aeralyn", 5)}), Lines{});
}

TEST(Feed, OrderOfEverythingForOneLine) {
  Fed f(R"(timeline "Short"
start always
stop after 5

timeline "Heroic" [Heroic]
start always

timeline "Boss"
start line "pull"
timer "T" 30
trigger line "pull" tts "go" timer "T"
)");
  EXPECT_EQ(f.line(0, "x", {}, "X [Heroic]"), (Lines{"0 start Short", "0 start Heroic"}));
  const std::vector<testsupport::CombatEvent> raid = {ZoneEv(10, "X [Raid]")};
  EXPECT_EQ(f.line(10, "pull", raid), (Lines{
                                          "5 stop Short",       // the advance
                                          "10 stop Heroic",     // the refresh
                                          "10 start Short",     // tend
                                          "10 start Boss",      // the start match
                                          "10 start T",         // the timer the trigger starts
                                          "10 alert Boss: go",  // the trigger's alert
                                      }));
}

// A line that changes the zone is matched with the runs in play after the
// change: the block it takes out of play hears nothing of it, the block it
// brings in everything.
TEST(Feed, ALineThatChangesTheZoneIsMatchedInTheNewOne) {
  Fed f(R"(timeline "Here"
zone "Halls of Fate"
start always
trigger hit "Smite" tts "here"
trigger line "inc adds" tts "here too"

timeline "There"
zone "Other Place"
start always
trigger hit "Smite" tts "there"
trigger line "inc adds" tts "there too"
)");
  const std::vector<testsupport::CombatEvent> smite = {Hit(0, "Ann", "Grimgut", 10, "Smite")};
  EXPECT_EQ(f.line(0, "inc adds", smite, "Other Place"),
            (Lines{"0 start There", "0 alert There: there", "0 alert There: there too"}));
  const std::vector<testsupport::CombatEvent> moved = {ZoneEv(5, "Halls of Fate"), Hit(5, "Ann", "Grimgut", 10, "Smite")};
  EXPECT_EQ(f.line(5, "inc adds", moved),
            (Lines{"5 stop There", "5 start Here", "5 alert Here: here", "5 alert Here: here too"}));
  const std::vector<testsupport::CombatEvent> back = {ZoneEv(9, "Other Place"), Hit(9, "Ann", "Grimgut", 10, "Smite")};
  EXPECT_EQ(f.line(9, "inc adds", back),
            (Lines{"9 stop Here", "9 start There", "9 alert There: there", "9 alert There: there too"}));
}

}  // namespace
}  // namespace vantorel::timeline
