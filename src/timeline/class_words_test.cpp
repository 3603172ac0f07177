/*
 * Checks the class-word lookups against the real class table, covering letter case, trimming, and
 * the difference between class, pair and archetype names.
 */
#include "timeline/class_words.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vantorel::timeline {
namespace {

using internal::classByName;
using internal::classFits;

TEST(ClassWordsTest, KnownWordsAreClassesPairsAndArchetypesInAnyCase) {
  for (std::string_view w : {"defiler", "SHAMAN", "priest", "Channeler", "beastlord", "Predator", "mage"}) {
    EXPECT_TRUE(KnownClassWord(w)) << w;
  }
  // Nothing is trimmed, and "Healer" is a role, no class word.
  for (std::string_view w : {"Healer", "", " Defiler", "Defilers", "fighters"}) {
    EXPECT_FALSE(KnownClassWord(w)) << w;
  }
}

TEST(ClassWordsTest, ClassByNameFindsClassesOnly) {
  // The blanks and lower case of the input must not reach the result, which carries the row's own
  // spelling.
  const std::optional<classes::Guess> fury = classByName(" fury ");
  ASSERT_TRUE(fury.has_value());
  EXPECT_EQ(*fury, (classes::Guess{"Fury", "fury", "priest", 0}));
  EXPECT_EQ(classByName("NECROMANCER").value_or(classes::Guess{}).Class, "necromancer");
  // "Druid" is a pair and "Priest" an archetype, so neither names a class.
  for (std::string_view w : {"Druid", "Priest", "", "Furyy"}) EXPECT_FALSE(classByName(w).has_value()) << w;
}

TEST(ClassWordsTest, ClassFitsItsClassPairAndArchetype) {
  const classes::Guess fury = classByName("Fury").value();
  struct Case {
    classes::Guess g;
    std::string word;
    bool fits;
  };
  // No row has this key, so "Mage" fits only through the archetype, and no pair can fit.
  const classes::Guess stray{"Stray", "nosuch", "mage", 3};
  // The capital in the key misses the row "fury": the record still fits its own name, but its pair
  // "Druid" is out of reach.
  const classes::Guess wrongCaseKey{"Fury", "Fury", "priest", 0};  // keys match exactly
  const std::vector<Case> cases = {
      {fury, "Fury", true},         {fury, "druid", true},        {fury, "PRIEST", true},
      {fury, "Warden", false},      {fury, "Mage", false},        {fury, "Shaman", false},
      {stray, "stray", true},       {stray, "Mage", true},        {stray, "Druid", false},
      {wrongCaseKey, "Fury", true}, {wrongCaseKey, "Druid", false},
  };
  for (const Case& c : cases) EXPECT_EQ(classFits(c.g, c.word), c.fits) << c.g.Name << " / " << c.word;
}

}  // namespace
}  // namespace vantorel::timeline
