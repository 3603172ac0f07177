/*
 * Plays short guides against lines at chosen times and compares the reports, as text, with what
 * syncs, alerts, cycles, timers and resets should give. A Fed is built from one guide; line feeds
 * a line with its events, advance moves time alone, and both return the reports with their times
 * in front. Calls within a test build on each other, since a sync or reset shifts what is still
 * due, so their order matters.
 */
#include <gtest/gtest.h>

#include "timeline/testing/fed.h"

namespace vantorel::timeline {
namespace {

using namespace std::chrono_literals;
using runtest::Fed;
using testsupport::At;
using testsupport::Hit;
using testsupport::Kill;
using Lines = std::vector<std::string>;

constexpr std::string_view kGrimgut = R"(timeline "Grimgut"
start engage "Grimgut the Tasteless"
0:30 "Slam" sync hit "Big Slam" by boss
alert before "Slam" 5 tts "Slam soon"
alert at "Slam" bar "SLAM"
)";

// A boss hit starts the fight whatever its ability, while "Big Slam" also fits the entry's sync;
// "Smack" therefore starts without syncing.
std::vector<testsupport::CombatEvent> grimgut(double sec, std::string ability) {
  return {Hit(sec, "Grimgut the Tasteless", "Bob", 100, std::move(ability))};
}

TEST(Entries, A3SyncMovesTheClockAndItsAlerts) {
  Fed f(kGrimgut);
  EXPECT_EQ(f.line(1000, "Grimgut hits Bob", grimgut(1000, "Smack")), Lines{"1000 start Grimgut"});
  EXPECT_EQ(f.advance(1025), Lines{"1025 alert Grimgut Slam: Slam soon"});
  // Slam was due at 1030, so this hit is 2 s early and shifts the clock by -2 s: the alert at Slam
  // comes at 1028, and the warning given at 1025 is not repeated.
  EXPECT_EQ(f.line(1028, "Grimgut hits Bob", grimgut(1028, "Big Slam")), Lines{"1028 sync Grimgut Slam"});
  EXPECT_EQ(f.outs[0].Drift, -2s);
  EXPECT_EQ(f.advance(1028.5), Lines{"1028 alert Grimgut Slam:  | SLAM"});
  // The guide names no stop, yet the clock ends 30 s after the last line involving the boss: 1028
  // + 30 = 1058, found at 1060.
  EXPECT_EQ(f.advance(1060), Lines{"1058 stop Grimgut"});
}

TEST(Entries, A4APullSoonAfterTheStopIsARest) {
  Fed f(kGrimgut);
  f.line(1000, "Grimgut hits Bob", grimgut(1000, "Smack"));
  f.line(1028, "Grimgut hits Bob", grimgut(1028, "Big Slam"));
  f.advance(1060);
  // The rest counts from the stop at 1058, not from the advance that found it. 1065 is 7 s after
  // it; 1068 is exactly 10 s after it and already a new pull.
  EXPECT_EQ(f.line(1065, "Grimgut hits Bob", grimgut(1065, "Smack")), Lines{"1065 rest Grimgut"});
  EXPECT_EQ(f.line(1068, "Grimgut hits Bob", grimgut(1068, "Smack")), Lines{"1068 start Grimgut"});
}

constexpr std::string_view kRitual = R"(timeline "Ritual"
start emote "begins the ritual"
cycle every 60 times 2
  0:14 "Adds"
alert at "Adds" tts "Adds in"
)";
// A raw literal keeps the backslashes as characters of the line; an ordinary one would turn \a
// into a control character.
constexpr std::string_view kRitualLine = R"(\aNPC 123 Lord Vex:Lord Vex\/a begins the ritual.)";

