/*
 * Checks how the events of small hand-built fights become mobs, an outcome and JSON. Each test
 * fills a TestFight with timed events, then calls mobs directly through MobsOf or goes through
 * OutcomeOf, which finds the players and the party word itself. Whole structs are compared where
 * possible, so a field left out of an expected value must still hold its default. The cases sit
 * close to the limits: a return after exactly 20 s, an action exactly 1 s after a death, a kill
 * past the end.
 */
#include "story/mobs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sides/lists.h"
#include "story/testing/fights.h"

namespace vantorel::story {
namespace {

using namespace testing;

// Starts at the same zero as the events, so the second given to Hit or Kill is also the second
// expected in First and Arrivals.
const StoryClock kClock = clockFrom(At(0));

// Takes the enemies from the fight itself, as the story does, so an enemy must be registered with
// Enemy before its sightings count.
std::vector<Mob> MobsOf(const TestFight& f) { return mobs(f.Fight(), kClock, f.Fight().Enemies()); }

// Sightings count on both sides of an event: the gnoll is seen as target at 0 and as source at 10.
// Two arrivals are too few for a rhythm, so Every and Steady keep their defaults. Gorak follows
// the gnoll because 5 s is later than 0 s.
TEST(StoryMobs, ArrivalsStaysAndKills) {
  TestFight f(40);
  f.Players({"Ann"}).Enemy("a gnoll").Enemy("a rat").Enemy("Gorak").Add({
      Hit(0, "Ann", "a gnoll", 5),
      Hit(10, "a gnoll", "Ann", 5),
      Kill(12, "Ann", "a gnoll"),  // a kill is no sighting
      Hit(30, "Ann", "a gnoll", 5),
      Miss(31, "Ann", "a gnoll"),
      Hit(1, "Ann", "a rat", 5),  // seen twice: no mob
      Hit(2, "Ann", "a rat", 5),
      Hit(5, "Gorak", "Ann", 5),
      Hit(6, "Ann", "Gorak", 5),
      Hit(8, "Gorak", "Ann", 5),
  });
  std::vector<Mob> got = MobsOf(f);
  ASSERT_EQ(got.size(), 2u);
  // Sightings at 0, 10, 30 and 31: the gap of exactly 20 s starts a second
  // arrival; the stays last 10 s and 1 s, and the upper middle one counts.
  EXPECT_EQ(got[0], (Mob{.Name = "a gnoll", .Times = 2, .First = 0, .Lasts = 10, .Killed = 1, .Arrivals = {0, 30}}));
  // One stay of three sightings.
  EXPECT_EQ(got[1], (Mob{.Name = "Gorak", .Named = true, .Times = 1, .First = 5, .Lasts = 3, .Arrivals = {5}}));
}

TEST(StoryMobs, SteadyReturnsAndOrderByName) {
  TestFight f(100);
  // Registered in reverse order of name, so that only the tie-break on the name can put "a wisp"
  // first.
  f.Players({"Ann"}).Enemy("b wisp").Enemy("a wisp");
  for (double t : {2.0, 32.0, 62.0, 92.0}) {
    for (const char* mob : {"b wisp", "a wisp"}) {
      // Three sightings within 1 s make one stay. The next comes 29 s after the last of them (3 to
      // 32), long enough for a new arrival.
      f.Add({Hit(t, mob, "Ann", 1), Hit(t + 0.5, mob, "Ann", 1), Hit(t + 1, mob, "Ann", 1)});
    }
  }
  std::vector<Mob> got = MobsOf(f);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].Name, "a wisp");  // both arrive first at 2 s
  EXPECT_EQ(got[1].Name, "b wisp");
  EXPECT_EQ(got[0].Arrivals, (std::vector<double>{2, 32, 62, 92}));
  EXPECT_EQ(got[0].Times, 4);
  EXPECT_TRUE(got[0].Steady);
  EXPECT_EQ(got[0].Every, 30);
  EXPECT_EQ(got[0].Lasts, 1);
}

// A negative first arrival is written as it stands, without being raised to 0.
TEST(StoryMobs, JSON) {
  EXPECT_EQ(JSON(Mob{.Name = "Gorak", .Named = true, .Times = 1, .First = -2.5, .Lasts = 3, .Arrivals = {-2.5}}),
            R"({"name":"Gorak","named":true,"times":1,"first":-2.5,"every":0,"steady":false,"lasts":3,)"
            R"("killed":0,"arrivals":[-2.5]})");
  EXPECT_EQ(JSON(Outcome{}), R"({"kind":"","at":0,"text":""})");
}

// Numbers start at 1, so six names run from P1 to P6.
std::vector<std::string> Names(const char* prefix, int n) {
  std::vector<std::string> out;
  for (int i = 1; i <= n; ++i) out.push_back(prefix + std::to_string(i));
  return out;
}

