#ifndef VANTOREL_TIMELINE_CLOCK_H_
#define VANTOREL_TIMELINE_CLOCK_H_

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/time.h"
#include "timeline/match_line.h"
#include "timeline/model.h"
#include "timeline/runner.h"
#include "timeline/view.h"

// What the runner keeps of each loaded timeline while it runs: the run of
// a block (what of it is in play, the index ids of its matches) and its
// clocks, each a running instance of the block with its shifts, lists and
// shows. Plain records of the runner's, read and changed only on its
// thread.
namespace vantorel::timeline {

namespace internal {

struct Run;

// over gives `base` (a clock's captures) with those of `top` (a fit's or a
// row's) laid over them.
Vars over(const Vars& base, const Vars& top);

// kNoMatch stands for no index id.
inline constexpr uint32_t kNoMatch = UINT32_MAX;

// Row is one row of a list.
struct Row {
  Vars vars;  // captures of the line that began it, or of the last replacing line
  core::Time begun;
  core::Time last;
};

// Occ is one occurrence of an entry: 0 outside a cycle, else the cycle
// number from 0.
struct Occ {
  const timeline::Entry* e = nullptr;
  int64_t k = 0;
  auto operator<=>(const Occ&) const = default;
};
struct AlertOcc {
  const timeline::Alert* a = nullptr;
  int64_t k = 0;
  auto operator<=>(const AlertOcc&) const = default;
};

// Clock is one running instance of a block.
struct Clock {
  std::vector<Clock*> self;  // the run's clock list when it is the only one
  Run* run = nullptr;
  const View* tl = nullptr;  // the view it runs with; every refresh replaces it
  std::string key;           // the Per capture's value; "" without Per
  core::Time start;
  core::Duration shift{0};
  std::vector<core::Duration> loopShift;  // by cycle index of the block as written
  Vars vars;
  core::Time activity;
  std::map<const timeline::Entry*, core::Time> onceUntil;
  std::set<Occ> synced;
  std::set<AlertOcc> fired;
  std::map<const timeline::Track*, std::map<std::string, std::unique_ptr<Row>>> rows;
  std::map<const timeline::Static*, std::map<std::string, std::string>> statics;

  // expected is the due time of occurrence k of the entry; nearest the
  // occurrence nearest to `at` and its due time; iterationsUpTo the
  // occurrences (at most the last four) whose due time plus the offset is
  // at or before `now`; move shifts the entry's part of the clock.
  core::Time expected(const Entry& e, int64_t k) const;
  std::pair<int64_t, core::Time> nearest(const Entry& e, core::Time at) const;
  std::vector<int64_t> iterationsUpTo(const Entry& e, core::Time now, core::Duration offset) const;
  void move(const Entry& e, core::Duration d);
};

// Run is one timeline's run state.
struct Run {
  std::shared_ptr<const Timeline> tl;
  // The view of every record, made once: what runs when nothing of the
  // block is tagged.
  std::shared_ptr<const View> whole;
  // What runs here and now; null when the timeline is off or its zone
  // or own tags don't fit.
  std::shared_ptr<const View> view;
  std::map<std::string, std::unique_ptr<Clock>, std::less<>> clocks;  // by key, in byte order
  std::string zone;                                                   // the timeline's Zone, lower-cased
  bool hasTags = false;
  bool quiet = false;
  core::Time stopped;
  // The clock list of a run with several clocks, rebuilt by list.
  std::vector<Clock*> many;
  // Equal to the runner's line count while some match of the run may
  // fit the line being fed; hotCount is then how many may.
  uint64_t hot = 0;
  uint32_t hotCount = 0;
  // What of the block every line looks at, whether or not a match of it
  // may fit: its boss's activity, its class limit, and the clocks that
  // begin by themselves (always, fight).
  bool boss = false;
  bool classed = false;
  bool tended = false;
  // Its place among the runs.
  uint32_t index = 0;
  // The index ids of the block's alerts' line matches, by the alert's
  // place in the block (kNoMatch for an alert without one): the alerts
  // the line can't fire are passed over without a lookup.
  std::vector<uint32_t> alertMatch;
  // The index id of the block's start match; kNoMatch without one.
  uint32_t startMatch = kNoMatch;
  // By the alert's place too: its firing reads none of its fit's
  // captures, so its match need only be asked whether it fits.
  std::vector<bool> alertBare;
  // The alerts of `onFor` that fire on a line ("on" with a match), in
  // its order, with what the line's pass asks of each; made once a view.
  struct OnAlert {
    const Alert* alert = nullptr;
    uint32_t id = 0;    // its match's index id
    bool bare = false;  // see alertBare
    bool text = false;  // its match reads the line's text
    // For a bare alert: what it says, the same at every firing under
    // the view (its texts and colours hold no reference), worked out at
    // its first firing.
    std::optional<Fired> said;
  };
  std::vector<OnAlert> onAlerts;
  std::shared_ptr<const View> onFor;
};

}  // namespace internal

}  // namespace vantorel::timeline

#endif  // VANTOREL_TIMELINE_CLOCK_H_