TEST(Entries, A5ACycleRunsItsTimes) {
  Fed f(kRitual);
  EXPECT_EQ(f.line(2000, kRitualLine), Lines{"2000 start Ritual"});
  // Two cycles give 2000 + 14 and 2000 + 60 + 14; a third would fall at 2134, inside this advance,
  // and must not come.
  EXPECT_EQ(f.advance(2200), (Lines{"2014 alert Ritual Adds: Adds in", "2074 alert Ritual Adds: Adds in"}));
}

TEST(Entries, A5ASecondStartBeginsTheCycleAgain) {
  Fed f(kRitual);
  f.line(2000, kRitualLine);
  EXPECT_EQ(f.advance(2029), Lines{"2014 alert Ritual Adds: Adds in"});
  EXPECT_EQ(f.line(2030, kRitualLine), (Lines{"2030 stop Ritual", "2030 start Ritual"}));
  // The new clock counts both its cycles from 2030, and the old clock's alert at 2074 went with
  // it.
  EXPECT_EQ(f.advance(2200), (Lines{"2044 alert Ritual Adds: Adds in", "2104 alert Ritual Adds: Adds in"}));
}

TEST(Entries, A7AKeptTimerWarnsAndEnds) {
  Fed f(R"(timeline "Necro"
start always
timer "Putrefy" 19.5 warn 2 tts "Putrefy soon" keep
trigger line /casts Putrefy/ timer "Putrefy"
)");
  EXPECT_EQ(f.line(3000, "Bob casts Putrefy on a ghoul."), (Lines{"3000 start Necro", "3000 start Putrefy"}));
  // A kept timer is not restarted by a second cast, so the warning still comes at 3000 + 19.5 - 2
  // = 3017.5.
  EXPECT_EQ(f.line(3005, "Bob casts Putrefy on a ghoul."), Lines{});
  EXPECT_EQ(f.advance(3018), Lines{"3017.5 alert Putrefy Putrefy: Putrefy soon"});
  // The 19.5 s run out at 3019.5, but the stop is told a second later; a cast after it starts the
  // timer anew.
  EXPECT_EQ(f.advance(3021), Lines{"3020.5 stop Putrefy"});
  EXPECT_EQ(f.line(3022, "Bob casts Putrefy on a ghoul."), Lines{"3022 start Putrefy"});
}

