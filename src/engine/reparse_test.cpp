/*
 * Checks that parsing saved lines again gives back one fight with the right numbers, however many
 * pieces the lines fall into. The early tests use small hand-written logs to fix where a gap
 * splits a fight, what a merged fight keeps from its first piece and when there is no fight at
 * all. The round trip records a fight with one dispatcher, reparses its raw lines and compares the
 * totals. The last test calls addTotals directly, so that a slip in a single field shows.
 */
#include "engine/reparse.h"

#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/dispatcher.h"
#include "testsupport/events.h"
#include "testsupport/fights.h"
#include "totals/totals.h"

namespace vantorel::engine {
namespace {

using std::chrono::seconds;
using ::testing::ElementsAre;
using core::ManualClock;
using testsupport::L;
using testsupport::LineNos;

// Uses the same zero point as the lines built with L, so a line made with L(2, ...) has the time
// T(2).
core::Time T(int64_t sec) { return core::Time::FromUnix(1700000000 + sec); }

// The plain set-up for tests in which sides do not matter: no seeded allies, no proven players and
// a Mobs without a store.
FightPtr ReparseAs(const std::vector<std::string>& lines, core::Duration timeout) {
  return Reparse(lines, "Bob", "Test Zone", timeout, {}, {}, sides::Mobs(), regex::Options());
}

// Keeps order and duplicates, so a reading that was carried over into a second piece would show up
// as an extra name.
std::vector<std::string> Targets(const std::vector<models::Insight>& insights) {
  std::vector<std::string> out;
  for (const models::Insight& in : insights) out.push_back(in.Target);
  return out;
}

TEST(ReparseTest, PiecesSplitByAGapComeBackAsOneFight) {
  const std::vector<std::string> lines = {
      L(0, "YOU hit a gnoll for 100 crushing damage."),
      L(1, "Your insight to a gnoll reveals the following:"),
      L(1, "* Combat Mitigation: 1,234"),
      L(1, R"(You tell Darq (3), "DarqUI_StatMon:Potency:50%")"),
      L(2, "a gnoll hits YOU for 40 crushing damage."),
      // Far past the time-out, and past the age at which a new fight takes
      // over the insights and stats seen before it.
      L(1002, "YOU hit Gorak for 5,000 crushing damage."),
      L(1003, "Your insight to Gorak reveals the following:"),
      L(1003, "* Combat Mitigation: 900"),
      L(1003, R"(You tell Darq (3), "DarqUI_StatMon:Crit:20%")"),
      L(1004, "Gorak hits Al for 300 crushing damage."),
      L(1005, R"(Al says to the group, "done")"),
  };
  // The 1000 s between the lines at 2 and 1002 exceed the 10 s time-out and give two pieces. They
  // also exceed the 900 s for insights and the 120 s for stats, so the second piece starts with
  // neither.
  FightPtr f = Reparse(lines, "Bob", "Test Zone", seconds(10), {"Al"}, {"Cid"}, sides::NewMobs(), regex::Options());
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->Title, "a gnoll");  // Gorak took more, but the first piece names the fight
  EXPECT_EQ(f->Zone, "Test Zone");
  EXPECT_EQ(f->StartTime, T(0));
  EXPECT_EQ(f->LastEventTime, T(2));
  // The end comes from the last piece's final hit at 1004; the chat line at 1005 does not extend
  // it.
  EXPECT_EQ(f->EndTime, T(1004));
  // Damage on both sides counts: 100 + 40 from the first piece and 5000 + 300 from the second.
  EXPECT_EQ(f->TotalDamage, 5440);
  // Line numbers index the given lines, in the later piece too.
  EXPECT_THAT(LineNos(*f), ElementsAre(0, 4, 5, 9));
  EXPECT_EQ(f->RawLines.size(), 0u);
  EXPECT_THAT(Targets(f->Insights), ElementsAre("a gnoll", "Gorak"));
  ASSERT_EQ(f->Stats.size(), 2u);
  EXPECT_THAT(f->StatNames, ElementsAre("Potency", "Crit"));
  // Potency was not told again in the second piece, yet its 50 is there: the remembered values
  // outlive the fight, and a new snapshot holds the last value of every name seen so far.
  EXPECT_THAT(f->Stats[1].Values, ElementsAre(50, 20));
  ASSERT_TRUE(f->Combatants.contains("Al"));
  EXPECT_TRUE(f->Combatants.at("Al").IsAlly);  // seeded
  EXPECT_EQ(f->Combatants.at("Al").DamageTaken, 300);
  // YOU stands for the player name given to Reparse, so Bob gets 100 + 5000 across the two pieces.
  EXPECT_EQ(f->Combatants.at("Bob").Damage, 5100);
  EXPECT_EQ(f->Combatants.at("Bob").DamageTaken, 40);
}

// A gap equal to the time-out keeps the fight together and one second more splits it. Zero and
// negative time-outs both fall back to 6 s, which is why a gap of 7 splits in those cases.
TEST(ReparseTest, TimeOutDecidesWhereTheLinesFallApart) {
  struct Case {
    int64_t timeout;  // seconds
    int64_t gap;
    bool split;
  };
  for (const Case& c : std::vector<Case>{
           {0, 6, false},  // 0 keeps 6 s
           {0, 7, true},
           {-5, 7, true},
           {10, 10, false},
           {10, 11, true},
       }) {
    SCOPED_TRACE(fmt::format("timeout {} gap {}", c.timeout, c.gap));
    const std::vector<std::string> lines = {
        L(0, "YOU hit a gnoll for 100 crushing damage."),
        L(c.gap, "YOU hit Gorak for 5,000 crushing damage."),
    };
    FightPtr f = ReparseAs(lines, seconds(c.timeout));
    ASSERT_NE(f, nullptr);
    // Total, end and line numbers are the same with or without a split, so these checks need no
    // case of their own.
    EXPECT_EQ(f->TotalDamage, 5100);
    EXPECT_EQ(f->EndTime, T(c.gap));
    EXPECT_THAT(LineNos(*f), ElementsAre(0, 1));
    // A merged fight keeps its first piece's last event and title.
    EXPECT_EQ(f->LastEventTime, c.split ? T(0) : T(c.gap));
    // In one piece Gorak names the fight, having taken 5000 against the gnoll's 100. After a split
    // the gnoll is alone in the first piece, and its title stays.
    EXPECT_EQ(f->Title, c.split ? "a gnoll" : "Gorak");
  }
}

TEST(ReparseTest, LinesWithoutDamageGiveNone) {
  // No lines at all, lines without combat, and swings that all miss: the last shows that an
  // exchange of attacks is not enough without damage.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {L(0, R"(Al says to the group, "pulling")"), "not a log line", ""},
      {L(0, "a gnoll tries to crush YOU, but misses."), L(1, "YOU try to crush a gnoll, but miss.")},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(ReparseAs(cases[i], seconds(6)), nullptr) << "case " << i;
  }
}

