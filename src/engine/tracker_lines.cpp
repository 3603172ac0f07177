// The raw lines of a fight, the pre-pull buffer, the fight-lines listeners
// and the insight and stat-monitor readings the tracker keeps with fights.

#include <algorithm>
#include <chrono>
#include <shared_mutex>
#include <utility>

#include "engine/tracker.h"

namespace vantorel::engine {

namespace {

constexpr core::Duration kPrePull = std::chrono::seconds(15);
constexpr core::Duration kInsightAge = std::chrono::seconds(900);
constexpr core::Duration kStatsAge = std::chrono::seconds(120);

}  // namespace

LineMark EncounterTracker::markLocked() const {
  if (!current_) return {};
  return {currentSerial_, stored_ + static_cast<int64_t>(held_.size())};
}

std::vector<std::string> LinkedPlayers(const regex::Header& line) {
  // Every line of the log passes here: the plain search keeps the player
  // links' reading out of the way of lines without one.
  if (line.Line.find(kPlayerLinkMarker) == std::string_view::npos) return {};
  return sides::LinkedPlayers(line.Line);
}

void EncounterTracker::proveLinkedLocked(const std::vector<std::string>& names) {
  if (linkedAt_ != sides_.Changes() || linkedFight_ != currentSerial_) {
    linked_.clear();
  } else if (std::all_of(names.begin(), names.end(), [this](const std::string& n) { return linked_.contains(n); })) {
    return;
  }
  provedLocked(sides_.Prove(names));
  // Proving these names changed nothing about the others in the set.
  linked_.insert(names.begin(), names.end());
  linkedAt_ = sides_.Changes();
  linkedFight_ = currentSerial_;
}

void EncounterTracker::numberLine() { inputLine_.store(nextLine_++, std::memory_order_relaxed); }

LineMark EncounterTracker::BeginLine(const regex::Header& line) { return BeginLine(line, LinkedPlayers(line)); }

LineMark EncounterTracker::BeginLine(const regex::Header&, const std::vector<std::string>& linked) {
  numberLine();
  // A line that links nobody (chat included) takes only the read lock.
  if (linked.empty()) {
    std::shared_lock lock(mu_);
    return markLocked();
  }
  std::unique_lock lock(mu_);
  proveLinkedLocked(linked);
  return markLocked();
}

void EncounterTracker::EndLine(const LineMark& before, const regex::Header& line) {
  if (!keepLines_) return;
  std::unique_lock lock(mu_);
  endLineLocked(before, line);
  const size_t grown = grownLocked();
  std::shared_ptr<const GrowthListener> growth = grown != 0 ? onGrowth_ : nullptr;
  std::optional<FightLines> batch;
  Listeners<LinesListener> listeners;
  if (hearingLocked()) {
    batch = heardLocked();
    if (batch) listeners = onLines_;
  }
  lock.unlock();
  if (batch) {
    for (const LinesListener& fn : *listeners) fn(*batch);
  }
  if (growth) (*growth)(grown);
}

void EncounterTracker::BookLine(const regex::Header& line, const std::vector<std::string>& linked,
                                std::span<models::CombatEvent> events) {
  numberLine();
  std::vector<Pending> due;
  std::optional<FightLines> batch;
  Listeners<LinesListener> listeners;
  size_t grown = 0;
  std::shared_ptr<const GrowthListener> growth;
  {
    std::unique_lock lock(mu_);
    if (!linked.empty()) proveLinkedLocked(linked);
    const LineMark before = markLocked();
    for (models::CombatEvent& e : events) bookLocked(e, due);
    stampLocked();
    endLineLocked(before, line);
    grown = grownLocked();
    if (grown != 0) growth = onGrowth_;
    // Most runs have nobody hearing fight lines: the batch is not even
    // looked at then.
    if (keepLines_ && hearingLocked()) {
      batch = heardLocked();
      if (batch) listeners = onLines_;
    }
  }
  for (Pending& p : due) runPending(std::move(p));
  if (batch) {
    for (const LinesListener& fn : *listeners) fn(*batch);
  }
  if (growth) (*growth)(grown);
}

void EncounterTracker::endLineLocked(const LineMark& before, const regex::Header& line) {
  if (!keepLines_) return;
  if (!current_) {
    if (keepExtra_ && keepExtra_(line)) notePrePullLocked(line);
    return;
  }
  models::Encounter& fight = *current_;
  const int64_t count = stored_ + static_cast<int64_t>(held_.size());
  if (currentSerial_ != before.Fight || count > before.Count) {
    fight.RawLines.push_back(line.Line);
  } else if (keepExtra_ && keepExtra_(line)) {
    fight.RawLines.push_back(line.Line);
    ++fight.ExtraLines;
  }
}

size_t EncounterTracker::grownLocked() {
  if (!onGrowth_ || !current_) return 0;
  // Each line is counted once, as it joins: a long fight costs no more to
  // follow than a short one.
  const core::TextList& lines = current_->RawLines;
  for (const size_t n = lines.size(); grownLines_ < n; ++grownLines_) {
    grownBytes_ += models::Encounter::LineEstimate(lines[grownLines_]);
  }
  const size_t bytes = grownBytes_ + static_cast<size_t>(current_->Events.Len()) * models::Encounter::kEventEstimate;
  if (bytes < nextGrowth_) return 0;
  nextGrowth_ = bytes + growthStep_;
  return bytes;
}

std::optional<FightLines> EncounterTracker::heardLocked() {
  if (!current_) return std::nullopt;
  const models::Encounter& fight = *current_;
  const auto lines = static_cast<int64_t>(fight.RawLines.size());
  const int64_t events = stored_;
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

void EncounterTracker::notePrePullLocked(const regex::Header& line) {
  const std::optional<core::Time> line_at = line.At();
  if (!line_at) return;
  const core::Time at = *line_at;
  std::erase_if(prePull_, [&](const PrePullLine& p) { return at - p.at > kPrePull; });
  prePull_.push_back(PrePullLine{at, std::string(line.Line)});
}

void EncounterTracker::joinPrePullLocked() {
  models::Encounter& fight = *current_;
  if (keepLines_) {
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
    if (keepLines_) {
      for (const std::string& l : seen->lines) fight.RawLines.push_back(l);
    }
  }

  if (!lastStats_ || fight.StartTime - lastStats_->At > kStatsAge) return;
  fight.Stats = {*lastStats_};
  fight.StatNames = statNames_;
  if (!keepLines_) return;
  std::vector<std::pair<core::Time, const std::string*>> lines;
  for (const std::string& name : statNames_) {
    auto it = statMonLines_.find(name);
    if (it == statMonLines_.end()) continue;
    lines.emplace_back(it->second.at, &it->second.line);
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

void EncounterTracker::ReadingLine(const regex::Header& line, const LineReading& reading) {
  ReadingLine(line, reading, LinkedPlayers(line));
}

void EncounterTracker::ReadingLine(const regex::Header& line, const LineReading& reading,
                                   const std::vector<std::string>& linked) {
  numberLine();
  std::unique_lock lock(mu_);
  if (!linked.empty()) proveLinkedLocked(linked);
  if (current_ && keepLines_) current_->RawLines.push_back(line.Line);
  if (const auto* insight = std::get_if<InsightReading>(&reading)) {
    models::Insight in{insight->At, insight->Target, insight->Value};
    insights_.insert_or_assign(insight->Target, InsightSeen{in, {insight->Head, std::string(line.Line)}});
    if (current_) current_->Insights.push_back(std::move(in));
  } else if (const auto* stat = std::get_if<StatMonReading>(&reading)) {
    statMonLines_.insert_or_assign(stat->Name, StatLine{stat->At, std::string(line.Line)});
    if (statVals_.insert_or_assign(stat->Name, stat->Value).second) statNames_.emplace_back(stat->Name);
    models::StatSnapshot snap{stat->At, {}};
    snap.Values.reserve(statNames_.size());
    for (const std::string& n : statNames_) snap.Values.push_back(statVals_.find(n)->second);
    lastStats_ = snap;
    if (current_) {
      current_->Stats.push_back(std::move(snap));
      current_->StatNames = statNames_;
    }
  }
}

}  // namespace vantorel::engine
