#ifndef VANTOREL_TIMELINE_RUNS_H_
#define VANTOREL_TIMELINE_RUNS_H_

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "classes/learner.h"
#include "core/time.h"
#include "timeline/clock.h"
#include "timeline/expander.h"
#include "timeline/line_matcher.h"
#include "timeline/model.h"
#include "timeline/runner.h"
#include "timeline/scene.h"
#include "timeline/status.h"
#include "timeline/view.h"

// The runs of a runner's timelines: which are in play, their clocks, and
// what lines and time do to them. It owns the runner's parts (the scene,
// the line matcher, the expander of texts) and routes each line through
// them. Runner is its public face; this face also shows the steps a line
// is made of, so that each can be checked on its own. Not safe for two
// threads at once: its owner serialises every call.
namespace vantorel::timeline::internal {

// tagged: some line of the block carries zone or class tags, or some alert
// of it is off, so what runs of it depends on the zone version, stage and
// class.
bool tagged(const Timeline& block);

// quiet: nothing of the view happens with the passing of time alone.
bool quiet(const View& view);

class Runs {
 public:
  // Runs for the timelines (blocks and timer clocks, in order) and the
  // player's name (may be empty while not known), with the views worked
  // out once.
  Runs(Timelines timelines, std::string me);
  Runs(const Runs&) = delete;
  Runs& operator=(const Runs&) = delete;

  // What Runner gives (runner.h): Feed, Advance, SetClass, Assume,
  // Status, Starts, Shown, Next, running and jumps.
  void Feed(const Input& in, std::vector<Output>& out);
  std::vector<Output> Advance(core::Time t);
  std::vector<Output> SetClass(const classes::Guess& guess, std::string_view from, core::Time at);
  void Assume(std::string_view zone);
  timeline::Status Status(const Timeline& block) const;
  std::vector<Started> Starts() const;
  std::vector<Item> Shown();
  std::vector<Upcoming> Next(core::Time now, int limit);
  bool running(size_t i) const { return i < runs_.size() && !runs_[i]->clocks.empty(); }
  uint64_t jumps() const { return jumps_; }

  // The parts.
  Scene& scene() { return scene_; }
  const Scene& scene() const { return scene_; }
  LineMatcher& matcher() { return matcher_; }
  const Expander& expander() const { return expander_; }
  // The runs, in the order of the timelines; those in play, in order;
  // the steps of time taken.
  const std::vector<std::unique_ptr<Run>>& runs() const { return runs_; }
  const std::vector<Run*>& active() const { return active_; }
  int64_t steps() const { return steps_; }

  // begin starts a clock of the run under the key at `at`, with the
  // captures (none: an empty map), and gives its "start" report. A clock
  // running under the key must be ended first.
  Output begin(Run& run, std::string_view key, core::Time at, const Vars* vars);
  // end ends a clock at `at` and gives its "stop" report. The clock stays
  // readable until the next reap.
  Output end(Clock& c, core::Time at);
  // output makes a report of the clock with the kind and time; the caller
  // sets the kind's own fields.
  Output output(const Clock& c, OutputKind kind, core::Time at) const;
  // list gives the run's clocks: by key for a block with Per; the clock
  // under "" or none without. A single clock's list is its own and nothing
  // is allocated; a longer list holds until the run's next list.
  std::span<Clock* const> list(Run& run);
  // refresh works out every run's view again and ends the clocks of runs
  // left without one, giving their "stop" reports.
  std::vector<Output> refresh(core::Time at);
  // reap frees the clocks ended since the last reap. Every call from
  // outside (Feed, Advance, SetClass, Assume) begins with it: an ended
  // clock stays readable to the end of the call that ended it.
  void reap() { ended_.clear(); }

  // fire is one firing of an alert: conditions, kept timers, actions, the
  // timer start, then the "alert" report. trackAlerts fires the list
  // alerts of one kind for a row; holds tells a condition.
  void fire(Clock& c, const Alert& a, core::Time at, const Vars& vars, std::string_view entry, std::string_view track,
            std::string_view row, std::vector<Output>& out);
  void trackAlerts(Clock& c, const Track& t, AlertKind kind, core::Time at, const Vars& rowVars,
                   std::string_view rowKey, std::vector<Output>& out);
  bool holds(const Clock& c, const Vars& vars, const Cond& cond) const;

