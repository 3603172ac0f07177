#include "cadence/cadence.h"

#include <algorithm>
#include <cmath>

#include "core/check.h"

namespace vantorel::cadence {

namespace {

// Gaps under this many seconds are never taken for a recurrence.
constexpr double kShortestGap = 5;
constexpr int kRefinePasses = 3;

// first reports whether time j of a numbered series opens its cycle.
bool first(const std::vector<int64_t>& n, size_t j) { return j == 0 || n[j] != n[j - 1]; }

// collectGaps walks each series from a reference time: a time too close to
// the reference is passed over, any other moves the reference on and gives
// its distance when that is not too long.
std::vector<double> collectGaps(const std::vector<std::vector<double>>& series, double min_gap, double max_gap) {
  const double shortest = std::max(kShortestGap, min_gap);
  std::vector<double> gaps;
  for (const auto& s : series) {
    if (s.empty()) continue;
    double ref = s[0];
    for (size_t j = 1; j < s.size(); ++j) {
      if (s[j] - ref < shortest) continue;
      const double d = s[j] - ref;
      ref = s[j];
      if (d <= max_gap) gaps.push_back(d);
    }
  }
  return gaps;
}

// basePeriod picks the period to start refining from: the smallest gap of
// which most gaps are whole multiples and a good share are near copies (the
// upper median of those copies), else the lower quartile. gaps are sorted.
double basePeriod(const std::vector<double>& gaps) {
  const size_t n = gaps.size();
  for (const double d : gaps) {
    const double tol = std::max(2.0, 0.06 * d);
    size_t multiples = 0;
    std::vector<double> near;
    for (const double g : gaps) {
      const double k = std::round(g / d);
      if (k < 1 || std::fabs(g - k * d) > tol) continue;
      ++multiples;
      if (k == 1) near.push_back(g);
    }
    if (10 * multiples >= 7 * n && 3 * near.size() >= n) return Median(near);
  }
  return gaps[n / 4];
}

}  // namespace

double Fit::At(size_t series, int64_t n) const {
  VANTOREL_CHECK(series < Phase.size(), "cadence: Fit::At of series {}, but the fit has {}", series, Phase.size());
  return static_cast<double>(n) * Period + Phase[series];
}

bool Apart(double prev, double t, double gap) { return t - prev > gap; }

BurstTimes Bursts(const std::vector<double>& times, double gap) {
  std::vector<double> sorted = times;
  std::sort(sorted.begin(), sorted.end());
  BurstTimes out;
  for (size_t i = 0; i < sorted.size(); ++i) {
    if (i == 0 || Apart(sorted[i - 1], sorted[i], gap)) {
      out.Starts.push_back(sorted[i]);
      out.Lengths.push_back(0);
    } else {
      out.Lengths.back() = sorted[i] - out.Starts.back();
    }
  }
  return out;
}

Spacing Gaps(const std::vector<double>& times) {
  if (times.size() < 3) return {};
  std::vector<double> gaps;
  gaps.reserve(times.size() - 1);
  for (size_t i = 1; i < times.size(); ++i) gaps.push_back(times[i] - times[i - 1]);
  std::sort(gaps.begin(), gaps.end());
  Spacing s;
  s.Gap = gaps[gaps.size() / 2];
  s.Min = gaps.front();
  s.Max = gaps.back();
  s.Steady = s.Min >= 0.85 * s.Gap && s.Max <= 1.15 * s.Gap;
  return s;
}

Spacing Every(const std::vector<double>& times) {
  Spacing s = Gaps(times);
  if (s.Steady || times.size() < 4) return s;
  std::optional<Fit> fit = FitPeriod({times}, kShortestGap, 1000);
  if (fit && fit->Skips <= 0.35 && fit->Jitter <= std::max(1.5, 0.06 * fit->Period)) {
    s.Steady = true;
    s.Gap = fit->Period;
  }
  return s;
}

double Median(const std::vector<double>& values) {
  if (values.empty()) return 0;
  std::vector<double> sorted = values;
  auto mid = sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2);
  std::nth_element(sorted.begin(), mid, sorted.end());
  return *mid;
}

std::optional<Fit> FitPeriod(const std::vector<std::vector<double>>& series, double min_gap, double max_gap) {
  std::vector<double> gaps = collectGaps(series, min_gap, max_gap);
  if (gaps.size() < 2) return std::nullopt;
  std::sort(gaps.begin(), gaps.end());

  Fit fit;
  fit.Period = basePeriod(gaps);
  fit.Phase.assign(series.size(), 0);
  fit.N.assign(series.size(), {});

  // One slope common to all series, each with its own offset: a least
  // squares fit of time against cycle number, renumbering the cycles with
  // the period of the pass before.
  for (int pass = 0; pass < kRefinePasses; ++pass) {
    const double p = fit.Period;
    double products = 0, squares = 0;
    int64_t spanned = 0, seen = 0;
    for (size_t i = 0; i < series.size(); ++i) {
      const auto& s = series[i];
      auto& n = fit.N[i];
      n.clear();
      if (s.empty()) continue;
      n.push_back(0);
      for (size_t j = 1; j < s.size(); ++j) n.push_back(n.back() + std::llround((s[j] - s[j - 1]) / p));
      double cycle_sum = 0, time_sum = 0;
      int64_t firsts = 0;
      for (size_t j = 0; j < s.size(); ++j) {
        if (!first(n, j)) continue;
        cycle_sum += static_cast<double>(n[j]);
        time_sum += s[j];
        ++firsts;
      }
      const double cycle_mean = cycle_sum / static_cast<double>(firsts);
      const double time_mean = time_sum / static_cast<double>(firsts);
      for (size_t j = 0; j < s.size(); ++j) {
        if (!first(n, j)) continue;
        const double dc = static_cast<double>(n[j]) - cycle_mean;
        products += dc * (s[j] - time_mean);
        squares += dc * dc;
      }
      spanned += n.back() + 1;
      seen += firsts;
    }
    if (squares > 0) fit.Period = products / squares;
    if (spanned > 0) fit.Skips = 1 - static_cast<double>(seen) / static_cast<double>(spanned);
  }

  double sum_sq = 0;
  int64_t counted = 0;
  for (size_t i = 0; i < series.size(); ++i) {
    const auto& s = series[i];
    const auto& n = fit.N[i];
    if (s.empty()) continue;
    double phase_sum = 0;
    int64_t firsts = 0;
    for (size_t j = 0; j < s.size(); ++j) {
      if (!first(n, j)) continue;
      phase_sum += s[j] - static_cast<double>(n[j]) * fit.Period;
      ++firsts;
    }
    fit.Phase[i] = phase_sum / static_cast<double>(firsts);
    for (size_t j = 0; j < s.size(); ++j) {
      ++fit.Count;
      if (!first(n, j)) continue;
      const double d = s[j] - fit.At(i, n[j]);
      sum_sq += d * d;
      ++counted;
    }
  }
  if (counted > 0) fit.Jitter = std::sqrt(sum_sq / static_cast<double>(counted));
  return fit;
}

}  // namespace vantorel::cadence
