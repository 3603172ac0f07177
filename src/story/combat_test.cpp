/*
 * Checks the ability bursts, effect counts and combatant cards worked out from small hand-built
 * fights. A test fills a TestFight with players, enemies and timed events, then passes the
 * resulting fight to effectsOf, abilityEntries or CombatOf. Expected values are either whole JSON
 * strings, which also pin key order and left-out keys, or single fields of the structs. Event
 * times are seconds from the fight's start and may be negative for events before it.
 */
#include "story/combat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "story/testing/fights.h"

namespace vantorel::story {
namespace {

using namespace testing;

// Set at second 0 of the test fights, so an entry's "t" equals the seconds given to its first
// event.
const StoryClock kClock = clockFrom(At(0));

// The ability is "Cure" while the cured affliction goes into its own field. Effects are looked up
// by that affliction, so a cure of "Plague" makes Plague curable, not "Cure".
models::CombatEvent Cure(double sec, std::string source, std::string target, std::string affliction) {
  return With(Ev(EventType::Dispel, sec, std::move(source), std::move(target), 0, "Cure"),
              [&](models::CombatEvent& e) { e.Affliction = std::move(affliction); });
}

// Enemies and effects come from the same fight as the events, so a burst's effect always matches
// what that fight holds.
std::vector<Entry> EntriesOf(const TestFight& f) {
  return abilityEntries(f.Fight(), kClock, f.Fight().Enemies(), effectsOf(f.Fight()));
}

// The gap is measured from the previous use, not from the burst's first one: 0, 5 and 12 have gaps
// of 5 and 7 s and stay together although they span 12 s. The 18 s from 12 to 30 open a new burst.
TEST(StoryAbilities, BurstsSplitByGapsOverEightSeconds) {
  TestFight f(40);
  // Smash never lands a Damage event here, so it has no effect to tell.
  f.Players({"Ann"}).Enemy("Gorak").Add({
      Ev(EventType::Miss, 0, "Gorak", "Ann", 0, "Smash"),
      Ev(EventType::Miss, 5, "Gorak", "Ann", 0, "Smash"),
      Ev(EventType::Miss, 12, "Gorak", "Ann", 0, "Smash"),  // 7 s after the one before: same burst
      Ev(EventType::Miss, 30, "Gorak", "Ann", 0, "Smash"),
  });
  std::vector<Entry> got = EntriesOf(f);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(JSON(got[0]), R"({"t":0,"kind":"ability","text":"Gorak uses Smash","names":["Gorak"],"hits":3,"lasts":12})");
  // A burst of one use has no length, so "lasts" is left out rather than written as 0.
  EXPECT_EQ(JSON(got[1]), R"({"t":30,"kind":"ability","text":"Gorak uses Smash","names":["Gorak"],"hits":1})");
}

// The fight lasts 20 s, so uses from -15 to 23 count, both ends included. Auto attacks, hits
// without an ability name and ward absorptions give no entry, even when a mob is their source.
TEST(StoryAbilities, WindowKindsAndOrder) {
  TestFight f(20);
  f.Players({"Ann"}).Enemy("Gorak").Enemy("Brute").Add({
      Ev(EventType::Miss, -16, "Gorak", "Ann", 0, "Roar"),  // too early
      Ev(EventType::Miss, -15, "Gorak", "Ann", 0, "Roar"),
      Ev(EventType::Heal, 23, "Gorak", "Gorak", 10, "Mend"),  // the end plus 3 s still counts
      Ev(EventType::Heal, 23.5, "Gorak", "Gorak", 10, "Mend"),  // after it, not
      With(Hit(1, "Gorak", "Ann", 5, "Claw"), [](auto& e) { e.Swing = SwingType::AutoAttack; }),
      Hit(2, "Gorak", "Ann", 5, ""),
      Ev(EventType::WardAbsorb, 3, "Gorak", "Gorak", 5, "Shell"),
      Hit(4, "Ann", "Gorak", 5, "Slash"),  // no mob's
      Hit(5, "Brute", "Ann", 5, "Stomp"),
  });
  std::vector<std::string> got;
  for (const Entry& e : EntriesOf(f)) got.push_back(e.Text + " @" + std::to_string(static_cast<int>(e.T)));
  // Brute comes first by mob name although its use is late, and Mend precedes Roar by ability name
  // although Roar came 38 s earlier. Time decides just between bursts of the same mob and ability.
  EXPECT_EQ(got, (std::vector<std::string>{"Brute uses Stomp @5", "Gorak uses Mend @23", "Gorak uses Roar @-15"}));
}

// One ability for each possible answer: Plague has both damage and cures, Hex was cured but never
// sent a Damage event, and Glare has neither. Bite missed for 0, yet its Damage event still counts
// as "damage".
TEST(StoryAbilities, EffectsOfDamageAndCures) {
  TestFight f(30);
  f.Players({"Ann", "Bob"}).Enemy("Gorak").Add({
      Hit(1, "Gorak", "Ann", 10, "Plague"),
      Cure(2, "Bob", "Ann", "Plague"),
      Cure(3, "Bob", "Ann", "Plague"),
      Ev(EventType::Miss, 4, "Gorak", "Ann", 0, "Hex"),
      Cure(5, "Bob", "Ann", "Hex"),
      Ev(EventType::Miss, 6, "Gorak", "Ann", 0, "Glare"),
      With(Hit(7, "Gorak", "Bob", 0, "Bite"), [](auto& e) { e.Fail = FailKind::Missed; }),
  });
  const Effects effects = effectsOf(f.Fight());
  struct Case {
    const char* ability;
    std::string_view effect;
    int64_t cured;
  } cases[] = {{"Plague", "damage, curable", 2}, {"Hex", "curable", 1}, {"Glare", "", 0}, {"Bite", "damage", 0}};
  for (const Case& c : cases) {
    const EffectOf got = effects.of("Gorak", c.ability);
    EXPECT_EQ(got.Effect, c.effect) << c.ability;
    EXPECT_EQ(got.Cured, c.cured) << c.ability;
  }
  EXPECT_EQ(effects.of("Brute", "Plague").Effect, "curable");  // cures count whoever used the ability
}

// Mixes dealt, taken, healed and failed events so that each sum has something it must leave out.
TEST(StoryCombat, CardOfAnAlly) {
  TestFight f(30);
  f.Players({"Ann"}).Enemy("Gorak").Add({
      Hit(1, "Ann", "Gorak", 100, "Slash"),
      Hit(2, "Ann", "Ann", 30, "Blood Pact"),  // self-damage: dealt and taken
      With(Hit(3, "Ann", "Gorak", 50, "Slash"), [](auto& e) { e.Fail = FailKind::Avoided; }),
      Hit(4, "Gorak", "Ann", 40, ""),
      Ev(EventType::Heal, 5, "Ann", "Ann", 20, "Mend"),
      With(Ev(EventType::Heal, 6, "Ann", "Ann", 70, "Drain"), [](auto& e) { e.Swing = SwingType::PowerReplenish; }),
      Ward(7, "Ann", "Ann", 15),
      Hit(8, "Ann", "Gorak", 10, ""),
      Kill(9, "Ann", "Gorak"),
      Kill(10, "Ann", "Gorak"),
      Kill(11, "Ann", "Ann"),  // a self-kill is a death, no kill
  });
  std::unique_ptr<Combat> c = CombatOf(f.Fight(), "Ann");
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(c->Ally);
  // 100 + 30 + 10: the avoided Slash of 50 adds nothing, while the self-inflicted 30 counts here
  // and again in Taken, 30 + 40 = 70.
  EXPECT_EQ(c->Damage, 140);
  EXPECT_EQ(c->Taken, 70);
  // Mend's 20 plus the ward's 15. Drain replenishes power, so its 70 stays out of this sum but
  // still shows in the ability's own Total.
  EXPECT_EQ(c->Healing, 35);
  EXPECT_EQ(c->Kills, 2);
  EXPECT_EQ(c->Deaths, 1);
  // Gorak was killed twice but is listed once, so this list can be shorter than Kills.
  EXPECT_EQ(c->Victims, std::vector<std::string>{"Gorak"});
  EXPECT_EQ(c->First, 1);
  EXPECT_EQ(c->Last, 11);
  // The avoided Slash is a use without an amount, hence 2 uses for 100. The others tie at one use
  // and follow by name, not by total: Blood Pact's 30 stands before Drain's 70. Capitals sort
  // before small letters, which puts "auto attack" last. Gorak's hit on Ann and the kills add no
  // ability.
  EXPECT_EQ(c->Abilities, (std::vector<AbilityUse>{
                              {.Name = "Slash", .Uses = 2, .Total = 100, .Kind = "damage"},
                              {.Name = "Blood Pact", .Uses = 1, .Total = 30, .Kind = "damage"},
                              {.Name = "Drain", .Uses = 1, .Total = 70, .Kind = "healing"},
                              {.Name = "Mend", .Uses = 1, .Total = 20, .Kind = "healing"},
                              {.Name = "Ward", .Uses = 1, .Total = 15, .Kind = "ward"},
                              {.Name = "auto attack", .Uses = 1, .Total = 10, .Kind = "damage"},
                          }));
}

// Bob's cure is not Gorak's event, yet it reaches Gorak's card through the effects of the whole
// fight.
TEST(StoryCombat, CardOfAnEnemyWithEffects) {
  TestFight f(30);
  f.Players({"Ann", "Bob"}).Enemy("Gorak").Add({
      Hit(1, "Gorak", "Ann", 10, "Plague"),
      Cure(2, "Bob", "Ann", "Plague"),
      Hit(3, "Gorak", "Ann", 5, ""),
      Kill(4, "Gorak", "Ann"),
      Kill(5, "Gorak", "Bob"),
      Kill(6, "Gorak", "Ann"),
  });
  std::unique_ptr<Combat> c = CombatOf(f.Fight(), "Gorak");
  ASSERT_NE(c, nullptr);
  // The nameless hit becomes "auto attack" and has neither "effect" nor "cured", although it did
  // damage. Ann died twice, so there are 3 kills but two victims, in order of first kill.
  EXPECT_EQ(JSON(*c), R"({"name":"Gorak","ally":false,"damage":15,"taken":0,"healing":0,"kills":3,"deaths":0,)"
                      R"("first":1,"last":6,"abilities":[)"
                      R"({"name":"Plague","uses":1,"total":10,"kind":"damage","types":null,"effect":"damage, curable",)"
                      R"("cured":1},{"name":"auto attack","uses":1,"total":5,"kind":"damage","types":null}],)"
                      R"("victims":["Ann","Bob"]})");
}

// Twelve abilities compete for ten places. The single-use ones are added from K down to A, so
// keeping ledger order would give a different list.
TEST(StoryCombat, TopTenAbilitiesAndSixTypes) {
  TestFight f(30);
  f.Players({"Ann"}).Enemy("Gorak");
  for (const char* a : {"K", "J", "I", "H", "G", "F", "E", "D", "C", "B", "A"}) f.Add({Hit(1, "Ann", "Gorak", 1, a)});
  // Eight hits with seven distinct types: the second "heat" adds nothing and "poison", the
  // seventh, finds the list full.
  for (const char* type : {"crushing", "heat", "cold", "magic", "mental", "divine", "poison", "heat"}) {
    f.Add({With(Hit(2, "Ann", "Gorak", 1, "Z"), [type](auto& e) { e.DamageType = type; })});
  }
  std::unique_ptr<Combat> c = CombatOf(f.Fight(), "Ann");
  ASSERT_NE(c, nullptr);
  std::vector<std::string> names;
  for (const AbilityUse& a : c->Abilities) names.push_back(a.Name);
  // Z was used most; the ten used once keep the first nine by name.
  EXPECT_EQ(names, (std::vector<std::string>{"Z", "A", "B", "C", "D", "E", "F", "G", "H", "I"}));
  EXPECT_EQ(c->Abilities[0].Types,
            (std::vector<std::string>{"crushing", "heat", "cold", "magic", "mental", "divine"}));
}

// With no ability used more than another, the name alone decides. K is the first in the ledger and
// still the one dropped.
TEST(StoryCombat, ElevenEqualAbilitiesKeepTheFirstTenByName) {
  TestFight f(30);
  f.Players({"Ann"}).Enemy("Gorak");
  for (const char* a : {"K", "J", "I", "H", "G", "F", "E", "D", "C", "B", "A"}) f.Add({Hit(1, "Ann", "Gorak", 1, a)});
  std::unique_ptr<Combat> c = CombatOf(f.Fight(), "Ann");
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->Abilities.size(), 10u);
  EXPECT_EQ(c->Abilities.front().Name, "A");
  EXPECT_EQ(c->Abilities.back().Name, "J");
}

TEST(StoryCombat, NoCardForANameInNoEvent) {
  TestFight f(30);
  f.Players({"Ann", "Bob"}).Enemy("Gorak").Add({Hit(1, "Ann", "Gorak", 1)});
  EXPECT_EQ(CombatOf(f.Fight(), "Bob"), nullptr);  // a combatant, but in no event
  EXPECT_EQ(CombatOf(f.Fight(), "ann"), nullptr);  // names are compared exactly
  // Being a target is enough for a card. The hit taken sets both First and Last but gives Gorak no
  // ability of its own, so both lists are written as null.
  std::unique_ptr<Combat> target = CombatOf(f.Fight(), "Gorak");
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(JSON(*target), R"({"name":"Gorak","ally":false,"damage":0,"taken":1,"healing":0,"kills":0,"deaths":0,)"
                           R"("first":1,"last":1,"abilities":null,"victims":null})");
}

}  // namespace
}  // namespace vantorel::story
