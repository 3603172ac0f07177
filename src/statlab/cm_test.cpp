#include "statlab/cm.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/json_writer.h"
#include "statlab/stats.h"
#include "testsupport/stat_fights.h"

namespace vantorel::statlab {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using testsupport::StatFightBuilder;

std::string JSON(const CMSeries& s) {
  core::JSONWriter w;
  core::EncodeJSON(w, s);
  return w.Take();
}

// mitigatedFight is a fight of `seconds` in which YOU hit `mob` ten times a
// second with three spells while potency swings between 150 and 250 each
// second. Against a CM of `cm` a hit grows with potency's log factor by
// the slope 1 / (1 - cm / 300) (300: 100 plus the mean potency).
StatFightBuilder mitigatedFight(double seconds, double cm, std::string mob = "a golem") {
  StatFightBuilder b({"Stats.Potency", "Stats.Fervor", "Stats.Crit Bonus"}, seconds);
  const double slope = 1 / (1 - cm / 300);
  uint32_t seed = 7;
  for (int i = 0; i < seconds; ++i) {
    const double p = i % 2 == 0 ? 150 : 250;
    b.Snapshot(i, {p, 30, 200});
    for (int k = 0; k < 10; ++k) {
      seed = seed * 1664525u + 1013904223u;
      const double noise = (static_cast<double>(seed >> 8) / (1u << 24) - 0.5) * 0.01;
      const double y = std::log(500.0 * (k % 3 + 1)) + slope * std::log(1 + p / 100) + noise;
      b.Hit(i + k * 0.1, "YOU", mob, fmt::format("Spell {}", k % 3), std::exp(y));
    }
  }
  return b;
}

TEST(CMOverTime, GivesBackAKnownCM) {
  StatFightBuilder b = mitigatedFight(60, 40);
  b.Insight(-30, "a golem", 41).Insight(20, "a golem", 39).Insight(25, "someone else", 10);
  auto s = CMOverTime(&b.Fight(), "YOU");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->Target, "a golem");
  EXPECT_EQ(s->Why, "");
  EXPECT_EQ(s->Duration, 60);
  // 45 s is more than half the fight but the first width tried: it stays.
  EXPECT_EQ(s->Window, 45);
  ASSERT_EQ(s->Points.size(), 2u);
  EXPECT_EQ(s->Points[0].T, 22.5);
  EXPECT_EQ(s->Points[1].T, 37.5);
  for (const CMPoint& p : s->Points) {
    ASSERT_TRUE(p.OK);
    EXPECT_NEAR(p.CM, 40, 1.5);
    EXPECT_LE(p.Lo, p.CM);
    EXPECT_GE(p.Hi, p.CM);
  }
  // A reading from before the start is at 0; another mob's is left out.
  ASSERT_EQ(s->Insights.size(), 2u);
  EXPECT_EQ(s->Insights[0].T, 0);
  EXPECT_EQ(s->Insights[0].CM, 41);
  EXPECT_EQ(s->Insights[1].T, 20);
}

TEST(CMOverTime, ShortFightUsesOneWindowAsWideAsTheFight) {
  StatFightBuilder b = mitigatedFight(30, 40);
  auto s = CMOverTime(&b.Fight(), "YOU");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->Window, 30);
  ASSERT_EQ(s->Points.size(), 1u);
  EXPECT_EQ(s->Points[0].T, 15);
}

TEST(CMOverTime, NoFightOrNoHits) {
  EXPECT_EQ(CMOverTime(nullptr, "YOU"), nullptr);
  StatFightBuilder b({"Potency"}, 0.2);
  b.Hit(0, "Bob", "a golem", "Spell", 100);
  auto s = CMOverTime(&b.Fight(), "YOU");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->Why, kNothingHit);
  EXPECT_EQ(s->Duration, 1);
  EXPECT_EQ(JSON(*s), R"({"target":"","duration":1,"window":0,"points":[],"damage":[],"insights":[],)"
                      R"("why":"You didn't hit anything in this fight."})");
}

TEST(CMOverTime, TieGoesToTheSmallerName) {
  StatFightBuilder b({"Fervor"}, 10);
  b.Hit(1, "YOU", "b mob", "Spell", 10).Hit(2, "YOU", "a mob", "Spell", 10);
  b.Hit(3, "YOU", "a mob", "crush", 10).Hit(4, "YOU", "b mob", "crush", 10);
  auto s = CMOverTime(&b.Fight(), "YOU");
  EXPECT_EQ(s->Target, "a mob");
  EXPECT_EQ(s->Why, kNoPotency);
  EXPECT_THAT(JSON(*s), Not(HasSubstr("null")));
}

TEST(CMOverTime, NeedsEightyUsableHits) {
  for (int n : {79, 80}) {
    StatFightBuilder b({"Potency"}, 60);
    b.Snapshot(0, {100});
    for (int i = 0; i < n; ++i) b.Hit(i * 0.5, "YOU", "a golem", i % 2 ? "Spell" : "Other", 10);
    b.Hit(59, "YOU", "a golem", "auto", 10);  // an auto-attack never counts
    auto s = CMOverTime(&b.Fight(), "YOU");
    if (n == 79) {
      EXPECT_EQ(s->Why, "Too few of your hits on a golem came with your stats known.");
      EXPECT_EQ(s->Window, 0);
      EXPECT_TRUE(s->Points.empty());
    } else {
      // Windows were made, but a flat potency measures nothing.
      EXPECT_EQ(s->Window, 45);
      EXPECT_FALSE(s->Points.empty());
      EXPECT_EQ(s->Why, kPotencyFlat);
    }
  }
}

