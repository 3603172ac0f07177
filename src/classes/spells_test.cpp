/*
 * Checks the class table, the spell text parser and the spell lookup. The table tests pin the row
 * order, on which the bits and the grouping rest. The parser test mixes good lines with ones to be
 * left out, and the lookup test runs many spellings against a small scoped table, so its results
 * do not depend on the compiled-in data. The last test parses that data itself.
 */
#include "classes/spells.h"

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/strings.h"

namespace vantorel::classes {
namespace {

// An id that is not in the class table adds no bit, so a misspelt id here makes the expected set
// too small.
ClassSet bits(std::initializer_list<std::string_view> ids) {
  ClassSet s = 0;
  for (std::string_view id : ids) s |= ClassBit(id);
  return s;
}

TEST(SpellsTest, ClassTableShape) {
  ASSERT_EQ(Families().size(), 14u);
  ASSERT_EQ(Archetypes().size(), 4u);
  // Index 3 follows from the row order: Warrior, Brawler and Crusader come first, with two classes
  // each.
  EXPECT_EQ(Families()[3].Name, "Cleric");
  EXPECT_EQ(Families()[3].Classes, bits({"templar", "inquisitor"}));
  EXPECT_EQ(Families()[6].Classes, bits({"channeler"}));
  EXPECT_EQ(Archetypes()[2].Key, "scout");
  EXPECT_EQ(Archetypes()[2].Name, "Scout");
  EXPECT_EQ(Archetypes()[2].Classes, bits({"troubador", "dirge", "swashbuckler", "brigand", "ranger", "assassin",
                                           "beastlord"}));
  EXPECT_EQ(ClassBit("guardian"), 1u);
  EXPECT_EQ(ClassBit("necromancer"), 1u << 25);
  EXPECT_EQ(ClassBit("Templar"), 0u);  // ids are lower case
  EXPECT_EQ(CopierClasses("temporal mimicry"), bits({"coercer", "illusionist"}));
  EXPECT_EQ(CopierClasses("Temporal Mimicry"), 0u);
}

// The table's rows in order, as the class words of guides and the class
// guesser rely on: pairs in table order, each class's key its lower-cased
// name, and the two classes without a partner naming themselves as their
// pair.
TEST(SpellsTest, ClassTableRows) {
  std::string rows;
  for (const ClassRow& r : kClasses) {
    EXPECT_EQ(core::ToLowerText(r.Name), r.Id);
    rows += fmt::format("{}/{}/{} ", r.Name, r.Family, r.Archetype);
  }
  // One string for the whole table makes an inserted row, a swap or a renamed family fail in a
  // single comparison.
  EXPECT_EQ(rows,
            "Guardian/Warrior/fighter Berserker/Warrior/fighter Monk/Brawler/fighter Bruiser/Brawler/fighter "
            "Paladin/Crusader/fighter Shadowknight/Crusader/fighter Templar/Cleric/priest Inquisitor/Cleric/priest "
            "Warden/Druid/priest Fury/Druid/priest Mystic/Shaman/priest Defiler/Shaman/priest "
            "Channeler/Channeler/priest Troubador/Bard/scout Dirge/Bard/scout Swashbuckler/Rogue/scout "
            "Brigand/Rogue/scout Ranger/Predator/scout Assassin/Predator/scout Beastlord/Beastlord/scout "
            "Illusionist/Enchanter/mage Coercer/Enchanter/mage Wizard/Sorcerer/mage Warlock/Sorcerer/mage "
            "Conjuror/Summoner/mage Necromancer/Summoner/mage ");
  std::string archetypes;
  for (const ArchetypeGroup& a : Archetypes()) archetypes += fmt::format("{}={} ", a.Key, a.Name);
  EXPECT_EQ(archetypes, "fighter=Fighter priest=Priest scout=Scout mage=Mage ");
}

TEST(SpellsTest, ParseSpellTable) {
  const SpellTable t = ParseSpellTable(
      "# spell\tclasses\r\n"
      "holy strike\ttemplar\r\n"
      "shared song\ttroubador, dirge,nobody\n"
      "no tab line\n"
      "#hidden\ttemplar\n"
      "unknown only\tbard\n"
      "\n"
      "last\tfury");
  // Left over are "holy strike", "shared song" and "last". "unknown only" goes because bard is a
  // family here and not a class id, while "shared song" keeps its two known classes although
  // nobody is unknown.
  EXPECT_EQ(t.size(), 3u);
  EXPECT_EQ(t.at("holy strike"), bits({"templar"}));
  EXPECT_EQ(t.at("shared song"), bits({"troubador", "dirge"}));
  EXPECT_EQ(t.at("last"), bits({"fury"}));
}

TEST(SpellsTest, LookupSpell) {
  internal::ScopedSpellTable scoped(ParseSpellTable(
      "holy strike\ttemplar\n"
      "ice comet\twizard\n"
      "ice comet iv\twarlock\n"  // a full name wins over a numeral cut
      "éclair\tfury\n"));
  struct Case {
    std::string spell;
    ClassSet want;
  };
  // In "Holy Strike V2" the 2 is no numeral letter, and "I" has no blank before it, so neither is
  // cut. The space after IX leaves an empty last word, which is no numeral either.
  const std::vector<Case> cases = {
      {"Holy Strike", bits({"templar"})},
      {"HOLY STRIKE", bits({"templar"})},
      {"holy strike", 0},  // written in lower case: not a spell
      {"Holy Strike IV", bits({"templar"})},
      {"Holy Strike xii", bits({"templar"})},
      {"Holy Strike IX ", 0},
      {"Holy Strike V2", 0},
      {"Ice Comet IV", bits({"warlock"})},
      {"Ice Comet V", bits({"wizard"})},
      {"Éclair", bits({"fury"})},
      {"Temporal Mimicry", bits({"coercer", "illusionist"})},  // not in the table, still a copier
      {"Unknown Spell", 0},
      {"", 0},
      {"I", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(LookupSpell(c.spell), c.want) << c.spell;
}

TEST(SpellsTest, BuiltinTableIsCompiledIn) {
  const auto files = internal::BuiltinSpellFiles();
  ASSERT_EQ(files.size(), 1u);
  const SpellTable t = ParseSpellTable(files[0].Data);
  // A lower bound, so the data can grow without a change here.
  EXPECT_GT(t.size(), 100u);
  EXPECT_EQ(CopierClasses("temporal mimicry"), bits({"coercer", "illusionist"}));
}

}  // namespace
}  // namespace vantorel::classes
