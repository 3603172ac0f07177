#ifndef VANTOREL_TRIGGERS_LIVE_TIMELINES_H_
#define VANTOREL_TRIGGERS_LIVE_TIMELINES_H_

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/time.h"
#include "models/events.h"
#include "regex/header.h"
#include "timeline/model.h"
#include "timeline/status.h"
#include "triggers/faces.h"
#include "triggers/quick.h"
#include "triggers/records.h"

namespace vantorel::timers {
class Manager;
}

namespace vantorel::timeline {
class Runner;
struct Output;
}

// The running timelines and timers: the loaded guides' timelines fed each
// line with its events and moved on between lines, their reports turned
// into alerts, info-bar messages and strip rows, the player's class, and
// the quick timers that tells start. Its state, the runner's included,
// stays in its .cpp.
namespace vantorel::triggers {

class LiveTimelines final : public LiveAlerts {
 public:
  using Statuses = GuideEditing::Statuses;

  // wall is the clock of lines without a time and of tested timers; boot
  // the clock that keeps counting while the machine is suspended.
  LiveTimelines(const core::Clock& wall, const core::Clock& boot);
  ~LiveTimelines() override;
  LiveTimelines(const LiveTimelines&) = delete;
  LiveTimelines& operator=(const LiveTimelines&) = delete;

  // Wiring. The timer manager is attached once, before any task runs.
  void SetOnFire(FireListener fn) override;
  void SetOnBar(BarListener fn);
  void AlsoOnBar(BarListener fn) override;  // appended; never removed
  void SetTimers(std::shared_ptr<timers::Manager> timers);
  void SetPlayer(std::string_view name);

  // Load puts the guides' timelines in place of the running ones: the
  // runner and its "tl:" timers stop, and the next line makes a new one.
  void Load(timeline::Timelines loaded);

  // The line's side, on the thread that feeds lines, one line at a time.
  // TakesEvents: only while a timeline is loaded, as the timelines keep
  // events only then. NoteEvent keeps the event, valid until its line's
  // Feed, where the timelines read it.
  bool TakesEvents() const { return hasTimelines_.load(std::memory_order_relaxed); }
  void NoteEvent(const models::CombatEvent& event);
  void Feed(const regex::Header& line, std::string_view zone);
  // ReadQuick starts or stops a quick timer for a tell; true when the line
  // was one (a ready-up line that ends them is not).
  bool ReadQuick(std::string_view line);

  // Running the timelines on wall time between lines: now is the tick's
  // calendar time; how far log time has moved on since the last line is
  // read on the boot clock, so that it counts time asleep.
  void TickTimelines(core::Time now);
  // TimelineStatus gives the runner's zone (zone when it knows none) and
  // the status of every loaded timeline.
  std::pair<std::string, Statuses> TimelineStatus(std::string_view zone);

  // ShowBar sends a message with a text to the desktop info bar when it
  // names no card, and to every AlsoOnBar listener always.
  void ShowBar(const BarMessage& message) override;
  // TestTimer starts the trigger's timer now; nothing when there is no
  // timer manager or the trigger has no timer.
  void TestTimer(const Trigger& trigger) override;

  // The player's class. SetYourClass sets a character's class, or clears
  // it with an empty class; a runner of that character takes it at once,
  // and the class listener is called. Error "%q isn't a class".
  ClassInfo YourClass() override;
  core::Status SetYourClass(std::string_view character, std::string_view cls, const ClassSource& source) override;
  void SetOnClass(ClassListener fn) override;

  // Quick timers. The settings are kept as set; StartQuick starts,
  // restarts or (for a stop) cancels the message's timer, as the macro
  // would.
  QuickTimerSettings QuickTimers() override;
  void SetQuickTimers(const QuickTimerSettings& settings) override;
  void StartQuick(const QuickMessage& message) override;

 private:
  struct State;
  struct StripChange;
  // The name each loaded block's timer ids are made of.
  using BlockIds = std::unordered_map<const timeline::Timeline*, std::string>;

  // Under mu_: a runner for the player over the loaded timelines, told
  // the player's remembered class; newRunnerLocked also makes it the
  // running one, with an empty strip record.
  std::unique_ptr<timeline::Runner> makeRunnerLocked(const std::string& player);
  void newRunnerLocked(const std::string& player);
  // sleptLocked: more than 10 s of calendar time passed since the last
  // feed or tick (the machine was suspended).
  bool sleptLocked(core::Time now);
  // classChangeLocked: the notice to send when the runner learnt a class
  // other than the player's hint.
  std::function<void()> classChangeLocked(const std::string& player);
  // stripDueLocked: the strip may differ from what the last pass left.
  bool stripDueLocked(const std::vector<timeline::Output>& outputs, core::Time log);
  // Handles the outputs in order; they may be changed (texts moved out).
  // ids is the block ids of the load the outputs came from.
  void handleOutputs(std::vector<timeline::Output>& outputs, const std::shared_ptr<const BlockIds>& ids,
                     core::Time log, core::Time wall, bool strip);
  void showStrip(core::Time log, core::Time wall);
  std::shared_ptr<timers::Manager> timers();

  const core::Clock& wall_;
  const core::Clock& boot_;
  // Set under the lock once, before any line runs: the line's side reads
  // it without the lock.
  std::shared_ptr<timers::Manager> timers_;
  std::atomic<bool> hasTimelines_{false};  // a timeline is loaded; read on every line
  std::unique_ptr<State> s_;               // guarded by its mu, but for the feeding thread's own buffers
};

}  // namespace vantorel::triggers

#endif  // VANTOREL_TRIGGERS_LIVE_TIMELINES_H_
