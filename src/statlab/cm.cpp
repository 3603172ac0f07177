/*
 * Estimates how a target's CM moved during a fight from how steeply the player's damage rises with
 * potency. CMOverTime picks the target the player hit most often, collects the insights on it, and
 * has damageBins chart how everyone's hits on it drifted from their usual size. It then reduces
 * the player's own hits to CMHit records and hands them to cmWindowsOf with ever wider windows,
 * until goodEnough accepts the points or no suitable width is left. Times are seconds on one clock
 * that starts with the fight.
 */
#include "statlab/cm.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

#include <fmt/format.h>

#include "statlab/stats.h"

namespace vantorel::statlab {

namespace {

// The window widths tried, narrowest first: the narrowest that gives tight
// and stable estimates shows the most of how CM moved.
constexpr double kWidths[] = {45, 60, 90, 120, 180, 240, 300};

// The player needs this many usable hits in a window for an estimate.
constexpr int64_t kMinWindowHits = 80;

bool landedOn(const models::EventView& e, std::string_view mob) {
  return e.Type == models::EventType::Damage && e.Fail == models::FailKind::Landed && e.Amount > 0 &&
         e.Target == mob;
}

std::string groupOf(std::string_view a, std::string_view b, models::CriticalTier tier) {
  // The parts are joined with a byte no name holds.
  return fmt::format("{}\x1f{}\x1f{}", a, b, static_cast<int>(tier));
}

// H is one hit of anyone on the mob: when, ln of the amount, and its
// source, ability and crit tier together.
struct H {
  double t = 0;
  double y = 0;
  std::string g;
};

// The index of the first recorded name whose canonical form is key.
std::optional<size_t> statIndex(const models::Encounter& fight, std::string_view key) {
  for (size_t i = 0; i < fight.StatNames.size(); ++i) {
    if (canon(fight.StatNames[i]) == key) return i;
  }
  return std::nullopt;
}

bool anyOK(const std::vector<CMPoint>& points) {
  return std::any_of(points.begin(), points.end(), [](const CMPoint& p) { return p.OK; });
}

}  // namespace

// The list must not be empty. An even count takes the mean of the middle two: {1, 3, 4, 8} gives
// 3.5.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  if (n % 2 == 1) return values[n / 2];
  return (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Each window is fitted alone, with a baseline per group and one common slope. Centres step by a
// third of the width: w = 60 and d = 180 give 30, 50 and so on to 150, seven points. The 1e-9
// keeps rounding in the sum from losing the last one.
std::vector<CMPoint> cmWindowsOf(const std::vector<CMHit>& hits, double w, double d) {
  std::vector<CMPoint> out;
  for (double c = w / 2; out.empty() || c <= d - w / 2 + 1e-9; c += w / 3) {
    CMPoint pt;
    pt.T = c;
    std::map<std::string_view, std::vector<const CMHit*>> groups;
    for (const CMHit& h : hits) {
      if (h.t >= c - w / 2 && h.t < c + w / 2) groups[h.group].push_back(&h);
    }
    double sxx = 0;
    double sxy = 0;
    double sumP = 0;
    int64_t n = 0;
    std::vector<std::pair<double, double>> centred;  // dx, dy
    for (const auto& [g, list] : groups) {
      if (list.size() < 5) continue;
      // Centred on the group's first hit before its mean, so that a
      // potency that never changed gives exactly 0, not rounding noise.
      const double x0 = list.front()->x;
      const double y0 = list.front()->y;
      double mx = 0;
      double my = 0;
      for (const CMHit* h : list) {
        mx += h->x - x0;
        my += h->y - y0;
      }
      mx /= static_cast<double>(list.size());
      my /= static_cast<double>(list.size());
      for (const CMHit* h : list) {
        const double dx = (h->x - x0) - mx;
        const double dy = (h->y - y0) - my;
        sxx += dx * dx;
        sxy += dx * dy;
        sumP += h->p;
        ++n;
        centred.emplace_back(dx, dy);
      }
    }
    if (n >= kMinWindowHits && sxx > 0) {
      const double s = sxy / sxx;
      double rss = 0;
      for (const auto& [dx, dy] : centred) rss += (dy - s * dx) * (dy - s * dx);
      if (s > 1.05) {
        const double e = std::sqrt(rss / static_cast<double>(n - 1) / sxx);
        if (0.15 * s > e) {
          const double base = 100 + sumP / static_cast<double>(n);
          pt.OK = true;
          // If damage goes with base - CM, its log slope against the log of base is s = base /
          // (base - CM), and this line solves that for CM. A slope of 2 at a mean potency of 200
          // gives half of 300, so 150.
          pt.CM = (1 - 1 / s) * base;
          // The floor of 1.01 keeps the lower bound above 0: s = 1.06 and e = 0.1 would otherwise
          // give a negative one.
          pt.Lo = (1 - 1 / std::max(1.01, s - e)) * base;
          pt.Hi = (1 - 1 / (s + e)) * base;
        }
      }
    }
    // A window without an estimate is still added, so goodEnough can count it and positions stay
    // tied to time.
    out.push_back(pt);
    if (w >= d) break;
  }
  return out;
}

bool goodEnough(const std::vector<CMPoint>& points) {
  std::vector<double> widths;
  for (const CMPoint& p : points) {
    if (p.OK) widths.push_back((p.Hi - p.Lo) / 2 / p.CM);
  }
  // At least two thirds of the windows need an estimate, tested in whole numbers: of 7 windows, 5
  // pass (15 against 14) and 4 fail.
  if (widths.empty() || 3 * widths.size() < 2 * points.size() || median(widths) > 0.025) return false;
  std::vector<double> changes;
  // Three steps of a third make one full width, so the two windows compared share no hits.
  for (size_t k = 0; k + 3 < points.size(); ++k) {
    if (points[k].OK && points[k + 3].OK) {
      changes.push_back(std::abs(points[k].CM - points[k + 3].CM) / points[k].CM);
    }
  }
  return changes.empty() || median(changes) <= 0.03;
}

std::vector<DmgBin> damageBins(const models::Encounter& fight, std::string_view mob, const Clock& clock, double d) {
  std::vector<H> all;
  std::map<std::string, std::vector<double>, std::less<>> byGroup;
  for (const models::EventView& e : fight.Events.Views()) {
    if (!landedOn(e, mob)) continue;
    H h{clock(e.Timestamp), std::log(e.Amount), groupOf(e.Source, e.Ability, e.CriticalTier)};
    byGroup[h.g].push_back(h.y);
    all.push_back(std::move(h));
  }
  std::map<std::string, double, std::less<>> usual;
  size_t used = 0;
  for (const auto& [g, ys] : byGroup) {
    if (ys.size() < 10) continue;
    usual[g] = median(ys);
    used += ys.size();
  }
  // Bins last at least 5 seconds, number about 120 at most, and aim at 40 or more hits each on
  // average: 600 seconds with 2400 hits give the largest of 5, 5 and 10.
  const double width =
      std::ceil(std::max({5.0, d / 120, 40 * d / std::max(1.0, static_cast<double>(used))}));
  std::map<int64_t, std::vector<double>> bins;
  for (const H& h : all) {
    auto it = usual.find(h.g);
    if (it == usual.end()) continue;
    // In logarithms this is the ratio to the group's usual hit, which lets weak and strong attacks
    // share a bin. A bin median of 0.0953 becomes 10 percent below.
    bins[static_cast<int64_t>(std::floor(h.t / width))].push_back(h.y - it->second);
  }
  std::vector<DmgBin> out;
  for (const auto& [index, values] : bins) {
    if (values.size() < 30) continue;
    out.push_back(DmgBin{(static_cast<double>(index) + 0.5) * width, (std::exp(median(values)) - 1) * 100,
                         static_cast<int64_t>(values.size())});
  }
  return out;
}

std::unique_ptr<CMSeries> CMOverTime(const models::Encounter* fight, std::string_view player) {
  if (fight == nullptr) return nullptr;
  const double d = std::max(1.0, fight->Duration());
  auto s = std::make_unique<CMSeries>();
  s->Duration = d;
  const core::Time start = fight->StartTime;
  const Clock clock = [start](core::Time t) { return std::max(0.0, core::Seconds(t - start)); };

  std::map<std::string, int64_t, std::less<>> counts;
  for (const models::EventView& e : fight->Events.Views()) {
    if (e.Source == player && landedOn(e, e.Target)) ++counts[std::string(e.Target)];
  }
  std::string mob;
  int64_t most = 0;
  for (const auto& [name, n] : counts) {
    // On a tie the first name in sort order stays, since only a higher count replaces it.
    if (n > most) {
      mob = name;
      most = n;
    }
  }
  if (mob.empty()) {
    s->Why = std::string(kNothingHit);
    return s;
  }
  s->Target = mob;
  for (const models::Insight& in : fight->Insights) {
    if (in.Target == mob) s->Insights.push_back(CMRead{clock(in.At), in.CM});
  }
  // Filled in before the checks that return early below, so a result without CM points can still
  // carry damage and insights.
  s->Damage = damageBins(*fight, mob, clock, d);

  const std::optional<size_t> potency = statIndex(*fight, "potency");
  const std::optional<size_t> fervor = statIndex(*fight, "fervor");
  const std::optional<size_t> crit = statIndex(*fight, "crit_bonus");
  if (!potency) {
    s->Why = std::string(kNoPotency);
    return s;
  }
  const StatKind& potencyKind = *statKind("potency");
  const StatKind& fervorKind = *statKind("fervor");
  const StatKind& critKind = *statKind("crit_bonus");
  std::vector<CMHit> hits;
  for (const models::EventView& e : fight->Events.Views()) {
    if (e.Source != player || !landedOn(e, mob) || !named(e.Ability)) continue;
    const models::StatSnapshot* snap = snapshotAt(fight->Stats, e.Timestamp);
    double p = 0;
    if (snap == nullptr || !statValue(*snap, *potency, &p)) continue;
    CMHit h;
    h.t = clock(e.Timestamp);
    h.group = groupOf(e.Ability, "", e.CriticalTier);
    h.y = std::log(e.Amount);
    double v = 0;
    // Fervor and crit bonus are taken off at full effect, so that the slope fitted later is
    // potency's alone and not mixed with theirs.
    if (fervor && statValue(*snap, *fervor, &v)) h.y -= fervorKind.logFactor(v);
    if (crit && statValue(*snap, *crit, &v)) h.y -= critKind.logFactor(v);
    h.x = potencyKind.logFactor(p);
    h.p = p;
    hits.push_back(std::move(h));
  }
  if (static_cast<int64_t>(hits.size()) < kMinWindowHits) {
    s->Why = fmt::format("Too few of your hits on {} came with your stats known.", mob);
    return s;
  }
  bool tried = false;
  for (double w : kWidths) {
    // A width above half the fight is used only when nothing narrower was tried: a fight of 100
    // seconds tries 45 and stops before 60. The last set tried stays in the result even when
    // goodEnough refused it.
    if (w > d / 2 && tried) break;
    const double width = std::min(w, d);
    s->Points = cmWindowsOf(hits, width, d);
    s->Window = width;
    tried = true;
    if (goodEnough(s->Points) || width >= d) break;
  }
  if (!anyOK(s->Points)) s->Why = std::string(kPotencyFlat);
  return s;
}

}  // namespace vantorel::statlab
