#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "timeline/draft.h"
#include "timeline/testing/draft.h"

namespace vantorel::timeline {
namespace {

using drafttest::every;
using drafttest::makeSignal;

// Fits built directly: a signal's casts in three pulls and the period,
// phase and count a fit of them gives.
class Fits {
 public:
  // add makes a fit of `period` whose casts in every pull are `casts`
  // shifted by the pull's lateness (0, 2 and 1 s), each pull's phase its
  // first cast.
  internal::Fit* add(std::string key, double period, const std::vector<double>& casts, double jitter = 0,
                     bool weak = false) {
    std::vector<std::vector<double>> occ;
    std::vector<double> phase;
    for (const double late : kLate) {
      std::vector<double> c;
      for (const double t : casts) c.push_back(t + late);
      phase.push_back(c.empty() ? 0 : c[0]);
      occ.push_back(std::move(c));
    }
    return addOcc(std::move(key), period, std::move(occ), std::move(phase), jitter, weak);
  }
  internal::Fit* addOcc(std::string key, double period, std::vector<std::vector<double>> occ,
                        std::vector<double> phase, double jitter = 0, bool weak = false) {
    signals_.push_back(makeSignal(std::move(key), std::move(occ)));
    signals_.back()->weak = weak;
    signals_.back()->quiet = weak;
    auto f = std::make_unique<internal::Fit>();
    f->s = signals_.back().get();
    f->period = period;
    f->phase = std::move(phase);
    f->jitter = jitter;
    for (const auto& c : f->s->occ) f->count += static_cast<int64_t>(c.size());
    fits_.push_back(std::move(f));
    return fits_.back().get();
  }
  // group groups every fit made so far, in the order made.
  internal::Analysis group() {
    internal::Analysis a;
    std::vector<internal::Fit*> kept;
    for (auto& f : fits_) kept.push_back(f.get());
    internal::groupCycles(kept, a);
    return a;
  }

  static constexpr double kLate[] = {0, 2, 1};

