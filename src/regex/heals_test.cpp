/*
 * Feeds single log messages about heals, wards, power drains and refreshes, threat, cures and
 * intercepts to a LineParser and compares the events it makes. Small builders fill in the fields
 * that are fixed for a kind of event, so a table row states only what the message decides. The
 * parser is made for the player "Bob", which is why YOU and YOUR come out as Bob in the expected
 * events. The fight state is set through the InCombat callback before parsing, and two tables show
 * how it changes the outcome.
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

// An empty want list is an expectation too: the message must give no event.
struct Case {
  std::string message;
  std::vector<CombatEvent> want;
};

// The tier carries the kind of critical: a bare "critically" gives Critical, and a named one such
// as "Legendary critical" replaces it. ooc is set for heals expected outside a fight.
CombatEvent Heal(std::string src, std::string tgt, std::string ability, double amount, T tier = T::None,
                 bool ooc = false) {
  // Fields not named here keep CombatEvent's defaults, and so are compared as defaults. Designated
  // initializers must follow the order in which the struct declares its fields.
  return CombatEvent{.Source = std::move(src),
                     .Target = std::move(tgt),
                     .Ability = std::move(ability),
                     .Type = EventType::Heal,
                     .Swing = S::Heal,
                     .CriticalTier = tier,
                     .Amount = amount,
                     .DamageType = "Hitpoints",
                     .OutOfCombat = ooc};
}

// Builds an absorb, which shares the Heal swing with real heals and is told apart by Type. amount
// is only what the ward took: 500 absorbed with 20 bleeding through is 500, not 520. The bleed is
// expected twice, as a number and inside special, where the text keeps the log's own spelling, as
// in "(1.5K BT)" for 1500.
CombatEvent Ward(std::string src, std::string tgt, std::string ability, double amount, double bleed,
                 std::string special, bool ooc = false) {
  return CombatEvent{.Source = std::move(src),
                     .Target = std::move(tgt),
                     .Ability = std::move(ability),
                     .Type = EventType::WardAbsorb,
                     .Swing = S::Heal,
                     .Amount = amount,
                     .DamageType = "Absorption",
                     .Special = std::move(special),
                     .OutOfCombat = ooc,
                     .BleedThrough = bleed};
}

// dmg is the damage type that belongs to the verb, not the verb itself: "slashes" and "slash" give
// "slashing", "zaps" gives "magic". There is no out-of-combat argument because a drain is expected
// unchanged outside a fight.
CombatEvent Drain(std::string src, std::string tgt, std::string ability, double amount, std::string dmg) {
  return CombatEvent{.Source = std::move(src),
                     .Target = std::move(tgt),
                     .Ability = std::move(ability),
                     .Type = EventType::PowerDrain,
                     .Swing = S::PowerDrain,
                     .Amount = amount,
                     .DamageType = std::move(dmg)};
}

// Takes no out-of-combat argument, since a refresh outside a fight is expected to give no event at
// all.
CombatEvent Refresh(std::string src, std::string tgt, std::string ability, double amount, T tier = T::None) {
  return CombatEvent{.Source = std::move(src),
                     .Target = std::move(tgt),
                     .Ability = std::move(ability),
                     .Type = EventType::PowerRefresh,
                     .Swing = S::PowerReplenish,
                     .CriticalTier = tier,
                     .Amount = amount,
                     .DamageType = "Power"};
}

// amount is read in two units, and position says which: "for 1,500 threat" is 1500 with position
// false, "by 2 positions" is 2 with position true. way is the direction, "Increase" or "Decrease",
// so a reduced hate keeps a positive amount.
CombatEvent Threat(std::string src, std::string tgt, std::string ability, double amount, std::string way,
                   bool position, T tier = T::None) {
  return CombatEvent{.Source = std::move(src),
                     .Target = std::move(tgt),
                     .Ability = std::move(ability),
                     .Type = EventType::Threat,
                     .Swing = S::Threat,
                     .CriticalTier = tier,
                     .Amount = amount,
                     .DamageType = std::move(way),
                     .ThreatPosition = position};
}

// The verb is kept as the log wrote it, singular or plural, and also decides IsDispel. One message
// counts as an amount of 1.
CombatEvent Cure(std::string src, std::string tgt, std::string ability, std::string verb, std::string what) {
  // Of the verbs used here "dispel" and "dispels" start with "d" and "relieves" does not. This has
  // to be read before verb is moved from below.
  const bool dispel = verb.starts_with("d");
  // what fills both Special and Affliction, so it is copied each time; moving it into the first
  // would leave the second without its text.
  return CombatEvent{.Source = std::move(src),
                     .Target = std::move(tgt),
                     .Ability = std::move(ability),
                     .Type = EventType::Dispel,
                     .Swing = S::Cure,
                     .Amount = 1,
                     .DamageType = std::move(verb),
                     .Special = what,
                     .Affliction = what,
                     .IsDispel = dispel};
}

// The one who steps in is the Source and the one protected the Target, so the attacker has no
// field of its own and goes into Special. The message names no ability, hence the fixed one.
CombatEvent Intercept(std::string by, std::string tgt, double amount, std::string from) {
  return CombatEvent{.Source = std::move(by),
                     .Target = std::move(tgt),
                     .Ability = "Channeler Pet",
                     .Type = EventType::DamageReduction,
                     .Swing = S::Heal,
                     .Amount = amount,
                     .DamageType = "Interception",
                     .Special = std::move(from)};
}

// Rows with no events mark the edges of each shape. A heal, ward or refresh whose actor has no
// ability, such as "Al heals Bob", is not taken; nor is a drain on oneself or threat with YOU as
// the enemy. The source of threat is whoever holds the hate: "Al's Hate Transfer increases YOUR
// hate position" belongs to Bob, not Al. Amounts come with commas or a K suffix, so "1.2K" is 1200
// and "1,500" is 1500.
TEST(ParserHeals, TableInAFight) {
  std::vector<Case> cases = {
      {"YOUR Healing Light critically heals Al for a Legendary critical of 1.2K hit points.",
       {Heal("Bob", "Al", "Healing Light", 1200, T::Legendary)}},
      {"Al's Mend heals YOU for 1 hit point.", {Heal("Al", "Bob", "Mend", 1)}},
      {"Al's Mend critically heals YOURSELF for 5 hit points.", {Heal("Al", "Bob", "Mend", 5, T::Critical)}},
      {"Al heals Bob for 100 hit points.", {}},

      {"Al's Shield absorbs 500 points of damage from being done to YOU with 20 points of damage bleeding "
       "through. (1,000 points remaining)",
       {Ward("Al", "Bob", "Shield", 500, 20, "(20 BT) [1,000 left]")}},
      {"YOUR Ward absorbs 1 point of damage from being done to Al.", {Ward("Bob", "Al", "Ward", 1, 0, "")}},
      {"YOUR Ward absorbs 2.5K points of damage from being done to Al. (1 point remaining)",
       {Ward("Bob", "Al", "Ward", 2500, 0, "[1 left]")}},
      {"YOUR Ward absorbs 7 points of damage from being done to Al with 1.5K points of damage bleeding "
       "through.",
       {Ward("Bob", "Al", "Ward", 7, 1500, "(1.5K BT)")}},
      {"Al absorbs 500 points of damage from being done to YOU.", {}},

      {"Bob's Tap Essence slashes a gnoll draining 50 points of power.",
       {Drain("Bob", "a gnoll", "Tap Essence", 50, "slashing")}},
      {"a gnoll's Mana Sap zaps YOU draining 1.2K points of power.",
       {Drain("a gnoll", "Bob", "Mana Sap", 1200, "magic")}},
      {"YOUR Siphon slash a gnoll draining 1 point of power.",
       {Drain("Bob", "a gnoll", "Siphon", 1, "slashing")}},
      {"YOUR Tap slashes YOU draining 5 points of power.", {}},

      {"YOUR Channel critically refreshes Al for 300 mana points.",
       {Refresh("Bob", "Al", "Channel", 300, T::Critical)}},
      {"Al's Gift refreshes YOU for a Fabled critical of 1 mana point.",
       {Refresh("Al", "Bob", "Gift", 1, T::Fabled)}},
      {"Al refreshes YOU for 5 mana points.", {}},

      {"YOUR Taunt increases THEIR hate with a gnoll for 1,500 threat.",
       {Threat("Bob", "a gnoll", "Taunt", 1500, "Increase", false)}},
      {"Al's Rescue increases Al's hate position with a gnoll by 2 positions.",
       {Threat("Al", "a gnoll", "Rescue", 2, "Increase", true)}},
      {"Al's Feign reduces Al's hate with a gnoll for 500 threat.",
       {Threat("Al", "a gnoll", "Feign", 500, "Decrease", false)}},
      {"Al's Hate Transfer increases YOUR hate position with a gnoll by 1 position.",
       {Threat("Bob", "a gnoll", "Hate Transfer", 1, "Increase", true)}},
      {"YOUR Taunt critically increases THEIR hate with a gnoll for 3,000 threat.",
       {Threat("Bob", "a gnoll", "Taunt", 3000, "Increase", false, T::Critical)}},
      {"YOUR Taunt critically increases THEIR hate with a gnoll for a Mythical critical of 3,000 threat.",
       {Threat("Bob", "a gnoll", "Taunt", 3000, "Increase", false, T::Mythical)}},
      {"YOUR Taunt increases THEIR hate with YOU for 5 threat.", {}},

      {"YOUR Cure relieves YOU of Noxious Blight.",
       {Cure("Bob", "Bob", "Cure", "relieves", "Noxious Blight")}},
      {"Al's Cure Curse relieves Curse of Flames from YOU.",
       {Cure("Al", "Bob", "Cure Curse", "relieves", "Curse of Flames")}},
      {"YOUR Dispel dispels Arcane Shield from a gnoll.",
       {Cure("Bob", "a gnoll", "Dispel", "dispels", "Arcane Shield")}},
      {"Al’s Purge dispel Haste from a gnoll.", {Cure("Al", "a gnoll", "Purge", "dispel", "Haste")}},

      {"Al reduces the damage from a goblin to Bob by 500.", {Intercept("Al", "Bob", 500, "a goblin")}},
      {"Al reduce the damage from a goblin to YOU by 1.5K.", {Intercept("Al", "Bob", 1500, "a goblin")}},
  };
  LineParser p = NewLineParser("Bob");
  p.InCombat = testsupport::Fighting;
  // One parser reads all rows in turn, so no row may depend on being the first. The message is
  // passed along to name the row that fails.
  for (const auto& c : cases) testsupport::ExpectEvents(p.Parse(Line(c.message)), c.want, c.message);
}

// The same kinds of message with no fight running fall into three groups. Heals and wards are kept
// but marked OutOfCombat; drains, threat and dispels are kept unmarked; refreshes, "relieves"
// cures and intercepts are dropped.
TEST(ParserHeals, TableOutsideAFight) {
  std::vector<Case> cases = {
      {"YOUR Healing Light critically heals Al for a Legendary critical of 1.2K hit points.",
       {Heal("Bob", "Al", "Healing Light", 1200, T::Legendary, true)}},
      {"YOUR Ward absorbs 1 point of damage from being done to Al.",
       {Ward("Bob", "Al", "Ward", 1, 0, "", true)}},
      {"Bob's Tap Essence slashes a gnoll draining 50 points of power.",
       {Drain("Bob", "a gnoll", "Tap Essence", 50, "slashing")}},
      {"YOUR Channel critically refreshes Al for 300 mana points.", {}},
      {"YOUR Taunt increases THEIR hate with a gnoll for 1,500 threat.",
       {Threat("Bob", "a gnoll", "Taunt", 1500, "Increase", false)}},
      {"YOUR Cure relieves YOU of Noxious Blight.", {}},
      {"YOUR Dispel dispels Arcane Shield from a gnoll.",
       {Cure("Bob", "a gnoll", "Dispel", "dispels", "Arcane Shield")}},
      {"Al reduces the damage from a goblin to Bob by 500.", {}},
  };
  LineParser p = NewLineParser("Bob");
  // Must be set before the first Parse, as it is what separates these expectations from the ones
  // in a fight.
  p.InCombat = testsupport::Idle;
  for (const auto& c : cases) testsupport::ExpectEvents(p.Parse(Line(c.message)), c.want, c.message);
}

// An actor that is too long makes the whole message unread instead of being cut to fit. The
// lengths are chosen around the limits of each shape.
TEST(ParserHeals, ActorLimits) {
  LineParser p = NewLineParser("Bob");
  // 57 letters plus the four bytes of "'s X": for heals the limit of 60 covers owner, possessive
  // and ability together.
  const std::string over = std::string(57, 'h') + "'s X";  // 61 bytes
  const std::string fits = std::string(56, 'h') + "'s X";  // 60 bytes
  EXPECT_TRUE(p.Parse(Line(over + " heals Al for 5 hit points.")).empty());
  EXPECT_EQ(p.Parse(Line(fits + " heals Al for 5 hit points.")).size(), 1u);
  EXPECT_TRUE(p.Parse(Line(over + " absorbs 5 points of damage from being done to Al.")).empty());
  EXPECT_TRUE(p.Parse(Line(over + " refreshes Al for 5 mana points.")).empty());
  // 59 letters plus four make 63 bytes, beyond what a drain accepts.
  EXPECT_TRUE(p.Parse(Line(std::string(59, 'h') + "'s X slashes Al draining 5 points of power.")).empty());
  // The threat shape's owner group stops before the possessive.
  EXPECT_TRUE(
      p.Parse(Line(std::string(61, 'h') + "'s X increases THEIR hate with Al for 5 threat.")).empty());
  // 60 letters are accepted although owner and ability together are 64 bytes, because only the
  // owner is measured here.
  EXPECT_EQ(p.Parse(Line(std::string(60, 'h') + "'s X increases THEIR hate with Al for 5 threat.")).size(),
            1u);
  EXPECT_TRUE(p.Parse(Line(std::string(59, 'h') + "'s X dispels Y from Al.")).empty());
  // This shape has no possessive, so the name alone is 61 bytes.
  EXPECT_TRUE(p.Parse(Line(std::string(61, 'h') + " reduces the damage from a to Al by 5.")).empty());
}

}  // namespace
}  // namespace vantorel::regex
