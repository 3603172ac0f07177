/*
 * Forwards calls and reads to a runner's members, so that a test can take one step at a time and
 * look at the state in between. The wrappers add no checks, no reap and no move of time: whatever
 * order the steps need is up to the caller. References and spans handed out point into the runner
 * rather than to copies, so they follow its changes and must not outlive it.
 */
#ifndef VANTOREL_TIMELINE_RUNNER_TESTING_H_
#define VANTOREL_TIMELINE_RUNNER_TESTING_H_

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/time.h"
#include "models/events.h"
#include "timeline/match_line.h"
#include "timeline/model.h"
#include "timeline/runner.h"
#include "timeline/view.h"
#include "timeline/world.h"

namespace vantorel::timeline {

// RunnerTesting is the one way into a runner's insides, for its tests and
// benchmarks: its run and clock state, the steps Feed and Advance are made
// of, and its counters. Nothing of the program uses it. It holds the
// runner by reference and is cheap to make and copy.
class RunnerTesting {
 public:
  using Run = Runner::Run;
  using Clock = Runner::Clock;
  using Row = Runner::Row;

  // Kept as a pointer so that the wrapper can also be assigned, which a reference member would
  // prevent. Copies work on the same runner.
  explicit RunnerTesting(Runner& r) : r_(&r) {}

  // State.
  const std::vector<std::unique_ptr<Run>>& runs() const { return r_->runs_; }
  // Plain pointers to runs that runs() owns. Read the list again after a refresh rather than
  // keeping an iterator into it.
  const std::vector<Run*>& active() const { return r_->active_; }
  // The method is const but the world it gives is not: const here covers only the pointer, so a
  // change made through it changes the runner itself.
  internal::World& world() const { return r_->world_; }
  // Counters: user patterns run, forms of the line text made, steps of
  // time taken.
  int64_t regexRuns() const { return r_->regexRuns_; }
  int64_t formsMade() const { return r_->txt_.made(); }
  int64_t steps() const { return r_->steps_; }

  // Clocks and reports.
  Output begin(Run& run, std::string_view key, core::Time at, const Vars* vars) const {
    // Starts a clock with no line behind it, which lets a test set up a running clock at any time
    // and under any key it likes.
    return r_->begin(run, key, at, vars);
  }
  // The clock's reference may still be read after this, up to the next reap.
  Output end(Clock& c, core::Time at) const { return r_->end(c, at); }
  // Only makes a report; the clock is taken as const and goes on running.
  Output output(const Clock& c, OutputKind kind, core::Time at) const { return r_->output(c, kind, at); }
  // The span does not own its list. Copy the pointers if they are needed after another list of the
  // same run.
  std::span<Clock* const> list(Run& run) const { return r_->list(run); }
  std::vector<Output> refresh(core::Time at) const { return r_->refresh(at); }
  // References to clocks that have ended are dead after this. A test going step by step calls it
  // itself where Feed or Advance would begin with it.
  void reap() const { r_->reap(); }
  bool tagsFit(const Tags& tags) const { return r_->tagsFit(tags); }

  // Entries.
  core::Time expected(const Clock& c, const Entry& e, int64_t k) const { return r_->expected(c, e, k); }
  std::vector<int64_t> iterationsUpTo(const Clock& c, const Entry& e, core::Time now, core::Duration offset) const {
    return r_->iterationsUpTo(c, e, now, offset);
  }

  // Values.
  std::string expandWith(const Clock* c, std::string_view text, const Vars& vars, bool field) const {
    return r_->expandWith(c, text, vars, field);
  }
  std::string expand(const Clock& c, std::string_view text, const Vars& vars) const {
    return r_->expand(c, text, vars);
  }
  std::string val(const Clock& c, std::string_view text, bool quoted, const Vars& vars) const {
    return r_->val(c, text, quoted, vars);
  }
  std::string color(const Clock& c, std::string_view value, const Vars& vars) const {
    return r_->color(c, value, vars);
  }

  // Alerts.
  void fire(Clock& c, const Alert& a, core::Time at, const Vars& vars, std::string_view entry,
            std::string_view track, std::string_view row, std::vector<Output>& out) const {
    // `out` is passed on as it is and not emptied here, so a caller that reuses one vector clears
    // it between firings.
    r_->fire(c, a, at, vars, entry, track, row, out);
  }
  void trackAlerts(Clock& c, const Track& t, AlertKind kind, core::Time at, const Vars& rowVars,
                   std::string_view rowKey, std::vector<Output>& out) const {
    r_->trackAlerts(c, t, kind, at, rowVars, rowKey, out);
  }
  bool holds(const Clock& c, const Vars& vars, const Cond& cond) const { return r_->holds(c, vars, cond); }

  // The world and matching.
  void observe(core::Time at, std::string_view msg, std::span<const models::CombatEvent* const> events,
               std::string_view zone) const {
    // The message, events and zone are views; the caller keeps what they point at alive for the
    // length of the call.
    r_->observe(at, msg, events, zone);
  }
  bool inFight(core::Time at) const { return r_->inFight(at); }
  bool classOK(const Timeline& block) const { return r_->classOK(block); }
  bool inGroup(std::string_view name) const { return r_->inGroup(name); }
  bool inRaid(std::string_view name) const { return r_->inRaid(name); }
  std::vector<Vars> matches(const Timeline& block, const Matcher& m, const Vars* held, core::Time at,
                            std::string_view msg, std::span<const models::CombatEvent* const> events,
                            std::string_view zone) const {
    // One of two overloads: this one takes a block, the next a view of one, and the type of the
    // first argument picks between them.
    return r_->matches(block, m, held, at, msg, events, zone);
  }
  std::vector<Vars> matches(const View& view, const Matcher& m, const Vars* held, core::Time at,
                            std::string_view msg, std::span<const models::CombatEvent* const> events,
                            std::string_view zone) const {
    return r_->matches(view, m, held, at, msg, events, zone);
  }
  std::span<const uint32_t> candidates(std::string_view msg,
                                       std::span<const models::CombatEvent* const> events) const {
    // The ids lie in storage this span does not own, so read or copy them before the runner is
    // given more work.
    return r_->candidates(msg, events);
  }
  const Matcher& matchOf(uint32_t id) const { return r_->matchOf(id); }
  Run& RunOf(uint32_t id) const { return r_->RunOf(id); }

 private:
  // Not owned, and set from a reference, so the runner has to live longer than each copy of this
  // wrapper.
  Runner* r_;
};

}  // namespace vantorel::timeline

#endif  // VANTOREL_TIMELINE_RUNNER_TESTING_H_