 private:
  std::vector<std::unique_ptr<internal::Signal>> signals_;
  std::vector<std::unique_ptr<internal::Fit>> fits_;
};

// names gives the keys of a cycle's members in order.
std::vector<std::string> names(const internal::Fit* anchor) {
  std::vector<std::string> out;
  for (const internal::Member& m : anchor->members) out.push_back(m.f->s->key);
  return out;
}

TEST(DraftCycles, PeriodsWithin1Point5PercentShareACycle) {
  struct Case {
    double other;
    std::vector<std::vector<std::string>> cycles;
  };
  for (const Case& c : {Case{67.5, {{"anchor", "other"}}}, Case{68, {{"anchor"}, {"other"}}}}) {
    Fits fits;
    fits.add("anchor", 66.6, every(10, 66.6, 5));
    // Cast 20 s after the anchor in each of its cycles: a fixed distance.
    fits.add("other", c.other, every(30, 66.6, 4));
    const internal::Analysis a = fits.group();
    std::vector<std::vector<std::string>> got;
    for (const internal::Fit* anchor : a.cycles) got.push_back(names(anchor));
    EXPECT_EQ(got, c.cycles) << c.other;
    if (got.size() == 1) {
      const internal::Member& m = a.cycles[0]->members[1];
      EXPECT_NEAR(m.offset, 20, 1e-9);
      EXPECT_NEAR(m.jitter, 0, 1e-9);
      EXPECT_NEAR(m.at, 30 + 1, 1e-9);  // the upper median of the pulls' first casts
      EXPECT_NEAR(m.spread, 1, 1e-9);
    }
  }
}

TEST(DraftCycles, AWanderingOffsetStartsACycleOfItsOwn) {
  Fits fits;
  fits.add("anchor", 60, every(10, 60, 5));
  // 20 s after the anchor, give or take 3 s.
  fits.add("wanders", 60, {27, 83, 153, 203});
  const internal::Analysis a = fits.group();
  ASSERT_EQ(a.cycles.size(), 2u);
  EXPECT_EQ(names(a.cycles[1]), (std::vector<std::string>{"wanders"}));
  // Cycles of one period are not linked to each other.
  EXPECT_EQ(a.cycles[0]->with, nullptr);
  EXPECT_EQ(a.cycles[1]->with, nullptr);
}

TEST(DraftCycles, AMemberJustBeforeTheAnchorComesWithIt) {
  Fits fits;
  fits.add("anchor", 60, every(10, 60, 5));
  fits.add("before", 60, every(9, 60, 5));
  const internal::Analysis a = fits.group();
  ASSERT_EQ(a.cycles.size(), 1u);
  ASSERT_EQ(names(a.cycles[0]), (std::vector<std::string>{"anchor", "before"}));
  const internal::Member& m = a.cycles[0]->members[1];
  EXPECT_EQ(m.offset, 0);
  EXPECT_NEAR(m.at, 9 + 1, 1e-9);
  EXPECT_NEAR(a.cycles[0]->members[0].at, 10 + 1, 1e-9);
}

TEST(DraftCycles, OrderPutsCallsLastThenMoreCastsThenLessJitter) {
  Fits fits;
  fits.add("call", 60, every(10, 60, 5), 0, true);
  fits.add("few", 60, every(70, 60, 3), 0.1);
  fits.add("many, jittery", 60, every(40, 60, 4), 1);
  fits.add("many, steady", 60, every(25, 60, 4), 0.5);
  const internal::Analysis a = fits.group();
  ASSERT_EQ(a.cycles.size(), 1u);
  EXPECT_EQ(names(a.cycles[0]), (std::vector<std::string>{"many, steady", "many, jittery", "few", "call"}));
  EXPECT_TRUE(a.looseCalls.empty());
}

TEST(DraftCycles, ACallOnNoCyclesStepIsLoose) {
  Fits fits;
  fits.add("boss", 60, every(10, 60, 5));
  fits.add("call", 60, {27, 83, 153, 203}, 0, true);
  const internal::Analysis a = fits.group();
  ASSERT_EQ(a.cycles.size(), 1u);
  EXPECT_EQ(names(a.cycles[0]), (std::vector<std::string>{"boss"}));
  ASSERT_EQ(a.looseCalls.size(), 1u);
  EXPECT_EQ(a.looseCalls[0]->s->key, "call");
}

TEST(DraftCycles, FirstCycleTimeAndSpread) {
  {
    // Every pull's first cast at the same time: no spread.
    Fits fits;
    internal::Fit* f = fits.addOcc("anchor", 60, {every(12, 60, 4), every(12, 60, 4)}, {12, 12});
    const internal::Analysis a = fits.group();
    ASSERT_EQ(a.cycles.size(), 1u);
    EXPECT_EQ(f->members[0].at, 12);
    EXPECT_EQ(f->members[0].spread, 0);
  }
  {
    // A member first seen in the second cycle is brought into the first.
    Fits fits;
    internal::Fit* anchor = fits.addOcc("anchor", 60, {every(10, 60, 4), every(10, 60, 4)}, {10, 10});
    fits.addOcc("late", 60, {every(75, 60, 3), every(75, 60, 3)}, {75, 75});
    const internal::Analysis a = fits.group();
    ASSERT_EQ(anchor->members.size(), 2u);
    EXPECT_NEAR(anchor->members[1].offset, 5, 1e-9);
    EXPECT_NEAR(anchor->members[1].at, 15, 1e-9);
    EXPECT_EQ(anchor->members[1].spread, 0);
  }
}

TEST(DraftCycles, AnchorRefTakesEachPullsCycleNearestTheTypical) {
  Fits fits;
  // The fitter may give a pull's phase a cycle early or late.
  internal::Fit* f = fits.addOcc("x", 60, {{10}, {71}, {-49}, {}}, {10, 71, -49, 500});
  EXPECT_NEAR(internal::anchorRef(*f, 0), 10, 1e-9);
  EXPECT_NEAR(internal::anchorRef(*f, 1), 11, 1e-9);
  EXPECT_NEAR(internal::anchorRef(*f, 2), 11, 1e-9);
}

TEST(DraftCycles, FasterCyclesLinkAtTwoOrThreeTimes) {
  struct Case {
    double fast, slow;
    int k;
  };
  for (const Case& c : {Case{55.4, 110.8, 2}, Case{37, 111, 3}, Case{27.7, 110.8, 0}, Case{60, 60, 0}}) {
    Fits fits;
    internal::Fit* slow = fits.add("slow", c.slow, every(30, c.slow, 4));
    internal::Fit* fast = fits.add("fast", c.fast, every(5, c.fast, static_cast<int>(4 * c.slow / c.fast)));
    internal::linkMultiples({slow, fast});
    EXPECT_EQ(fast->withK, c.k) << c.fast << " in " << c.slow;
    EXPECT_EQ(fast->with, c.k ? slow : nullptr);
    EXPECT_EQ(slow->with, nullptr);
  }
  // A fast cycle whose casts drift against the slow one's is not linked.
  Fits fits;
  internal::Fit* slow = fits.add("slow", 110.8, every(30, 110.8, 4));
  internal::Fit* fast = fits.add("fast", 55.4, {5, 64, 116, 171, 228, 278, 336, 389});
  internal::linkMultiples({slow, fast});
  EXPECT_EQ(fast->with, nullptr);
}

TEST(DraftCycles, ACycleInsideASlowerOneHoldsNoOther) {
  Fits fits;
  internal::Fit* c27 = fits.add("27.7", 27.7, every(5, 27.7, 16));
  internal::Fit* c55 = fits.add("55.4", 55.4, every(10, 55.4, 8));
  internal::Fit* c110 = fits.add("110.8", 110.8, every(30, 110.8, 4));
  internal::linkMultiples({c27, c55, c110});
  EXPECT_EQ(c27->with, c55);
  EXPECT_EQ(c55->with, c110);

  for (internal::Fit* f : {c27, c55, c110}) f->with = nullptr;
  internal::linkMultiples({c55, c110, c27});
  EXPECT_EQ(c55->with, c110);
  EXPECT_EQ(c27->with, nullptr);
}

TEST(DraftCycles, MultipleOfComparesBothWays) {
  Fits fits;
  internal::Fit* a = fits.add("a", 50, {});
  internal::Fit* b = fits.add("b", 100.5, {});
  EXPECT_EQ(internal::multipleOf(*a, *b), 2);
  EXPECT_EQ(internal::multipleOf(*b, *a), 0);
  EXPECT_EQ(internal::multipleOf(*a, *a), 1);
}

}  // namespace
}  // namespace vantorel::timeline
