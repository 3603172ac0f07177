#ifndef VANTOREL_ENGINE_FIGHT_READER_H_
#define VANTOREL_ENGINE_FIGHT_READER_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/time.h"
#include "models/encounter.h"
#include "models/events.h"

namespace vantorel::engine {

// FightPtr is a fight handed out by the tracker: a finished fight, or a
// copy of the open one. Nobody changes it any more, so it may be passed to
// other threads.
using FightPtr = std::shared_ptr<const models::Encounter>;

// FightLines is what a fight-lines listener gets after each line of a
// fight: what joined the open fight since the previous batch.
struct FightLines {
  core::Time Start;                   // the fight's StartTime
  double Damage = 0;                  // its TotalDamage so far
  std::vector<std::string> Lines;     // raw lines added, in order
  std::vector<models::Event> Events;  // events stored, in order
};

// EncounterInfo is the open fight's title and start; Active is false (and
// the rest empty) when no fight is open.
struct EncounterInfo {
  std::string Title;
  core::Time StartTime;
  bool Active = false;
};

// FightReader is the tracker's reading face: what the live feed, the
// savers and the dashboard may ask of the fights without feeding or
// steering them. Every getter hands out a copy or a shared read-only
// fight and may be called from any thread. Listeners run after the
// tracker's lock is released, in order of registration, on the thread
// that caused the change; they may call the getters.
class FightReader {
 public:
  using FightListener = std::function<void(const FightPtr&)>;
  using ZoneListener = std::function<void(const std::string&)>;
  using LinesListener = std::function<void(const FightLines&)>;

  virtual ~FightReader() = default;

  // Listeners. A start listener gets a copy of the new fight after its
  // first event was booked; an end listener gets the stored fight (only
  // fights that dealt damage); a zone listener the new zone; a lines
  // listener what each line added to the open fight.
  virtual void OnFightStart(FightListener fn) = 0;
  virtual void OnFightEnd(FightListener fn) = 0;
  virtual void OnZone(ZoneListener fn) = 0;
  virtual void OnFightLines(LinesListener fn) = 0;

  // GetEncounters gives the held finished fights (the last 20), oldest
  // first.
  virtual std::vector<FightPtr> GetEncounters() const = 0;
  // GetCurrentSnapshot copies the open fight (null when none): its own
  // combatants and proven names; ledger and raw lines as they are now.
  virtual FightPtr GetCurrentSnapshot() const = 0;
  // GetCurrentSummary is the same without the ledger and raw lines.
  virtual FightPtr GetCurrentSummary() const = 0;
  virtual EncounterInfo ActiveEncounterInfo() const = 0;
  // EncounterCount is the number of fights stored since the start.
  virtual int64_t EncounterCount() const = 0;
  // LineText gives a raw line of a held or open fight by fight id and
  // 0-based index.
  virtual std::optional<std::string> LineText(int64_t id, int64_t index) const = 0;
  // InCombatAt: a fight is open and the time is within the time-out of its
  // last combat action.
  virtual bool InCombatAt(core::Time t) const = 0;

  // The zone, "Unknown Zone" until one is known, and when it was entered
  // (zero if unknown).
  virtual std::string GetCurrentZone() const = 0;
  virtual core::Time GetZoneEntered() const = 0;

  // Sides: allies, proven players and pet owners as the tracker knows them.
  virtual bool IsAlly(std::string_view name) const = 0;
  virtual bool IsProven(std::string_view name) const = 0;
  // PetOwner gives the owner of a pet name when the owner is an ally.
  virtual std::string PetOwner(std::string_view name) const = 0;

  // The settings the fights are made with.
  virtual std::string GetPlayerName() const = 0;
  virtual std::string GetServer() const = 0;
  virtual core::Duration GetCombatTimeout() const = 0;
  virtual bool GetKillAware() const = 0;

 protected:
  FightReader() = default;
  FightReader(const FightReader&) = default;
  FightReader& operator=(const FightReader&) = default;
};

}  // namespace vantorel::engine

#endif  // VANTOREL_ENGINE_FIGHT_READER_H_
