// Grouping the fits that run on a clock into the boss's cycles: fits of
// about one period whose casts keep a fixed distance share a cycle.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "timeline/draft.h"

namespace vantorel::timeline::internal {

namespace {

constexpr double kSamePeriod = 0.015;  // periods this close (a share) are one
constexpr double kSteadyOffset = 2;    // the most an offset may wander, seconds

// mod gives x mod p in [0, p).
double mod(double x, double p) {
  double m = std::fmod(x, p);
  if (m < 0) m += p;
  return m;
}

bool hasCasts(const Fit& f, size_t pull) { return pull < f.s->occ.size() && !f.s->occ[pull].empty(); }

bool samePeriod(double p, double ref) { return std::fabs(p - ref) <= kSamePeriod * ref; }

}  // namespace

double anchorRef(const Fit& f, size_t pull) {
  std::vector<double> phases;
  for (size_t i = 0; i < f.phase.size(); ++i) {
    if (hasCasts(f, i)) phases.push_back(f.phase[i]);
  }
  const double m = cadence::Median(phases);
  const double ph = f.phase[pull];
  return ph - f.period * std::round((ph - m) / f.period);
}

Offset offsetFrom(const Fit& a, const Fit& f, double p) {
  std::vector<double> ds;
  for (size_t i = 0; i < a.phase.size(); ++i) {
    if (!hasCasts(a, i)) continue;
    const double r = anchorRef(a, i);
    if (i >= f.s->occ.size()) continue;
    for (const double t : f.s->occ[i]) ds.push_back(mod(t - r, p));
  }
  if (ds.size() < 3) return {};
  // The mean of the offsets taken round the circle of one period, so that
  // casts on either side of the anchor's beat don't average to the middle.
  double sins = 0;
  double coss = 0;
  for (const double d : ds) {
    sins += std::sin(2 * std::numbers::pi * d / p);
    coss += std::cos(2 * std::numbers::pi * d / p);
  }
  Offset o;
  o.ok = true;
  o.offset = std::atan2(sins, coss) * p / (2 * std::numbers::pi);
  if (o.offset < 0) o.offset += p;
  double sq = 0;
  for (const double d : ds) {
    const double dist = std::fmod(d - o.offset + 1.5 * p, p) - 0.5 * p;
    sq += dist * dist;
  }
  o.jitter = std::sqrt(sq / static_cast<double>(ds.size()));
  // A cast just before the anchor's comes with it.
  if (p - o.offset <= std::max(2.0, 3 * o.jitter)) o.offset = 0;
  return o;
}

CycleAt firstCycleAt(const Fit& anchor, const Fit& f, double offset, double jitter) {
  const double p = anchor.period;
  const double tol = std::max(3.0, 3 * jitter);
  std::vector<double> refs;
  std::vector<double> taken;
  for (size_t i = 0; i < anchor.phase.size(); ++i) {
    if (!hasCasts(anchor, i)) continue;
    const double r = anchorRef(anchor, i);
    refs.push_back(r);
    if (i >= f.s->occ.size()) continue;
    for (const double t : f.s->occ[i]) {
      const double m = mod(t - r - offset, p);
      if (m <= tol || p - m <= tol) {
        taken.push_back(t);
        break;
      }
    }
  }
  const double typicalRef = cadence::Median(refs);
  CycleAt c;
  c.at = taken.empty() ? typicalRef + offset : cadence::Median(taken);
  while (c.at >= p + typicalRef - 1) c.at -= p;
  for (const double t : taken) {
    const double d = std::fabs(c.at - t);
    if (d < p / 2) c.spread = std::max(c.spread, d);
  }
  return c;
}

int multipleOf(const Fit& a, const Fit& b) {
  for (int k = 1; k <= 3; ++k) {
    if (samePeriod(k * a.period, b.period)) return k;
    if (k > 1 && samePeriod(k * b.period, a.period)) return 0;
  }
  return 0;
}

void linkMultiples(const std::vector<Fit*>& cycles) {
  // A cycle already inside a slower one is no cycle's slower one: notes
  // name one step, never a chain.
  for (Fit* a : cycles) {
    for (Fit* b : cycles) {
      if (a == b || b->with) continue;
      const int k = multipleOf(*a, *b);
      if (k < 2) continue;
      const Offset o = offsetFrom(*b, *a, a->period);
      if (o.ok && o.jitter <= kSteadyOffset) {
        a->with = b;
        a->withK = k;
        break;
      }
    }
  }
}

void groupCycles(std::vector<Fit*> kept, Analysis& a) {
  // Steady signals first, the fit with the most casts, then the steadiest:
  // they anchor the cycles; raid calls only ever join one.
  std::stable_sort(kept.begin(), kept.end(), [](const Fit* x, const Fit* y) {
    if (x->s->weak != y->s->weak) return !x->s->weak;
    if (x->count != y->count) return x->count > y->count;
    return x->jitter < y->jitter;
  });
  for (Fit* f : kept) {
    bool joined = false;
    for (Fit* anchor : a.cycles) {
      if (!samePeriod(f->period, anchor->period)) continue;
      const Offset o = offsetFrom(*anchor, *f, anchor->period);
      if (o.ok && o.jitter <= kSteadyOffset) {
        anchor->members.push_back({f, o.offset, o.jitter, 0, 0});
        joined = true;
        break;
      }
    }
    if (joined) continue;
    if (f->s->weak) {
      a.looseCalls.push_back(f);
      continue;
    }
    f->members.push_back({f, 0, f->jitter, 0, 0});
    a.cycles.push_back(f);
  }
  for (Fit* anchor : a.cycles) {
    for (Member& m : anchor->members) {
      const CycleAt c = firstCycleAt(*anchor, *m.f, m.offset, m.jitter);
      m.at = c.at;
      m.spread = c.spread;
    }
  }
  linkMultiples(a.cycles);
}

}  // namespace vantorel::timeline::internal
