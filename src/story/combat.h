#ifndef VANTOREL_STORY_COMBAT_H_
#define VANTOREL_STORY_COMBAT_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_writer.h"
#include "models/encounter.h"
#include "models/events.h"
#include "story/entry.h"
#include "story/lines.h"

// Summaries of who did what in a finished fight, read from its event ledger
// first to last: the mobs' ability bursts of the story, what the enemies'
// abilities did, and the card of one combatant.
namespace vantorel::story {

// AbilityUse is one ability on a combatant's card.
struct AbilityUse {
  std::string Name;  // "auto attack" for events without an ability
  int64_t Uses = 0;
  double Total = 0;   // landed amounts
  std::string Kind;   // kindName of its first event
  std::vector<std::string> Types;  // up to 6 damage types, in order of appearance
  std::string Effect;  // for a non-ally: "damage", "curable" or "damage, curable"
  int64_t Cured = 0;   // for a non-ally: cures of an affliction named like it

  bool operator==(const AbilityUse&) const = default;
};

// Combat is the card of one combatant in a fight.
struct Combat {
  std::string Name;
  bool Ally = false;
  double Damage = 0;   // landed damage dealt
  double Taken = 0;    // landed damage taken
  double Healing = 0;  // heals and wards given
  int64_t Kills = 0;   // kills of others
  int64_t Deaths = 0;  // times killed
  double First = 0;    // seconds from the start of its first event
  double Last = 0;     // and of its last
  std::vector<AbilityUse> Abilities;  // at most 10, most used first
  std::vector<std::string> Victims;   // names it killed, in order of the first kill

  bool operator==(const Combat&) const = default;
};

// WriteJSON writes an ability use with the keys "name", "uses", "total",
// "kind", "types" (null when none), "effect" and "cured" (left out when
// empty).
void WriteJSON(core::JSONWriter& w, const AbilityUse& a);
// WriteJSON writes a card with the keys "name", "ally", "damage", "taken",
// "healing", "kills", "deaths", "first", "last", "abilities" and "victims"
// (the lists null when empty).
void WriteJSON(core::JSONWriter& w, const Combat& c);

// CombatOf gives the card of a name (compared exactly), or null when no
// event of the fight has it as source or target.
std::unique_ptr<Combat> CombatOf(const models::Encounter& fight, std::string_view name);

// Used by the story's tellers within this package.

// EffectOf is what one mob's ability did: "damage", "curable", both
// ("damage, curable") or "", and how often an affliction named like it was
// cured.
struct EffectOf {
  std::string_view Effect;
  int64_t Cured = 0;
};

// Effects counts, over a whole fight, the Damage events of every source's
// named ability (landed or not) and the cures (Dispel events) of every
// affliction.
class Effects {
 public:
  // of tells what a mob's ability did.
  EffectOf of(std::string_view mob, std::string_view ability) const;

 private:
  friend Effects effectsOf(const models::Encounter& fight);
  // source -> ability -> Damage events
  std::map<std::string, std::map<std::string, int64_t, std::less<>>, std::less<>> damage_;
  // affliction -> cures
  std::map<std::string, int64_t, std::less<>> cures_;
};

// effectsOf counts the effects of a fight.
Effects effectsOf(const models::Encounter& fight);

// abilityEntries tells the mobs' ability uses from 15 s before the start to
// 3 s after the end as "ability" entries, one per burst (uses more than 8 s
// apart start a new burst), ordered by mob, then ability, then time.
std::vector<Entry> abilityEntries(const models::Encounter& fight, const StoryClock& clock, const NameSet& enemies,
                                  const Effects& effects);

// kindName is the word for the kind of an event type on a card.
std::string_view kindName(models::EventType t);

}  // namespace vantorel::story

#endif  // VANTOREL_STORY_COMBAT_H_
