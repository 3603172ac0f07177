// The raw lines of a fight, the pre-pull buffer, the fight-lines listeners
// and the insight and stat-monitor readings the tracker keeps with fights.

#include <algorithm>
#include <chrono>
#include <cstring>
#include <shared_mutex>
#include <utility>

#include "core/numbers.h"
#include "engine/tracker.h"

namespace vantorel::engine {

namespace {

constexpr core::Duration kPrePull = std::chrono::seconds(15);
constexpr core::Duration kInsightAge = std::chrono::seconds(900);
constexpr core::Duration kStatsAge = std::chrono::seconds(120);

// eightDigits is the number that eight ASCII digits write, read as one
// little-endian word: the pairs, then the quads, then the whole.
int64_t eightDigits(const char* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  v -= 0x3030303030303030ULL;
  v = v * 10 + (v >> 8);
  constexpr uint64_t kMask = 0x000000FF000000FFULL;
  v = (((v & kMask) * (100 + (1000000ULL << 32))) + (((v >> 16) & kMask) * (1 + (10000ULL << 32)))) >> 32;
  return static_cast<int64_t>(v & 0xFFFFFFFFULL);
}

}  // namespace

std::optional<core::Time> lineTime(std::string_view line) {
  if (line.size() <= 2 || line.front() != '(') return std::nullopt;
  // Every line comes here: the usual head, up to 18 digits (too few to
  // overflow) and ')', is read directly, eight digits at a time.
  size_t end = 1;
  while (end < line.size() && end <= 18 && line[end] >= '0' && line[end] <= '9') ++end;
  if (end > 1 && end < line.size() && line[end] == ')') {
    const char* p = line.data() + 1;
    const char* const stop = line.data() + end;
    int64_t unix = 0;
    if (stop - p >= 8) {
      unix = eightDigits(p);
      p += 8;
    }
    for (; p < stop; ++p) unix = unix * 10 + (*p - '0');
    return core::Time::FromUnix(unix);
  }
  const size_t close = line.find(')');
  if (close == std::string_view::npos || close < 2) return std::nullopt;
  core::Result<int64_t> sec = core::ParseInt(line.substr(1, close - 1));
  if (!sec) return std::nullopt;
  return core::Time::FromUnix(*sec);
}

int64_t EncounterTracker::lineLocked() const {
  if (KeepLines && current_) return static_cast<int64_t>(current_->RawLines.size());
  return inputLine_.load(std::memory_order_relaxed);
}

void EncounterTracker::SetInputLine(int64_t n) { inputLine_.store(n, std::memory_order_relaxed); }

LineMark EncounterTracker::mark() const {
  std::shared_lock lock(mu_);
  if (!current_) return {};
  return {currentSerial_, current_->Events.Len() + static_cast<int64_t>(held_.size())};
}

void EncounterTracker::noteLine(const LineMark& before, std::string_view line) {
  if (!KeepLines) return;
  std::unique_lock lock(mu_);
  if (!current_) {
    if (KeepExtra && KeepExtra(line)) notePrePullLocked(line);
    return;
  }
  models::Encounter& fight = *current_;
  const int64_t count = fight.Events.Len() + static_cast<int64_t>(held_.size());
  if (currentSerial_ != before.Fight || count > before.Count) {
    fight.RawLines.push_back(line);
  } else if (KeepExtra && KeepExtra(line)) {
    fight.RawLines.push_back(line);
    ++fight.ExtraLines;
  }
  std::optional<FightLines> batch = heardLocked();
  if (!batch) return;
  Listeners<LinesListener> listeners = onLines_;
  lock.unlock();
  for (const LinesListener& fn : *listeners) fn(*batch);
}

std::optional<FightLines> EncounterTracker::heardLocked() {
  if (!onLines_ || onLines_->empty() || !current_) return std::nullopt;
  const models::Encounter& fight = *current_;
  const auto lines = static_cast<int64_t>(fight.RawLines.size());
  const int64_t events = fight.Events.Len();
  if (lines <= heardLines_ && events <= heardEvents_) return std::nullopt;
  FightLines batch;
  batch.Start = fight.StartTime;
  batch.Damage = fight.TotalDamage;
  for (int64_t i = heardLines_; i < lines; ++i) batch.Lines.emplace_back(fight.RawLines[static_cast<size_t>(i)]);
  for (int64_t i = heardEvents_; i < events; ++i) batch.Events.push_back(fight.Events.At(i));
  heardLines_ = lines;
  heardEvents_ = events;
  return batch;
}

void EncounterTracker::notePrePullLocked(std::string_view line) {
  const std::optional<core::Time> at = lineTime(line);
  if (!at) return;
  std::erase_if(prePull_, [&](const PrePullLine& p) { return *at - p.at > kPrePull; });
  prePull_.push_back(PrePullLine{*at, std::string(line)});
}

void EncounterTracker::joinPrePullLocked() {
  models::Encounter& fight = *current_;
  if (KeepLines) {
    for (PrePullLine& p : prePull_) {
      const core::Duration before = fight.StartTime - p.at;
      if (before < core::Duration::zero() || before > kPrePull) continue;
      fight.RawLines.push_back(p.line);
      ++fight.ExtraLines;
    }
  }
  prePull_.clear();
}

void EncounterTracker::joinMemoryLocked() {
  models::Encounter& fight = *current_;
  std::vector<const InsightSeen*> recent;
  for (const auto& [target, seen] : insights_) {
    if (fight.StartTime - seen.in.At <= kInsightAge) recent.push_back(&seen);
  }
  std::sort(recent.begin(), recent.end(),
            [](const InsightSeen* a, const InsightSeen* b) { return a->in.At < b->in.At; });
  for (const InsightSeen* seen : recent) {
    fight.Insights.push_back(seen->in);
    if (KeepLines) {
      for (const std::string& l : seen->lines) fight.RawLines.push_back(l);
    }
  }

  if (!lastStats_ || fight.StartTime - lastStats_->At > kStatsAge) return;
  fight.Stats = {*lastStats_};
  fight.StatNames = statNames_;
  if (!KeepLines) return;
  std::vector<std::pair<core::Time, const std::string*>> lines;
  for (const std::string& name : statNames_) {
    auto it = statMonLines_.find(name);
    if (it == statMonLines_.end()) continue;
    lines.emplace_back(lineTime(it->second).value_or(core::Time()), &it->second);
  }
  std::stable_sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [at, line] : lines) fight.RawLines.push_back(*line);
}

