// When a running clock expects its entries, how sync, seen and reset lines
// move it, and when the timed alerts about entries come due.

#include <chrono>

#include "timeline/runs.h"

namespace vantorel::timeline::internal {

namespace {

using namespace std::chrono_literals;

// A timed alert found due this much later than its time is no use to the
// player any more.
constexpr core::Duration kSkipAfter = 10s;

}  // namespace

// Offers one line to every entry with a sync match. Entries are tried in order and a sync moves
// the clock at once, so later entries are measured against the moved clock.
void Runs::feedEntries(Clock& c, const Input& in, std::vector<Output>& out) {
  std::vector<Output> ignored;
  bool taken = false;
  for (const Entry* e : c.tl->all) {
    if (!e->Sync) continue;
    // A line exactly at the end of the once span counts again; only earlier ones are passed over.
    if (const auto it = c.onceUntil.find(e); it != c.onceUntil.end() && in.At < it->second) continue;
    if (on(c, *e->Sync, &c.vars, in).empty()) continue;
    c.activity = in.At;
    const auto [k, due] = c.nearest(*e, in.At);
    // An occurrence is taken once. A repeat still counts as activity but gives no output, not even
    // an ignored one.
    if (c.synced.contains(Occ{e, k})) continue;
    const core::Duration drift = in.At - due;
    // Drift is positive when the line is late, and both limits are included. For an entry due at
    // 20 s with 4s/4s, a line at 23 s moves the clock by 3 s, while one at 25 s is ignored.
    if (drift < -e->Early || drift > e->Late) {
      Output o = output(c, OutputKind::kIgnored, in.At);
      o.Entry = e->Name;
      o.Drift = drift;
      ignored.push_back(std::move(o));
      continue;
    }
    taken = true;
    if (!e->SeenOnly) c.move(*e, drift);
    c.onceUntil[e] = in.At + e->Once;
    c.synced.insert(Occ{e, k});
    Output o = output(c, e->SeenOnly ? OutputKind::kSeen : OutputKind::kSync, in.At);
    o.Entry = e->Name;
    o.Drift = drift;
    out.push_back(std::move(o));
    for (const Alert* a : c.tl->Alerts) {
      if (a->Kind != AlertKind::kSeen || a->entry != e) continue;
      // The insert doubles as the check, so a seen alert fires at most once for each occurrence.
      if (!c.fired.insert(AlertOcc{a, k}).second) continue;
      fire(c, *a, in.At, c.vars, e->Name, {}, {}, out);
    }
  }
  // A line one entry took is no stray of another's.
  if (!taken) out.insert(out.end(), std::make_move_iterator(ignored.begin()), std::make_move_iterator(ignored.end()));
}

// Unlike a sync, a reset has no window: the nearest occurrence of its entry becomes due now,
// however far off it was.
void Runs::feedResets(Clock& c, const Input& in, std::vector<Output>& out) {
  for (const Reset* r : c.tl->Resets) {
    if (!r->entry || on(c, r->Match, &c.vars, in).empty()) continue;
    c.activity = in.At;
    const core::Time due = c.nearest(*r->entry, in.At).second;
    c.move(*r->entry, in.At - due);
    Output o = output(c, OutputKind::kReset, in.At);
    o.Entry = r->entry->Name;
    out.push_back(std::move(o));
  }
}

void Runs::timedAlerts(Clock& c, core::Time now, std::vector<Output>& out) {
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
    // Alerts are remembered by occurrence, not by time, so moving the clock neither repeats one
    // nor loses its mark.
    for (int64_t k : c.iterationsUpTo(e, now, offset)) {
      if (c.fired.contains(AlertOcc{a, k})) continue;
      const core::Time due = c.expected(e, k) + offset;
      if (due > now) continue;
      c.fired.insert(AlertOcc{a, k});
      // Marked as fired above either way, so a skipped alert is reported once. One due at 15 s
      // still fires when found at 25 s, but not at 26 s.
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

}  // namespace vantorel::timeline::internal
