#ifndef VANTOREL_ENGINE_REPARSE_H_
#define VANTOREL_ENGINE_REPARSE_H_

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/time.h"
#include "engine/tracker.h"
#include "models/encounter.h"
#include "regex/parser.h"
#include "sides/mobs.h"

namespace vantorel::engine {

// Reparse parses a saved fight's raw lines again and gives back the one
// fight they hold, with its events, combatants and totals; null when the
// lines hold no fight that dealt damage.
//
// The lines run, in order, through a private line dispatcher set up as the
// fight was recorded: player is the log owner's name, zone the fight's zone
// (empty for none), timeout the combat time-out (0 or less keeps the
// default 6 s), allies go on the player's side without proof, proven are
// proven players, mobs the boss and trash marks (an absent store is
// ignored) and options the line parser's options. Raw lines are not stored
// again: every event's raw-line number is its line's index in lines.
//
// When idle gaps longer than the time-out split the lines into several
// pieces, every piece is merged into the first, in order: the events (times
// and line numbers unchanged), stats, insights and totals join it and its
// EndTime becomes the last piece's; its ID, title, kind, bosses, zone,
// StartTime and LastEventTime stay.
//
// Each call builds its own dispatcher on the caller's thread; calls may run
// at the same time (only the Mobs store is shared, and it guards itself).
FightPtr Reparse(std::span<const std::string> lines, std::string_view player, std::string_view zone,
                 core::Duration timeout, const std::vector<std::string>& allies, const std::vector<std::string>& proven,
                 const sides::Mobs& mobs, const regex::Options& options);

namespace internal {

// addTotals adds the fight totals, proven names and combatants of from to
// into: a combatant known to both has its sums and counts added and is an
// ally when either record says so; one only from knows is copied.
void addTotals(models::Encounter& into, const models::Encounter& from);

}  // namespace internal

}  // namespace vantorel::engine

#endif  // VANTOREL_ENGINE_REPARSE_H_