std::optional<std::string> EncounterTracker::LineText(int64_t id, int64_t index) const {
  if (index < 0) return std::nullopt;
  std::shared_lock lock(mu_);
  auto from = [&](const models::Encounter& f) -> std::optional<std::string> {
    if (f.ID != id || static_cast<size_t>(index) >= f.RawLines.size()) return std::nullopt;
    return std::string(f.RawLines[static_cast<size_t>(index)]);
  };
  for (const FightPtr& f : encounters_) {
    if (auto line = from(*f)) return line;
  }
  if (current_) return from(*current_);
  return std::nullopt;
}

void EncounterTracker::noteStatLine(std::string_view line) {
  std::unique_lock lock(mu_);
  if (current_ && KeepLines) current_->RawLines.push_back(line);
}

void EncounterTracker::addInsight(core::Time at, std::string_view target, const std::array<std::string, 2>& lines,
                                  double value) {
  models::Insight in{at, std::string(target), value};
  std::unique_lock lock(mu_);
  insights_.insert_or_assign(std::string(target), InsightSeen{in, lines});
  if (current_) current_->Insights.push_back(std::move(in));
}

void EncounterTracker::addStatMon(core::Time at, std::string_view name, std::string_view line, double value) {
  std::unique_lock lock(mu_);
  statMonLines_.insert_or_assign(std::string(name), std::string(line));
  if (statVals_.insert_or_assign(std::string(name), value).second) statNames_.emplace_back(name);
  models::StatSnapshot snap{at, {}};
  snap.Values.reserve(statNames_.size());
  for (const std::string& n : statNames_) snap.Values.push_back(statVals_.find(n)->second);
  lastStats_ = snap;
  if (current_) {
    current_->Stats.push_back(std::move(snap));
    current_->StatNames = statNames_;
  }
}

}  // namespace vantorel::engine
