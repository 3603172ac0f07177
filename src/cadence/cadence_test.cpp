#include "cadence/cadence.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

namespace vantorel::cadence {
namespace {

using Times = std::vector<double>;

TEST(Cadence, Apart) {
  EXPECT_TRUE(Apart(0, 8.5, 8));
  EXPECT_FALSE(Apart(0, 8, 8));  // exactly the gap is not apart
  EXPECT_FALSE(Apart(10, 2, 3));
}

TEST(Cadence, MedianIsTheUpperMiddleOfACopy) {
  Times in = {4, 1, 3, 2};
  EXPECT_EQ(Median(in), 3);
  EXPECT_EQ(in, (Times{4, 1, 3, 2}));
  EXPECT_EQ(Median({}), 0);
  EXPECT_EQ(Median({7}), 7);
  EXPECT_EQ(Median({5, 1, 3}), 3);
}

TEST(Cadence, Bursts) {
  struct Case {
    Times times;
    double gap;
    Times starts, lengths;
  } cases[] = {
      {{0, 1, 2, 10, 11}, 3, {0, 10}, {2, 1}},
      {{11, 2, 0, 10, 1}, 3, {0, 10}, {2, 1}},  // sorted first
      {{0, 3, 6}, 3, {0}, {6}},                 // a gap of exactly 3 extends
      {{5}, 3, {5}, {0}},
      {{}, 3, {}, {}},
  };
  for (const Case& c : cases) {
    const Times before = c.times;
    BurstTimes b = Bursts(c.times, c.gap);
    EXPECT_EQ(b.Starts, c.starts);
    EXPECT_EQ(b.Lengths, c.lengths);
    EXPECT_EQ(c.times, before);
  }
}

TEST(Cadence, Gaps) {
  struct Case {
    Times times;
    bool steady;
    double gap, min, max;
  } cases[] = {
      {{0, 10, 20}, true, 10, 10, 10},
      {{0, 10, 30}, false, 20, 10, 20},      // the upper of two gaps; 10 < 0.85*20
      {{0, 10, 21, 30}, true, 10, 9, 11},    // 9 >= 8.5 and 11 <= 11.5
      {{0, 10, 21, 35}, false, 11, 10, 14},  // 14 > 12.65
      {{0, 10}, false, 0, 0, 0},
      {{}, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    Spacing s = Gaps(c.times);
    EXPECT_EQ(s.Steady, c.steady) << c.times.size();
    EXPECT_DOUBLE_EQ(s.Gap, c.gap);
    EXPECT_DOUBLE_EQ(s.Min, c.min);
    EXPECT_DOUBLE_EQ(s.Max, c.max);
  }
}

TEST(Cadence, EveryFallsBackToAFittedPeriod) {
  // Three unsteady times are not fitted.
  Spacing three = Every({0, 10, 30});
  EXPECT_FALSE(three.Steady);
  EXPECT_EQ(three.Gap, 20);

  // One missed cycle: the gaps are not steady but the period fits.
  Times missed = {0, 30, 60, 120, 150, 180};
  std::optional<Fit> fit = FitPeriod({missed}, 5, 1000);
  ASSERT_TRUE(fit.has_value());
  EXPECT_NEAR(fit->Period, 30, 1e-9);
  EXPECT_NEAR(fit->Skips, 1.0 / 7, 1e-9);
  EXPECT_NEAR(fit->Jitter, 0, 1e-9);
  EXPECT_EQ(fit->N, (std::vector<std::vector<int64_t>>{{0, 1, 2, 4, 5, 6}}));
  Spacing s = Every(missed);
  EXPECT_TRUE(s.Steady);
  EXPECT_NEAR(s.Gap, 30, 1e-9);
  EXPECT_EQ(s.Min, 30);
  EXPECT_EQ(s.Max, 60);

  // No common period: the median gap, not steady.
  Spacing irregular = Every({0, 7, 30, 31.5, 80, 200});
  EXPECT_FALSE(irregular.Steady);
  EXPECT_EQ(irregular.Gap, 23);  // gaps 1.5 7 23 48.5 120
  EXPECT_EQ(irregular.Min, 1.5);
  EXPECT_EQ(irregular.Max, 120);
}

TEST(Cadence, FitPeriodNeedsTwoUsableGaps) {
  struct Case {
    std::vector<Times> series;
    double min_gap, max_gap;
    bool fits;
  } cases[] = {
      {{{5}}, 12, 800, false},
      {{{0, 3}}, 0, 800, false},
      {{{0, 30}}, 12, 800, false},
      {{{0, 30}, {100, 130}}, 12, 800, true},  // one gap from each series
      {{{}, {}}, 12, 800, false},
      // Times under 5 s from the kept one are passed over, whatever min_gap.
      {{{0, 4, 8, 12}}, 0, 800, false},
      // Under min_gap (12) from the reference: passed over as well.
      {{{0, 10, 20, 30}}, 12, 800, false},
      // A gap over max_gap is not used but moves the reference on.
      {{{0, 10, 500, 510}}, 5, 100, true},
      {{{0, 10, 500}}, 5, 100, false},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(FitPeriod(cases[i].series, cases[i].min_gap, cases[i].max_gap).has_value(), cases[i].fits) << i;
  }
}

TEST(Cadence, FitPeriodRepeatsWithinACycleCountOnce) {
  std::optional<Fit> fit = FitPeriod({{0, 10, 11, 20, 30}}, 5, 800);
  ASSERT_TRUE(fit.has_value());
  EXPECT_EQ(fit->N, (std::vector<std::vector<int64_t>>{{0, 1, 1, 2, 3}}));
  EXPECT_NEAR(fit->Period, 10, 1e-9);  // 11 takes no part in the slope
  EXPECT_NEAR(fit->Jitter, 0, 1e-9);   // ...nor in the jitter
  EXPECT_NEAR(fit->Skips, 0, 1e-9);
  EXPECT_EQ(fit->Count, 5);
  EXPECT_NEAR(fit->Phase[0], 0, 1e-9);
}

TEST(Cadence, FitPeriodSharesTheSlopeAcrossSeries) {
  std::optional<Fit> fit = FitPeriod({{0, 20, 40}, {}, {5, 25, 45, 65}}, 12, 800);
  ASSERT_TRUE(fit.has_value());
  EXPECT_NEAR(fit->Period, 20, 1e-9);
  ASSERT_EQ(fit->Phase.size(), 3u);
  EXPECT_NEAR(fit->Phase[0], 0, 1e-9);
  EXPECT_EQ(fit->Phase[1], 0);
  EXPECT_NEAR(fit->Phase[2], 5, 1e-9);
  EXPECT_TRUE(fit->N[1].empty());
  EXPECT_EQ(fit->N[2], (std::vector<int64_t>{0, 1, 2, 3}));
  EXPECT_EQ(fit->Count, 7);
  EXPECT_NEAR(fit->At(2, 2), 45, 1e-9);
}

TEST(Cadence, FitPeriodJitterIsTheRootMeanSquare) {
  std::optional<Fit> fit = FitPeriod({{0, 10, 21, 30}}, 5, 800);
  ASSERT_TRUE(fit.has_value());
  // Least squares over cycles 0..3: slope 50.5 / 5, phase 0.1, residuals
  // -0.1 -0.2 0.7 -0.4.
  EXPECT_NEAR(fit->Period, 10.1, 1e-9);
  EXPECT_NEAR(fit->Phase[0], 0.1, 1e-9);
  EXPECT_NEAR(fit->Jitter, std::sqrt(0.7 / 4), 1e-9);
}

TEST(CadenceDeathTest, AtOutsideTheSeriesIsACallerError) {
  Fit fit;
  fit.Period = 10;
  fit.Phase = {0};
  EXPECT_EQ(fit.At(0, 3), 30);
  EXPECT_DEATH(fit.At(1, 0), "series 1");
}

}  // namespace
}  // namespace vantorel::cadence
