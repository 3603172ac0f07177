/*
 * Checks the messages a LineParser made for "Bob" reads as something other than a damaging hit:
 * misses, hits that do no damage, kills and zone entries. The builders fix the fields each kind
 * shares, and the table gives the wording variants along with the messages that must give nothing.
 * The last two tests cover which of these kinds need a running fight and how long an actor may be.
 */
#include <gtest/gtest.h>

#include "regex/parser.h"
#include "testsupport/parser_events.h"

namespace vantorel::regex {
namespace {

using models::CombatEvent;
using models::EventType;
using F = models::FailKind;
using S = models::SwingType;
using testsupport::Line;

// An empty want list requires that the message gives no event.
struct Case {
  std::string message;
  std::vector<CombatEvent> want;
};

// fail separates a swing that simply missed from one the other side avoided, and mitigation says
// how. special is filled only for an extra attack, "double" or "flurry". No amount is given, so
// the default is expected.
CombatEvent Miss(std::string src, std::string tgt, std::string ability, S swing, std::string dmg, F fail,
                 std::string mitigation, std::string special = "") {
  return CombatEvent{.Source = std::move(src),
                     .Target = std::move(tgt),
                     .Ability = std::move(ability),
                     .Type = EventType::Miss,
                     .Swing = swing,
                     .DamageType = std::move(dmg),
                     .Special = std::move(special),
                     .Fail = fail,
                     .Mitigation = std::move(mitigation)};
}

// A hit that does nothing is still of Type Damage, not Miss, and shows its failure in Mitigation.
// That text is fixed: the log's variants "fail to" and "inflect" must come out as the same words.
CombatEvent NoDamage(std::string src, std::string tgt, std::string ability, S swing, std::string dmg,
                     std::string special, models::CriticalTier tier = models::CriticalTier::None) {
  return CombatEvent{.Source = std::move(src),
                     .Target = std::move(tgt),
                     .Ability = std::move(ability),
                     .Type = EventType::Damage,
                     .Swing = swing,
                     .CriticalTier = tier,
                     .DamageType = std::move(dmg),
                     .Special = std::move(special),
                     .Mitigation = "fails to inflict any damage"};
}

// Swing, amount and damage type are left at their defaults, since a kill message tells only who
// and whom.
CombatEvent Kill(std::string src, std::string tgt) {
  return CombatEvent{
      .Source = std::move(src), .Target = std::move(tgt), .Ability = "Killing", .Type = EventType::Kill};
}

// A verb with a known damage type is translated ("crush" to "crushing", "zap" to "magic") and
// another, such as "bite", stays as it is. "misses" and "miss" both become "miss". When the victim
// is the one who avoids, only the verb is kept ("parries"); for anyone else the name stays with it
// ("Al blocks").
TEST(ParserMisses, Table) {
  // As with hits, a named ability after "with" makes the swing an Ability; without it the verb
  // becomes the ability of an AutoAttack.
  const S A = S::AutoAttack, B = S::Ability;
  // In the kill rows a closing " in " and zone name is cut from the victim, so "a gnoll in The
  // Commonlands" becomes "a gnoll". With nothing after " in " there is no zone to cut and the
  // victim stays "Al in ", blank included.
  std::vector<Case> cases = {
      {"a gnoll tries to crush YOU, but misses.",
       {Miss("a gnoll", "Bob", "crush", A, "crushing", F::Missed, "miss")}},
      {"YOU try to slash a gnoll with Backstab, but a gnoll parries.",
       {Miss("Bob", "a gnoll", "Backstab", B, "slashing", F::Avoided, "parries")}},
      // The victim as written (YOU) is compared before it becomes Bob.
      {"a gnoll tries to crush YOU, but YOU riposte.",
       {Miss("a gnoll", "Bob", "crush", A, "crushing", F::Avoided, "riposte")}},
      {"YOU try to pierce a gnoll, but YOUR double attack misses.",
       {Miss("Bob", "a gnoll", "pierce", A, "piercing", F::Missed, "miss", "double")}},
      {"YOU try to pierce a gnoll, but a gnoll parries the flurry attack.",
       {Miss("Bob", "a gnoll", "pierce", A, "piercing", F::Avoided, "parries", "flurry")}},
      {"YOU try to crush a gnoll, but Al blocks the double attack.",
       {Miss("Bob", "a gnoll", "crush", A, "crushing", F::Avoided, "Al blocks", "double")}},
      {"a gnoll tries to zap YOU, but Al intercepts.",
       {Miss("a gnoll", "Bob", "zap", A, "magic", F::Avoided, "Al intercepts")}},
      {"a gnoll tries to zap YOU, but 42.", {Miss("a gnoll", "Bob", "zap", A, "magic", F::Avoided, "42")}},
      {"a gnoll tries to bite YOU, but miss.",
       {Miss("a gnoll", "Bob", "bite", A, "bite", F::Missed, "miss")}},
      // An ability aimed at oneself or one's pet is no swing; the same miss
      // without an ability is kept.
      {"YOU try to slash YOURSELF with Backstab, but misses.", {}},
      {"YOU try to slash Fluffy <Bob's pet> with Backstab, but misses.", {}},
      {"YOU try to slash YOURSELF, but misses.",
       {Miss("Bob", "Bob", "slash", A, "slashing", F::Missed, "miss")}},

      {"a gnoll hits YOU but fails to inflict any damage.",
       {NoDamage("a gnoll", "Bob", "melee", A, "melee", "hits")}},
      {"YOUR Fireball hits a gnoll but fails to inflict any damage.",
       {NoDamage("Bob", "a gnoll", "Fireball", B, "non-melee", "hits")}},
      {"a gnoll critically flurries YOU but fail to inflect any damage.",
       {NoDamage("a gnoll", "Bob", "melee", A, "melee", "flurry", models::CriticalTier::Critical)}},
      {"YOU hit YOU but fails to inflict any damage.", {}},

      {"a gnoll has killed you.", {Kill("a gnoll", "Bob")}},
      {"YOU have killed a gnoll in The Commonlands.", {Kill("Bob", "a gnoll")}},
      {"you have killed Al in .", {Kill("Bob", "Al in ")}},
      {"a gnoll has killed you in Antonica.", {Kill("a gnoll", "Bob")}},
      {"YOUR pet has killed a gnoll.", {Kill("YOUR pet", "a gnoll")}},

      {"You have entered The Commonlands.",
       {CombatEvent{.Zone = "The Commonlands", .Type = EventType::Zone}}},
      {"You have entered :Tag:Vex Thal [Raid].",
       {CombatEvent{.Zone = "Vex Thal [Raid]", .Type = EventType::Zone}}},
      {"You have entered combat by a gnoll.", {}},
  };
  // InCombat is left unset, which counts as being in a fight; the kill rows depend on that.
  LineParser p = NewLineParser("Bob");
  for (const auto& c : cases) testsupport::ExpectEvents(p.Parse(Line(c.message)), c.want, c.message);
}

// Of the kinds in this test only the kill needs a running fight.
TEST(ParserMisses, OutsideAFight) {
  LineParser p = NewLineParser("Bob");
  // Set before the first Parse, so the kill below is read with no fight running.
  p.InCombat = testsupport::Idle;
  EXPECT_TRUE(p.Parse(Line("a gnoll has killed you.")).empty());
  // Misses, failed hits and zones are made regardless.
  EXPECT_EQ(p.Parse(Line("a gnoll tries to crush YOU, but misses.")).size(), 1u);
  EXPECT_EQ(p.Parse(Line("a gnoll hits YOU but fails to inflict any damage.")).size(), 1u);
  EXPECT_EQ(p.Parse(Line("You have entered Antonica.")).size(), 1u);
}

TEST(ParserMisses, ActorLimits) {
  LineParser p = NewLineParser("Bob");
  // One name at the limit of 60 bytes and one a single byte over it.
  const std::string sixty(60, 'g'), more(61, 'g');
  EXPECT_EQ(p.Parse(Line(sixty + " tries to crush YOU, but misses.")).size(), 1u);
  // The message is dropped whole, not kept with a shortened name. The failed hit and the kill
  // below refuse 61 bytes in the same way.
  EXPECT_TRUE(p.Parse(Line(more + " tries to crush YOU, but misses.")).empty());
  EXPECT_TRUE(p.Parse(Line(more + " hits YOU but fails to inflict any damage.")).empty());
  EXPECT_TRUE(p.Parse(Line(more + " has killed Al.")).empty());
}

}  // namespace
}  // namespace vantorel::regex