std::vector<std::string> ReadLines(const std::string& name) {
  std::ifstream in(std::string(VANTOREL_TESTDATA) + "/engine/" + name, std::ios::binary);
  // An EXPECT is used because the fatal ASSERT macros need a function that returns void. A missing
  // file is reported here and the function goes on to return an empty list.
  EXPECT_TRUE(in) << name;
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Bursts is a log of n bursts of varied combat, each `every` seconds after
// the one before.
std::vector<std::string> Bursts(int n, int64_t every) {
  std::vector<std::string> log = {L(0, "You have entered Test Zone.")};
  for (int i = 0; i < n; ++i) {
    // Burst i starts at 1 + every * i and lasts one second. With 8 s between starts, 7 s pass from
    // the end of one burst to the start of the next: more than a 6 s time-out, less than a 60 s
    // one.
    const int64_t s = 1 + every * i;
    // The amounts grow with i, so each burst adds a different sum and losing or doubling one
    // changes the totals.
    log.push_back(L(s, fmt::format("YOU hit a gnoll for {} crushing damage.", 100 + i)));
    log.push_back(L(s, fmt::format("YOUR Fireball critically hits a gnoll for a Fabled critical of {} heat damage.",
                                   1000 + 10 * i)));
    log.push_back(L(s, "a gnoll tries to crush YOU, but YOU riposte."));
    log.push_back(L(s + 1, fmt::format("a gnoll hits Al for {} crushing damage.", 50 + i)));
    log.push_back(L(s + 1, "YOUR Ward absorbs 20 points of damage from being done to Al."));
    log.push_back(L(s + 1, fmt::format("YOUR Healing Light heals Al for {} hit points.", 30 + i)));
    log.push_back(L(s + 1, R"(Al says to the group, "more")"));
  }
  // The kill falls in the second half of the last burst and so belongs to its piece: for 25
  // bursts, 8 s apart, that is second 194.
  log.push_back(L(2 + every * (n - 1), "YOU have killed a gnoll in Test Zone."));
  return log;
}

// The recorded fight's totals come back when its lines are parsed again,
// also when they fall apart into more pieces than the tracker holds.
TEST(ReparseTest, RoundTripGivesTheRecordedTotals) {
  struct Case {
    std::string name;
    std::vector<std::string> log;
    int64_t recorded;  // time-out the fight was recorded with, seconds
    int64_t reparsed;  // time-out it is parsed again with
  };
  // The second case is recorded with 60 s, which bridges the gaps, and reparsed with 6 s, which
  // breaks at each of them.
  const std::vector<Case> cases = {
      {"one piece", ReadLines("dispatcher_fight.log"), 6, 6},
      {"25 pieces", Bursts(25, 8), 60, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ManualClock wall;
    std::unique_ptr<Parser> p = New(wall);
    p->SetPlayerName("Bob");
    p->Tracker().SetCombatTimeout(seconds(c.recorded));
    for (const std::string& line : c.log) p->ProcessLine(line);
    p->Finish();
    std::vector<FightPtr> fights = p->GetEncounters();
    // The comparison makes sense only if the recording gave a single fight, so the test stops here
    // otherwise.
    ASSERT_EQ(fights.size(), 1u);
    const models::Encounter& saved = *fights[0];

    std::vector<std::string> raw;
    for (size_t i = 0; i < saved.RawLines.size(); ++i) raw.emplace_back(saved.RawLines[i]);
    // The reparse gets the player and zone of the recording but no allies or proven names, so the
    // sides must follow from the lines alone.
    FightPtr again = Reparse(raw, "Bob", saved.Zone, seconds(c.reparsed), {}, {}, sides::Mobs(), regex::Options());
    ASSERT_NE(again, nullptr);

    // Comparing the totals as JSON covers the derived figures in one go and shows both texts when
    // they differ.
    EXPECT_EQ(totals::Of(*again).ToJSON(), totals::Of(saved).ToJSON());
    EXPECT_EQ(again->TotalDamage, saved.TotalDamage);
    EXPECT_EQ(again->TotalHeal, saved.TotalHeal);
    EXPECT_EQ(again->TotalWardAbsorbed, saved.TotalWardAbsorbed);
    EXPECT_EQ(again->StartTime, saved.StartTime);
    EXPECT_EQ(again->EndTime, saved.EndTime);
    EXPECT_EQ(again->Title, saved.Title);
    // The recorded fight numbered its events by its own raw lines, which
    // are the input here.
    EXPECT_EQ(LineNos(*again), LineNos(saved));
  }
}

TEST(ReparseTest, AddTotalsAddsEverySumAndCount) {
  using CS = models::CombatantStats;
  // Pointers to members let the loops below set and check the fields without naming each again. A
  // field added to addTotals needs an entry here to be covered.
  const std::vector<double CS::*> sums = {&CS::Damage,       &CS::DamageTaken,  &CS::Heal,       &CS::HealTaken,
                                          &CS::WardAbsorbed, &CS::BleedThrough, &CS::PowerDrain, &CS::PowerReplenish};
  const std::vector<int64_t CS::*> counts = {
      &CS::Kills,  &CS::Deaths, &CS::Cures,          &CS::Dispels,     &CS::Hits,          &CS::Swings,
      &CS::Misses, &CS::Crits,  &CS::LegendaryCrits, &CS::FabledCrits, &CS::MythicalCrits, &CS::MultiAttacks};
  CS mine = models::NewCombatantStats("Ann", false);
  // Just the incoming record is an ally, so the merged one can be an ally only if the mark is
  // taken from either side.
  CS theirs = models::NewCombatantStats("Ann", true);
  for (size_t i = 0; i < sums.size(); ++i) {
    // Each field in a list gets its own pair of values, so adding to the wrong one shows as well.
    // Heal is third: 3 here and 300 there must give 303, which is 101 * 3.
    mine.*sums[i] = static_cast<double>(i + 1);
    theirs.*sums[i] = static_cast<double>(100 * (i + 1));
  }
  for (size_t i = 0; i < counts.size(); ++i) {
    mine.*counts[i] = static_cast<int64_t>(i + 1);
    theirs.*counts[i] = static_cast<int64_t>(100 * (i + 1));
  }
  models::Encounter into;
  into.TotalDamage = 1;
  into.TotalHeal = 2;
  into.TotalWardAbsorbed = 3;
  into.TotalBleedThrough = 4;
  into.Combatants.emplace("Ann", mine);
  into.Proven = {"Ann"};
  models::Encounter from;
  from.TotalDamage = 10;
  from.TotalHeal = 20;
  from.TotalWardAbsorbed = 30;
  from.TotalBleedThrough = 40;
  from.Combatants.emplace("Ann", theirs);
  // Gorak is missing from the target fight, so this record takes the path that copies it whole.
  CS gorak = models::NewCombatantStats("Gorak", false);
  gorak.Damage = 7;
  from.Combatants.emplace("Gorak", gorak);
  from.Proven = {"Bob"};

  internal::addTotals(into, from);

  EXPECT_EQ(into.TotalDamage, 11);
  EXPECT_EQ(into.TotalHeal, 22);
  EXPECT_EQ(into.TotalWardAbsorbed, 33);
  EXPECT_EQ(into.TotalBleedThrough, 44);
  // The names of both fights are joined, not replaced by the incoming ones.
  EXPECT_THAT(into.Proven, ElementsAre("Ann", "Bob"));
  const CS& ann = into.Combatants.at("Ann");
  EXPECT_TRUE(ann.IsAlly);
  for (size_t i = 0; i < sums.size(); ++i) EXPECT_EQ(ann.*sums[i], static_cast<double>(101 * (i + 1))) << i;
  for (size_t i = 0; i < counts.size(); ++i) EXPECT_EQ(ann.*counts[i], static_cast<int64_t>(101 * (i + 1))) << i;
  ASSERT_TRUE(into.Combatants.contains("Gorak"));
  EXPECT_EQ(into.Combatants.at("Gorak").Damage, 7);
  // The copied record keeps its own mark and does not become an ally through the merge.
  EXPECT_FALSE(into.Combatants.at("Gorak").IsAlly);
}

}  // namespace
}  // namespace vantorel::engine
