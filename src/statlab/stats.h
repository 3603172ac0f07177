#ifndef VANTOREL_STATLAB_STATS_H_
#define VANTOREL_STATLAB_STATS_H_

#include <string>
#include <string_view>
#include <vector>

#include "models/encounter.h"

// The stat lab's stat names and kinds, shared by the hit analysis, the
// mitigation series and the dashboard's stat chart. The engine keeps a
// fight's stat-monitor readings as snapshots (Encounter::Stats), each
// holding one value per name of Encounter::StatNames; a value that is
// missing (a short snapshot) or NaN is no reading.
namespace vantorel::statlab {

// canon gives a recorded stat name's canonical form: a leading "Stats."
// dropped, lower case, blanks turned into "_", and "critbonus" read as
// "crit_bonus".
std::string canon(std::string_view name);

// IsPercent says whether a stat (by canonical name) is shown as a percent:
// every stat but the attributes and ability_mod.
bool IsPercent(std::string_view canonical);

// named says whether an ability is a spell or combat art: its first
// character is an upper-case letter. Auto-attacks are written in lower
// case.
bool named(std::string_view ability);

// StatRange is what one recorded stat did over the fight's snapshots.
struct StatRange {
  std::string Name;  // the recorded name with "_" turned into blanks
  double Min = 0;
  double Max = 0;
  double Mean = 0;
  double First = 0;
  double Last = 0;
  int64_t Changes = 0;  // values that differ from the one before
  bool Percent = false;
};

// ranges gives one StatRange per recorded stat name, in StatNames order; a
// stat without readings has every number 0.
std::vector<StatRange> ranges(const models::Encounter& fight);

// statValue gives a snapshot's reading of stat i, or false when the
// snapshot has none (too short, or NaN).
bool statValue(const models::StatSnapshot& s, size_t i, double* out);

// snapshotAt gives the snapshot in force at t: the latest one not after t
// (snapshots are in time order), or null before the first.
const models::StatSnapshot* snapshotAt(const std::vector<models::StatSnapshot>& stats, core::Time t);

// StatKind is one of the three stats the lab measures: how a value turns
// into a factor on the logarithm of a hit, and that factor's slope.
struct StatKind {
  std::string_view key;
  std::string_view label;
  double (*logFactor)(double v);
  double (*perPoint)(double v);
};

// The three kinds, in their fixed order: potency, fervor, crit bonus.
const std::vector<StatKind>& statKinds();
// statKind finds a kind by key; null for any other key.
const StatKind* statKind(std::string_view key);

// invert undoes a kind's logFactor: the stat value of a log factor.
double invert(std::string_view key, double x);

}  // namespace vantorel::statlab

#endif  // VANTOREL_STATLAB_STATS_H_
