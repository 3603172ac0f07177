#ifndef VANTOREL_CADENCE_CADENCE_H_
#define VANTOREL_CADENCE_CADENCE_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// Recurrence statistics: do these moments recur, and how often? Every input
// is a list of times in seconds from some fixed origin (usually a fight's
// start). Everything here is a pure function of its arguments: no state, no
// locks, and inputs are never changed (functions that sort work on a copy).
namespace vantorel::cadence {

// Fit is a period fitted to one or more series of times.
struct Fit {
  double Period = 0;  // seconds
  // Root mean square of the differences between each counted time (the
  // first of its cycle) and its predicted time; 0 when nothing was counted.
  double Jitter = 0;
  // Share of cycles in which nothing happened: 1 - seen / spanned.
  double Skips = 0;
  // Phase holds, per series in the order given, the time of its cycle 0; 0
  // for an empty series.
  std::vector<double> Phase;
  // N holds, per series, the cycle number of every time in order, the first
  // time being cycle 0; empty for an empty series. Consecutive times with
  // the same number fall into one cycle, and only the first of them counts.
  std::vector<std::vector<int64_t>> N;
  // Count is the number of times in all series, repeats within a cycle
  // included.
  int64_t Count = 0;

  // At is the predicted time of cycle n of a series: n * Period + Phase.
  // The series index must lie within the fitted series; a bad index ends
  // the program.
  double At(size_t series, int64_t n) const;
};

// Apart is true when t is more than gap after prev (strictly).
bool Apart(double prev, double t, double gap);

// BurstTimes is what Bursts gives: per burst, its start time and its length
// (last time minus first time), in two lists of equal length.
struct BurstTimes {
  std::vector<double> Starts;
  std::vector<double> Lengths;
};

// Bursts sorts a copy of the times and splits them into bursts: a burst
// begins at the first time and at every time Apart from the one before by
// gap; any other time extends the current burst.
BurstTimes Bursts(const std::vector<double>& times, double gap);

// Spacing describes the gaps of a series: whether they are steady, the
// typical gap (the median or a fitted period), and the smallest and largest
// gap.
struct Spacing {
  bool Steady = false;
  double Gap = 0;
  double Min = 0;
  double Max = 0;
};

// Gaps looks at the differences between consecutive times, which must be in
// ascending order (they are not sorted here). Steady when the smallest gap
// is at least 0.85 and the largest at most 1.15 times the upper median gap.
// Fewer than 3 times give a zero Spacing.
Spacing Gaps(const std::vector<double>& times);

// Every is Gaps, except that an unsteady series of 4 or more times is also
// tried against a fitted period: when one fits with few skips and little
// jitter, the series is steady with that period as its gap.
Spacing Every(const std::vector<double>& times);

// Median is the upper median: the element at position count / 2 of a sorted
// copy; 0 for an empty list.
double Median(const std::vector<double>& values);

// FitPeriod fits one period common to every series (each in ascending
// order), each series with its own phase. Gaps shorter than the larger of
// 5 s and min_gap are passed over; gaps longer than max_gap are not used.
// None when fewer than 2 gaps can be used.
std::optional<Fit> FitPeriod(const std::vector<std::vector<double>>& series, double min_gap, double max_gap);

}  // namespace vantorel::cadence

#endif  // VANTOREL_CADENCE_CADENCE_H_
