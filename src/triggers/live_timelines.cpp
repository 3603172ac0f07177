// Running the loaded timelines: feeding them each line with its events,
// moving them on between lines, dropping what came due while the machine
// slept, turning their reports into alerts, info-bar messages and strip
// rows, the player's class, and the quick timers.

#include "triggers/live_timelines.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "classes/learner.h"
#include "core/log.h"
#include "core/strings.h"
#include "timeline/class_words.h"
#include "timeline/colors.h"
#include "timeline/runner.h"
#include "timers/manager.h"

namespace vantorel::triggers {

namespace {

using namespace std::chrono_literals;

// BlockIds gives each loaded block the name its timer ids are made of: its
// own name, or, for a name that several loaded blocks share, the name, a
// line end and the block's load index (no name holds a line end), so that
// one block's ids never begin with another's prefix.
using BlockIds = std::unordered_map<const timeline::Timeline*, std::string>;


// An alert this much later than its time when it is handled is no use to
// the player any more; so much calendar time between two feeds or ticks
// means the machine was suspended.
constexpr core::Duration kLate = 10s;
// Entries are on the strip from this long before they come due; the
// earliest of each clock always.
constexpr core::Duration kSoon = 30s;
// A row moved by less than this is not started again.
constexpr core::Duration kMoved = 500ms;
// The longest a line's calendar time is worked out from the boot clock
// instead of read.
constexpr core::Duration kWallStep = 1s;

constexpr core::Time kNever = core::Time::FromUnixNano(std::numeric_limits<int64_t>::max());

// idName is the name part of the block's timer ids.
std::string_view idName(const BlockIds& ids, const timeline::Timeline* block, std::string_view name) {
  const auto it = ids.find(block);
  return it == ids.end() ? name : std::string_view(it->second);
}

// clockPrefix begins the ids of every row of one clock.
std::string clockPrefix(std::string_view id_name, std::string_view key) {
  std::string out;
  out.reserve(3 + id_name.size() + key.size() + 2);
  out.append("tl:").append(id_name).push_back('\0');
  out.append(key).push_back('\0');
  return out;
}

// dropLate takes the alerts that came due more than kLate before ref out
// of the outputs, keeping the order of the rest, and tells the process's
// log so.
void dropLate(std::vector<timeline::Output>& outputs, core::Time ref) {
  const size_t dropped = std::erase_if(
      outputs, [ref](const timeline::Output& o) { return o.Kind == timeline::OutputKind::kAlert && ref - o.At > kLate; });
  if (dropped > 0) {
    core::Log().Info(fmt::format(
        "[Timelines] skipped {} alerts that came due while the app wasn't running (the PC was asleep?)", dropped));
  }
}

core::Duration distance(core::Time a, core::Time b) { return a < b ? b - a : a - b; }

// movesStrip: the report may change what is ahead on a clock or what a
// list shows. Alerts, skips, rests, seen and ignored lines change neither
// (a timer an alert starts reports its own start; a show's fields are
// watched apart).
bool movesStrip(const timeline::Output& o) {
  using K = timeline::OutputKind;
  const K k = o.Kind;
  // Alerts first: they are the report most lines give.
  if (k == K::kAlert) return false;
  return k == K::kStart || k == K::kStop || k == K::kSync || k == K::kReset || k == K::kBegin || k == K::kChange ||
         k == K::kEnd || k == K::kTimeout;
}

// ClassHint is a character's class as set, remembered or learnt.
struct ClassHint {
  classes::Guess guess;
  ClassSource from;
};

// blockIds names each block's timer ids: its name, unless another loaded
// block has the same name.
BlockIds blockIds(const timeline::Timelines& blocks) {
  std::unordered_map<std::string_view, int> uses;
  for (const auto& block : blocks) ++uses[block->Name];
  BlockIds out;
  for (size_t i = 0; i < blocks.size(); ++i) {
    const std::string& name = blocks[i]->Name;
    out.emplace(blocks[i].get(), uses[name] > 1 ? fmt::format("{}\n{}", name, i) : name);
  }
  return out;
}

}  // namespace

// State is everything the running timelines keep, guarded by mu but for
// the feeding thread's own buffers.
struct LiveTimelines::State {
  std::mutex mu;
  FireListener onFire;
  BarListener onBar;
  std::vector<BarListener> onBarToo;
  QuickTimerSettings quick;
  timeline::Timelines loaded;
  std::shared_ptr<const BlockIds> ids = std::make_shared<const BlockIds>();  // of loaded
  // Load indices of the blocks with shows or lists: what they put on
  // screen may change without a report.
  std::vector<size_t> showing;
  std::unique_ptr<timeline::Runner> runner;  // none until a line comes after a load
  // Before the first line: the runner made for a status answer, kept for
  // the next answer about the same player, zone and class hint (askedFor)
  // until the next load.
  std::unique_ptr<timeline::Runner> asked;
  std::string askedFor;
  std::string me;        // the player the runner was made for
  std::string meKey;     // the same, lower-cased
  std::string player;    // the player as set
  bool meIsPlayer = false;  // me == player, kept so that a line compares no names
  core::Time lastLog;    // the last line's log time; zero before the first
  core::Time lastWall;   // the calendar time it was fed at
  core::Time lastBoot;   // and the boot clock's reading then
  core::Time wallRead;      // the calendar clock's last reading by a line
  core::Time wallReadBoot;  // and the boot clock's then
  core::Time ran;        // calendar time of the last feed or tick
  timeline::Input input;  // the line being fed, kept for its buffers
  std::map<std::string, core::Time> shown;  // strip rows by id, with the time started for
  std::map<std::string, bool> items;        // ids of the show rows on the strip
  // The strip needs no pass while the runner reports nothing that moves
  // a clock or a list, no show or list runs, its zone and class stay and
  // log time stays before passDue, the first time an entry comes within
  // 30 s or falls due.
  core::Time passDue;
  bool passAll = true;
  uint64_t passZone = 0;  // the runner's ZoneSets at the pass
  uint64_t passJumps = 0;  // and its Jumps: a jump moves passDue's ground
  std::map<std::string, ClassHint> classes;  // by lower-cased character name
  // The hint under meKey once looked up; null when not looked up since
  // the runner or the hints last changed.
  const ClassHint* meHint = nullptr;
  // The runner world's classSets when the hint was last compared with it.
  uint64_t classSeen = 0;
  ClassListener onClass;

