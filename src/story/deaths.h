#ifndef VANTOREL_STORY_DEATHS_H_
#define VANTOREL_STORY_DEATHS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "models/encounter.h"
#include "models/events.h"
#include "models/naming.h"

// The players' deaths of a finished fight with their killing blows, and the
// last seconds before one death told as a recap. These records have no JSON
// form: the pages read their fields by name.
namespace vantorel::story {

// RecapLine is the events of one second back, one kind, one source and one
// ability.
struct RecapLine {
  int64_t Back = 0;        // whole seconds before the death (truncated)
  std::string Kind;        // "hit", "avoided", "heal" or "ward"
  std::string Source;
  std::string Ability;
  std::string DamageType;  // of a "hit" line's first event
  int64_t Count = 0;
  double Amount = 0;
  bool Blow = false;  // the line holds the killing blow

  bool operator==(const RecapLine&) const = default;
};

// Recap is the 10 s before one death.
struct Recap {
  int64_t Seconds = 10;
  std::vector<RecapLine> Lines;  // farthest back first
  double Taken = 0;   // landed damage
  double Healed = 0;  // heals received
  double Warded = 0;  // ward absorption on the player
};

// Death is one player death.
struct Death {
  double T = 0;        // seconds from the fight's start
  std::string Player;  // as logged
  std::string Killer;  // the Kill event's source; may be empty
  int64_t Index = 0;   // ledger index of the Kill event
  // The killer's (or, without a killer, anyone's) last landed hit on the
  // player within 3 s before the death.
  std::optional<models::Event> Blow;
  bool Scripted = false;  // died in a wipe's final moment

  // Recap tells the 10 s before the death, back to the player's previous
  // death at most.
  story::Recap Recap(const models::Encounter& fight) const;
};

// Deaths lists the players' deaths of a fight in ledger order. In a wipe in
// which more than half the players died in the last 2 s, those deaths are
// scripted and carry no blow.
std::vector<Death> Deaths(const models::Encounter& fight);

// Used by the story's tellers within this package.

// deathsOf lists the deaths of those the test calls players, with their
// blows, before any wipe marking.
std::vector<Death> deathsOf(const models::Encounter& fight, const models::NameTest& is_player);

}  // namespace vantorel::story

#endif  // VANTOREL_STORY_DEATHS_H_
