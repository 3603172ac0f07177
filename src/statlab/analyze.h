#ifndef VANTOREL_STATLAB_ANALYZE_H_
#define VANTOREL_STATLAB_ANALYZE_H_

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "models/encounter.h"
#include "statlab/stats.h"

// What the log owner's potency, fervor and crit bonus did to the size of
// their spell hits in one fight. The logarithm of every usable spell hit is
// fitted against the log factors of the stats in force when it landed, with
// a baseline of its own for every spell, target and crit tier; a stat that
// counts in full has an effect of 1.
namespace vantorel::statlab {

// Effect is one stat's measured effect on hits.
struct Effect {
  std::string Key;
  std::string Label;
  double Effect = 1;  // the fitted coefficient; 1 when not measured
  double SE = 0;      // its standard error; 0 when not measured
  bool Measured = false;
  double Mean = 0;        // the stat's average over the usable hits
  double PerPercent = 0;  // stat points worth one percent more damage; 0 when not positive
  std::string Note;
};

// Equivalence is how many points of B are worth one point of A. With a
// PerPercent of 0 on A's side the ratio and its range are not finite.
struct Equivalence {
  std::string A;
  std::string B;
  double Ratio = 0;
  double Lo = 0;
  double Hi = 0;
  bool Assumed = false;  // at least one of the two effects was not measured
};

// AbilityEffect is the same fit over one spell's own hits. Effects maps a
// stat key to its coefficient and standard error, for stats measured with
// an error that is a number.
struct AbilityEffect {
  std::string Ability;
  int64_t Hits = 0;
  std::map<std::string, std::pair<double, double>> Effects;
};

struct Result {
  std::string Owner;
  int64_t Snapshots = 0;
  std::vector<StatRange> Ranges;
  int64_t Hits = 0;     // usable hits in groups of 20 or more; 0 when not enough
  int64_t Skipped = 0;  // the owner's spell hits before the first snapshot
  int64_t Groups = 0;   // distinct groups among the usable hits; 0 when not enough
  std::vector<statlab::Effect> Effects;
  std::vector<Equivalence> Equal;
  std::vector<AbilityEffect> Abilities;  // spells with 100 or more usable hits, most first
  bool Enough = false;
  std::string Why;
};

inline constexpr std::string_view kNoKnownStats = "Your recorded stats include none of potency, fervor or crit bonus.";
inline constexpr std::string_view kNotEnoughHits =
    "Not enough of your spell hits came with a stat snapshot (each spell needs 20 hits on a mob at one crit tier, "
    "with your stats known: the stat monitor running).";
inline constexpr std::string_view kAssumedNote = "didn't change enough during the fight to measure; assumed to count in full";

// Analyze measures the owner's stats in a fight; null when there is no
// fight, or it has no snapshots or no stat names. A result that is not
// Enough says why.
std::unique_ptr<Result> Analyze(const models::Encounter* fight, std::string_view owner);

namespace internal {

// Hit is one usable spell hit: its group (spell, target and crit tier),
// the spell, ln of the amount, and the log factor of each measured stat.
struct Hit {
  std::string group;
  std::string ab;
  double y = 0;
  std::vector<double> x;
};

using Matrix = std::vector<std::vector<double>>;

// invertMatrix inverts a square matrix by Gauss-Jordan elimination with
// partial pivoting; none when a pivot falls below 1e-300.
std::optional<Matrix> invertMatrix(Matrix m);

// FitResult holds, per stat column, the coefficient and its standard
// error; columns not in use keep 0 and NaN.
struct FitResult {
  std::vector<double> coef;
  std::vector<double> se;
};

// fit is a least-squares fit with one baseline per group and a common
// slope per column in use. A fit that cannot be made gives the start
// values for every column.
FitResult fit(const std::vector<Hit>& hits, const std::vector<bool>& use);

}  // namespace internal

}  // namespace vantorel::statlab

#endif  // VANTOREL_STATLAB_ANALYZE_H_
