#include "statlab/analyze.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testsupport/stat_fights.h"

namespace vantorel::statlab {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;
using testsupport::StatFightBuilder;

// Noise in [-a, a], the same on every run and every platform.
class Noise {
 public:
  double operator()(double a) {
    s_ = s_ * 1664525u + 1013904223u;
    return (static_cast<double>(s_ >> 8) / static_cast<double>(1u << 24) * 2 - 1) * a;
  }

 private:
  uint32_t s_ = 12345;
};

// spellFight is a fight of `seconds` in which YOU cast each of `spells`
// spells on "a dummy" once a second, half a second after a stat snapshot.
// statsAt gives the snapshot of second i; a hit's log grows by
// gains[k] times stat k's log factor, over a baseline per spell.
std::shared_ptr<const models::Encounter> spellFight(const std::vector<std::string>& names, int seconds, int spells,
                                                    const std::function<std::vector<double>(int)>& statsAt,
                                                    const std::vector<double>& gains, double noise = 0.02) {
  StatFightBuilder b(names, seconds);
  Noise rnd;
  for (int i = 0; i < seconds; ++i) {
    const std::vector<double> v = statsAt(i);
    b.Snapshot(i, v);
    double lnGain = 0;
    for (size_t k = 0; k < names.size(); ++k) lnGain += gains[k] * statKind(canon(names[k]))->logFactor(v[k]);
    for (int s = 0; s < spells; ++s) {
      const double base = std::log(1000.0 * (s + 1));
      b.Hit(i + 0.5, "YOU", "a dummy", fmt::format("Spell {}", s), std::exp(base + lnGain + rnd(noise)));
    }
  }
  return b.Done();
}

std::vector<double> varied(int i) { return {100.0 + (i % 7) * 30, 20.0 + (i % 5) * 10, 150.0 + (i % 3) * 20}; }

TEST(Analyze, MeasuresPotencyAndAssumesAStatThatStayedPut) {
  auto fight = spellFight({"Stats.Potency", "Stats.Fervor"}, 200, 5,
                          [](int i) { return std::vector<double>{100.0 + (i % 7) * 30, 40}; }, {0.9, 1});
  auto r = Analyze(fight.get(), "YOU");
  ASSERT_NE(r, nullptr);
  ASSERT_TRUE(r->Enough) << r->Why;
  EXPECT_EQ(r->Owner, "YOU");
  EXPECT_EQ(r->Snapshots, 200);
  EXPECT_EQ(r->Hits, 1000);
  EXPECT_EQ(r->Groups, 5);
  ASSERT_EQ(r->Effects.size(), 2u);

  const Effect& potency = r->Effects[0];
  EXPECT_EQ(potency.Key, "potency");
  EXPECT_EQ(potency.Label, "Potency");
  EXPECT_TRUE(potency.Measured);
  EXPECT_GT(potency.SE, 0);
  EXPECT_LT(potency.SE, 0.05);
  EXPECT_NEAR(potency.Effect, 0.9, 2 * potency.SE);
  EXPECT_NEAR(potency.Mean, 190, 1);  // 100..280 in even steps
  EXPECT_NEAR(potency.PerPercent, 0.01 / (potency.Effect / (100 + potency.Mean)), 1e-9);

  const Effect& fervor = r->Effects[1];
  EXPECT_EQ(fervor.Key, "fervor");
  EXPECT_FALSE(fervor.Measured);
  EXPECT_EQ(fervor.Effect, 1);
  EXPECT_EQ(fervor.SE, 0);
  EXPECT_EQ(fervor.Note, kAssumedNote);
  EXPECT_NEAR(fervor.Mean, 40, 1e-9);
  EXPECT_NEAR(fervor.PerPercent, 1.4, 1e-9);

  ASSERT_EQ(r->Equal.size(), 1u);
  EXPECT_EQ(r->Equal[0].A, "Fervor");
  EXPECT_EQ(r->Equal[0].B, "Potency");
  EXPECT_TRUE(r->Equal[0].Assumed);
  EXPECT_NEAR(r->Equal[0].Ratio, potency.PerPercent / fervor.PerPercent, 1e-9);

  // Each spell has 200 hits of its own: fitted alone, on potency only.
  ASSERT_EQ(r->Abilities.size(), 5u);
  for (const AbilityEffect& a : r->Abilities) {
    EXPECT_EQ(a.Hits, 200);
    ASSERT_EQ(a.Effects.size(), 1u) << a.Ability;
    EXPECT_NEAR(a.Effects.at("potency").first, 0.9, 3 * a.Effects.at("potency").second) << a.Ability;
  }
}

TEST(Analyze, EquivalencesFollowTheStatsRecorded) {
  const struct {
    std::vector<std::string> names;
    std::vector<std::string> pairs;  // "A=B"
  } cases[] = {
      {{"Potency"}, {}},
      {{"Potency", "Fervor"}, {"Fervor=Potency"}},
      {{"Potency", "Fervor", "Crit Bonus"}, {"Fervor=Potency", "Fervor=Crit bonus", "Crit bonus=Potency"}},
  };
  for (const auto& c : cases) {
    auto fight = spellFight(c.names, 150, 4, varied, std::vector<double>(c.names.size(), 1.0));
    auto r = Analyze(fight.get(), "YOU");
    ASSERT_TRUE(r && r->Enough);
    std::vector<std::string> pairs;
    for (const Equivalence& q : r->Equal) {
      pairs.push_back(q.A + "=" + q.B);
      EXPECT_FALSE(q.Assumed);
      EXPECT_TRUE(std::isfinite(q.Ratio) && q.Lo <= q.Ratio && q.Ratio <= q.Hi) << q.A << q.B;
    }
    EXPECT_EQ(pairs, c.pairs) << c.names.size() << " stats";
    // Every stat counted in full.
    for (const Effect& e : r->Effects) EXPECT_NEAR(e.Effect, 1, 3 * e.SE) << e.Key;
  }
}

// hitsInGroups gives YOU a fight with one snapshot and the given number of
// hits on each of as many spells. The names are short, as many are.
std::shared_ptr<const models::Encounter> hitsInGroups(const std::vector<int>& sizes) {
  StatFightBuilder b({"Potency"}, 300);
  b.Snapshot(0, {100});
  double t = 1;
  for (size_t g = 0; g < sizes.size(); ++g) {
    for (int i = 0; i < sizes[g]; ++i) b.Hit(t += 0.1, "YOU", "rat", fmt::format("Zap{}", g), 100);
  }
  return b.Done();
}

TEST(Analyze, NeedsAHundredHitsInGroupsOfTwenty) {
  auto few = Analyze(hitsInGroups({20, 20, 20, 39, 19}).get(), "YOU");
  ASSERT_NE(few, nullptr);
  EXPECT_FALSE(few->Enough);
  EXPECT_EQ(few->Why, kNotEnoughHits);
  EXPECT_EQ(few->Hits, 0);
  EXPECT_EQ(few->Groups, 0);
  EXPECT_TRUE(few->Effects.empty());

  auto enough = Analyze(hitsInGroups({20, 20, 20, 20, 20, 19}).get(), "YOU");
  ASSERT_TRUE(enough && enough->Enough) << enough->Why;
  EXPECT_EQ(enough->Hits, 100);
  EXPECT_EQ(enough->Groups, 5);
  // The one snapshot leaves potency flat: not measured, assumed in full.
  ASSERT_EQ(enough->Effects.size(), 1u);
  EXPECT_FALSE(enough->Effects[0].Measured);
  EXPECT_EQ(enough->Effects[0].Effect, 1);
}

TEST(Analyze, WhichHitsCount) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  StatFightBuilder b({"Potency", "Fervor"}, 300);
  // Before the first snapshot: spell hits are skipped; auto-attacks,
  // digit-led abilities, misses and other players' hits are not counted.
  b.Hit(1, "YOU", "a dummy", "Spell 0", 100).Hit(2, "YOU", "a dummy", "Spell 1", 100);
  b.Hit(3, "YOU", "a dummy", "Spell 2", 100);
  b.Hit(4, "YOU", "a dummy", "crush", 100).Hit(5, "YOU", "a dummy", "3rd Rail", 100);
  b.Hit(6, "Bob", "a dummy", "Spell 0", 100);
  // A snapshot at the very second of a hit is in force for it.
  b.Snapshot(10, {100, 10});
  double t = 10;
  for (int g = 0; g < 5; ++g) {
    for (int i = 0; i < 20; ++i) {
      b.Hit(t, "YOU", "a dummy", fmt::format("Spell {}", g), 100);
      t += 0.1;
    }
  }
  for (double s = 20; s < 40; ++s) {
    b.Hit(s, "YOU", "a dummy", "crush", 100).Hit(s, "YOU", "a dummy", "9 Lives", 100);
    b.Hit(s, "YOU", "a dummy", "Spell 0", 0).Hit(s, "Bob", "a dummy", "Spell 0", 100);
  }
  // Snapshots without a fervor reading: their hits count nowhere.
  b.Snapshot(50, {100});
  b.Hit(51, "YOU", "a dummy", "Spell 0", 100);
  b.Snapshot(60, {100, nan});
  b.Hit(61, "YOU", "a dummy", "Spell 0", 100);
  auto r = Analyze(b.Done().get(), "YOU");
  ASSERT_TRUE(r && r->Enough) << r->Why;
  EXPECT_EQ(r->Hits, 100);
  EXPECT_EQ(r->Skipped, 3);
}

