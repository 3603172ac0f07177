#ifndef VANTOREL_ENGINE_TRACKED_FIGHTS_H_
#define VANTOREL_ENGINE_TRACKED_FIGHTS_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/sync.h"
#include "core/time.h"
#include "engine/fight_history.h"
#include "engine/fight_reader.h"
#include "models/encounter.h"
#include "sides/sides.h"

namespace vantorel::engine {

// TrackedFights is what the tracker's readers see, and the one lock that
// guards it: the open fight, the held finished fights, the zone, the
// people the sides know, the settings the fights are made with and the
// listeners. It answers the FightReader face but for InCombatAt, which
// needs the mobs' lives that only the booking knows; EncounterTracker,
// built on it, books events into it.
//
// Threads: every getter takes the read lock and hands out a copy or a
// shared read-only fight; the registrations take the write lock. All the
// state below is guarded by mu_.
class TrackedFights : public FightReader {
 public:
  void OnFightStart(FightListener fn) override;
  void OnFightEnd(FightListener fn) override;
  void OnZone(ZoneListener fn) override;
  void OnFightLines(LinesListener fn) override;

  std::vector<FightPtr> GetEncounters() const override;
  FightPtr GetCurrentSnapshot() const override;
  FightPtr GetCurrentSummary() const override;
  EncounterInfo ActiveEncounterInfo() const override;
  int64_t EncounterCount() const override;
  std::optional<std::string> LineText(int64_t id, int64_t index) const override;

  std::string GetCurrentZone() const override;
  core::Time GetZoneEntered() const override;
  bool IsAlly(std::string_view name) const override;
  bool IsProven(std::string_view name) const override;
  std::string PetOwner(std::string_view name) const override;
  std::string GetPlayerName() const override;
  std::string GetServer() const override;
  core::Duration GetCombatTimeout() const override;
  bool GetKillAware() const override;

 protected:
  template <typename F>
  using Listeners = std::shared_ptr<const std::vector<F>>;

  TrackedFights(core::Duration combat_timeout, bool kill_aware)
      : combatTimeout_(combat_timeout), killAware_(kill_aware) {}

  // copyLocked copies the open fight, with its ledger and raw lines or
  // without them.
  FightPtr copyLocked(bool with_storage) const;
  // The listeners as registered now, to call once the lock is released.
  Listeners<FightListener> startListeners() const;
  Listeners<FightListener> endListeners() const;
  Listeners<ZoneListener> zoneListeners() const;

  mutable core::SharedMutex mu_;

  std::shared_ptr<models::Encounter> current_;
  uint64_t currentSerial_ = 0;  // 0 when no fight is open
  FightHistory history_;
  std::string currentZone_ = "Unknown Zone";
  core::Time zoneEntered_;
  std::string playerName_;
  std::string server_;
  sides::Sides sides_;
  core::Duration combatTimeout_;
  bool killAware_ = false;

  Listeners<FightListener> onStart_;
  Listeners<FightListener> onEnd_;
  Listeners<ZoneListener> onZone_;
  Listeners<LinesListener> onLines_;
};

}  // namespace vantorel::engine

#endif  // VANTOREL_ENGINE_TRACKED_FIGHTS_H_
