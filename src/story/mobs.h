#ifndef VANTOREL_STORY_MOBS_H_
#define VANTOREL_STORY_MOBS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_writer.h"
#include "models/encounter.h"
#include "sides/roles.h"
#include "story/lines.h"

// Two summaries of a finished fight: its mobs (when each enemy arrived, how
// often it came back, how long it stayed, how often it was killed) and its
// outcome (kill, wipe or reset).
namespace vantorel::story {

// Mob is one enemy that took part in a fight.
struct Mob {
  std::string Name;  // as logged
  bool Named = false;
  int64_t Times = 0;   // arrivals
  double First = 0;    // seconds from the start of the first arrival
  double Every = 0;    // middle gap between arrivals; 0 under three
  bool Steady = false;  // the arrivals come at a steady rhythm
  double Lasts = 0;     // middle length of a stay, in seconds
  int64_t Killed = 0;   // Kill events on the name
  std::vector<double> Arrivals;  // seconds from the start; never empty

  bool operator==(const Mob&) const = default;
};

// Outcome is how a fight ended.
struct Outcome {
  std::string Kind;  // "kill", "wipe", "reset", or "" without players
  double At = 0;     // the finishing kill (never past the length), the last player death, or the length
  std::string Text;  // the sentence shown

  bool operator==(const Outcome&) const = default;
};

// WriteJSON writes a mob with the keys "name", "named", "times", "first",
// "every", "steady", "lasts", "killed" and "arrivals".
void WriteJSON(core::JSONWriter& w, const Mob& m);
// WriteJSON writes an outcome with the keys "kind", "at" and "text".
void WriteJSON(core::JSONWriter& w, const Outcome& o);

// OutcomeOf tells how a fight ended, judged by its players (the roles of
// the fight) on a clock from its start.
Outcome OutcomeOf(const models::Encounter& fight);

// Used by the story's tellers within this package.

// playersOf is the lower-cased names of the roles' players.
NameSet playersOf(const sides::Roles& roles);

// partyWord is "raid" for more than 6 players, else "group".
std::string_view partyWord(size_t players);

// mobs lists the enemies seen at least three times, ordered by their first
// arrival, then by name. A Kill is no sighting; it counts as a kill of its
// target.
std::vector<Mob> mobs(const models::Encounter& fight, const StoryClock& clock, const NameSet& enemies);

// outcome judges the fight with the lower-cased players and the party word:
// "kill" once the title and every listed mob of the encounter that took
// damage died; else "wipe" when every player died and none acted in the last
// 10 s after its death; else "reset".
Outcome outcome(const models::Encounter& fight, const StoryClock& clock, const NameSet& players,
                std::string_view party);

}  // namespace vantorel::story

#endif  // VANTOREL_STORY_MOBS_H_
