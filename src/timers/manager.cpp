/*
 * Keeps countdown rows in a map under one mutex and turns the times its callers pass in into
 * warning cues, end cues and removals. Start and SetStatic put rows in, removeIf takes them out
 * for the cancelling methods, and Tick gives the cues and drops rows whose linger is over. Each
 * change raises the version under the lock, and the callback is copied there but called only after
 * the lock is released. Active applies the same onShow test as Tick, so a finished row disappears
 * on time even when no tick has come.
 */
#include "timers/manager.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "core/strings.h"

namespace vantorel::timers {

namespace {

// A cue at the end is given only within this long after the end.
constexpr core::Duration kEndCueWindow = std::chrono::seconds(2);

// A static row has no end the player will see.
constexpr core::Duration kStaticSpan = std::chrono::hours(876000);

// Half open: a row ending at 10 s is inside from 10 s up to, but not including, 12 s.
bool inEndWindow(const Timer& t, core::Time now) { return !now.Before(t.End) && now - t.End < kEndCueWindow; }

// With a positive Warning no text is needed: 10 s with a Warning of 3 s is due from 7 s until just
// before 10 s. Without one, some warning text or sound must be set, and the cue shares the end
// window.
bool warningDue(const Timer& t, core::Time now) {
  if (t.Warning > core::Duration::zero()) return t.End - now <= t.Warning && now.Before(t.End);
  const bool cues = !t.WarningTTS.empty() || !t.WarningSound.empty() || !t.WarningBar.empty();
  return cues && inEndWindow(t, now);
}

bool endDue(const Timer& t, core::Time now) {
  return (!t.EndTTS.empty() || !t.EndBar.empty()) && inEndWindow(t, now);
}

// A row with End 10 s and Linger 1 s is already off at exactly 11 s.
bool onShow(const Timer& t, core::Time now) { return now.Before(t.End + t.Linger); }

}  // namespace

double Timer::Fraction(core::Time now) const {
  // Keeps the division below from a zero or negative span.
  if (!End.After(Start)) return 0;
  const double f = core::Seconds(End - now) / core::Seconds(End - Start);
  return std::clamp(f, 0.0, 1.0);
}

std::string Timer::Label() const {
  if (Target.empty()) return Name;
  return Name + " \u00b7 " + Target;
}

void Manager::OnWarning(TimerCallback fn) {
  std::lock_guard lock(mu_);
  onWarn_ = std::move(fn);
}

void Manager::OnEnd(TimerCallback fn) {
  std::lock_guard lock(mu_);
  onEnd_ = std::move(fn);
}

void Manager::OnChange(ChangeCallback fn) {
  std::lock_guard lock(mu_);
  onChange_ = std::move(fn);
}

// Call with mu_ held. The returned copy stays callable after the unlock, even if OnChange puts in
// another callback meanwhile.
Manager::ChangeCallback Manager::changedLocked() {
  ++version_;
  return onChange_;
}

bool Manager::Start(std::string_view trigger_id, std::string_view default_name, const Spec& spec,
                    std::string_view target, core::Time now) {
  if (spec.Duration <= core::Duration::zero()) return false;
  Timer t;
  t.Key = trigger_id;
  if (spec.PerTarget) {
    // The NUL keeps id and target apart: without it "ab" with "c" and "a" with "bc" would share a
    // key.
    t.Key += '\0';
    t.Key += core::ToLowerText(target);
    t.Target = target;
  }
  t.TriggerID = trigger_id;
  t.Name = spec.Name.empty() ? std::string(default_name) : spec.Name;
  t.Color = spec.Color;
  t.Start = now;
  t.End = now + spec.Duration;
  t.Warning = spec.Warning;
  t.WarningTTS = spec.WarningTTS;
  t.WarningSound = spec.WarningSound;
  t.Linger = spec.Linger;
  t.Display = spec.Display;
  t.WarningBar = spec.WarningBar;
  t.EndTTS = spec.EndTTS;
  t.EndBar = spec.EndBar;
  t.BarSeconds = spec.BarSeconds;

  ChangeCallback changed;
  {
    std::lock_guard lock(mu_);
    auto it = timers_.find(t.Key);
    // Checked under the same lock as the insert, so of two "keep" starts racing for a free key
    // only one gets in. A row past its End but still lingering is replaced.
    if (it != timers_.end() && spec.Restart == "keep" && now.Before(it->second.timer.End)) return false;
    // Copied first because t is moved from in the same call.
    std::string key = t.Key;
    // The new Row has both cue flags down, so a restarted countdown gives its cues again.
    timers_.insert_or_assign(std::move(key), Row{std::move(t)});
    changed = changedLocked();
  }
  if (changed) changed();
  return true;
}

void Manager::SetStatic(std::string_view key, std::string_view name, std::string_view color, core::Time now) {
  ChangeCallback changed;
  {
    std::lock_guard lock(mu_);
    auto it = timers_.find(std::string(key));
    // A static row is changed in place and keeps its Start and End; a countdown under the same key
    // is replaced whole.
    if (it != timers_.end() && it->second.timer.Static) {
      Timer& t = it->second.timer;
      if (t.Name == name && t.Color == color) return;
      t.Name = name;
      t.Color = color;
    } else {
      Timer t;
      t.Key = key;
      t.TriggerID = key;
      t.Name = name;
      t.Color = color;
      t.Start = now;
      // About 100 years ahead, so the row sorts after ordinary countdowns and a "keep" start finds
      // it still running.
      t.End = now + kStaticSpan;
      t.Static = true;
      timers_.insert_or_assign(std::string(key), Row{std::move(t)});
    }
    changed = changedLocked();
  }
  if (changed) changed();
}

// The predicate runs with mu_ held, so it must not call the manager: the mutex is not recursive.
// When nothing matches, neither the version nor the callback is touched.
void Manager::removeIf(const std::function<bool(const Timer&)>& pred) {
  ChangeCallback changed;
  {
    std::lock_guard lock(mu_);
    if (std::erase_if(timers_, [&](const auto& kv) { return pred(kv.second.timer); }) == 0) return;
    changed = changedLocked();
  }
  if (changed) changed();
}

void Manager::Cancel(std::string_view trigger_id) {
  removeIf([&](const Timer& t) { return t.TriggerID == trigger_id; });
}

void Manager::CancelPrefix(std::string_view prefix) {
  removeIf([&](const Timer& t) { return core::HasPrefix(t.TriggerID, prefix); });
}

void Manager::Dismiss(std::string_view key) {
  removeIf([&](const Timer& t) { return t.Key == key; });
}

void Manager::Clear() {
  ChangeCallback changed;
  {
    std::lock_guard lock(mu_);
    timers_.clear();
    changed = changedLocked();
  }
  if (changed) changed();
}

void Manager::Tick(core::Time now) {
  std::vector<Timer> warnings;
  std::vector<Timer> ends;
  bool removed = false;
  ChangeCallback onChange;
  TimerCallback onWarn;
  TimerCallback onEnd;
  {
    std::lock_guard lock(mu_);
    for (auto it = timers_.begin(); it != timers_.end();) {
      Row& row = it->second;
      // The flag goes up even when no callback is set, so one registered later does not get this
      // cue.
      if (!row.warned && warningDue(row.timer, now)) {
        row.warned = true;
        warnings.push_back(row.timer);
      }
      if (!row.ended && endDue(row.timer, now)) {
        row.ended = true;
        ends.push_back(row.timer);
      }
      // Asked after both cue checks, so a row without linger still gives its end cue in the tick
      // that removes it.
      if (!onShow(row.timer, now)) {
        it = timers_.erase(it);
        removed = true;
      } else {
        ++it;
      }
    }
    // One step however many rows went, to match the single onChange call below.
    if (removed) ++version_;
    onChange = onChange_;
    onWarn = onWarn_;
    onEnd = onEnd_;
  }
  if (removed && onChange) onChange();
  if (onWarn) {
    for (const Timer& t : warnings) onWarn(t);
  }
  if (onEnd) {
    for (const Timer& t : ends) onEnd(t);
  }
}

std::vector<Timer> Manager::Active(core::Time now) const {
  std::vector<Timer> shown;
  {
    std::lock_guard lock(mu_);
    for (const auto& [key, row] : timers_) {
      if (onShow(row.timer, now)) shown.push_back(row.timer);
    }
  }
  // The map has no useful order. Keys are unique, so the tie-break makes the order the same on
  // each call.
  std::sort(shown.begin(), shown.end(), [](const Timer& a, const Timer& b) {
    if (a.End != b.End) return a.End < b.End;
    return a.Key < b.Key;
  });
  return shown;
}

uint64_t Manager::Version() const {
  std::lock_guard lock(mu_);
  return version_;
}

}  // namespace vantorel::timers
