// The road of a line through the tracker: numbering it, proving the players
// it links, joining it to the open fight (or to what waits for the next
// one) and telling the fight-lines and growth listeners.

#include <algorithm>
#include <chrono>
#include <shared_mutex>
#include <utility>

#include "engine/tracker.h"

namespace vantorel::engine {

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
  std::shared_ptr<const GrowthListener> growth = grown != 0 ? feed_.GrowthWatcher() : nullptr;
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
    if (grown != 0) growth = feed_.GrowthWatcher();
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
    if (keepExtra_ && keepExtra_(line)) memory_.NoteLine(line);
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

void EncounterTracker::ReadingLine(const regex::Header& line, const LineReading& reading) {
  ReadingLine(line, reading, LinkedPlayers(line));
}

void EncounterTracker::ReadingLine(const regex::Header& line, const LineReading& reading,
                                   const std::vector<std::string>& linked) {
  numberLine();
  std::unique_lock lock(mu_);
  if (!linked.empty()) proveLinkedLocked(linked);
  if (current_ && keepLines_) current_->RawLines.push_back(line.Line);
  memory_.Remember(line, reading, current_.get());
}

}  // namespace vantorel::engine
