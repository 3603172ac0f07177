/*
 * Checks how a LineParser made for "Bob" turns messages of damage into Damage events: who struck
 * whom, with what, how hard and in which manner. The main table covers the wording of named and
 * unnamed attackers, and the later tests cover split damage kinds, the fight state, length limits
 * and which shape wins when two could read a message. RunCases compares the events of each message
 * in order, with the parser set up by the caller beforehand.
 */
#include <gtest/gtest.h>

#include "regex/parser.h"
#include "testsupport/parser_events.h"

namespace vantorel::regex {
namespace {

using models::CombatEvent;
using models::EventType;
using S = models::SwingType;
using T = models::CriticalTier;
using testsupport::Line;

// An empty want list means the message must be read as no hit at all.
struct Case {
  std::string message;
  std::vector<CombatEvent> want;
};

// special is the manner of the attack and multi is set only for multi attacks and flurries; a
// double or aoe attack is expected with multi false. The defaults describe a plain hit that is
// neither critical nor multiple.
CombatEvent Damage(std::string src, std::string tgt, std::string ability, S swing, double amount,
                   std::string dmg, std::string special, T tier = T::None, bool multi = false) {
  return CombatEvent{.Source = std::move(src),
                     .Target = std::move(tgt),
                     .Ability = std::move(ability),
                     .Type = EventType::Damage,
                     .Swing = swing,
                     .CriticalTier = tier,
                     .IsMultiAttack = multi,
                     .Amount = amount,
                     .DamageType = std::move(dmg),
                     .Special = std::move(special)};
}

// The parser is taken by reference, so options and callbacks set by the test hold for its rows.
void RunCases(LineParser& p, const std::vector<Case>& cases) {
  for (const auto& c : cases) testsupport::ExpectEvents(p.Parse(Line(c.message)), c.want, c.message);
}

// Without an ability in the message the damage type supplies one: "crushing" gives "crush", "heat"
// gives "burn", and an unfamiliar type such as "odd" stands for itself. Plain verbs stay in
// Special as written ("bash", "bashes"), while multi, double, aoe and flurry are reduced to one
// word whatever their ending.
TEST(ParserHits, Table) {
  // A message that names an ability is an Ability swing; one with only an attacker and a verb is
  // an AutoAttack. The hit-by rows name an ability, so they are Ability swings even with the
  // attacker Unknown.
  const S A = S::AutoAttack, B = S::Ability;
  // Several damage kinds in one message add up to one event: 10 slashing, 5 heat and 1.5K cold
  // make 1515, with the types joined as "slashing/heat/cold". An apostrophe splits owner from
  // ability only as a possessive, straight or curly: "Marcus' Strike" and "D'Lere's Fireball"
  // split, "O'Brien" does not, and "Bob’s Hunter's Dagger" splits at the first one.
  std::vector<Case> cases = {
      {"YOU hit a gnoll for 1,234 crushing damage.",
       {Damage("Bob", "a gnoll", "crush", A, 1234, "crushing", "hit")}},
      {"YOUR Fireball critically hits a gnoll for a Fabled critical of 5.2K heat damage.",
       {Damage("Bob", "a gnoll", "Fireball", B, 5200, "heat", "hits", T::Fabled)}},
      {"Al's Ice Storm multi attacks a gnoll for 100 cold and 50 magic damage.",
       {Damage("Al", "a gnoll", "Ice Storm", B, 150, "cold/magic", "multi", T::None, true)}},
      {"a gnoll double attacks YOU for 10 crushing damage.",
       {Damage("a gnoll", "Bob", "crush", A, 10, "crushing", "double")}},
      {"Al aoe attacks a gnoll for 5 slashing damage.",
       {Damage("Al", "a gnoll", "slash", A, 5, "slashing", "aoe")}},
      {"Al flurries a gnoll for 5 piercing damage.",
       {Damage("Al", "a gnoll", "pierce", A, 5, "piercing", "flurry", T::None, true)}},
      {"Al flurry a gnoll for 5 piercing damage.",
       {Damage("Al", "a gnoll", "pierce", A, 5, "piercing", "flurry", T::None, true)}},
      {"Al bashes a gnoll for 5 crushing damage.",
       {Damage("Al", "a gnoll", "crush", A, 5, "crushing", "bashes")}},
      {"Al bash a gnoll for 5 crushing damage.",
       {Damage("Al", "a gnoll", "crush", A, 5, "crushing", "bash")}},
      {"Al critically multi attack a gnoll for 5 crushing damage.",
       {Damage("Al", "a gnoll", "crush", A, 5, "crushing", "multi", T::Critical, true)}},
      {"a gnoll critically hits YOU for 50 crushing damage.",
       {Damage("a gnoll", "Bob", "crush", A, 50, "crushing", "hits", T::Critical)}},
      {"YOUR Smite hits a gnoll for a Mythical critical of 1 divine damage.",
       {Damage("Bob", "a gnoll", "Smite", B, 1, "divine", "hits", T::Mythical)}},
      {"YOUR Smite hits a gnoll for a Legendary critical of 2 divine damage.",
       {Damage("Bob", "a gnoll", "Smite", B, 2, "divine", "hits", T::Legendary)}},
      {"YOUR Smite hits a gnoll for a critical of 3 divine damage.",
       {Damage("Bob", "a gnoll", "Smite", B, 3, "divine", "hits", T::Critical)}},
      {"YOUR Smite hits a gnoll for 100 points of divine damage.",
       {Damage("Bob", "a gnoll", "Smite", B, 100, "divine", "hits")}},
      {"Al hits a gnoll for 10 slashing, 5 heat and 1.5K cold damage.",
       {Damage("Al", "a gnoll", "slash/burn/freeze", A, 1515, "slashing/heat/cold", "hits")}},
      {"Marcus' Strike hits a gnoll for 7 slashing damage.",
       {Damage("Marcus", "a gnoll", "Strike", B, 7, "slashing", "hits")}},
      {"D'Lere's Fireball hits a gnoll for 7 heat damage.",
       {Damage("D'Lere", "a gnoll", "Fireball", B, 7, "heat", "hits")}},
      {"Bob’s Hunter's Dagger hits a gnoll for 7 piercing damage.",
       {Damage("Bob", "a gnoll", "Hunter's Dagger", B, 7, "piercing", "hits")}},
      {"O'Brien hits a gnoll for 7 crushing damage.",
       {Damage("O'Brien", "a gnoll", "crush", A, 7, "crushing", "hits")}},
      // Only the pet's own owner hitting it is left out.
      {"Al's Fireball hits Fluffy <Bob's pet> for 3 heat damage.",
       {Damage("Al", "Fluffy <Bob's pet>", "Fireball", B, 3, "heat", "hits")}},
      {"Guard for Hire hits a gnoll for 5 crushing damage.",
       {Damage("Guard for Hire", "a gnoll", "crush", A, 5, "crushing", "hits")}},
      {"a gnoll hits Al for 275 focus damage.", {Damage("a gnoll", "Al", "focus", A, 275, "focus", "hits")}},
      {"a gnoll hits Al for 7 odd damage.", {Damage("a gnoll", "Al", "odd", A, 7, "odd", "hits")}},
      // Nothing: hits on oneself or one's pet, pain and suffering.
      {"YOU hit YOURSELF for 10 crushing damage.", {}},
      {"YOUR Fireball hits Fluffy <Bob's pet> for 10 heat damage.", {}},
      {"YOUR Fireball hits YOU for 10 heat damage.", {}},
      {"Al's Fireball hits Al for 10 heat damage.", {}},
      {"Al hits Al for 10 crushing damage.", {}},
      {"a gnoll hits YOU for 10 pain and suffering damage.", {}},
      // Unnamed attackers (row 1); no callback means in combat.
      {"YOU are hit by Fire Cloud for 500 heat damage.",
       {Damage("Unknown", "Bob", "Fire Cloud", B, 500, "heat", "None")}},
      {"a gnoll is critically hit by Storm for a Legendary critical of 1K cold damage.",
       {Damage("Unknown", "a gnoll", "Storm", B, 1000, "cold", "None", T::Legendary)}},
      {"a gnoll is multi attacked by Storm for 10 cold damage.",
       {Damage("Unknown", "a gnoll", "Storm", B, 10, "cold", "multi", T::None, true)}},
  };
  LineParser p = NewLineParser("Bob");
  RunCases(p, cases);
}

// With joining turned off each damage kind becomes its own event, in the order of the message. A
// named ability is repeated on each of them, but a plain hit takes its ability from each kind: 10
// slashing and 5 heat give "slash" and "burn".
TEST(ParserHits, SplitDamageKinds) {
  LineParser p = NewLineParser("Bob");
  // Joining is on for a new parser, as the main table relies on it, so it has to be switched off
  // before the first Parse.
  p.Opts.MultiDamageAsOne = false;
  RunCases(p, {
                  {"Al's Ice Storm multi attacks a gnoll for 100 cold and 50 magic damage.",
                   {Damage("Al", "a gnoll", "Ice Storm", S::Ability, 100, "cold", "multi", T::None, true),
                    Damage("Al", "a gnoll", "Ice Storm", S::Ability, 50, "magic", "multi", T::None, true)}},
                  {"Al hits a gnoll for 10 slashing and 5 heat damage.",
                   {Damage("Al", "a gnoll", "slash", S::AutoAttack, 10, "slashing", "hits"),
                    Damage("Al", "a gnoll", "burn", S::AutoAttack, 5, "heat", "hits")}},
              });
}

// A hit with no named attacker says nothing about who is fighting, so it is taken only while a
// fight is running.
TEST(ParserHits, UnnamedAttackerOnlyInAFight) {
  LineParser p = NewLineParser("Bob");
  p.InCombat = testsupport::Idle;
  EXPECT_TRUE(p.Parse(Line("YOU are hit by Fire Cloud for 500 heat damage.")).empty());
  // Named attackers count outside a fight too (the tracker decides).
  EXPECT_EQ(p.Parse(Line("YOU hit a gnoll for 5 crushing damage.")).size(), 1u);
}

// Actor limits count bytes, not characters.
TEST(ParserHits, ActorLimitsAreBytes) {
  LineParser p = NewLineParser("Bob");
  // 70 bytes is the longest attacker accepted; the added "a" two lines down makes 71 and the
  // message gives no event.
  const std::string seventy(70, 'a');
  EXPECT_EQ(p.Parse(Line(seventy + " hits a gnoll for 5 crushing damage.")).size(), 1u);
  EXPECT_TRUE(p.Parse(Line(seventy + "a hits a gnoll for 5 crushing damage.")).empty());
  std::string wide;
  // Each "é" takes two bytes in UTF-8. Counted as characters, 36 would be well within 70; as 72
  // bytes the name is refused.
  for (int i = 0; i < 36; ++i) wide += "é";  // 36 characters, 72 bytes
  EXPECT_TRUE(p.Parse(Line(wide + " hits a gnoll for 5 crushing damage.")).empty());
  // Row 1's victim: at most 60 bytes.
  const std::string sixty(60, 'v');
  // The victim of a hit-by has a tighter limit than the attacker of a plain hit: 60 bytes pass and
  // 61 do not.
  EXPECT_EQ(p.Parse(Line(sixty + " is hit by Storm for 5 cold damage.")).size(), 1u);
  EXPECT_TRUE(p.Parse(Line(sixty + "v is hit by Storm for 5 cold damage.")).empty());
  std::string wide60;
  // 31 characters would fit the limit of 60, but their 62 bytes do not.
  for (int i = 0; i < 31; ++i) wide60 += "é";  // 31 characters, 62 bytes
  EXPECT_TRUE(p.Parse(Line(wide60 + " is hit by Storm for 5 cold damage.")).empty());
}

// A line that both hit shapes read is the hit-by's, wherever its " by "
// falls in the message (every place within two blocks of sixteen) and
// whatever follows it.
TEST(ParserHits, HitByGoesBeforeTheHit) {
  LineParser p = NewLineParser("Bob");
  // " is hit" is seven bytes, so " by " starts at n + 7, which runs from 8 to 41. These 34
  // neighbouring places meet each offset within a block of sixteen at least twice, including those
  // where " by " straddles two blocks.
  for (size_t n = 1; n <= 34; ++n) {
    const std::string victim(n, 'v');
    // The second tail puts text behind the full stop, so the choice between the shapes may not
    // rest on the message ending at "damage.".
    for (const std::string tail : {"", " More text after the damage."}) {
      const auto events = p.Parse(Line(victim + " is hit by Storm for 5 cold damage." + tail));
      // Stops the test before events[0] is read from an empty list.
      ASSERT_EQ(events.size(), 1u) << n;
      // Source "Unknown" is the mark of the hit-by reading; the plain hit would have to name an
      // attacker from the text before the verb.
      EXPECT_EQ(events[0].Source, "Unknown") << n;
      EXPECT_EQ(events[0].Target, victim) << n;
      EXPECT_EQ(events[0].Ability, "Storm") << n;
    }
  }
}

}  // namespace
}  // namespace vantorel::regex
