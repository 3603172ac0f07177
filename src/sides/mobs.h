#ifndef VANTOREL_SIDES_MOBS_H_
#define VANTOREL_SIDES_MOBS_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "models/events.h"
#include "models/naming.h"

namespace vantorel::sides {

// Mob is one learnt entry of the store: Kind "boss" or "trash", By who
// decided (only "surge" entries are kept).
struct Mob {
  std::string Kind;
  std::string By;
  bool operator==(const Mob&) const = default;
};

// BossReason is a mob's verdict and the source that gave it: "you" (the
// user's mark), "list" (the built-in boss lists), "surge" (bosses learnt
// from surge abilities) or "name" (only the look of the name).
struct BossReason {
  bool Boss = false;
  std::string_view Reason;
};

// FightTitle is a fight's title and kind ("named", "trash" or "").
struct FightTitle {
  std::string Title;
  std::string Kind;
  bool operator==(const FightTitle&) const = default;
};

// Mobs answers whether a mob is a boss in a zone, strongest source first:
// the user's marks, the built-in lists, surge-learnt bosses, the name. The
// marks and the surge-learnt entries are kept in "mobs.json":
//   {"zones": {zone: {mob: {"kind", "by"}}}, "marks": {zone: {mob: kind}},
//    "savedFightsRead": true}
// ("marks" left out when empty, the flag when false), keys in byte order,
// one blank per level, no final line end. Zones are the full zone names
// with their bracketed instance.
//
// Mobs is a handle: copies share one store, and a default-made Mobs is the
// absent store (no marks and no surge entries; the lists and the name still
// answer). The store guards itself with its own mutex and calls nothing
// outside while holding it; the tracker calls Why and Learn under its write
// lock, so the lock order is: tracker, then store. Save encodes and writes
// outside that mutex.
class Mobs {
 public:
  Mobs() = default;

  explicit operator bool() const { return state_ != nullptr; }

  // Learn sets the user's mark (by "you") or a surge-learnt entry (by
  // "surge") and reports whether anything changed. A zone that is empty or
  // "Unknown Zone", an empty mob, a kind other than "boss" or "trash" and
  // any other decider change nothing.
  bool Learn(std::string_view zone, std::string_view mob, std::string_view kind, std::string_view by);
  // Unmark removes the user's mark; false when there was none.
  bool Unmark(std::string_view zone, std::string_view mob);
  BossReason Why(std::string_view zone, std::string_view mob) const;
  bool Boss(std::string_view zone, std::string_view mob) const { return Why(zone, mob).Boss; }
  // KnownBoss: a boss by mark, list or surge, not merely by its name.
  bool KnownBoss(std::string_view zone, std::string_view mob) const;
  // Learnable: marks can be set in the zone.
  bool Learnable(std::string_view zone) const;
  // Changes counts the changes made to the store so far (0 for the absent
  // store): verdicts of Why taken while it stays the same stay true, as
  // long as the built-in lists stay in place.
  uint64_t Changes() const;
  // Fight judges a fight: with a kind, a title and a zone the store knows,
  // the first boss among the title's encounter mobs and then the given mobs
  // gives the encounter title and "named"; without one the title stays and
  // the kind is "trash". Otherwise title and kind come back unchanged.
  FightTitle Fight(std::string_view zone, std::string_view title, std::string_view kind,
                   const std::vector<std::string>& mobs) const;
  // ReadSaved: the saved fights were already scanned for surge bosses
  // (true for the absent store).
  bool ReadSaved() const;
  void SetReadSaved();
  // Save writes the file when the store changed since the last successful
  // save; an error leaves it changed. Nothing happens without a path.
  core::Status Save();

 private:
  friend Mobs LoadMobs(std::string_view path);
  bool Knows(std::string_view zone) const;

  struct State;
  std::shared_ptr<State> state_;
};

// LoadMobs reads the store from path. It never fails: a missing file gives
// an empty store, and a file that cannot be read or decoded is moved aside
// to path + ".bad" first. Entries not learnt by surge and kinds other than
// "boss" and "trash" are dropped.
Mobs LoadMobs(std::string_view path);
// NewMobs is an empty store that is never written.
Mobs NewMobs();

// RaidZone: the zone's bracketed instance name, lower-cased, ends in
// "raid".
bool RaidZone(std::string_view zone);
// SurgeAbility: a word of the lower-cased ability name (words split at
// every character that is not a letter) is "surges" or "surging" or ends in
// "surge".
bool SurgeAbility(std::string_view ability);
// SurgeMob: the event is a surge ability used in a raid zone by a mob that
// is neither ours nor an ally's pet, on one of ours. False without an
// event or an ally test.
bool SurgeMob(std::string_view zone, const models::CombatEvent* e, const models::NameTest& is_ally);

}  // namespace vantorel::sides

#endif  // VANTOREL_SIDES_MOBS_H_