TEST(CMWindowsOf, NoEstimateWhereItCannotBeMade) {
  // 90 hits in three groups of 30, potency constant: Sxx is 0.
  std::vector<CMHit> flat;
  for (int i = 0; i < 90; ++i) flat.push_back({i * 0.1, fmt::format("g{}", i % 3), std::log(100.0), std::log(2.0), 100});
  std::vector<CMPoint> pts = cmWindowsOf(flat, 10, 10);
  ASSERT_EQ(pts.size(), 1u);
  EXPECT_FALSE(pts[0].OK);
  EXPECT_EQ(pts[0].CM, 0);

  // Potency varies, but 79 hits in groups of five or more are too few (a
  // group of four is left out); an 80th is enough; a slope of 1.05 or
  // less is no estimate either.
  auto varied = [](int n, double slope) {
    std::vector<CMHit> hits;
    for (int i = 0; i < n; ++i) {
      const double x = std::log(1 + (100.0 + (i % 4) * 50) / 100);
      hits.push_back({i * 0.1, i < 4 ? "lone" : "g", slope * x + 0.001 * (i % 3), x, 100.0 + (i % 4) * 50});
    }
    return hits;
  };
  EXPECT_FALSE(cmWindowsOf(varied(83, 1.5), 10, 10)[0].OK);
  EXPECT_TRUE(cmWindowsOf(varied(84, 1.5), 10, 10)[0].OK);
  EXPECT_FALSE(cmWindowsOf(varied(84, 1.0), 10, 10)[0].OK);
}

TEST(GoodEnough, WantsTightStableEstimates) {
  auto pt = [](double cm, double half) { return CMPoint{0, cm, cm - half, cm + half, true}; };
  const CMPoint off{};
  EXPECT_TRUE(goodEnough({pt(40, 0.5), pt(40, 0.5)}));
  EXPECT_FALSE(goodEnough({off, off}));
  EXPECT_FALSE(goodEnough({pt(40, 0.5), off, off}));  // under two thirds
  EXPECT_FALSE(goodEnough({pt(40, 2), pt(40, 2)}));    // 5 % wide
  EXPECT_FALSE(goodEnough({pt(40, 0.5), pt(40, 0.5), pt(40, 0.5), pt(45, 0.5)}));  // moved 12.5 %
  EXPECT_TRUE(goodEnough({pt(40, 0.5), pt(40, 0.5), pt(40, 0.5), pt(41, 0.5)}));
}

TEST(DamageBins, ComparesHitsWithTheirUsualSize) {
  StatFightBuilder b({}, 100);
  // Bob's Slash, 40 hits in the first 10 s at 100 and 40 more later at 150.
  // Bob's Kick has 9 hits: too few to know its usual size.
  for (int i = 0; i < 40; ++i) b.Hit(i * 0.25, "Bob", "a golem", "Slash", 100);
  for (int i = 0; i < 9; ++i) b.Hit(10 + i * 0.1, "Bob", "a golem", "Kick", 5000);
  for (int i = 0; i < 29; ++i) b.Hit(20 + i * 0.25, "Bob", "a golem", "Slash", 100);
  for (int i = 0; i < 40; ++i) b.Hit(40 + i * 0.25, "Bob", "a golem", "Slash", 400);
  b.Hit(41, "Bob", "someone else", "Slash", 1);
  const models::Encounter& f = b.Fight();
  const core::Time start = f.StartTime;
  const Clock clock = [start](core::Time t) { return std::max(0.0, core::Seconds(t - start)); };
  const std::vector<DmgBin> bins = damageBins(f, "a golem", clock, 100);
  // 109 used hits: bins of ceil(40 * 100 / 109) = 37 s. The first holds
  // 40 + 29 hits; the second 40.
  ASSERT_EQ(bins.size(), 2u);
  EXPECT_EQ(bins[0].T, 18.5);
  EXPECT_EQ(bins[0].N, 69);
  EXPECT_NEAR(bins[0].Pct, 0, 1e-9);
  EXPECT_EQ(bins[1].N, 40);
  EXPECT_NEAR(bins[1].Pct, 300, 1e-9);

  // 10 s bins leave the 29 hits alone in theirs: dropped.
  const std::vector<DmgBin> wide = damageBins(f, "a golem", clock, 27);
  std::vector<int64_t> counts;
  for (const DmgBin& d : wide) counts.push_back(d.N);
  EXPECT_THAT(counts, ElementsAre(40, 40));
}

TEST(Median, OddAndEven) {
  EXPECT_EQ(median({3, 1, 2}), 2);
  EXPECT_EQ(median({4, 1, 3, 2}), 2.5);
}

}  // namespace
}  // namespace vantorel::statlab