TEST(Analyze, NothingOrNoKnownStats) {
  EXPECT_EQ(Analyze(nullptr, "YOU"), nullptr);
  StatFightBuilder none({"Potency"}, 30);
  EXPECT_EQ(Analyze(&none.Fight(), "YOU"), nullptr);  // no snapshots
  StatFightBuilder nameless({}, 30);
  nameless.Snapshot(0, {});
  EXPECT_EQ(Analyze(&nameless.Fight(), "YOU"), nullptr);

  StatFightBuilder other({"Stats.Haste", "Stats.Ability Mod"}, 30);
  other.Snapshot(0, {20, 500}).Snapshot(5, {25, 500});
  auto r = Analyze(&other.Fight(), "YOU");
  ASSERT_NE(r, nullptr);
  EXPECT_FALSE(r->Enough);
  EXPECT_EQ(r->Why, kNoKnownStats);
  ASSERT_EQ(r->Ranges.size(), 2u);
  EXPECT_EQ(r->Ranges[1].Name, "Stats.Ability Mod");
  EXPECT_EQ(r->Ranges[0].Changes, 1);
}

TEST(InvertMatrix, PivotsAndRefusesSingular) {
  auto inv = internal::invertMatrix({{0, 2}, {1, 1}});
  ASSERT_TRUE(inv.has_value());
  EXPECT_THAT((*inv)[0], ElementsAre(-0.5, 1));
  EXPECT_THAT((*inv)[1], ElementsAre(0.5, 0));
  EXPECT_FALSE(internal::invertMatrix({{1, 2}, {2, 4}}).has_value());
  EXPECT_FALSE(internal::invertMatrix({{0}}).has_value());
}

TEST(Fit, GivesStartValuesWhenItCannotFit) {
  // Two hits in two groups leave no degrees of freedom.
  const std::vector<internal::Hit> hits = {{"a", "A", 1, {0.1}}, {"a", "A", 2, {0.2}}, {"b", "B", 1, {0.3}}};
  const internal::FitResult f = internal::fit(hits, {true});
  EXPECT_EQ(f.coef[0], 0);
  EXPECT_TRUE(std::isnan(f.se[0]));
  const internal::FitResult unused = internal::fit(hits, {false});
  EXPECT_TRUE(std::isnan(unused.se[0]));
}

}  // namespace
}  // namespace vantorel::statlab