// A block whose entry at 1:10 syncs on a "slam" line, and what lines at
// given seconds after its start report.
TEST(Entries, SyncWindow) {
  struct Case {
    std::string name;
    // Appended after the sync matcher; empty leaves the default window. " ~5s,15s" takes lines up
    // to 5 s early and 15 s late, both ends included.
    std::string window;
    double at;
    std::string kind;
    core::Duration drift;
  };
  const std::vector<Case> cases = {
      {"three seconds early is taken", "", 67, "sync", -3s},
      {"four seconds early is ignored", "", 66, "ignored", -4s},
      {"fifteen seconds late is taken", " ~5s,15s", 85, "sync", 15s},
      {"sixteen seconds late is ignored", " ~5s,15s", 86, "ignored", 16s},
      {"five seconds early is taken", " ~5s,15s", 65, "sync", -5s},
      {"six seconds early is ignored", " ~5s,15s", 64, "ignored", -6s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fed f("timeline \"T\"\nstart always\n1:10 \"Slam\" sync line \"slam\"" + c.window + "\n");
    f.line(0, "x");
    EXPECT_EQ(f.line(c.at, "Slam!"), Lines{fmt::format("{:g} {} T Slam", c.at, c.kind)});
    ASSERT_EQ(f.outs.size(), 1u);
    EXPECT_EQ(f.outs[0].Drift, c.drift);
    // Only a taken line moves the clock.
    EXPECT_EQ(f.clock("T").shift, c.kind == "sync" ? c.drift : 0s);
  }
}

TEST(Entries, OneOccurrenceTakesOneLine) {
  Fed f(R"(timeline "T"
start always
0:30 "Wave" sync line "wave"
0:40 "Other" sync line "big wave"
0:50 "Seen" seen line "burst" once 20
alert seen "Seen" tts "burst"
)");
  f.line(0, "x");
  // Five hits of one area attack: one sync; the other entry's miss of the
  // same line is dropped.
  EXPECT_EQ(f.line(31, "big wave"), Lines{"31 sync T Wave"});
  for (int i = 0; i < 4; ++i) EXPECT_EQ(f.line(31, "wave"), Lines{});
  // A seen entry does not move the clock; within once the match is not
  // even tried.
  EXPECT_EQ(f.line(52, "burst"), (Lines{"52 seen T Seen", "52 alert T Seen: burst"}));
  EXPECT_EQ(f.clock("T").shift, 1s);
  // The match at 52 holds off others for 20 s, until 72, so 60 is still inside.
  EXPECT_EQ(f.line(60, "burst"), Lines{});
}

TEST(Entries, CycleOccurrences) {
  Fed f(R"(timeline "T"
start always
cycle every 66.6
  0:10 "A" sync line "a!"
cycle every 30 times 2
  0:10 "B" sync line "b!"
)");
  f.line(0, "x");
  // 10 + 2 × 66.6 = 143.2 and 10 + 3 × 66.6 = 209.8: 180 is nearer the third.
  EXPECT_EQ(f.line(180, "a!"), Lines{"180 ignored T A"});
  EXPECT_EQ(f.outs[0].Drift, -29800ms);
  // Past its second cycle, B is judged against occurrence 1 (at 40).
  EXPECT_EQ(f.line(200, "b!"), Lines{"200 ignored T B"});
  EXPECT_EQ(f.outs[0].Drift, 160s);
  const internal::Clock& c = f.clock("T");
  const Entry& b = *c.tl->all[1];
  EXPECT_EQ(c.iterationsUpTo(b, At(500), 0s), (std::vector<int64_t>{0, 1}));
}

TEST(Entries, TimedAlertsSkippedOrFired) {
  Fed f(R"(timeline "T"
start always
0:30 "Early"
0:53 "Later"
0:57 "Last"
1:05 "Sync" sync line "now" ~15s,3s
alert before "Early" 40 tts "too soon"
alert at "Later" tts "later"
alert at "Last" tts "last"
)");
  // Due before the clock began: skipped at the first step.
  EXPECT_EQ(f.line(0, "x"), Lines{"0 start T"});
  EXPECT_EQ(f.advance(1), Lines{"-10 skipped T Early"});
  // 15 s early: Later is now due at 38 and Last at 42.
  EXPECT_EQ(f.line(50, "now"), Lines{"50 sync T Sync"});
  // At 50.5 Later is 12.5 s overdue and dropped, while Last, 8.5 s overdue, still fires and
  // carries its due time, 42.
  EXPECT_EQ(f.advance(50.5), (Lines{"38 skipped T Later", "42 alert T Last: last"}));
}

TEST(Entries, ResetBringsTheEntryToNow) {
  Fed f(R"(timeline "T"
start always
0:20 "Adds"
0:40 "Boss"
cycle every 60
  0:50 "Wave"
reset line "resets" to "Adds"
alert at "Adds" tts "adds"
)");
  f.line(0, "x");
  EXPECT_EQ(f.advance(25), Lines{"20 alert T Adds: adds"});
  EXPECT_EQ(f.line(90, "it resets"), Lines{"90 reset T Adds"});
  const internal::Clock& c = f.clock("T");
  // Adds stood at 20 and is brought to 90, a shift of 70 s, which takes Boss from 40 to 110.
  EXPECT_EQ(c.expected(*c.tl->all[1], 0), At(110));
  // The cycle moves with the clock's shift.
  EXPECT_EQ(c.expected(*c.tl->all[2], 0), At(120));
  // The alert of Adds fired already.
  EXPECT_EQ(f.advance(100), Lines{});
}

}  // namespace
}  // namespace vantorel::timeline
