// The runs of a runner's timelines: made once with their views, and what
// begins, ends, lists and re-views their clocks. What lines and time do to
// them is in feed.cpp; their alerts in fire.cpp, their entries in
// entries.cpp, their lists and shows in rows.cpp.

#include "timeline/runs.h"

#include <utility>

namespace vantorel::timeline::internal {

namespace {

// One list with something in it is enough. An alert's Off is not a tag, so tagged looks at that
// itself.
bool hasTags(const Tags& t) { return !t.Zones.empty() || !t.Classes.empty(); }

}  // namespace

// Stops at the first line found. A loop counts by its own tags or by those of an entry inside it,
// so both levels are looked at. The constructor keeps the answer in the run, as it depends on the
// block alone.
bool tagged(const Timeline& block) {
  for (const Entry& e : block.Entries) {
    if (hasTags(e.Tags)) return true;
  }
  for (const Loop& l : block.Loops) {
    if (hasTags(l.Tags)) return true;
    for (const Entry& e : l.Entries) {
      if (hasTags(e.Tags)) return true;
    }
  }
  for (const Alert& a : block.Alerts) {
    if (hasTags(a.Tags) || a.Off) return true;
  }
  for (const Reset& r : block.Resets) {
    if (hasTags(r.Tags)) return true;
  }
  for (const Track& t : block.Tracks) {
    if (hasTags(t.Tags)) return true;
  }
  for (const Static& s : block.Statics) {
    if (hasTags(s.Tags)) return true;
  }
  return false;
}

// Alerts and tracks are read from the view, the rest from the block, so a timed alert that the
// view leaves out does not keep the run among the timed ones. The answer can change with the view,
// hence refresh asks again each time.
bool quiet(const View& view) {
  const Timeline& b = *view.block;
  if (b.Fight || b.Idle.count() > 0 || b.After.count() > 0) return false;
  for (const Alert* a : view.Alerts) {
    if (a->Kind == AlertKind::kAt || a->Kind == AlertKind::kBefore || a->Kind == AlertKind::kAfter) return false;
  }
  for (const Track* t : view.Tracks) {
    if (t->Timeout.count() > 0 || t->Idle.count() > 0) return false;
  }
  return true;
}

// The scene is declared before the matcher and the expander, which are both built on it; members
// are made in order of declaration, so that order must stay. The loop reads timelines_, since the
// parameter has been moved from.
Runs::Runs(Timelines timelines, std::string me)
    : timelines_(std::move(timelines)), scene_(std::move(me)), matcher_(scene_), expander_(scene_) {
  for (const auto& tl : timelines_) {
    auto run = std::make_unique<Run>();
    run->tl = tl;
    // Lowered once here, so that refresh need only lower the current zone to compare without case.
    lowerText(tl->Zone, run->zone);
    run->hasTags = tagged(*tl);
    run->whole = WholeView(*tl);
    run->boss = !tl->Boss.empty();
    run->classed = !tl->Class.empty();
    run->tended = tl->Always || tl->Fight || run->classed;
    // Taken before the push, so it equals the run's place in runs_; refresh uses it to index the
    // flags it hands to the matcher.
    run->index = static_cast<uint32_t>(runs_.size());
    // The matcher and byTL_ may keep the run's address: moving the unique_ptr into runs_ leaves
    // the Run where it is.
    matcher_.add(*tl, *run);
    byTL_.emplace(tl.get(), run.get());
    runs_.push_back(std::move(run));
  }
  matcher_.build();
  // Must follow build, as refresh tells the matcher which runs play. There are no clocks yet, so
  // no stops are lost.
  refresh(core::Time());
}

std::vector<Started> Runs::Starts() const {
  std::vector<Started> out;
  for (const auto& run : runs_) {
    for (const auto& [key, c] : run->clocks) out.push_back(Started{c->tl->Name(), key, c->start});
  }
  return out;
}

// Ended clocks are freed even when the scene does not take the zone. Stops are stamped with last_,
// as no line brings a time here.
void Runs::Assume(std::string_view zone) {
  reap();
  if (scene_.assume(zone)) refresh(last_);
}

Output Runs::begin(Run& run, std::string_view key, core::Time at, const Vars* vars) {
  auto c = std::make_unique<Clock>();
  c->run = &run;
  // A run out of play has no view, so its clock runs on the whole block until the next refresh
  // ends it.
  c->tl = run.view ? run.view.get() : run.whole.get();
  c->key = key;
  c->start = at;
  c->activity = at;
  if (vars) c->vars = *vars;
  // Sized by the block's loops, not the view's, so the sizes still fit when refresh gives the
  // clock another view.
  c->loopShift.assign(run.tl->Loops.size(), core::Duration{0});
  // Indexing makes the empty row set, so each track of the view has one from the start.
  for (const Track* t : c->tl->Tracks) c->rows[t];
  c->self = {c.get()};
  Clock& made = *c;
  waitingStale_ = liveStale_ = true;
  auto [it, added] = run.clocks.try_emplace(std::string(key));
  // A clock still under the key is kept until the reap, so pointers to it stay good, but it gets
  // no "stop" report.
  if (!added) ended_.push_back(std::move(it->second));
  it->second = std::move(c);
  return output(made, OutputKind::kStart, at);
}

// The report is made first, while the clock is still in place. Moving its unique_ptr to ended_
// does not move the clock, so `c` stays good afterwards.
Output Runs::end(Clock& c, core::Time at) {
  Output out = output(c, OutputKind::kStop, at);
  Run& run = *c.run;
  run.stopped = at;
  // The key alone is not enough: another clock may have been begun under it since, and that one
  // must stay.
  if (auto it = run.clocks.find(c.key); it != run.clocks.end() && it->second.get() == &c) {
    ended_.push_back(std::move(it->second));
    run.clocks.erase(it);
    waitingStale_ = liveStale_ = true;
  }
  return out;
}

Output Runs::output(const Clock& c, OutputKind kind, core::Time at) const {
  Output o;
  output(o, c, kind, at);
  return o;
}

// Expects a new Output: an empty key is not written, so an old one would stay. A clock begun at 1
// and reported at 11 gives an Elapsed of 10.
void Runs::output(Output& o, const Clock& c, OutputKind kind, core::Time at) const {
  o.Kind = kind;
  o.At = at;
  o.Timeline = c.tl->Name();
  if (!c.key.empty()) o.Key = c.key;
  o.Elapsed = at - c.start;
  o.Block = c.tl->block;
}

std::span<Clock* const> Runs::list(Run& run) {
  if (run.tl->Per.empty()) {
    // "" comes first in byte order: the clock under it is the first or
    // there is none.
    if (run.clocks.empty() || !run.clocks.begin()->first.empty()) return {};
    return run.clocks.begin()->second->self;
  }
  if (run.clocks.empty()) return {};
  // The caller may end the clock while walking this list: it lives in the clock, which ended_
  // keeps until the reap.
  if (run.clocks.size() == 1) return run.clocks.begin()->second->self;
  run.many.clear();
  for (const auto& [key, c] : run.clocks) run.many.push_back(c.get());
  return run.many;
}

// Rebuilds the lists of runs in play from nothing, in block order. Running clocks move to the new
// view with their start, captures and rows kept; those of a run without a view are ended at `at`.
std::vector<Output> Runs::refresh(core::Time at) {
  std::vector<Output> stops;
  active_.clear();
  timed_.clear();
  tended_.clear();
  bossed_.clear();
  waitingStale_ = liveStale_ = true;
  std::vector<char> playing(runs_.size(), 0);
  std::string zone;
  lowerText(scene_.zone(), zone);
  for (const auto& runp : runs_) {
    Run& run = *runp;
    std::shared_ptr<const View> view;
    // An unknown zone shuts nothing out. Otherwise the block's zone must be found within the
    // current one: "halls of fate" fits "halls of fate [heroic ii]".
    if (!run.tl->Off && (run.zone.empty() || zone.empty() || zone.find(run.zone) != std::string::npos)) {
      view = scene_.view(run);
    }
    run.view = view;
    playing[run.index] = view != nullptr;
    if (view) {
      for (const auto& [key, c] : run.clocks) {
        c->tl = view.get();
        // Adds rows for tracks the clock has not had yet; rows already there are left as they are.
        for (const Track* t : view->Tracks) c->rows[t];
      }
      run.quiet = quiet(*view);
      active_.push_back(&run);
      if (!run.quiet) timed_.push_back(&run);
      if (run.tended) tended_.push_back(&run);
      if (run.boss) bossed_.push_back(&run);
    } else {
      // Copied first, because end erases from run.clocks and would break a loop over the map
      // itself.
      std::vector<Clock*> running;
      for (const auto& [key, c] : run.clocks) running.push_back(c.get());
      for (Clock* c : running) stops.push_back(end(*c, at));
    }
  }
  // The index leaves the matches of runs out of play out of a line's
  // candidates.
  matcher_.play(playing);
  return stops;
}

}  // namespace vantorel::timeline::internal
