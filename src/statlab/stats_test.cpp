/*
 * Checks the stat name rules, the log factors with their inverse, and the per-stat summary over
 * snapshots. The name tests run through tables of literals, and the summary test builds a small
 * fight whose gaps must not count as readings.
 */
#include "statlab/stats.h"

#include <cmath>
#include <limits>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testsupport/stat_fights.h"

namespace vantorel::statlab {
namespace {

TEST(Canon, Names) {
  const struct {
    const char* in;
    const char* want;
  } cases[] = {
      {"Stats.Crit Bonus", "crit_bonus"},
      {"critbonus", "crit_bonus"},
      {"Stats.", ""},
      {"Ability Mod", "ability_mod"},
      {"Potency", "potency"},
      {"stats.Potency", "stats.potency"},  // only the exact prefix goes
  };
  // The input is streamed into the message so that a failure names its case.
  for (const auto& c : cases) EXPECT_EQ(canon(c.in), c.want) << c.in;
}

TEST(IsPercent, OnlyAttributesAndAbilityModArePlain) {
  for (const char* plain : {"sta", "str", "wis", "agi", "int", "stamina", "strength", "wisdom", "agility",
                            "intelligence", "ability_mod"}) {
    EXPECT_FALSE(IsPercent(plain)) << plain;
  }
  for (const char* pct : {"potency", "crit_bonus", "fervor", "dps", ""}) EXPECT_TRUE(IsPercent(pct)) << pct;
}

TEST(Named, UpperCaseFirstLetterOnly) {
  EXPECT_TRUE(named("Fireball"));
  // This capital takes more than one byte in UTF-8, so a test of the first byte alone would not
  // do.
  EXPECT_TRUE(named("Éclair"));
  EXPECT_FALSE(named("fireball"));
  EXPECT_FALSE(named("1st Strike"));
  EXPECT_FALSE(named(""));
}

TEST(Invert, UndoesLogFactor) {
  for (const StatKind& k : statKinds()) {
    // All three values lie above the floor of 1 in critFactor; a crit bonus below it would come
    // back as 1.
    for (double v : {5.0, 120.0, 480.0}) EXPECT_NEAR(invert(k.key, k.logFactor(v)), v, 1e-9) << k.key;
  }
  EXPECT_EQ(statKind("haste"), nullptr);
}

TEST(Ranges, SkipsMissingAndNaNReadings) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  testsupport::StatFightBuilder b({"Potency", "ability_mod", "Fervor"}, 30);
  // Each snapshot is given two values for three names, which leaves Fervor without a reading, and
  // the NaN leaves ability_mod with 10, 12 and 12.
  b.Snapshot(0, {100, 10}).Snapshot(1, {100, nan}).Snapshot(2, {150, 12}).Snapshot(3, {120, 12});
  const std::vector<StatRange> r = ranges(b.Fight());
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].Name, "Potency");
  EXPECT_TRUE(r[0].Percent);
  EXPECT_EQ(r[0].First, 100);
  EXPECT_EQ(r[0].Last, 120);
  EXPECT_EQ(r[0].Min, 100);
  EXPECT_EQ(r[0].Max, 150);
  EXPECT_NEAR(r[0].Mean, 117.5, 1e-9);
  // The repeated 100 is no change; 100 to 150 and 150 to 120 are.
  EXPECT_EQ(r[0].Changes, 2);
  EXPECT_EQ(r[1].Name, "ability mod");
  EXPECT_FALSE(r[1].Percent);
  // The divisor is the three real readings, not the four snapshots.
  EXPECT_NEAR(r[1].Mean, 34.0 / 3, 1e-9);
  // The step from 10 to 12 counts across the NaN between them.
  EXPECT_EQ(r[1].Changes, 1);
  // Fervor was never read.
  EXPECT_EQ(r[2].Min, 0);
  EXPECT_EQ(r[2].Mean, 0);
  EXPECT_EQ(r[2].Changes, 0);
}

}  // namespace
}  // namespace vantorel::statlab
