#include "timeline/runner.h"

#include <algorithm>

#include "timeline/tags.h"

namespace vantorel::timeline {

namespace {

bool hasTags(const Tags& t) { return !t.Zones.empty() || !t.Classes.empty(); }

// readsNoCapture: firing the alert reads none of its fit's captures (no
// reference in its texts or its block's colour, no condition, action or
// timer, no clock key), and its match has no group that decides the fit.
// Whether its match fits a line is then all there is to find out.
bool readsNoCapture(const Timeline& tl, const Alert& a) {
  auto plain = [](std::string_view s) { return s.find('$') == std::string_view::npos; };
  if (!tl.Per.empty() || !a.If.empty() || !a.Actions.empty() || !a.Timer.empty() || a.timer != nullptr) return false;
  if (!plain(a.TTS) || !plain(a.Bar) || !plain(a.Color) || !plain(tl.Color)) return false;
  const std::vector<std::string>& names = a.On->Re.GroupNames();
  return std::find(names.begin(), names.end(), "YOU") == names.end();
}

}  // namespace

namespace internal {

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

}  // namespace internal

std::string_view OutputKindName(OutputKind kind) {
  switch (kind) {
    case OutputKind::kStart: return "start";
    case OutputKind::kStop: return "stop";
    case OutputKind::kRest: return "rest";
    case OutputKind::kSync: return "sync";
    case OutputKind::kSeen: return "seen";
    case OutputKind::kIgnored: return "ignored";
    case OutputKind::kReset: return "reset";
    case OutputKind::kBegin: return "begin";
    case OutputKind::kChange: return "change";
    case OutputKind::kEnd: return "end";
    case OutputKind::kTimeout: return "timeout";
    case OutputKind::kSkipped: return "skipped";
    case OutputKind::kAlert: return "alert";
    case OutputKind::kNone: break;
  }
  return "";
}

void Runner::registerMatches(internal::MatchIndex& index, const Timeline& tl, Run& into) {
  const uint32_t run = into.index;
  auto add = [&](const Matcher& m) { return index.add(m, run); };
  into.startMatch = tl.Start ? add(*tl.Start) : kNoMatch;
  for (const Matcher& m : tl.Stops) add(m);
  for (const Entry& e : tl.Entries) {
    if (e.Sync) add(*e.Sync);
  }
  for (const Loop& l : tl.Loops) {
    for (const Entry& e : l.Entries) {
      if (e.Sync) add(*e.Sync);
    }
  }
  for (const Reset& r : tl.Resets) add(r.Match);
  for (const Track& t : tl.Tracks) {
    for (const Matcher& m : t.Begin) add(m);
    for (const Matcher& m : t.End) add(m);
  }
  into.alertMatch.clear();
  into.alertBare.clear();
  for (const Alert& a : tl.Alerts) {
    into.alertMatch.push_back(a.On ? add(*a.On) : kNoMatch);
    into.alertBare.push_back(a.On && readsNoCapture(tl, a));
  }
}

std::unique_ptr<Runner> NewRunner(Timelines timelines, std::string me) {
  std::unique_ptr<Runner> r(new Runner());
  r->timelines_ = std::move(timelines);
  r->me_ = std::move(me);
  for (const auto& tl : r->timelines_) {
    auto run = std::make_unique<Runner::Run>();
    run->tl = tl;
    internal::lowerText(tl->Zone, run->zone);
    run->hasTags = internal::tagged(*tl);
    run->whole = WholeView(*tl);
    run->boss = !tl->Boss.empty();
    run->classed = !tl->Class.empty();
    run->tended = tl->Always || tl->Fight || run->classed;
    run->index = static_cast<uint32_t>(r->runs_.size());
    Runner::registerMatches(r->index_, *tl, *run);
    r->byTL_.emplace(tl.get(), run.get());
    r->runs_.push_back(std::move(run));
  }
  // The scan looks for the last words of the stage notice only: words
  // rare in a log, and short enough not to lengthen what it reads around
  // each likely place.
  std::string stage;
  internal::lowerText(kStageWords.substr(kStageWords.find("been")), stage);
  r->index_.watch(stage);
  r->index_.build();
  r->mark_.assign(r->index_.size(), 0);
  r->refresh(core::Time());
  return r;
}

std::vector<Started> Runner::Starts() const {
  std::vector<Started> out;
  for (const auto& run : runs_) {
    for (const auto& [key, c] : run->clocks) out.push_back(Started{c->tl->Name(), key, c->start});
  }
  return out;
}

std::pair<classes::Guess, std::string> Runner::Class() const { return {world_.class_, world_.classFrom}; }

void Runner::Assume(std::string_view zone) {
  reap();
  if (!zone_.empty() || zone.empty()) return;
  zone_ = zone;
  ++zoneSets_;
  version_ = internal::zoneVersion(zone_);
  refresh(last_);
}

Output Runner::begin(Run& run, std::string_view key, core::Time at, const Vars* vars) {
  auto c = std::make_unique<Clock>();
  c->run = &run;
  c->tl = run.view ? run.view.get() : run.whole.get();
  c->key = key;
  c->start = at;
  c->activity = at;
  if (vars) c->vars = *vars;
  c->loopShift.assign(run.tl->Loops.size(), core::Duration{0});
  for (const Track* t : c->tl->Tracks) c->rows[t];
  c->self = {c.get()};
  Clock& made = *c;
  waitingStale_ = liveStale_ = true;
  auto [it, added] = run.clocks.try_emplace(std::string(key));
  if (!added) ended_.push_back(std::move(it->second));
  it->second = std::move(c);
  return output(made, OutputKind::kStart, at);
}

Output Runner::end(Clock& c, core::Time at) {
  Output out = output(c, OutputKind::kStop, at);
  Run& run = *c.run;
  run.stopped = at;
  if (auto it = run.clocks.find(c.key); it != run.clocks.end() && it->second.get() == &c) {
    ended_.push_back(std::move(it->second));
    run.clocks.erase(it);
    waitingStale_ = liveStale_ = true;
  }
  return out;
}

Output Runner::output(const Clock& c, OutputKind kind, core::Time at) const {
  Output o;
  output(o, c, kind, at);
  return o;
}

void Runner::output(Output& o, const Clock& c, OutputKind kind, core::Time at) const {
  o.Kind = kind;
  o.At = at;
  o.Timeline = c.tl->Name();
  if (!c.key.empty()) o.Key = c.key;
  o.Elapsed = at - c.start;
  o.Block = c.tl->block;
}

std::span<Runner::Clock* const> Runner::list(Run& run) {
  if (run.tl->Per.empty()) {
    // "" comes first in byte order: the clock under it is the first or
    // there is none.
    if (run.clocks.empty() || !run.clocks.begin()->first.empty()) return {};
    return run.clocks.begin()->second->self;
  }
  if (run.clocks.empty()) return {};
  if (run.clocks.size() == 1) return run.clocks.begin()->second->self;
  run.many.clear();
  for (const auto& [key, c] : run.clocks) run.many.push_back(c.get());
  return run.many;
}

std::vector<Output> Runner::refresh(core::Time at) {
  std::vector<Output> stops;
  active_.clear();
  timed_.clear();
  tended_.clear();
  bossed_.clear();
  waitingStale_ = liveStale_ = true;
  playing_.assign(runs_.size(), 0);
  std::string zone;
  internal::lowerText(zone_, zone);
  for (const auto& runp : runs_) {
    Run& run = *runp;
    std::shared_ptr<const View> view;
    if (!run.tl->Off && (run.zone.empty() || zone.empty() || zone.find(run.zone) != std::string::npos)) {
      view = this->view(run);
    }
    run.view = view;
    playing_[run.index] = view != nullptr;
    if (view) {
      for (const auto& [key, c] : run.clocks) {
        c->tl = view.get();
        for (const Track* t : view->Tracks) c->rows[t];
      }
      run.quiet = internal::quiet(*view);
      active_.push_back(&run);
      if (!run.quiet) timed_.push_back(&run);
      if (run.tended) tended_.push_back(&run);
      if (run.boss) bossed_.push_back(&run);
    } else {
      std::vector<Clock*> running;
      for (const auto& [key, c] : run.clocks) running.push_back(c.get());
      for (Clock* c : running) stops.push_back(end(*c, at));
    }
  }
  // The index leaves the matches of runs out of play out of a line's
  // candidates.
  index_.play(playing_);
  return stops;
}

void Runner::observe(core::Time at, std::string_view msg, std::span<const models::CombatEvent* const> events,
                     std::string_view) {
  world_.observe(me_, at, line(msg), events);
}

}  // namespace vantorel::timeline
