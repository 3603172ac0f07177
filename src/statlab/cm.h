#ifndef VANTOREL_STATLAB_CM_H_
#define VANTOREL_STATLAB_CM_H_

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_record.h"
#include "core/time.h"
#include "models/encounter.h"

// The combat mitigation (CM) of the mob the player hit most, estimated in
// sliding windows over a fight. A hit's logarithm rises with the log
// factor of the player's potency with a slope s = 1 / (1 - CM / (100 + p))
// for a mean potency p, so CM = (1 - 1/s) (100 + p). Beside it: how the
// whole raid's hits on the mob compared with their usual size over time,
// and the CM readings the game's insight lines revealed.
namespace vantorel::statlab {

// CMPoint is one window's estimate; without OK the numbers are 0.
struct CMPoint {
  double T = 0;  // the window's centre, in seconds
  double CM = 0;
  double Lo = 0;
  double Hi = 0;
  bool OK = false;
};

template <typename V, core::RecordOf<CMPoint> R>
void JSONFields(V& v, R& r) {
  v("t", r.T);
  v("cm", r.CM);
  v("lo", r.Lo);
  v("hi", r.Hi);
  v("ok", r.OK);
}

// CMRead is one CM reading of an insight line.
struct CMRead {
  double T = 0;  // seconds from the start, never below 0
  double CM = 0;
};

template <typename V, core::RecordOf<CMRead> R>
void JSONFields(V& v, R& r) {
  v("t", r.T);
  v("cm", r.CM);
}

// DmgBin is one time bin of everyone's hits on the mob.
struct DmgBin {
  double T = 0;    // the bin's centre, in seconds
  double Pct = 0;  // how much larger than usual the hits were, in percent
  int64_t N = 0;   // hits in the bin
};

template <typename V, core::RecordOf<DmgBin> R>
void JSONFields(V& v, R& r) {
  v("t", r.T);
  v("pct", r.Pct);
  v("n", r.N);
}

struct CMSeries {
  std::string Target;
  double Duration = 1;  // the fight's, at least 1
  double Window = 0;    // the window width used; 0 when none was computed
  std::vector<CMPoint> Points;
  std::vector<DmgBin> Damage;
  std::vector<CMRead> Insights;
  std::string Why;  // what was missing
};

// The three lists are always written, as [] when empty.
template <typename V, core::RecordOf<CMSeries> R>
void JSONFields(V& v, R& r) {
  v("target", r.Target);
  v("duration", r.Duration);
  v("window", r.Window);
  v("points", r.Points);
  v("damage", r.Damage);
  v("insights", r.Insights);
  v("why", r.Why, core::Omit::kEmpty);
}

inline constexpr std::string_view kNothingHit = "You didn't hit anything in this fight.";
inline constexpr std::string_view kNoPotency = "Your recorded stats don't include potency.";
inline constexpr std::string_view kPotencyFlat =
    "Your potency didn't change enough during this fight to measure the mob's CM.";

// CMOverTime gives the series for the mob the player hit most; null when
// there is no fight.
std::unique_ptr<CMSeries> CMOverTime(const models::Encounter* fight, std::string_view player);

// CMHit is one usable hit of the player on the mob: seconds from the
// start, its group (ability and crit tier), ln of the amount less the
// fervor and crit bonus factors, the potency factor and the potency.
struct CMHit {
  double t = 0;
  std::string group;
  double y = 0;
  double x = 0;
  double p = 0;
};

// Clock gives a time as seconds from the fight's start, never below 0.
using Clock = std::function<double(core::Time)>;

// cmWindowsOf estimates CM in windows of width w, whose centres step by
// w/3 over a fight of length d; at least one window.
std::vector<CMPoint> cmWindowsOf(const std::vector<CMHit>& hits, double w, double d);

// goodEnough says whether the estimates are tight and stable enough to
// stop widening the windows.
bool goodEnough(const std::vector<CMPoint>& points);

// damageBins compares everyone's hits on the mob with their usual size,
// per time bin.
std::vector<DmgBin> damageBins(const models::Encounter& fight, std::string_view mob, const Clock& clock, double d);

// median is the middle value of a non-empty list (the mean of the two
// middle ones for an even count).
double median(std::vector<double> values);

}  // namespace vantorel::statlab

#endif  // VANTOREL_STATLAB_CM_H_
