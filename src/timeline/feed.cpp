// The runner's driver: lines fed in, time moved on, and the class set;
// when clocks begin and end, and the order of everything reported.

#include <algorithm>
#include <chrono>
#include <optional>

#include <fmt/format.h>

#include "core/duration.h"
#include "core/log.h"
#include "timeline/line_text.h"
#include "timeline/runs.h"
#include "timeline/tags.h"

namespace vantorel::timeline::internal {

namespace {

using namespace std::chrono_literals;

// An engage start this soon after its block's clock ended is the same
// fight's tail, not a new pull.
constexpr core::Duration kRest = 10s;

// A time moved back by a jump is held no further back than this before
// the new time: nothing of a guide waits so long, and the times' sums
// and differences stay in range however far and often the log jumps.
constexpr core::Duration kFar = std::chrono::seconds(1'000'000'000);

bool byTime(const Output& a, const Output& b) { return a.At < b.At; }

// plus and minus are the sum and difference held inside the range of a
// time: log heads may carry any time a time can hold.
core::Time plus(core::Time t, core::Duration d) {
  int64_t ns = 0;
  if (__builtin_add_overflow(t.UnixNano(), d.count(), &ns)) ns = d.count() < 0 ? INT64_MIN : INT64_MAX;
  return core::Time::FromUnixNano(ns);
}
core::Duration minus(core::Time a, core::Time b) {
  int64_t ns = 0;
  if (__builtin_sub_overflow(a.UnixNano(), b.UnixNano(), &ns)) ns = a < b ? INT64_MIN : INT64_MAX;
  return core::Duration(ns);
}

void append(std::vector<Output>& out, std::vector<Output>&& more) {
  if (out.empty()) {
    out = std::move(more);
    return;
  }
  out.insert(out.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

// involvesBoss: an event of the line has the boss as source or target.
bool involvesBoss(std::string_view boss, std::span<const models::CombatEvent* const> events) {
  return std::any_of(events.begin(), events.end(), [&](const models::CombatEvent* e) {
    return equalFold(e->Source, boss) || equalFold(e->Target, boss);
  });
}

}  // namespace

void Runs::Feed(const Input& in, std::vector<Output>& out) {
  reap();
  out.clear();
  advance(in.At, out);

  bool changed = scene_.takeZone(in);
  matcher_.take(in);
  if (matcher_.stageWords() && scene_.takeStage(in.Msg)) changed = true;
  // The text record holds the line already.
  scene_.observe(in.At, matcher_.text(), in.Events);
  if (scene_.takeClass()) changed = true;
  if (changed) {
    append(out, refresh(in.At));
    // The runs in play changed since the scan, which left out the matches
    // of those then out of play: the line is scanned again (it happens
    // only when the zone, stage or class changes).
    matcher_.rescan(in.Events);
  }
  // Once every tended run has its clock and no class limit, tend finds
  // nothing to do until a clock begins or ends: the call is skipped.
  if (waitingStale_ || !waiting_.empty()) tend(in.At, out);

  matcher_.nextLine();
  // The runs that may be fed: those some match of which may fit the line
  // (candidates come in run order) and those with a boss to watch for,
  // merged in run order.
  fed_.clear();
  // Without a clock there is no activity to keep.
  relist();
  auto boss = bossedLive_.begin();
  auto bossesBefore = [&](uint32_t index) {
    for (; boss != bossedLive_.end() && (*boss)->index < index; ++boss) fed_.push_back(*boss);
  };
  // The line was scanned above: its candidates are read where they lie
  // (the index leaves out those of runs out of play).
  const uint64_t line = matcher_.lines();
  for (uint32_t id : matcher_.scanned()) {
    Run& run = *runs_[matcher_.runOf(id)];
    matcher_.mark(id);
    if (run.hot == line) {
      ++run.hotCount;
      continue;
    }
    run.hot = line;
    run.hotCount = 1;
    bossesBefore(run.index);
    if (boss != bossedLive_.end() && *boss == &run) ++boss;
    fed_.push_back(&run);
  }
  bossesBefore(UINT32_MAX);
  for (Run* run : fed_) {
    // Nothing of the run may fit the line, and no boss to watch for.
    if (run->hot != line && run->clocks.empty()) continue;
    feedTimeline(*run, in, out);
  }
  matcher_.done();
}

std::vector<Output> Runs::Advance(core::Time t) {
  reap();
  std::vector<Output> out;
  advance(t, out);
  return out;
}

std::vector<Output> Runs::SetClass(const classes::Guess& guess, std::string_view from, core::Time at) {
  reap();
  scene_.setClass(guess, from);
  if (at.IsZero()) return {};
  std::vector<Output> out;
  advance(at, out);
  if (scene_.adoptClass(guess.Name)) append(out, refresh(at));
  tend(at, out);
  return out;
}

void Runs::advance(core::Time t, std::vector<Output>& out) {
  // Time moving on with no clock for it to move (most lines of a night)
  // is one step that finds nothing.
  if (t >= last_ && !liveStale_ && timedLive_.empty()) {
    last_ = t;
    ++steps_;
    return;
  }
  const auto from = static_cast<std::ptrdiff_t>(out.size());
  if (!last_.IsZero()) {
    const core::Duration gap = minus(t, last_);
    if (gap < core::Duration{0}) {
      // Lines stamped a little out of order are the log's own jitter; a
      // clock that went back further (set back, or a line from the
      // future before) would otherwise freeze every wait until log time
      // came round again.
      if (gap >= -kJitter) return;
      rebase(gap, t);
      jumped(gap);
    } else if (gap > kWalkLimit && ticking()) {
      // No wait of a clock outlasts so long a silence: one step at the
      // new time ends what the silence ends, and the rest is passed over
      // rather than walked a second at a time.
      jumped(gap);
    } else {
      // Catch up a gap a second at a time, while some clock is there for
      // time to move: only steps end clocks here.
      for (core::Time s = last_ + 1s; s < t && ticking(); s = s + 1s) step(s, out);
    }
  }
  last_ = t;
  step(t, out);
  if (!std::is_sorted(out.begin() + from, out.end(), byTime)) std::stable_sort(out.begin() + from, out.end(), byTime);
}

void Runs::rebase(core::Duration d, core::Time now) {
  const core::Time floor = plus(now, -kFar);
  auto move = [&](core::Time& t) {
    if (!t.IsZero()) t = std::max(plus(t, d), floor);
  };
  for (const std::unique_ptr<Run>& run : runs_) {
    move(run->stopped);
    for (auto& [key, c] : run->clocks) {
      move(c->start);
      move(c->activity);
      for (auto& [entry, until] : c->onceUntil) move(until);
      for (auto& [track, rows] : c->rows) {
        for (auto& [rowKey, row] : rows) {
          move(row->begun);
          move(row->last);
        }
      }
    }
  }
  World& world = scene_.world();
  move(world.lastCombat);
  move(world.fightStart);
  for (auto& [spell, at] : world.spells) move(at);
}

void Runs::jumped(core::Duration d) {
  ++jumps_;
  core::Log().Info(fmt::format("log time jumped by {}; timelines re-based", core::DurationText(d)));
}

void Runs::relist() {
  if (!liveStale_) return;
  bossedLive_.clear();
  for (Run* run : bossed_) {
    if (!run->clocks.empty()) bossedLive_.push_back(run);
  }
  timedLive_.clear();
  for (Run* run : timed_) {
    if (!run->clocks.empty()) timedLive_.push_back(run);
  }
  liveStale_ = false;
}

bool Runs::ticking() {
  relist();
  return std::any_of(timedLive_.begin(), timedLive_.end(), [](const Run* run) { return !run->clocks.empty(); });
}

void Runs::step(core::Time at, std::vector<Output>& out) {
  ++steps_;
  relist();
  // A clock that a step ends leaves its run in the list until the next
  // step: its run is passed over then.
  for (Run* run : timedLive_) {
    if (run->clocks.empty()) continue;
    for (Clock* c : list(*run)) advanceClock(*c, at, out);
  }
}

void Runs::advanceClock(Clock& c, core::Time at, std::vector<Output>& out) {
  const Timeline& b = *c.tl->block;
  std::optional<core::Time> stop;
  auto earliest = [&](core::Time t) {
    if (!stop || t < *stop) stop = t;
  };
  if (b.Idle > core::Duration{0} && at - c.activity > b.Idle) earliest(c.activity + b.Idle);
  if (b.After > core::Duration{0} && at - c.start >= b.After) earliest(c.start + b.After);
  if (b.Fight && !scene_.inFight(at)) earliest(scene_.world().lastCombat + kFightGap);
  // Nothing after its stop happens to a stopping clock.
  const core::Time now = stop.value_or(at);
  timedAlerts(c, now, out);
  expireRows(c, now, out);
  if (stop) out.push_back(end(c, *stop));
}

void Runs::tend(core::Time at, std::vector<Output>& out) {
  if (waitingStale_) {
    waiting_.clear();
    for (Run* run : tended_) {
      if (run->classed || run->clocks.empty()) waiting_.push_back(run);
    }
    waitingStale_ = false;
  }
  // What the loop does to a run's clocks changes no other run's place in
  // the list.
  for (Run* run : waiting_) {
    if (!run->classed && !run->clocks.empty()) continue;
    const Timeline& b = *run->view->block;
    // Only the unkeyed clock is held to the class.
    if (!b.Class.empty() && !scene_.world().class_.Name.empty() && !scene_.classOK(b)) {
      if (auto it = run->clocks.find(std::string_view()); it != run->clocks.end()) out.push_back(end(*it->second, at));
    }
    if (!run->clocks.empty() || !scene_.classOK(b)) continue;
    if (b.Always) {
      out.push_back(begin(*run, "", at, nullptr));
    } else if (b.Fight && scene_.inFight(at)) {
      // The clock starts at the fight's first blow, even when that lies
      // before now.
      out.push_back(begin(*run, "", scene_.world().fightStart, nullptr));
    }
  }
}

void Runs::feedTimeline(Run& run, const Input& in, std::vector<Output>& out) {
  const Timeline& b = *run.view->block;
  if (b.Start && run.hot == matcher_.lines() && scene_.classOK(b)) {
    const bool engage = b.Start->Kind == MatchKind::kEngage;
    const bool rest = engage && !run.stopped.IsZero() && in.At - run.stopped < kRest;
    // The start match of the run's block is the one registered with it.
    const uint32_t id = run.startMatch;
    if (id == kNoMatch || matcher_.marked(id)) {
      for (Vars& vars : matcher_.matches(b, *b.Start, nullptr, in.Msg, in.Events)) {
        std::string_view key;
        if (!b.Per.empty()) {
          if (auto it = vars.find(b.Per); it != vars.end()) key = it->second;
        }
        const auto running = run.clocks.find(key);
        if (rest) {
          if (running != run.clocks.end()) continue;
          Output o;
          o.Kind = OutputKind::kRest;
          o.At = in.At;
          o.Timeline = b.Name;
          o.Key = key;
          o.Block = &b;
          out.push_back(std::move(o));
          continue;
        }
        if (running != run.clocks.end()) {
          // A running fight is not restarted by its own pull.
          if (engage) continue;
          out.push_back(end(*running->second, in.At));
        }
        out.push_back(begin(run, key, in.At, &vars));
      }
    }
  }
  if (run.clocks.empty()) return;
  // A clock begun by this line is fed the same line.
  for (Clock* c : list(run)) feedClock(*c, in, out);
}

void Runs::feedClock(Clock& c, const Input& in, std::vector<Output>& out) {
  const Timeline& b = *c.tl->block;
  if (!b.Boss.empty() && involvesBoss(b.Boss, in.Events)) c.activity = in.At;
  // Nothing of the run may fit the line.
  if (c.run->hot != matcher_.lines()) return;
  for (const Matcher& stop : b.Stops) {
    if (!on(c, stop, &c.vars, in).empty()) {
      out.push_back(end(c, in.At));
      return;
    }
  }
  // Most blocks hold triggers alone: the rest is not even called.
  const View& v = *c.tl;
  if (!v.all.empty()) feedEntries(c, in, out);
  if (!v.Resets.empty()) feedResets(c, in, out);
  if (!v.Tracks.empty()) feedRows(c, in, out);
  if (!v.Alerts.empty()) triggers(c, in, out);
}

std::vector<Vars> Runs::on(const Clock& c, const Matcher& m, const Vars* held, const Input& in) {
  if (!matcher_.mayFit(m)) return {};
  std::vector<Vars> fits = matcher_.matches(*c.tl->block, m, held, in.Msg, in.Events);
  const std::string& per = c.tl->block->Per;
  if (!per.empty() && !fits.empty()) {
    std::erase_if(fits, [&](const Vars& v) {
      const auto it = v.find(per);
      return it != v.end() && !equalFold(it->second, c.key);
    });
  }
  return fits;
}

// What the clocks do with entries, resets and timed alerts is in
// entries.cpp; with list rows in rows.cpp.

}  // namespace vantorel::timeline::internal
