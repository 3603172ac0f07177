/*
 * Works out when a block's entries fall due on a running clock, from its start, its shifts and an
 * entry's loop. The other time lookups build on expected, so a shift made by move reaches them
 * all.
 */
#include "timeline/clock.h"

#include <algorithm>
#include <cmath>

namespace vantorel::timeline::internal {

Vars over(const Vars& base, const Vars& top) {
  Vars out = base;
  for (const auto& [name, value] : top) out.insert_or_assign(name, value);
  return out;
}

core::Time Clock::expected(const Entry& e, int64_t k) const {
  core::Time t = start + e.At + shift;
  if (const Loop* l = e.Loop) {
    const auto slot = static_cast<size_t>(l->index);
    if (slot < loopShift.size()) t = t + loopShift[slot];
    t = t + l->From + l->Every * k;
  }
  return t;
}

std::pair<int64_t, core::Time> Clock::nearest(const Entry& e, core::Time at) const {
  const Loop* l = e.Loop;
  if (!l) return {0, expected(e, 0)};
  // Every must not be zero. With Every 30 s, 44 s past the first gives 1.47 and so k 1, while 45 s
  // rounds up to 2.
  const double x = static_cast<double>((at - expected(e, 0)).count()) / static_cast<double>(l->Every.count());
  auto k = static_cast<int64_t>(std::round(x));
  if (k < 0) k = 0;
  if (l->Times > 0 && k >= l->Times) k = l->Times - 1;
  return {k, expected(e, k)};
}

std::vector<int64_t> Clock::iterationsUpTo(const Entry& e, core::Time now, core::Duration offset) const {
  const Loop* l = e.Loop;
  if (!l) return {0};
  const core::Time first = expected(e, 0) + offset;
  // Division truncates toward zero, so without this a time just before the first would count as
  // occurrence 0.
  if (now < first) return {};
  int64_t b = (now - first).count() / l->Every.count();
  if (l->Times > 0 && b >= l->Times) b = l->Times - 1;
  std::vector<int64_t> ks;
  // With b 10 this gives 7, 8, 9 and 10.
  for (int64_t k = std::max<int64_t>(0, b - 3); k <= b; ++k) ks.push_back(k);
  return ks;
}

void Clock::move(const Entry& e, core::Duration d) {
  if (const Loop* l = e.Loop) {
    const auto slot = static_cast<size_t>(l->index);
    // Slots are made on first use; expected reads a missing one as no shift.
    if (loopShift.size() <= slot) loopShift.resize(slot + 1, core::Duration{0});
    loopShift[slot] += d;
    return;
  }
  shift += d;
}

}  // namespace vantorel::timeline::internal
