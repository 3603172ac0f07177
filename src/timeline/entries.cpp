// When a running clock expects its entries, how sync, seen and reset lines
// move it, and when the timed alerts about entries come due.

#include <cmath>
#include <optional>

#include "timeline/runner.h"

namespace vantorel::timeline {

namespace {

using namespace std::chrono_literals;

// A timed alert found due this much later than its time is no use to the
// player any more.
constexpr core::Duration kSkipAfter = 10s;

}  // namespace

core::Time Runner::expected(const Clock& c, const Entry& e, int64_t k) const {
  core::Time t = c.start + e.At + c.shift;
  if (const Loop* l = e.Loop) {
    const auto slot = static_cast<size_t>(l->index);
    if (slot < c.loopShift.size()) t = t + c.loopShift[slot];
    t = t + l->From + l->Every * k;
  }
  return t;
}

std::pair<int64_t, core::Time> Runner::nearest(const Clock& c, const Entry& e, core::Time at) const {
  const Loop* l = e.Loop;
  if (!l) return {0, expected(c, e, 0)};
  const double x = static_cast<double>((at - expected(c, e, 0)).count()) / static_cast<double>(l->Every.count());
  auto k = static_cast<int64_t>(std::round(x));
  if (k < 0) k = 0;
  if (l->Times > 0 && k >= l->Times) k = l->Times - 1;
  return {k, expected(c, e, k)};
}

std::vector<int64_t> Runner::iterationsUpTo(const Clock& c, const Entry& e, core::Time now,
                                            core::Duration offset) const {
  const Loop* l = e.Loop;
  if (!l) return {0};
  const core::Time first = expected(c, e, 0) + offset;
  if (now < first) return {};
  int64_t b = (now - first).count() / l->Every.count();
  if (l->Times > 0 && b >= l->Times) b = l->Times - 1;
  std::vector<int64_t> ks;
  for (int64_t k = std::max<int64_t>(0, b - 3); k <= b; ++k) ks.push_back(k);
  return ks;
}

void Runner::move(Clock& c, const Entry& e, core::Duration d) {
  if (const Loop* l = e.Loop) {
    const auto slot = static_cast<size_t>(l->index);
    if (c.loopShift.size() <= slot) c.loopShift.resize(slot + 1, core::Duration{0});
    c.loopShift[slot] += d;
    return;
  }
  c.shift += d;
}

void Runner::feedEntries(Clock& c, const Input& in, std::vector<Output>& out) {
  std::vector<Output> ignored;
  bool taken = false;
  for (const Entry* e : c.tl->all) {
    if (!e->Sync) continue;
    if (const auto it = c.onceUntil.find(e); it != c.onceUntil.end() && in.At < it->second) continue;
    if (on(c, *e->Sync, &c.vars, in).empty()) continue;
    c.activity = in.At;
    const auto [k, due] = nearest(c, *e, in.At);
    if (c.synced.contains(Occ{e, k})) continue;
    const core::Duration drift = in.At - due;
    if (drift < -e->Early || drift > e->Late) {
      Output o = output(c, OutputKind::kIgnored, in.At);
      o.Entry = e->Name;
      o.Drift = drift;
      ignored.push_back(std::move(o));
      continue;
    }
    taken = true;
    if (!e->SeenOnly) move(c, *e, drift);
    c.onceUntil[e] = in.At + e->Once;
    c.synced.insert(Occ{e, k});
    Output o = output(c, e->SeenOnly ? OutputKind::kSeen : OutputKind::kSync, in.At);
    o.Entry = e->Name;
    o.Drift = drift;
    out.push_back(std::move(o));
    for (const Alert* a : c.tl->Alerts) {
      if (a->Kind != AlertKind::kSeen || a->entry != e) continue;
      if (!c.fired.insert(AlertOcc{a, k}).second) continue;
      fire(c, *a, in.At, c.vars, e->Name, {}, {}, out);
    }
  }
  // A line one entry took is no stray of another's.
  if (!taken) out.insert(out.end(), std::make_move_iterator(ignored.begin()), std::make_move_iterator(ignored.end()));
}

void Runner::feedResets(Clock& c, const Input& in, std::vector<Output>& out) {
  for (const Reset* r : c.tl->Resets) {
    if (!r->entry || on(c, r->Match, &c.vars, in).empty()) continue;
    c.activity = in.At;
    const core::Time due = nearest(c, *r->entry, in.At).second;
    move(c, *r->entry, in.At - due);
    Output o = output(c, OutputKind::kReset, in.At);
    o.Entry = r->entry->Name;
    out.push_back(std::move(o));
  }
}

void Runner::timedAlerts(Clock& c, core::Time now, std::vector<Output>& out) {
  for (const Alert* a : c.tl->Alerts) {
    if (!a->entry) continue;
    core::Duration offset{0};
    if (a->Kind == AlertKind::kAfter) {
      offset = a->Offset;
    } else if (a->Kind == AlertKind::kBefore) {
      offset = -a->Offset;
    } else if (a->Kind != AlertKind::kAt) {
      continue;
    }
    const Entry& e = *a->entry;
    for (int64_t k : iterationsUpTo(c, e, now, offset)) {
      if (c.fired.contains(AlertOcc{a, k})) continue;
      const core::Time due = expected(c, e, k) + offset;
      if (due > now) continue;
      c.fired.insert(AlertOcc{a, k});
      if (due < c.start || now - due > kSkipAfter) {
        Output o = output(c, OutputKind::kSkipped, due);
        o.Entry = e.Name;
        out.push_back(std::move(o));
      } else {
        fire(c, *a, due, c.vars, e.Name, {}, {}, out);
      }
    }
  }
}

}  // namespace vantorel::timeline
