// The bundled sample log must stay a good first run: every line of it is
// understood, and it holds the raid night it promises.

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "core/file.h"
#include "core/strings.h"
#include "models/events.h"
#include "regex/parser.h"

namespace vantorel::app {
namespace {

using models::EventType;

bool isCombatAction(const models::CombatEvent& e) {
  switch (e.Type) {
    case EventType::Damage:
    case EventType::Miss:
    case EventType::PowerDrain:
    case EventType::Threat:
      return true;
    case EventType::Dispel:
      return e.IsDispel;
    default:
      return false;
  }
}

TEST(SampleLogTest, EveryLineReadsAndTheNightHoldsSixFights) {
  auto text = core::ReadFile(VANTOREL_TESTDATA "/app/sample.txt");
  ASSERT_TRUE(text) << text.error().message();
  regex::LineParser parser = regex::NewLineParser("Kaelis");
  int fights = 0;
  int64_t last_action = 0;
  int lines = 0;
  std::set<std::string> killed;
  std::set<std::string> zones;
  int roster_members = 0;
  int heals = 0;
  int wards = 0;
  int misses = 0;
  for (std::string_view line : core::Split(core::TrimSpace(*text), "\n")) {
    ++lines;
    const auto events = parser.Parse(line);
    // Chat and loot lines are for other readers; everything else is ours.
    if (core::Contains(line, "\\aPC ") || core::Contains(line, "\\aITEM ")) {
      EXPECT_TRUE(events.empty()) << line;
      continue;
    }
    EXPECT_FALSE(events.empty()) << line;
    for (const auto& e : events) {
      if (isCombatAction(e)) {
        // A pause longer than the 6 s idle time-out starts a new fight.
        if (last_action == 0 || e.UnixTime - last_action > 6) ++fights;
        last_action = e.UnixTime;
      }
      switch (e.Type) {
        case EventType::Kill: killed.insert(e.Target); break;
        case EventType::Zone: zones.insert(e.Zone); break;
        case EventType::WhoGroupMember: ++roster_members; break;
        case EventType::Heal: ++heals; break;
        case EventType::WardAbsorb: ++wards; break;
        case EventType::Miss: ++misses; break;
        default: break;
      }
    }
  }
  EXPECT_GT(lines, 2000);
  EXPECT_LT(lines, 6000);
  EXPECT_EQ(fights, 6);
  EXPECT_EQ(zones, (std::set<std::string>{"Guild Hall", "Zon Zobboz: The Outer Swarmyard [Raid]"}));
  EXPECT_EQ(roster_members, 12);
  for (const char* named : {"Oogiloi Eye", "Cuko the Watcher", "The Summoned Swarmguard"}) {
    EXPECT_TRUE(killed.contains(named)) << named;
  }
  EXPECT_GT(killed.size(), 6u);  // trash and the raid's own dead too
  EXPECT_GT(heals, 100);
  EXPECT_GT(wards, 20);
  EXPECT_GT(misses, 20);
}

}  // namespace
}  // namespace vantorel::app
