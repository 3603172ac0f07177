#include "triggers/engine.h"

#include <array>
#include <filesystem>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include <fmt/format.h>

#include "core/strings.h"

namespace vantorel::triggers {

namespace {

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// mayBeQuick: the line may be a quick-timer tell or the ready-up line that
// ends them, so that processQuick has something to read. Both follow the
// line's first "]" directly or end it, and the head read already knows
// where that "]" is: most lines are turned away without the settings'
// lock or another search for it.
bool mayBeQuick(const regex::Header& line) {
  if (!line.Body) return true;
  return line.Body->starts_with(" You tell ") || line.Line.ends_with("] Readied Up!");
}

}  // namespace

std::shared_ptr<Engine> NewEngine(std::string_view file_path, Engine::FireListener on_fire, const core::Clock& wall,
                                  const core::Clock& boot) {
  std::shared_ptr<Engine> e(new Engine(file_path.empty() ? std::string("triggers.json") : std::string(file_path),
                                       std::move(on_fire), wall, boot));
  std::unique_lock lock(e->mu_);
  e->loadInboxLocked();
  return e;
}

Engine::Engine(std::string file_path, FireListener on_fire, const core::Clock& wall, const core::Clock& boot)
    : wall_(wall), boot_(boot), filePath_(std::move(file_path)), onFire_(std::move(on_fire)) {}

void Engine::SetOnFire(FireListener fn) {
  std::unique_lock lock(mu_);
  onFire_ = std::move(fn);
}

void Engine::SetOnBar(BarListener fn) {
  std::unique_lock lock(mu_);
  onBar_ = std::move(fn);
}

void Engine::AlsoOnBar(BarListener fn) {
  std::unique_lock lock(mu_);
  onBarToo_.push_back(std::move(fn));
}

void Engine::SetOnShare(ShareListener fn) {
  std::unique_lock lock(mu_);
  onShare_ = std::move(fn);
}

void Engine::SetTimers(std::shared_ptr<timers::Manager> timers) {
  std::unique_lock lock(mu_);
  timers_ = std::move(timers);
}

void Engine::SetCombatCheck(CombatCheck fn) {
  std::unique_lock lock(mu_);
  inCombat_ = std::move(fn);
}

void Engine::SetPlayer(std::string_view name) {
  {
    std::unique_lock lock(mu_);
    player_ = std::string(name);
  }
  // Only the thread that feeds lines sets the player, so the two copies
  // agree by the next line.
  std::lock_guard lock(tl_.mu);
  tl_.player = std::string(name);
  tl_.meIsPlayer = tl_.me == tl_.player;
}

bool Engine::fighting() {
  CombatCheck check;
  {
    std::shared_lock lock(mu_);
    check = inCombat_;
  }
  return check ? check() : false;
}

// The dispatcher's side.

void Engine::ProcessEvent(const models::CombatEvent& event, std::string_view) {
  noteTimelineEvent(event);
}

void Engine::ProcessLine(const regex::Header& line, std::string_view zone) {
  const std::string_view raw = line.Line;
  if (raw.empty()) {
    // Its events, if any, are no longer valid after this call.
    lineEvents_.clear();
    return;
  }
  if (line.Seconds) lastSeconds_ = *line.Seconds;
  feedTimelines(line, zone);
  if (mayBeQuick(line)) (void)processQuick(raw);
  // Shares and guide parts come only in other players' chat, whose
  // message opens with the sender's link (chatLine): other lines skip
  // both searches.
  if (line.Message.starts_with("\\aPC ")) {
    if (IsShareLine(raw)) {
      if (auto share = ParseChatShare(line, wall_)) (void)HandleShare(*share);
    }
    if (line.Message.find("~VL1~") != std::string_view::npos) handleGuideLine(line);
  }
  if (pending_.load(std::memory_order_relaxed) > 0) expireParts(lineTime(line));
}

// Bar and timer test.

void Engine::ShowBar(const BarMessage& message) {
  if (message.Text.empty()) return;
  BarListener bar;
  std::vector<BarListener> too;
  {
    std::shared_lock lock(mu_);
    bar = onBar_;
    too = onBarToo_;
  }
  if (bar && message.Card.empty()) bar(message);
  for (const BarListener& fn : too) {
    if (fn) fn(message);
  }
}

void Engine::TestTimer(const Trigger& trigger) {
  std::shared_ptr<timers::Manager> timers;
  {
    std::shared_lock lock(mu_);
    timers = timers_;
  }
  if (timers == nullptr || !(trigger.TimerDuration > 0)) return;
  const std::string& name = trigger.TimerName.empty() ? trigger.Name : trigger.TimerName;
  timers->Start(trigger.ID, trigger.Name, timerSpec(trigger, name),
                trigger.TimerPerTarget ? "test target" : "", wall_.Now());
}

// Quick-timer settings.

QuickTimerSettings Engine::QuickTimers() {
  std::shared_lock lock(mu_);
  return quick_;
}

void Engine::SetQuickTimers(const QuickTimerSettings& settings) {
  std::unique_lock lock(mu_);
  quick_ = settings;
}

// Sharing.

void Engine::SetShareSettings(const ShareSettings& settings) {
  std::unique_lock lock(mu_);
  share_ = settings;
}

ShareSettings Engine::GetShareSettings() {
  std::shared_lock lock(mu_);
  return share_;
}

// Small functions.

bool IsShareLine(std::string_view line) {
  // One pass over the line: it runs on every line, and few hold a "<".
  static constexpr std::array<std::string_view, 4> kMarks = {"Trigger ", "trigger ", "Spell ", "spell "};
  for (size_t at = line.find('<'); at != std::string_view::npos; at = line.find('<', at + 1)) {
    const std::string_view rest = line.substr(at + 1);
    for (std::string_view m : kMarks) {
      if (rest.starts_with(m)) return true;
    }
  }
  return false;
}

std::string CleanZoneName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size();) {
    if (name[i] == '\\' && i + 8 <= name.size() &&
        (name[i + 1] == '#' || name[i + 1] == 'a' || name[i + 1] == 'A')) {
      bool hex = true;
      for (size_t k = i + 2; k < i + 8; ++k) hex = hex && isHex(name[k]);
      if (hex) {
        i += 8;
        continue;
      }
    }
    out += name[i++];
  }
  std::string_view rest = out;
  if (rest.starts_with('#')) rest.remove_prefix(1);
  return std::string(core::TrimSpace(rest));
}

}  // namespace vantorel::triggers