// A player is up if it acted within the last 10 s and, had it died, more than 1 s after its death.
// With a length of 60 s, P2's action at 49 falls short of 50, so P1's death alone makes a wipe. An
// action at 51 after a death at 50 is not more than 1 s later either.
TEST(StoryOutcome, Cases) {
  const std::vector<std::string> six = Names("P", 6);
  const std::vector<std::string> eight = Names("P", 8);
  // Every one of eight players dies, the last at 50 s; none acts after.
  std::vector<models::CombatEvent> allDie;
  // Hits fall at 10 to 17 s and deaths at 43 to 50 s, so no action lies in the last 10 s of the 60
  // s fight.
  for (int i = 0; i < 8; ++i) {
    allDie.push_back(Hit(10 + i, eight[i], "Gorak", 100));
    allDie.push_back(Kill(43 + i, "Gorak", eight[i]));
  }
  struct Case {
    std::string name;
    std::vector<std::string> players;
    double seconds;
    std::vector<models::CombatEvent> events;
    Outcome want;
  } cases[] = {
      {"reset, no one died", six, 95, {Hit(90, "P1", "Gorak", 100)},
       {"reset", 95, "Reset: Gorak still alive, no one in the group died"}},
      {"wipe of a raid at the last death", eight, 60, allDie, {"wipe", 50, "Wipe: the whole raid died"}},
      {"a boss kill ends the pass", six, 60,
       {Hit(1, "P1", "Gorak", 100), Kill(20, "P1", "Gorak"), Kill(30, "a gnoll", "P1"), Kill(31, "a gnoll", "P2"),
        Kill(32, "a gnoll", "P3"), Kill(33, "a gnoll", "P4"), Kill(34, "a gnoll", "P5"), Kill(35, "a gnoll", "P6")},
       {"kill", 20, "Killed Gorak"}},
      {"died and acted 2 s later: still up", {"P1"}, 60,
       {Kill(50, "Gorak", "P1"), Hit(52, "P1", "Gorak", 1)},
       {"reset", 60, "Reset: Gorak still alive, 1 of the group still up"}},
      {"died and acted 1 s later: not up", {"P1"}, 60,
       {Kill(50, "Gorak", "P1"), Hit(51, "P1", "Gorak", 1)}, {"wipe", 50, "Wipe: the whole group died"}},
      {"acted before the last 10 s: not up", {"P1", "P2"}, 60,
       {Hit(49, "P2", "Gorak", 1), Kill(55, "Gorak", "P1")},
       {"wipe", 55, "Wipe: the whole group died"}},
      {"no players", {}, 60, {Hit(1, "a gnoll", "Gorak", 1)}, {}},
      {"no players, but a kill", {}, 60, {Kill(7, "a gnoll", "Gorak")}, {"kill", 7, "Killed Gorak"}},
      {"a kill a second after the last blow is told at the fight's end", six, 40,
       {Hit(40, "P1", "Gorak", 100), Kill(41, "P1", "Gorak")}, {"kill", 40, "Killed Gorak"}},
  };
  for (const Case& c : cases) {
    TestFight f(c.seconds);
    f.Players(c.players).Enemy("Gorak", 1000).Add(c.events);
    EXPECT_EQ(OutcomeOf(f.Fight()), c.want) << c.name;
  }
}

TEST(StoryOutcome, ListedAddsThatTookDamageMustDieToo) {
  sides::internal::ScopedLists lists(sides::internal::ParseLists(std::vector<core::EmbeddedFile>{
      {"test.txt", "Test Zone\tGorak\tThe Pit\nTest Zone\tGorak's add\tThe Pit\nTest Zone\tSkulk\tThe Pit\n"}}));
  TestFight f(120, "The Pit");
  f.Players({"Ann"}).Enemy("Gorak", 500).Enemy("Gorak's add", 100).Enemy("Skulk", 0);
  // Gorak's death at 95 only strikes it off the needed set; the add's death at 100 empties the set
  // and gives the kill its time.
  f.Add({Hit(1, "Ann", "Gorak", 500), Kill(95, "Ann", "Gorak"), Kill(100, "Ann", "Gorak's add")});
  // Skulk took no damage: only Gorak and the add are needed.
  EXPECT_EQ(OutcomeOf(f.Fight()), (Outcome{"kill", 100, "Killed The Pit"}));

  TestFight alive(120, "The Pit");
  alive.Players({"Ann"}).Enemy("Gorak", 500).Enemy("Gorak's add", 100);
  // The add is still needed after Gorak dies, so the pass reaches the end and the reset stands at
  // the full length.
  alive.Add({Hit(115, "Ann", "Gorak", 500), Kill(95, "Ann", "Gorak")});
  EXPECT_EQ(OutcomeOf(alive.Fight()), (Outcome{"reset", 120, "Reset: The Pit still alive, no one in the group died"}));
}

}  // namespace
}  // namespace vantorel::story
