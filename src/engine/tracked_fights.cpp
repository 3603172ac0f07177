/*
 * Serves the readers of the tracker's state and keeps the lists of listeners. The open fight is
 * still being written to, so it is copied under the lock, while finished fights are handed out as
 * shared handles. Listener lists are replaced rather than changed, so a caller can fetch one under
 * the lock and walk it after letting go, even while another listener is being registered.
 */
#include "engine/tracked_fights.h"

#include <mutex>
#include <shared_mutex>
#include <utility>

namespace vantorel::engine {

namespace {

// A registration copies the list: a list handed out stays as it was.
template <typename F>
void append(std::shared_ptr<const std::vector<F>>& list, F fn) {
  // The list is null until the first registration, which is why callers test the handle before
  // they walk it.
  auto next = list ? std::make_shared<std::vector<F>>(*list) : std::make_shared<std::vector<F>>();
  next->push_back(std::move(fn));
  list = std::move(next);
}

}  // namespace

void TrackedFights::OnFightStart(FightListener fn) {
  std::unique_lock lock(mu_);
  append(onStart_, std::move(fn));
}

void TrackedFights::OnFightEnd(FightListener fn) {
  std::unique_lock lock(mu_);
  append(onEnd_, std::move(fn));
}

void TrackedFights::OnZone(ZoneListener fn) {
  std::unique_lock lock(mu_);
  append(onZone_, std::move(fn));
}

void TrackedFights::OnFightLines(LinesListener fn) {
  std::unique_lock lock(mu_);
  append(onLines_, std::move(fn));
}

// Copies a handle and not the list, so the lock is held briefly. The result is null when nobody
// has registered.
TrackedFights::Listeners<FightReader::FightListener> TrackedFights::startListeners() const {
  std::shared_lock lock(mu_);
  return onStart_;
}

TrackedFights::Listeners<FightReader::FightListener> TrackedFights::endListeners() const {
  std::shared_lock lock(mu_);
  return onEnd_;
}

TrackedFights::Listeners<FightReader::ZoneListener> TrackedFights::zoneListeners() const {
  std::shared_lock lock(mu_);
  return onZone_;
}

// The caller holds mu_ and has checked that a fight is open, as current_ is dereferenced without a
// test. A shared hold is enough, since the fight is just read.
FightPtr TrackedFights::copyLocked(bool with_storage) const {
  auto copy = std::make_shared<models::Encounter>(*current_);
  if (!with_storage) {
    copy->Events = models::Ledger();
    copy->RawLines = core::TextList();
  }
  return copy;
}

std::vector<FightPtr> TrackedFights::GetEncounters() const {
  std::shared_lock lock(mu_);
  return history_.All();
}

FightPtr TrackedFights::GetCurrentSnapshot() const {
  std::shared_lock lock(mu_);
  return current_ ? copyLocked(true) : nullptr;
}

FightPtr TrackedFights::GetCurrentSummary() const {
  std::shared_lock lock(mu_);
  return current_ ? copyLocked(false) : nullptr;
}

// Takes two fields instead of copying the whole fight, so it is the cheap way to ask for the
// title.
EncounterInfo TrackedFights::ActiveEncounterInfo() const {
  std::shared_lock lock(mu_);
  if (!current_) return {};
  return {current_->Title, current_->StartTime, true};
}

// The open fight is not counted: it was given Count() + 1 as its ID when it began.
int64_t TrackedFights::EncounterCount() const {
  std::shared_lock lock(mu_);
  return history_.Count();
}

// Both places are searched under one hold of the lock. A fight moves from open to finished under
// the write lock, so it cannot slip between the two look-ups.
std::optional<std::string> TrackedFights::LineText(int64_t id, int64_t index) const {
  if (index < 0) return std::nullopt;
  std::shared_lock lock(mu_);
  if (auto line = history_.LineText(id, index)) return line;
  if (current_) return LineOf(*current_, id, index);
  return std::nullopt;
}

std::string TrackedFights::GetCurrentZone() const {
  std::shared_lock lock(mu_);
  return currentZone_;
}

core::Time TrackedFights::GetZoneEntered() const {
  std::shared_lock lock(mu_);
  return zoneEntered_;
}

bool TrackedFights::IsAlly(std::string_view name) const {
  std::shared_lock lock(mu_);
  return sides_.Ally(name);
}

bool TrackedFights::IsProven(std::string_view name) const {
  std::shared_lock lock(mu_);
  return sides_.Proven(name);
}

std::string TrackedFights::PetOwner(std::string_view name) const {
  std::shared_lock lock(mu_);
  return sides_.PetOwner(name);
}

std::string TrackedFights::GetPlayerName() const {
  std::shared_lock lock(mu_);
  return playerName_;
}

std::string TrackedFights::GetServer() const {
  std::shared_lock lock(mu_);
  return server_;
}

// The timeout as set, not the shorter one that may apply once a fight's enemies are dead.
core::Duration TrackedFights::GetCombatTimeout() const {
  std::shared_lock lock(mu_);
  return combatTimeout_;
}

bool TrackedFights::GetKillAware() const {
  std::shared_lock lock(mu_);
  return killAware_;
}

}  // namespace vantorel::engine
