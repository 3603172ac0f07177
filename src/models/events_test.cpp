/*
 * Checks the damage-type splitter, the event and tier names, the event id and the archetype
 * look-up. The functions under test get their whole input as arguments, so cases can be added in
 * any order.
 */
#include "models/events.h"

#include "models/archetype.h"

#include <gtest/gtest.h>

namespace vantorel::models {
namespace {

TEST(SplitDamageType, Cases) {
  // In "poison//intercepted/warded" the empty piece is skipped and both markers become flags,
  // leaving "poison".
  struct Case {
    std::string in, types;
    bool warded, intercepted;
  } cases[] = {
      {"crushing/warded", "crushing", true, false},
      {"slashing/piercing/slashing", "slashing/piercing", false, false},
      {"warded", "warded", true, false},
      {"", "", false, false},
      {"poison//intercepted/warded", "poison", true, true},
      {"Warded", "Warded", false, false},  // case counts
  };
  for (const auto& c : cases) {
    SplitDamage got = SplitDamageType(c.in);
    EXPECT_EQ(got.Types, c.types) << c.in;
    EXPECT_EQ(got.Warded, c.warded) << c.in;
    EXPECT_EQ(got.Intercepted, c.intercepted) << c.in;
  }
}

TEST(EventNames, OverlayCommandsAndTiers) {
  EXPECT_EQ(String(EventType::Damage), "Damage");
  EXPECT_EQ(String(EventType::GroupJoin), "GroupJoin");
  // 19 and 25 are the ends of the overlay range; 0 and -1 name no type, but the cast is well
  // defined because the enum's underlying type is fixed as int32_t.
  for (int t : {0, 19, 25, -1}) EXPECT_EQ(String(static_cast<EventType>(t)), "Unknown") << t;
  EXPECT_EQ(String(CriticalTier::None), "None");
  EXPECT_EQ(String(CriticalTier::Legendary), "Legendary Critical");
  EXPECT_EQ(String(static_cast<CriticalTier>(9)), "None");
  EXPECT_TRUE(IsDamage(SwingType::AutoAttack));
  EXPECT_FALSE(IsDamage(SwingType::Heal));
}

TEST(Event, IdIsIndexPlusOne) {
  Event e;
  e.Index = 0;
  EXPECT_EQ(e.ID(), 1u);
}

TEST(ResolveArchetype, Table) {
  EXPECT_EQ(ResolveArchetype("  Templar "), "Priest");
  // Case and outer spaces are ignored but spelling is not: the form without the second "u" is the
  // one that resolves.
  EXPECT_EQ(ResolveArchetype("troubador"), "Scout");
  EXPECT_EQ(ResolveArchetype("Troubadour"), "Unknown");
  EXPECT_EQ(ResolveArchetype(""), "Unknown");
  EXPECT_EQ(ResolveArchetype("SHADOWKNIGHT"), "Fighter");
}

}  // namespace
}  // namespace vantorel::models
