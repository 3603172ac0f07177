#include "engine/log_clock.h"

#include <chrono>
#include <optional>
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
  EXPECT_EQ(clock.Now(), kT + 40s);

  // The same log time again keeps the wall reference; a zero time is ignored.
  clock.Saw(kT);
  clock.Saw(core::Time());
  EXPECT_EQ(clock.Now(), kT + 40s);

  clock.Saw(kT + 1s);
  EXPECT_EQ(clock.Now(), kT + 1s);
  clock.SetSpeed(0);  // counts as 1
  wall.Advance(3s);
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

TEST(LogClockTest, StatValueAndUncolored) {
  struct Case {
    std::string text;
    std::optional<double> want;
  };
  const std::vector<Case> cases = {
      {"1,234", 1234}, {"45.5%", 45.5}, {"-3", -3},   {"1,234.5%", 1234.5}, {"", std::nullopt},
      {"%", std::nullopt}, {"12%%", std::nullopt}, {"1e5", std::nullopt}, {"1.2.3", std::nullopt},
      {" 5", std::nullopt}, {"-", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(statValue(c.text), c.want) << c.text;

  EXPECT_EQ(uncolored(R"(  \#FF00aaWatch out)"), "Watch out");
  EXPECT_EQ(uncolored(R"(  \#FF00agWatch out)"), R"(  \#FF00agWatch out)");
  EXPECT_EQ(uncolored("  plain"), "  plain");
  EXPECT_EQ(uncolored(R"(\#FF00)"), R"(\#FF00)");
}

TEST(LogClockTest, InsightBlocks) {
  insightReader r;
  struct Step {
    std::string line;
    bool claimed;
    std::optional<double> value;
  };
  const std::string head = R"((1700000000)[d] \#FFFF00Your insight to a gnoll reveals the following: )";
  const std::vector<Step> steps = {
      {"(1700000000)[d] * Combat Mitigation: 50", false, std::nullopt},  // no block open
      {head, true, std::nullopt},
      {"(1700000001)[d] * Combat Mitigation: 1,234", true, 1234},
      {"(1700000001)[d] * Combat Mitigation:45.5%", true, 45.5},
      {"(1700000001)[d] *  Level: 90", true, std::nullopt},
      {"(1700000001)[d] * Combat Mitigation: lots", true, std::nullopt},
      {"(1700000002)[d] YOU hit a gnoll for 5 crushing damage.", false, std::nullopt},  // closes it
      {"(1700000002)[d] * Combat Mitigation: 7", false, std::nullopt},
      {head, true, std::nullopt},
      {"no head * Combat Mitigation: 7", false, std::nullopt},  // closes it too
      {"(1700000003)[d] * Combat Mitigation: 7", false, std::nullopt},
  };
  for (const Step& s : steps) {
    insightClaim c = r.line(s.line);
    EXPECT_EQ(c.Claimed, s.claimed) << s.line;
    ASSERT_EQ(c.Reading.has_value(), s.value.has_value()) << s.line;
    if (!c.Reading) continue;
    EXPECT_EQ(c.Reading->Value, *s.value);
    EXPECT_EQ(c.Reading->Target, "a gnoll");
    EXPECT_EQ(c.Reading->Head, head);
    EXPECT_EQ(c.Reading->At, core::Time::FromUnix(1700000001));
  }
}

TEST(LogClockTest, StatMonitorTells) {
  struct Case {
    std::string line;
    std::optional<std::string> name;
    double value = 0;
  };
  const std::vector<Case> cases = {
      {R"((1700000000)[d] You tell Darq (3), "DarqUI_StatMon:Potency:1,234.5%")", "Potency", 1234.5},
      {R"((1700000000)[d] You tell raid, "DarqUI_StatMon:Crit Bonus:250:extra")", "Crit Bonus", 250},
      {R"((1700000000)[d] You tell raid, "DarqUI_StatMon:Haste:12" and more)", "Haste", 12},
      {R"((1700000000)[d] You tell raid, "DarqUI_StatMon:Haste:lots")", std::nullopt},
      {R"((1700000000)[d] You tell raid, "DarqUI_StatMon::12")", std::nullopt},
      {R"((1700000000)[d] You tell raid, "DarqUI_StatMon:Haste")", std::nullopt},
      {R"((1700000000)[d] Ann tells you, "DarqUI_StatMon:Haste:12")", std::nullopt},
      {R"((1700000000)[d] You tell raid, DarqUI_StatMon:Haste:12)", std::nullopt},
      {R"re((1700000000)"DarqUI_StatMon:Haste:12"[d] You tell raid, x)re", std::nullopt},
      {R"((x)[d] You tell raid, "DarqUI_StatMon:Haste:12")", std::nullopt},
      {R"([d] You tell raid, "DarqUI_StatMon:Haste:12")", std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<statMonReading> r = statMonLine(c.line);
    ASSERT_EQ(r.has_value(), c.name.has_value()) << c.line;
    if (!r) continue;
    EXPECT_EQ(r->Name, *c.name);
    EXPECT_EQ(r->Value, c.value);
    EXPECT_EQ(r->At, core::Time::FromUnix(1700000000));
  }
}

}  // namespace
}  // namespace vantorel::engine
