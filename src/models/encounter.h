#ifndef VANTOREL_MODELS_ENCOUNTER_H_
#define VANTOREL_MODELS_ENCOUNTER_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/chunked.h"
#include "core/time.h"
#include "models/events.h"
#include "models/ledger.h"

namespace vantorel::models {

// CombatantStats is one name's sums in a fight; the tracker fills them.
struct CombatantStats {
  std::string Name;
  bool IsAlly = false;  // as the fight's sides said at the last event naming it
  double Damage = 0;    // landed damage dealt (auto-attacks and abilities)
  double DamageTaken = 0;
  double Heal = 0;  // healing, ward absorption and interception done
  double HealTaken = 0;
  double WardAbsorbed = 0;  // absorbed by this combatant's wards
  double BleedThrough = 0;  // went through wards on this combatant
  double PowerDrain = 0;
  double PowerReplenish = 0;
  int64_t Kills = 0;
  int64_t Deaths = 0;
  int64_t Cures = 0;    // cures and dispels done
  int64_t Dispels = 0;  // of those, dispels
  int64_t Hits = 0;     // damage swings that landed
  int64_t Swings = 0;   // damage swings, landed or not
  int64_t Misses = 0;   // damage swings that missed or were avoided
  int64_t Crits = 0;    // landed damage swings of any critical tier
  int64_t LegendaryCrits = 0;
  int64_t FabledCrits = 0;
  int64_t MythicalCrits = 0;
  int64_t MultiAttacks = 0;

  // Percentages of Hits; 0 without hits.
  double CritRate() const;
  double MultiAttackRate() const;
};

// NewCombatantStats gives a record with every sum and count 0.
CombatantStats NewCombatantStats(std::string_view name, bool ally);

// Encounter is one fight. It is a plain value: copying it copies the
// combatants and the small lists, while the event ledger and raw lines are
// shared append-only storage whose copies show what was there when the copy
// was made. It holds no lock; whoever owns the open fight guards it, and a
// finished fight is shared read-only.
struct Encounter {
  int64_t ID = 0;  // from 1 within the tracker that made it
  std::string Title;
  std::string Kind;  // "named", "trash", or "" while undecided
  std::vector<std::string> Bosses;
  std::string Zone;  // where the character was when the fight began
  std::string Server;
  core::Time ZoneEntered;    // zero when not known
  core::Time StartTime;      // the event that began the fight
  core::Time EndTime;        // the last combat action
  core::Time LastEventTime;  // the idle test measures from it
  double TotalDamage = 0;
  double TotalHeal = 0;
  double TotalWardAbsorbed = 0;
  double TotalBleedThrough = 0;
  // One entry per name that was the source or target of a counted event.
  std::map<std::string, CombatantStats, std::less<>> Combatants;
  // Names proven to be players during the fight.
  std::set<std::string, std::less<>> Proven;
  // The class id ("brigand") the log stated for a combatant in a roster
  // row read before or during the fight.
  std::map<std::string, std::string, std::less<>> Classes;
  Ledger Events;
  // The raw log lines in the order they joined.
  core::TextList RawLines;
  std::vector<StatSnapshot> Stats;
  std::vector<std::string> StatNames;  // names of each snapshot's values
  std::vector<Insight> Insights;
  // Lines of RawLines that joined through the story's keep test or the
  // pre-pull buffer.
  int64_t ExtraLines = 0;

  // Duration is seconds from StartTime to EndTime, never less than 1.
  double Duration() const;
  // SpanEnd is how far the fight's lines reach: the time of its last stored
  // event (a heal or ward after the last blow counts) when that lies past
  // EndTime, else EndTime.
  core::Time SpanEnd() const;
  // TotalDPS is the allies' damage over Duration.
  double TotalDPS() const;
  // BleedThroughRate is the share of warded damage that went through, in
  // percent; 0 when there was none.
  double BleedThroughRate() const;
  // EstimatedBytes is roughly what the fight holds in memory: its raw lines
  // and its events (a ledger record and its share of the texts each). Queues
  // of finished fights count by it.
  size_t EstimatedBytes() const;
  // The estimate's share of one raw line and of one event.
  static size_t LineEstimate(std::string_view line) { return line.size() + sizeof line; }
  static constexpr size_t kEventEstimate = 64;

  bool IsAlly(std::string_view name) const;
  bool IsProven(std::string_view name) const;
  void Prove(std::string_view name);

  // Enemies is every combatant that is not an ally, less "" and "Unknown".
  std::set<std::string, std::less<>> Enemies() const;

  // NamedMob says whether a name is a named mob of this fight: never in a
  // trash fight; one of Bosses when they are set; else by IsNamedMob.
  bool NamedMob(std::string_view name) const;

  // NamedMobs lists the named mobs of a "named" fight: its Bosses when set;
  // else the enemies that look named and took at least a fifth of the
  // damage the most-hit of them took (or the title when none do), sorted.
  std::vector<std::string> NamedMobs() const;
};

// NewEncounter starts a fight in a zone at a time.
std::unique_ptr<Encounter> NewEncounter(std::string_view zone, core::Time start);

}  // namespace vantorel::models

#endif  // VANTOREL_MODELS_ENCOUNTER_H_