  // The events of the line in flight, waiting for the line; the
  // dispatcher keeps them valid until then. Only the thread that feeds the
  // dispatcher touches them, and it feeds one line at a time, so they need
  // no lock.
  std::vector<const models::CombatEvent*> lineEvents;
  // What the runner made of the line in flight; the same thread's, kept
  // for its buffer.
  std::vector<timeline::Output> lineOutputs;
};

// A strip row to start, pin or take away once the lock is released.
struct LiveTimelines::StripChange {
  enum class Kind { kCountdown, kFixed, kGone } kind;
  std::string id;
  std::string name;
  core::Duration left{0};
  std::string color;
  core::Duration warn{0};
  core::Duration linger{0};
};

LiveTimelines::LiveTimelines(const core::Clock& wall, const core::Clock& boot)
    : wall_(wall), boot_(boot), s_(std::make_unique<State>()) {}

LiveTimelines::~LiveTimelines() = default;

// Wiring.

void LiveTimelines::SetOnFire(FireListener fn) {
  std::lock_guard lock(s_->mu);
  s_->onFire = std::move(fn);
}

void LiveTimelines::SetOnBar(BarListener fn) {
  std::lock_guard lock(s_->mu);
  s_->onBar = std::move(fn);
}

void LiveTimelines::AlsoOnBar(BarListener fn) {
  std::lock_guard lock(s_->mu);
  s_->onBarToo.push_back(std::move(fn));
}

void LiveTimelines::SetTimers(std::shared_ptr<timers::Manager> timers) {
  std::lock_guard lock(s_->mu);
  timers_ = std::move(timers);
}

std::shared_ptr<timers::Manager> LiveTimelines::timers() {
  std::lock_guard lock(s_->mu);
  return timers_;
}

void LiveTimelines::SetPlayer(std::string_view name) {
  std::lock_guard lock(s_->mu);
  s_->player = std::string(name);
  s_->meIsPlayer = s_->me == s_->player;
}

void LiveTimelines::SetOnClass(ClassListener fn) {
  std::lock_guard lock(s_->mu);
  s_->onClass = std::move(fn);
}

void LiveTimelines::Load(timeline::Timelines loaded) {
  auto ids = std::make_shared<const BlockIds>(blockIds(loaded));
  std::vector<size_t> showing;
  for (size_t i = 0; i < loaded.size(); ++i) {
    const timeline::Timeline& block = *loaded[i];
    if (!block.Statics.empty() || !block.Tracks.empty()) showing.push_back(i);
  }
  {
    std::lock_guard lock(s_->mu);
    s_->runner.reset();
    s_->shown.clear();
    s_->items.clear();
  }
  if (const auto timers = this->timers(); timers != nullptr) timers->CancelPrefix("tl:");
  std::lock_guard lock(s_->mu);
  s_->loaded = std::move(loaded);
  s_->ids = std::move(ids);
  s_->showing = std::move(showing);
  s_->runner.reset();  // a line may have made one over the old timelines
  s_->asked.reset();
  hasTimelines_.store(!s_->loaded.empty(), std::memory_order_relaxed);
}

// Bar and timer test.

void LiveTimelines::ShowBar(const BarMessage& message) {
  if (message.Text.empty()) return;
  BarListener bar;
  std::vector<BarListener> too;
  {
    std::lock_guard lock(s_->mu);
    bar = s_->onBar;
    too = s_->onBarToo;
  }
  if (bar && message.Card.empty()) bar(message);
  for (const BarListener& fn : too) {
    if (fn) fn(message);
  }
}

void LiveTimelines::TestTimer(const Trigger& trigger) {
  const std::shared_ptr<timers::Manager> timers = this->timers();
  if (timers == nullptr || !(trigger.TimerDuration > 0)) return;
  const std::string& name = trigger.TimerName.empty() ? trigger.Name : trigger.TimerName;
  timers->Start(trigger.ID, trigger.Name, timerSpec(trigger, name),
                 trigger.TimerPerTarget ? "test target" : "", wall_.Now());
}

// Quick timers.

QuickTimerSettings LiveTimelines::QuickTimers() {
  std::lock_guard lock(s_->mu);
  return s_->quick;
}

void LiveTimelines::SetQuickTimers(const QuickTimerSettings& settings) {
  std::lock_guard lock(s_->mu);
  s_->quick = settings;
}

bool LiveTimelines::ReadQuick(std::string_view line) {
  // Every tell and ready-up line comes here: only the two switches are
  // read, and the rest of the settings once a tell is known.
  bool off = false;
  bool clearOnReadyUp = false;
  std::shared_ptr<timers::Manager> timers;
  {
    std::lock_guard lock(s_->mu);
    off = s_->quick.Off;
    clearOnReadyUp = s_->quick.ClearOnReadyUp;
    timers = timers_;
  }
  if (off || timers == nullptr) return false;
  if (clearOnReadyUp && line.ends_with("] Readied Up!")) {
    timers->CancelPrefix(kQuickPrefix);
    return false;
  }
  const std::optional<QuickMessage> message = ParseQuick(line);
  if (!message) return false;
  StartQuick(*message);
  return true;
}

void LiveTimelines::StartQuick(const QuickMessage& message) {
  QuickTimerSettings settings;
  std::shared_ptr<timers::Manager> timers;
  {
    std::lock_guard lock(s_->mu);
    settings = s_->quick;
    timers = timers_;
  }
  if (timers == nullptr) return;
  const std::string id = std::string(kQuickPrefix) + core::ToLowerText(message.Name);
  if (message.Stop) {
    timers->Cancel(id);
    return;
  }
  timers->Start(id, message.Name, QuickSpec(message, settings), "", wall_.Now());
}

// Feeding and ticking.

void LiveTimelines::NoteEvent(const models::CombatEvent& event) {
  if (hasTimelines_.load(std::memory_order_relaxed)) s_->lineEvents.push_back(&event);
}

void LiveTimelines::Feed(const regex::Header& line, std::string_view zone) {
  // With no timeline loaded, an empty line or a head without a time, the
  // line feeds nothing and its events go.
  if (!hasTimelines_.load(std::memory_order_relaxed) || line.Line.empty() || !line.Ok()) {
    s_->lineEvents.clear();
    return;
  }
  std::vector<timeline::Output>& outputs = s_->lineOutputs;
  outputs.clear();
  std::shared_ptr<const BlockIds> ids;
  std::function<void()> notice;
  const core::Time log = core::Time::FromUnix(line.Epoch);
  core::Time wall;
  bool slept = false;
  bool strip = false;
  {
    std::lock_guard lock(s_->mu);
    if (!s_->loaded.empty()) {
      const std::string& player = s_->player;
      if (s_->runner == nullptr || !s_->meIsPlayer) newRunnerLocked(player);
      // The input keeps its buffers from line to line.
      timeline::Input& in = s_->input;
      in.At = log;
      in.Msg = line.Message;
      // The line's events are lent to the input, not copied: both buffers
      // keep their room.
      in.Events.swap(s_->lineEvents);
      if (in.Zone != zone) in.Zone.assign(zone);
      s_->runner->Feed(in, outputs);
      in.Events.swap(s_->lineEvents);
      in.Msg = {};  // the line's text is the caller's
      // Most lines learn no class: the runner's count of class settings
      // says so without the call.
      if (s_->meHint == nullptr || s_->runner->ClassSets() != s_->classSeen) notice = classChangeLocked(player);
      strip = notice != nullptr || stripDueLocked(outputs, log);
      if (!outputs.empty()) ids = s_->ids;
      // A clock reading costs tens of nanoseconds, much for a line. It is
      // taken on the first line of each log second, and on any line that
      // reports something or passes over the strip, whose alerts and rows
      // carry the calendar time. A quiet line of the same second reads
      // none and leaves the readings of the last line that did:
      // - ticks then count log time on from an earlier line of the same
      //   second. A line is written after the second it is stamped with
      //   begins, so the estimate still never runs ahead of the log, and
      //   lies nearer the log's own time than one counted from the latest
      //   line;
      // - a sleep shows as before: a quiet line has nothing to drop, and
      //   the next tick or reporting line compares the calendar time with
      //   the last reading.
      // The calendar clock is read only once a second of the boot clock,
      // in between worked out from it (the boot clock counts time asleep
      // too, so no sleep hides in the step).
      if (log != s_->lastLog || !outputs.empty() || strip || s_->lastBoot.IsZero()) {
        const core::Time boot = boot_.Now();
        if (s_->wallRead.IsZero() || boot - s_->wallReadBoot >= kWallStep || boot < s_->wallReadBoot) {
          s_->wallRead = wall_.Now();
          s_->wallReadBoot = boot;
        }
        wall = s_->wallRead + (boot - s_->wallReadBoot);
        s_->lastLog = log;
        s_->lastWall = wall;
        s_->lastBoot = boot;
        slept = sleptLocked(wall);
      }
    }
  }
  s_->lineEvents.clear();
  if (!outputs.empty() || strip) {
    if (slept) dropLate(outputs, log);
    handleOutputs(outputs, ids, log, wall, strip);
  }
  if (notice) notice();
}

void LiveTimelines::TickTimelines(core::Time now) {
  std::vector<timeline::Output> outputs;
  std::shared_ptr<const BlockIds> ids;
  core::Time log;
  bool slept = false;
  bool strip = false;
  {
    std::lock_guard lock(s_->mu);
    // Nothing runs before the first line after a load.
    if (s_->runner == nullptr || s_->lastLog.IsZero()) return;
    // Log time moves on with the boot clock, which counts time asleep too:
    // what came due while the machine slept is then found late and
    // dropped, not fired in a burst on waking.
    const core::Duration since = std::max(boot_.Now() - s_->lastBoot, core::Duration{0});
    log = s_->lastLog + since;
    slept = sleptLocked(now);
    outputs = s_->runner->Advance(log);
    strip = stripDueLocked(outputs, log);
    if (!outputs.empty()) ids = s_->ids;
  }
  if (outputs.empty() && !strip) return;
  if (slept) dropLate(outputs, log);
  handleOutputs(outputs, ids, log, now, strip);
}

std::unique_ptr<timeline::Runner> LiveTimelines::makeRunnerLocked(const std::string& player) {
  std::unique_ptr<timeline::Runner> runner = timeline::NewRunner(s_->loaded, player);
  if (const auto hint = s_->classes.find(core::ToLowerText(player)); hint != s_->classes.end()) {
    (void)runner->SetClass(hint->second.guess, hint->second.from, core::Time());
  }
  return runner;
}

void LiveTimelines::newRunnerLocked(const std::string& player) {
  // The old runner's rows stay on the strip: its countdowns run out and
  // its fixed rows go with the next load.
  s_->runner = makeRunnerLocked(player);
  s_->me = player;
  s_->meIsPlayer = true;
  s_->meKey = core::ToLowerText(player);
  s_->meHint = nullptr;
  s_->shown.clear();
  s_->items.clear();
  s_->passAll = true;
}

bool LiveTimelines::sleptLocked(core::Time now) {
  const core::Time before = s_->ran;
  s_->ran = now;
  return !before.IsZero() && now - before > kLate;
}

std::function<void()> LiveTimelines::classChangeLocked(const std::string& player) {
  if (s_->runner == nullptr) return nullptr;
  // Asked on every line: compared in place, copied only when it changed.
  const timeline::Runner& runner = *s_->runner;
  const classes::Guess& guess = runner.ClassGuess();
  if (guess.Name.empty()) return nullptr;
  // Unchanged since the last line that compared: the hint is still in step.
  if (s_->meHint != nullptr && runner.ClassSets() == s_->classSeen) return nullptr;
  s_->classSeen = runner.ClassSets();
  if (s_->meHint == nullptr) {
    if (const auto it = s_->classes.find(s_->meKey); it != s_->classes.end()) s_->meHint = &it->second;
  }
  const ClassHint* hint = s_->meHint;
  if (hint != nullptr && hint->guess.Name == guess.Name && hint->from == runner.ClassFrom()) return nullptr;
  std::string name = guess.Name;
  std::string from = runner.ClassFrom();
  s_->meHint = &s_->classes.insert_or_assign(s_->meKey, ClassHint{guess, from}).first->second;
  if (!s_->onClass) return nullptr;
  return [fn = s_->onClass, player, name = std::move(name), from = std::move(from)] { fn(player, name, from); };
}

bool LiveTimelines::stripDueLocked(const std::vector<timeline::Output>& outputs, core::Time log) {
  // Set once before any line runs, so read without the lock.
  if (timers_ == nullptr) return false;
  if (s_->passAll || log >= s_->passDue || s_->runner->ZoneSets() != s_->passZone ||
      s_->runner->Jumps() != s_->passJumps) {
    return true;
  }
  // Plain loops: asked on every line, most with no report and no show to
  // look at, where the library's unrolled search costs more than the
  // question.
  for (const timeline::Output& o : outputs) {
    if (movesStrip(o)) return true;
  }
  // A show's fields change with no report of their own.
  for (const size_t i : s_->showing) {
    if (s_->runner->Running(i)) return true;
  }
  return false;
}

// Outputs.

void LiveTimelines::handleOutputs(std::vector<timeline::Output>& outputs, const std::shared_ptr<const BlockIds>& ids,
                                   core::Time log, core::Time wall, bool strip) {
  FireListener fire;
  if (std::any_of(outputs.begin(), outputs.end(), [](const timeline::Output& o) { return o.Alert.has_value(); })) {
    std::lock_guard lock(s_->mu);
    fire = s_->onFire;
  }
  for (timeline::Output& o : outputs) {
    if (o.Kind == timeline::OutputKind::kStop) {
      const std::string prefix = clockPrefix(idName(*ids, o.Block, o.Timeline), o.Key);
      if (timers_ != nullptr) timers_->CancelPrefix(prefix);
      std::lock_guard lock(s_->mu);
      for (auto it = s_->shown.lower_bound(prefix); it != s_->shown.end() && it->first.starts_with(prefix);) {
        it = s_->shown.erase(it);
      }
      continue;
    }
    if (o.Kind != timeline::OutputKind::kAlert || !o.Alert) continue;
    timeline::Fired& a = *o.Alert;
    std::optional<BarMessage> bar;
    if (!a.Bar.empty()) {
      bar = BarMessage{.Text = a.Bar, .Seconds = core::Seconds(a.BarFor), .Card = a.Card};
      if (!a.Color.empty()) {
        bar->Background = a.Color;
        bar->Color = timeline::TextOn(a.Color);
      }
    }
    if (fire) {
      AlertEvent event;
      event.TriggerID.append("tl:").append(idName(*ids, o.Block, o.Timeline));
      event.TriggerName = !o.Entry.empty() ? o.Entry : !o.Track.empty() ? o.Track : o.Timeline;
      event.Category = o.Timeline;
      event.TTS = std::move(a.TTS);
      event.Sound = a.Sound.empty() ? "none" : std::move(a.Sound);
      event.Timestamp = wall;
      event.Bar = bar;
      fire(event);
    }
    // The alert's listener hears of the bar before the bars show it.
    if (bar) ShowBar(*bar);
  }
  if (strip) showStrip(log, wall);
}

void LiveTimelines::showStrip(core::Time log, core::Time wall) {
  if (timers_ == nullptr) return;
  std::vector<StripChange> changes;
  {
    std::lock_guard lock(s_->mu);
    if (s_->runner == nullptr) return;
    const BlockIds& ids = *s_->ids;
    core::Time due = kNever;
    for (const timeline::Upcoming& u : s_->runner->Next(log, 0)) {
      // The pass after this one is owed when an entry comes within reach
      // or falls due (the next on its clock then shows).
      const core::Time soon = u.At + -kSoon;
      due = std::min(due, soon > log ? soon : u.At);
      const core::Duration left = u.At - log;
      if (left <= core::Duration{0} || (left > kSoon && !u.First)) continue;
      std::string id = clockPrefix(idName(ids, u.Block, u.Timeline), u.Key) + u.Entry;
      auto [was, fresh] = s_->shown.try_emplace(id, u.At);
      if (!fresh) {
        if (distance(was->second, u.At) < kMoved) continue;  // already running
        was->second = u.At;
      }
      std::string name = u.Entry;
      if (!u.Key.empty()) name += " · " + u.Key;
      if (u.Optional) name += " ?";
      changes.push_back(StripChange{.kind = StripChange::Kind::kCountdown,
                                    .id = std::move(id),
                                    .name = std::move(name),
                                    .left = left,
                                    .color = u.Color,
                                    .warn = u.Warn,
                                    .linger = u.Linger});
    }
    std::map<std::string, bool> current;
    for (timeline::Item& item : s_->runner->Shown()) {
      std::string id = clockPrefix(idName(ids, item.Block, item.Timeline), item.Key);
      id.append("#").append(item.Name).push_back('\0');
      id.append(item.Row);
      current.insert_or_assign(id, true);
      if (item.Ends.IsZero()) {
        changes.push_back(StripChange{.kind = StripChange::Kind::kFixed,
                                      .id = std::move(id),
                                      .name = std::move(item.Text),
                                      .color = std::move(item.Color)});
        continue;
      }
      auto [was, fresh] = s_->shown.try_emplace(id, item.Ends);
      if (!fresh) {
        if (distance(was->second, item.Ends) < kMoved) continue;
        was->second = item.Ends;
      }
      // An end already passed is kept but starts nothing.
      if (item.Ends > log) {
        changes.push_back(StripChange{.kind = StripChange::Kind::kCountdown,
                                      .id = std::move(id),
                                      .name = std::move(item.Text),
                                      .left = item.Ends - log,
                                      .color = std::move(item.Color)});
      }
    }
    for (const auto& [id, on] : s_->items) {
      if (current.contains(id)) continue;
      changes.push_back(StripChange{.kind = StripChange::Kind::kGone, .id = id});
      s_->shown.erase(id);
    }
    s_->items = std::move(current);
    s_->passAll = false;
    s_->passDue = due;
    s_->passZone = s_->runner->ZoneSets();
    s_->passJumps = s_->runner->Jumps();
  }
  // Countdowns, then fixed rows, then what went.
  for (const StripChange& c : changes) {
    if (c.kind != StripChange::Kind::kCountdown) continue;
    const timers::Spec spec{.Name = c.name,
                            .Duration = c.left,
                            .Warning = c.warn,
                            .Linger = c.linger > core::Duration{0} ? c.linger : core::Duration{1s},
                            .Color = c.color};
    timers_->Start(c.id, c.name, spec, "", wall);
  }
  for (const StripChange& c : changes) {
    if (c.kind == StripChange::Kind::kFixed) timers_->SetStatic(c.id, c.name, c.color, wall);
  }
  for (const StripChange& c : changes) {
    if (c.kind == StripChange::Kind::kGone) timers_->Dismiss(c.id);
  }
}

std::pair<std::string, std::map<std::shared_ptr<const timeline::Timeline>, timeline::Status>> LiveTimelines::TimelineStatus(
    std::string_view zone) {
  std::lock_guard lock(s_->mu);
  const std::string& player = s_->player;
  // Before the first line a runner made for the answer tells what would
  // run in the zone. Making one reads every loaded timeline, so it is kept
  // for the next answer while what it was made from stays.
  timeline::Runner* runner = s_->runner.get();
  if (runner == nullptr) {
    std::string askedFor = fmt::format("{}\n{}", player, zone);
    if (const auto hint = s_->classes.find(core::ToLowerText(player)); hint != s_->classes.end()) {
      const classes::Guess& g = hint->second.guess;
      askedFor += fmt::format("\n{}\n{}\n{}\n{}\n{}", g.Name, g.Class, g.Archetype, g.Spells, hint->second.from);
    }
    if (s_->asked == nullptr || s_->askedFor != askedFor) {
      s_->asked = makeRunnerLocked(player);
      s_->asked->Assume(zone);
      s_->askedFor = std::move(askedFor);
    }
    runner = s_->asked.get();
  }
  std::map<std::shared_ptr<const timeline::Timeline>, timeline::Status> states;
  for (const auto& block : s_->loaded) states.emplace(block, runner->Status(*block));
  return {runner->Zone(), std::move(states)};
}

// The player's class.

ClassInfo LiveTimelines::YourClass() {
  std::lock_guard lock(s_->mu);
  const std::string& player = s_->player;
  if (s_->runner != nullptr && core::EqualFold(s_->me, player)) {
    auto [guess, from] = s_->runner->Class();
    return {std::move(guess.Name), std::move(from)};
  }
  if (const auto hint = s_->classes.find(core::ToLowerText(player)); hint != s_->classes.end()) {
    return {hint->second.guess.Name, hint->second.from};
  }
  return {};
}

core::Status LiveTimelines::SetYourClass(std::string_view character, std::string_view cls, const ClassSource& source) {
  const std::string_view name = core::TrimSpace(cls);
  ClassHint hint;
  if (!name.empty()) {
    std::optional<classes::Guess> guess = timeline::internal::classByName(name);
    if (!guess) return core::Fail(fmt::format("{} isn't a class", core::Quote(name)));
    hint = ClassHint{std::move(*guess), source};
  }
  std::vector<timeline::Output> outputs;
  std::shared_ptr<const BlockIds> ids;
  core::Time log;
  ClassListener told;
  {
    std::lock_guard lock(s_->mu);
    const std::string key = core::ToLowerText(core::TrimSpace(character));
    s_->meHint = nullptr;
    if (!hint.guess.Name.empty()) {
      s_->classes.insert_or_assign(key, hint);
    } else {
      s_->classes.erase(key);
    }
    if (s_->runner != nullptr && core::EqualFold(s_->me, character)) {
      outputs = s_->runner->SetClass(hint.guess, hint.from, s_->lastLog);
      ids = s_->ids;
      s_->passAll = true;
    }
    log = s_->lastLog;
    told = s_->onClass;
  }
  handleOutputs(outputs, ids, log, wall_.Now(), true);
  if (told) told(std::string(character), hint.guess.Name, hint.from);
  return {};
}

}  // namespace vantorel::triggers
