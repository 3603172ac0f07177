#ifndef VANTOREL_TOTALS_TOTALS_H_
#define VANTOREL_TOTALS_TOTALS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json_writer.h"
#include "drilldown/drilldown.h"
#include "models/encounter.h"
#include "models/events.h"

// Compact totals of a finished fight: a few facts per combatant and one row
// of sums per combatant, ability, kind of action and direction. They stand
// in for the fight's events wherever only sums are needed (fight sets, zone
// runs, comparisons of saved fights), and are stored with each saved fight.
namespace vantorel::totals {

// Combatant is one name's facts in a fight.
struct Combatant {
  std::string Name;
  bool Ally = false;  // the fight's IsAlly of the name
  int64_t Kills = 0;
  int64_t Deaths = 0;
  double Wards = 0;    // damage absorbed by the name's wards
  bool Acted = false;  // the source of at least one action
  double First = 0;    // seconds from the fight's start to its first action
  double Last = 0;     // ... and to its last action

  bool operator==(const Combatant&) const = default;
};

// Row is the sums of one name's events of one swing name, direction and
// ability. Total to M are what a drill-down Stat fed with the same events
// holds.
struct Row {
  std::string Name;
  std::string Swing;  // a swing name: "melee", "ability", "healing", ...
  bool Out = false;   // true: the name was the source; false: the target
  std::string Ability;
  double Total = 0;
  int64_t Hits = 0;  // landed swings, threat-position changes included
  int64_t Swings = 0;
  int64_t Misses = 0;
  int64_t Avoids = 0;
  int64_t Crits = 0;
  int64_t L = 0;      // legendary crits
  int64_t F = 0;      // fabled crits
  int64_t M = 0;      // mythical crits
  int64_t Multi = 0;  // landed hits above 0 that were part of a multi-attack
  int64_t Marks = 0;  // threat-position changes among Hits (no amount)
  double Min = 0;     // smallest and largest amount of a landed hit that
  double Max = 0;     // carries one

  bool operator==(const Row&) const = default;
};

// Fight is the totals of one fight.
struct Fight {
  std::vector<Combatant> Combatants;  // by Name, ascending byte order
  std::vector<Row> Rows;              // by Name, Out first, Swing, Ability

  // Abilities gives one name's per-ability sums in a drill-down category,
  // from its rows in stored order (the same computation as Set::Abilities).
  drilldown::AbilityStats Abilities(std::string_view name, const drilldown::Category& category) const;

  // Write writes the totals as one JSON value: an empty Combatants list as
  // null, Rows always as a list, members that are 0 or false left out
  // except a row's "out", "ability", "total", "hits" and "swings".
  void Write(core::JSONWriter& w) const;
  // ToJSON is Write in compact form, without a line end.
  std::string ToJSON() const;

  bool operator==(const Fight&) const = default;
};

// Of computes the totals of a finished fight; nobody may change the fight
// meanwhile.
Fight Of(const models::Encounter& fight);

// ParseFight reads totals written by Write. Missing members and nulls read
// as 0, false or empty; unknown members are ignored; a value of the wrong
// type is an error.
core::Result<Fight> ParseFight(std::string_view json);

// SwingName names a swing type: "melee", "ability", "healing",
// "power-drain", "power-healing", "threat" or "cure"; "" for any other.
// (A dispel's rows are named "dispel"; SwingName does not know that case.)
std::string_view SwingName(models::SwingType swing);

namespace internal {

// MergeRow merges a row into a drill-down Stat: counts and totals add up;
// Min and Max are taken over the rows that have landed hits with amounts,
// had_amounts telling whether such a row was merged into s before (it is
// set once one is). The Stat keeps no amounts, First or Last.
void MergeRow(drilldown::Stat& s, const Row& r, bool& had_amounts);

// InCategory says whether a row of a swing name and direction belongs to a
// drill-down category.
bool InCategory(const drilldown::Category& category, std::string_view swing, bool out);

// AbilitiesOf runs the per-ability sums over rows already in the wanted
// order.
drilldown::AbilityStats AbilitiesOf(const std::vector<const Row*>& rows, const drilldown::Category& category);

}  // namespace internal

}  // namespace vantorel::totals

#endif  // VANTOREL_TOTALS_TOTALS_H_
