/*
 * Exercises a fight record through its public fields and the methods that read them: lengths and
 * rates, ally and enemy look-ups, the choice of named mobs, and copying. Each test builds its own
 * records from the constant kStart, so no test depends on another. Statistics are written straight
 * into the Combatants map, without parsing log lines.
 */
#include "models/encounter.h"

#include <chrono>

#include <gtest/gtest.h>

namespace vantorel::models {
namespace {

const core::Time kStart = core::Time::FromUnix(1700006400);

TEST(Encounter, NewEncounter) {
  auto e = NewEncounter("Zone [Heroic]", kStart);
  EXPECT_EQ(e->Zone, "Zone [Heroic]");
  EXPECT_EQ(e->StartTime, kStart);
  EXPECT_EQ(e->EndTime, kStart);
  EXPECT_EQ(e->LastEventTime, kStart);
  EXPECT_TRUE(e->Combatants.empty());
  EXPECT_EQ(e->Events.Len(), 0);
  EXPECT_TRUE(e->RawLines.empty());
  CombatantStats s = NewCombatantStats("Alice", true);
  EXPECT_EQ(s.Name, "Alice");
  EXPECT_TRUE(s.IsAlly);
  EXPECT_EQ(s.Damage, 0);
}

TEST(Encounter, DurationAndRates) {
  // Lengths of 0, 400 ms and -5 s all count as 1 second, which keeps a rate from dividing by zero
  // or a negative; 12500 ms keeps its fraction.
  struct Case {
    const char* name;
    core::Duration length;
    double duration;
  } cases[] = {
      {"one event", std::chrono::seconds(0), 1},
      {"under a second", std::chrono::milliseconds(400), 1},
      {"end before start", std::chrono::seconds(-5), 1},
      {"with a fraction", std::chrono::milliseconds(12500), 12.5},
  };
  for (const Case& c : cases) {
    auto e = NewEncounter("Z", kStart);
    e->EndTime = kStart + c.length;
    EXPECT_EQ(e->Duration(), c.duration) << c.name;
    EXPECT_EQ(e->TotalDPS(), 0) << c.name;  // no allies
  }

  auto e = NewEncounter("Z", kStart);
  e->EndTime = kStart + std::chrono::seconds(10);
  e->Combatants["Alice"] = NewCombatantStats("Alice", true);
  e->Combatants["Alice"].Damage = 600;
  e->Combatants["Bob"] = NewCombatantStats("Bob", true);
  e->Combatants["Bob"].Damage = 400;
  e->Combatants["a gnoll"] = NewCombatantStats("a gnoll", false);
  e->Combatants["a gnoll"].Damage = 5000;
  // Only allies count: (600 + 400) / 10 seconds = 100. With the gnoll's 5000 it would be 600.
  EXPECT_EQ(e->TotalDPS(), 100);

  EXPECT_EQ(e->BleedThroughRate(), 0);
  e->TotalWardAbsorbed = 300;
  e->TotalBleedThrough = 100;
  // A percentage of warded and leaked damage together: 100 / (300 + 100). With both totals at 0
  // the rate is 0, not NaN.
  EXPECT_EQ(e->BleedThroughRate(), 25);

  CombatantStats s;
  EXPECT_EQ(s.CritRate(), 0);
  s.Hits = 8;
  s.Crits = 2;
  s.MultiAttacks = 4;
  EXPECT_EQ(s.CritRate(), 25);
  EXPECT_EQ(s.MultiAttackRate(), 50);
}

TEST(Encounter, AlliesProofsAndEnemies) {
  auto e = NewEncounter("Z", kStart);
  e->Combatants["Alice"] = NewCombatantStats("Alice", true);
  e->Combatants["a gnoll"] = NewCombatantStats("a gnoll", false);
  e->Combatants["Unknown"] = NewCombatantStats("Unknown", false);
  e->Combatants[""] = NewCombatantStats("", false);
  EXPECT_TRUE(e->IsAlly("Alice"));
  EXPECT_FALSE(e->IsAlly("a gnoll"));
  EXPECT_FALSE(e->IsAlly("Nobody"));
  // Being an ally does not make a name proven; that takes a call to Prove.
  EXPECT_FALSE(e->IsProven("Alice"));
  e->Prove("Alice");
  EXPECT_TRUE(e->IsProven("Alice"));
  // "Unknown" and the empty name are left out although they are stored as non-allies.
  EXPECT_EQ(e->Enemies(), (std::set<std::string, std::less<>>{"a gnoll"}));
}

TEST(Encounter, NamedMobs) {
  auto fight = [](const char* kind, std::vector<std::pair<const char*, double>> mobs) {
    auto e = NewEncounter("Z", kStart);
    e->Kind = kind;
    e->Title = "Grimtooth";
    e->Combatants["Alice"] = NewCombatantStats("Alice", true);  // named-looking, but an ally
    for (auto [name, taken] : mobs) {
      e->Combatants[name] = NewCombatantStats(name, false);
      e->Combatants[name].DamageTaken = taken;
    }
    return e;
  };
  using Names = std::vector<std::string>;

  // The gnoll must not set the top: a fifth of its 9000 is 1800, which would drop every named mob
  // here. Against Grimtooth's 1000 the bar is 200, so 250 stays.
  auto e = fight("named", {{"Grimtooth", 1000}, {"Wolfbane", 250}, {"Vex", 150}, {"a gnoll", 9000}});
  EXPECT_EQ(e->NamedMobs(), (Names{"Grimtooth", "Wolfbane"}));  // 150 is under a fifth of 1000
  // The damage bar does not apply to this look-up, so Vex passes though the list leaves it out.
  EXPECT_TRUE(e->NamedMob("Vex"));

  e->Bosses = {"Zed", "Vex"};
  EXPECT_EQ(e->NamedMobs(), (Names{"Zed", "Vex"}));  // Bosses as they are, in order
  EXPECT_TRUE(e->NamedMob("Zed"));
  EXPECT_FALSE(e->NamedMob("Grimtooth"));

  e->Kind = "trash";
  EXPECT_TRUE(e->NamedMobs().empty());
  EXPECT_FALSE(e->NamedMob("Zed"));

  auto untouched = fight("named", {{"Grimtooth", 0}, {"Wolfbane", 0}});
  EXPECT_EQ(untouched->NamedMobs(), (Names{"Grimtooth", "Wolfbane"}));  // a top of 0 keeps all

  auto only_title = fight("named", {{"a gnoll", 10}});
  // With no named-looking enemy the list falls back to Title, unless that too reads as an ordinary
  // mob, as "a gnoll pack" does.
  EXPECT_EQ(only_title->NamedMobs(), (Names{"Grimtooth"}));
  only_title->Title = "a gnoll pack";
  EXPECT_TRUE(only_title->NamedMobs().empty());
}

TEST(Encounter, CopiesAreIndependentSnapshots) {
  auto e = NewEncounter("Z", kStart);
  e->Combatants["Alice"] = NewCombatantStats("Alice", true);
  e->RawLines.push_back("line 0");
  CombatEvent hit;
  hit.Timestamp = kStart;
  hit.Source = "Alice";
  e->Events.Append(hit, 0);

  // Copied before the changes below, so the snapshot must keep one raw line, one event, no damage
  // and no proof.
  Encounter snap = *e;
  e->Combatants["Alice"].Damage = 50;
  e->RawLines.push_back("line 1");
  e->Events.Append(hit, 1);
  e->Prove("Alice");

  EXPECT_EQ(snap.Combatants["Alice"].Damage, 0);
  EXPECT_EQ(snap.RawLines.size(), 1u);
  EXPECT_EQ(snap.Events.Len(), 1);
  EXPECT_FALSE(snap.IsProven("Alice"));
  EXPECT_EQ(e->RawLines.size(), 2u);
  EXPECT_EQ(e->Events.Len(), 2);
}

}  // namespace
}  // namespace vantorel::models
