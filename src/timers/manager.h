#ifndef VANTOREL_TIMERS_MANAGER_H_
#define VANTOREL_TIMERS_MANAGER_H_

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/time.h"

// The process's one set of countdown rows, shared by timeline timers and
// shows (ids beginning "tl:"), quick timers ("vla:") and tested triggers.
// Times always come from the callers: the manager never reads a clock.
namespace vantorel::timers {

// Timer is one countdown row, as handed out: a copy.
struct Timer {
  // TriggerID, or for a per-target timer TriggerID, a NUL and the target
  // in lower case.
  std::string Key;
  std::string TriggerID;
  std::string Name;
  std::string Target;  // per-target timers: the target, case kept
  std::string Color;   // "#rrggbb"; empty: the drawing side's default
  core::Time Start;
  core::Time End;
  // Warn when this much is left; 0 or less: the warning cues come at the
  // end.
  core::Duration Warning{0};
  std::string WarningTTS;
  std::string WarningSound;
  core::Duration Linger{0};  // how long the row stays on show after End
  std::string Display;       // "" everywhere, "hud" the meter overlay, "strip" the timer strip
  std::string WarningBar;    // info-bar text at the warning
  std::string EndTTS;
  std::string EndBar;
  double BarSeconds = 0;  // how long a warning or end bar stays
  bool Static = false;    // a pinned row without countdown

  // Left is End minus now; negative after the end.
  core::Duration Left(core::Time now) const { return End - now; }
  // Fraction is the share of the countdown left, 0 to 1; 0 when End is not
  // after Start.
  double Fraction(core::Time now) const;
  // InWarning: a positive Warning and no more than it left; it stays true
  // after the end.
  bool InWarning(core::Time now) const { return Warning > core::Duration::zero() && End - now <= Warning; }
  bool Expired(core::Time now) const { return !now.Before(End); }
  // Label is the Name, and " · " and the Target when there is one.
  std::string Label() const;

  bool operator==(const Timer&) const = default;
};

// Spec says how to start a countdown; fields named as in Timer mean the
// same.
struct Spec {
  std::string Name;             // empty: the caller's default name
  core::Duration Duration{0};   // 0 or less: no timer
  core::Duration Warning{0};
  std::string WarningTTS;
  std::string WarningSound;
  core::Duration Linger{0};
  std::string Color;
  std::string Restart;  // exactly "keep" leaves a running row alone; anything else restarts it
  bool PerTarget = false;
  std::string Display;
  std::string WarningBar;
  std::string EndTTS;
  std::string EndBar;
  double BarSeconds = 0;
};

// Manager holds the rows by key, at most one per key. Every method may be
// called from any thread. Its mutex is a leaf: callers release their own
// locks before calling in. Callbacks get copies and are called after the
// mutex is released, so they may call the manager again.
class Manager {
 public:
  using TimerCallback = std::function<void(const Timer&)>;
  using ChangeCallback = std::function<void()>;

  Manager() = default;
  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;

  // The callbacks: a row's warning cue, its end cue, and any change to the
  // set of rows (a row put in, replaced, updated or removed; a cue alone is
  // no change).
  void OnWarning(TimerCallback fn);
  void OnEnd(TimerCallback fn);
  void OnChange(ChangeCallback fn);

  // Start starts or restarts a countdown; true when a row was put in. A
  // per-target spec keys the row by trigger id and the target in lower
  // case. A "keep" spec leaves a row that has not reached its End.
  bool Start(std::string_view trigger_id, std::string_view default_name, const Spec& spec,
             std::string_view target, core::Time now);

  // SetStatic pins a row without countdown under the key, or renames and
  // recolours the one there. The same name and colour again are no change.
  void SetStatic(std::string_view key, std::string_view name, std::string_view color, core::Time now);

  // Cancel removes every row of the trigger id; CancelPrefix every row
  // whose trigger id begins with the prefix; Dismiss the row of the key;
  // Clear every row (a change even when there were none).
  void Cancel(std::string_view trigger_id);
  void CancelPrefix(std::string_view prefix);
  void Dismiss(std::string_view key);
  void Clear();

  // Tick gives the cues that are due and removes rows past their linger.
  // A cue whose window falls between two ticks never comes: the warning
  // window of a positive Warning ends at End, the window of a cue at the
  // end lasts 2 s. Warning callbacks come before end callbacks.
  void Tick(core::Time now);

  // Active copies the rows still on show at now, by End, then by Key.
  std::vector<Timer> Active(core::Time now) const;

  // Version counts the changes.
  uint64_t Version() const;

 private:
  struct Row {
    Timer timer;
    bool warned = false;
    bool ended = false;
  };

  // changedLocked counts a change and gives the change callback to call once the
  // lock is released.
  ChangeCallback changedLocked();
  void removeIf(const std::function<bool(const Timer&)>& pred);

  mutable std::mutex mu_;
  std::unordered_map<std::string, Row> timers_;
  uint64_t version_ = 0;
  TimerCallback onWarn_;
  TimerCallback onEnd_;
  ChangeCallback onChange_;
};

}  // namespace vantorel::timers

#endif  // VANTOREL_TIMERS_MANAGER_H_