 private:
  // The same as output, made in place in `o`, a new Output.
  void output(Output& o, const Clock& c, OutputKind kind, core::Time at) const;

  // Feeding and advancing. Each appends its outputs to `out`.
  void advance(core::Time t, std::vector<Output>& out);
  void tend(core::Time at, std::vector<Output>& out);
  void feedTimeline(Run& run, const Input& in, std::vector<Output>& out);
  void feedClock(Clock& c, const Input& in, std::vector<Output>& out);
  // step moves every clock of the runs that time moves on to `at`.
  void step(core::Time at, std::vector<Output>& out);
  // rebase moves every time the runs hold (their clocks', rows', runs'
  // and the world's) by d, back to `now`; jumped counts a jump of log time
  // by d and tells the process's log.
  void rebase(core::Duration d, core::Time now);
  void jumped(core::Duration d);
  // ticking: some run that time moves on has a clock.
  bool ticking();
  // relist works out the runs with a clock among bossed_ and timed_ again
  // when a clock began or ended since.
  void relist();
  void advanceClock(Clock& c, core::Time at, std::vector<Output>& out);
  // on gives the fits of a match on the line for a clock: what the
  // matcher gives, less the fits whose Per capture names another clock's
  // key.
  std::vector<Vars> on(const Clock& c, const Matcher& m, const Vars* held, const Input& in);

  // What a clock does with a line's entries, resets and list rows, and
  // with the passing of time for its timed alerts and rows.
  void feedEntries(Clock& c, const Input& in, std::vector<Output>& out);
  void feedResets(Clock& c, const Input& in, std::vector<Output>& out);
  void feedRows(Clock& c, const Input& in, std::vector<Output>& out);
  void timedAlerts(Clock& c, core::Time now, std::vector<Output>& out);
  void expireRows(Clock& c, core::Time now, std::vector<Output>& out);
  // endsRow: an end match of the list fits the line for the row.
  bool endsRow(Clock& c, const Track& t, std::string_view key, const Row& row, const Input& in);

  // triggers fires the clock's trigger and when lines that fit the line.
  void triggers(Clock& c, const Input& in, std::vector<Output>& out);
  // onAlerts gives the run's "on" alerts of the clock's view (Run::onAlerts),
  // made again when the view changed.
  std::vector<Run::OnAlert>& onAlerts(const Clock& c);
  // fireBare fires a bare "on" alert of the clock's view (Run::OnAlert):
  // what fire does for it, with what it says made once.
  void fireBare(Clock& c, Run::OnAlert& x, core::Time at, std::vector<Output>& out);
  void act(Clock& c, const Vars& vars, const Action& a);
  void startTimer(const Timeline& timer, core::Time at, const Vars& vars, std::vector<Output>& out);
  bool timerKept(const Alert& a, const Vars& vars) const;

  Timelines timelines_;
  Scene scene_;
  LineMatcher matcher_;
  Expander expander_;
  core::Time last_;
  std::vector<std::unique_ptr<Run>> runs_;
  std::vector<Run*> active_;
  std::unordered_map<const Timeline*, Run*> byTL_;
  std::vector<Run*> fed_;  // the runs a line is fed to, in order
  // The active runs that time moves on (not quiet), and those that tend
  // looks at, in order.
  std::vector<Run*> timed_;
  std::vector<Run*> tended_;
  // Those of tended_ that tend has something to look at (a class limit or
  // no clock), in order; worked out again after a clock begins or ends.
  std::vector<Run*> waiting_;
  bool waitingStale_ = true;
  // The active runs with a boss, in order: fed every line while they have
  // a clock, for the boss's activity.
  std::vector<Run*> bossed_;
  // Those of bossed_ and of timed_ with a clock, in order; worked out
  // again (relist) after a clock begins or ends.
  std::vector<Run*> bossedLive_;
  std::vector<Run*> timedLive_;
  bool liveStale_ = true;
  std::vector<std::unique_ptr<Clock>> ended_;
  int64_t steps_ = 0;
  uint64_t jumps_ = 0;
  // A fit under its clock's captures, keeping its room from line to line.
  Vars merged_;
};

}  // namespace vantorel::timeline::internal

#endif  // VANTOREL_TIMELINE_RUNS_H_
