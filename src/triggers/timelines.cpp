// Running the loaded timelines: feeding them each line with its events,
// moving them on between lines, dropping what came due while the machine
// slept, turning their reports into alerts, info-bar messages and strip
// rows, and the player's class.

#include <algorithm>
#include <limits>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include <fmt/format.h>

#include "core/log.h"
#include "core/strings.h"
#include "timeline/class_words.h"
#include "timeline/colors.h"
#include "triggers/engine.h"

namespace vantorel::triggers {

namespace {

using namespace std::chrono_literals;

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

}  // namespace

// Feeding and ticking.

void Engine::noteTimelineEvent(const models::CombatEvent& event) {
  if (hasTimelines_.load(std::memory_order_relaxed)) lineEvents_.push_back(&event);
}

void Engine::feedTimelines(const regex::Header& line, std::string_view zone) {
  // With no timeline loaded, or a head without a time, the line feeds
  // nothing and its events go.
  if (!hasTimelines_.load(std::memory_order_relaxed) || !line.Ok()) {
    lineEvents_.clear();
    return;
  }
  std::vector<timeline::Output>& outputs = lineOutputs_;
  outputs.clear();
  std::shared_ptr<const BlockIds> ids;
  std::function<void()> notice;
  const core::Time log = core::Time::FromUnix(line.Epoch);
  core::Time wall;
  bool slept = false;
  bool strip = false;
  {
    std::lock_guard lock(tl_.mu);
    if (!tl_.loaded.empty()) {
      const std::string& player = tl_.player;
      if (tl_.runner == nullptr || !tl_.meIsPlayer) newRunnerLocked(player);
      // The input keeps its buffers from line to line.
      timeline::Input& in = tl_.input;
      in.At = log;
      in.Msg = line.Message;
      // The line's events are lent to the input, not copied: both buffers
      // keep their room.
      in.Events.swap(lineEvents_);
      if (in.Zone != zone) in.Zone.assign(zone);
      tl_.runner->Feed(in, outputs);
      in.Events.swap(lineEvents_);
      in.Msg = {};  // the line's text is the caller's
      // Most lines learn no class: the runner's count of class settings
      // says so without the call.
      if (tl_.meHint == nullptr || tl_.runner->ClassSets() != tl_.classSeen) notice = classChangeLocked(player);
      strip = notice != nullptr || stripDueLocked(outputs, log);
      if (!outputs.empty()) ids = tl_.ids;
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
      if (log != tl_.lastLog || !outputs.empty() || strip || tl_.lastBoot.IsZero()) {
        const core::Time boot = boot_.Now();
        if (tl_.wallRead.IsZero() || boot - tl_.wallReadBoot >= kWallStep || boot < tl_.wallReadBoot) {
          tl_.wallRead = wall_.Now();
          tl_.wallReadBoot = boot;
        }
        wall = tl_.wallRead + (boot - tl_.wallReadBoot);
        tl_.lastLog = log;
        tl_.lastWall = wall;
        tl_.lastBoot = boot;
        slept = sleptLocked(wall);
      }
    }
  }
  lineEvents_.clear();
  if (!outputs.empty() || strip) {
    if (slept) dropLate(outputs, log);
    handleTimelineOutputs(outputs, ids, log, wall, strip);
  }
  if (notice) notice();
}

void Engine::TickTimelines(core::Time now) {
  std::vector<timeline::Output> outputs;
  std::shared_ptr<const BlockIds> ids;
  core::Time log;
  bool slept = false;
  bool strip = false;
  {
    std::lock_guard lock(tl_.mu);
    // Nothing runs before the first line after a load.
    if (tl_.runner == nullptr || tl_.lastLog.IsZero()) return;
    // Log time moves on with the boot clock, which counts time asleep too:
    // what came due while the machine slept is then found late and
    // dropped, not fired in a burst on waking.
    const core::Duration since = std::max(boot_.Now() - tl_.lastBoot, core::Duration{0});
    log = tl_.lastLog + since;
    slept = sleptLocked(now);
    outputs = tl_.runner->Advance(log);
    strip = stripDueLocked(outputs, log);
    if (!outputs.empty()) ids = tl_.ids;
  }
  if (outputs.empty() && !strip) return;
  if (slept) dropLate(outputs, log);
  handleTimelineOutputs(outputs, ids, log, now, strip);
}

std::unique_ptr<timeline::Runner> Engine::makeRunnerLocked(const std::string& player) {
  std::unique_ptr<timeline::Runner> runner = timeline::NewRunner(tl_.loaded, player);
  if (const auto hint = tl_.classes.find(core::ToLowerText(player)); hint != tl_.classes.end()) {
    (void)runner->SetClass(hint->second.guess, hint->second.from, core::Time());
  }
  return runner;
}

void Engine::newRunnerLocked(const std::string& player) {
  // The old runner's rows stay on the strip: its countdowns run out and
  // its fixed rows go with the next load.
  tl_.runner = makeRunnerLocked(player);
  tl_.me = player;
  tl_.meIsPlayer = true;
  tl_.meKey = core::ToLowerText(player);
  tl_.meHint = nullptr;
  tl_.shown.clear();
  tl_.items.clear();
  tl_.passAll = true;
}

bool Engine::sleptLocked(core::Time now) {
  const core::Time before = tl_.ran;
  tl_.ran = now;
  return !before.IsZero() && now - before > kLate;
}

std::function<void()> Engine::classChangeLocked(const std::string& player) {
  if (tl_.runner == nullptr) return nullptr;
  // Asked on every line: compared in place, copied only when it changed.
  const timeline::Runner& runner = *tl_.runner;
  const classes::Guess& guess = runner.ClassGuess();
  if (guess.Name.empty()) return nullptr;
  // Unchanged since the last line that compared: the hint is still in step.
  if (tl_.meHint != nullptr && runner.ClassSets() == tl_.classSeen) return nullptr;
  tl_.classSeen = runner.ClassSets();
  if (tl_.meHint == nullptr) {
    if (const auto it = tl_.classes.find(tl_.meKey); it != tl_.classes.end()) tl_.meHint = &it->second;
  }
  const ClassHint* hint = tl_.meHint;
  if (hint != nullptr && hint->guess.Name == guess.Name && hint->from == runner.ClassFrom()) return nullptr;
  std::string name = guess.Name;
  std::string from = runner.ClassFrom();
  tl_.meHint = &tl_.classes.insert_or_assign(tl_.meKey, ClassHint{guess, from}).first->second;
  if (!tl_.onClass) return nullptr;
  return [fn = tl_.onClass, player, name = std::move(name), from = std::move(from)] { fn(player, name, from); };
}

bool Engine::stripDueLocked(const std::vector<timeline::Output>& outputs, core::Time log) {
  // Attached once before any task runs, so read without the engine's lock.
  if (timers_ == nullptr) return false;
  if (tl_.passAll || log >= tl_.passDue || tl_.runner->ZoneSets() != tl_.passZone ||
      tl_.runner->Jumps() != tl_.passJumps) {
    return true;
  }
  // Plain loops: asked on every line, most with no report and no show to
  // look at, where the library's unrolled search costs more than the
  // question.
  for (const timeline::Output& o : outputs) {
    if (movesStrip(o)) return true;
  }
  // A show's fields change with no report of their own.
  for (const size_t i : tl_.showing) {
    if (tl_.runner->Running(i)) return true;
  }
  return false;
}

// Outputs.

void Engine::handleTimelineOutputs(std::vector<timeline::Output>& outputs, const std::shared_ptr<const BlockIds>& ids,
                                   core::Time log, core::Time wall, bool strip) {
  FireListener fire;
  if (std::any_of(outputs.begin(), outputs.end(), [](const timeline::Output& o) { return o.Alert.has_value(); })) {
    std::shared_lock lock(mu_);
    fire = onFire_;
  }
  for (timeline::Output& o : outputs) {
    if (o.Kind == timeline::OutputKind::kStop) {
      const std::string prefix = clockPrefix(idName(*ids, o.Block, o.Timeline), o.Key);
      if (timers_ != nullptr) timers_->CancelPrefix(prefix);
      std::lock_guard lock(tl_.mu);
      for (auto it = tl_.shown.lower_bound(prefix); it != tl_.shown.end() && it->first.starts_with(prefix);) {
        it = tl_.shown.erase(it);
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
  if (strip) showTimelineTimers(log, wall);
}

void Engine::showTimelineTimers(core::Time log, core::Time wall) {
  if (timers_ == nullptr) return;
  std::vector<StripChange> changes;
  {
    std::lock_guard lock(tl_.mu);
    if (tl_.runner == nullptr) return;
    const BlockIds& ids = *tl_.ids;
    core::Time due = kNever;
    for (const timeline::Upcoming& u : tl_.runner->Next(log, 0)) {
      // The pass after this one is owed when an entry comes within reach
      // or falls due (the next on its clock then shows).
      const core::Time soon = u.At + -kSoon;
      due = std::min(due, soon > log ? soon : u.At);
      const core::Duration left = u.At - log;
      if (left <= core::Duration{0} || (left > kSoon && !u.First)) continue;
      std::string id = clockPrefix(idName(ids, u.Block, u.Timeline), u.Key) + u.Entry;
      auto [was, fresh] = tl_.shown.try_emplace(id, u.At);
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
    for (timeline::Item& item : tl_.runner->Shown()) {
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
      auto [was, fresh] = tl_.shown.try_emplace(id, item.Ends);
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
    for (const auto& [id, on] : tl_.items) {
      if (current.contains(id)) continue;
      changes.push_back(StripChange{.kind = StripChange::Kind::kGone, .id = id});
      tl_.shown.erase(id);
    }
    tl_.items = std::move(current);
    tl_.passAll = false;
    tl_.passDue = due;
    tl_.passZone = tl_.runner->ZoneSets();
    tl_.passJumps = tl_.runner->Jumps();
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

std::pair<std::string, std::map<std::shared_ptr<const timeline::Timeline>, timeline::Status>> Engine::TimelineStatus(
    std::string_view zone) {
  std::string player;
  {
    std::shared_lock lock(mu_);
    player = player_;
  }
  std::lock_guard lock(tl_.mu);
  // Before the first line a runner made for the answer tells what would
  // run in the zone. Making one reads every loaded timeline, so it is kept
  // for the next answer while what it was made from stays.
  timeline::Runner* runner = tl_.runner.get();
  if (runner == nullptr) {
    std::string askedFor = fmt::format("{}\n{}", player, zone);
    if (const auto hint = tl_.classes.find(core::ToLowerText(player)); hint != tl_.classes.end()) {
      const classes::Guess& g = hint->second.guess;
      askedFor += fmt::format("\n{}\n{}\n{}\n{}\n{}", g.Name, g.Class, g.Archetype, g.Spells, hint->second.from);
    }
    if (tl_.asked == nullptr || tl_.askedFor != askedFor) {
      tl_.asked = makeRunnerLocked(player);
      tl_.asked->Assume(zone);
      tl_.askedFor = std::move(askedFor);
    }
    runner = tl_.asked.get();
  }
  std::map<std::shared_ptr<const timeline::Timeline>, timeline::Status> states;
  for (const auto& block : tl_.loaded) states.emplace(block, runner->Status(*block));
  return {runner->Zone(), std::move(states)};
}

// The player's class.

ClassInfo Engine::YourClass() {
  std::string player;
  {
    std::shared_lock lock(mu_);
    player = player_;
  }
  std::lock_guard lock(tl_.mu);
  if (tl_.runner != nullptr && core::EqualFold(tl_.me, player)) {
    auto [guess, from] = tl_.runner->Class();
    return {std::move(guess.Name), std::move(from)};
  }
  if (const auto hint = tl_.classes.find(core::ToLowerText(player)); hint != tl_.classes.end()) {
    return {hint->second.guess.Name, hint->second.from};
  }
  return {};
}

core::Status Engine::SetYourClass(std::string_view character, std::string_view cls, const ClassSource& source) {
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
    std::lock_guard lock(tl_.mu);
    const std::string key = core::ToLowerText(core::TrimSpace(character));
    tl_.meHint = nullptr;
    if (!hint.guess.Name.empty()) {
      tl_.classes.insert_or_assign(key, hint);
    } else {
      tl_.classes.erase(key);
    }
    if (tl_.runner != nullptr && core::EqualFold(tl_.me, character)) {
      outputs = tl_.runner->SetClass(hint.guess, hint.from, tl_.lastLog);
      ids = tl_.ids;
      tl_.passAll = true;
    }
    log = tl_.lastLog;
    told = tl_.onClass;
  }
  handleTimelineOutputs(outputs, ids, log, wall_.Now(), true);
  if (told) told(std::string(character), hint.guess.Name, hint.from);
  return {};
}

void Engine::SetOnClass(ClassListener fn) {
  std::lock_guard lock(tl_.mu);
  tl_.onClass = std::move(fn);
}

}  // namespace vantorel::triggers
