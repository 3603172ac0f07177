#ifndef VANTOREL_WEB_ZONE_RUNS_H_
#define VANTOREL_WEB_ZONE_RUNS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "core/time.h"
#include "storage/storage.h"

// Zone runs: the saved fights of one session from one entry into a zone
// to the next.
namespace vantorel::web {

// The zone of a fight saved without one.
inline constexpr std::string_view kUnknownZone = "Unknown Zone";

// ZoneRun is one zone run (or a picked set of fights) with sums over its
// fights' records.
struct ZoneRun {
  std::string Ref;   // "zone-" and the id of the run's first fight
  std::string Zone;  // "Unknown Zone" for fights saved without one
  core::Time Entered;  // the fights' zone entry; zero when unknown
  core::Time Start;    // the first fight's start, or the zone entry when earlier
  core::Time End;      // the latest fightEnd of its fights
  int64_t Fights = 0;
  int64_t Named = 0;
  bool Picked = false;
  int64_t Left = 0;
  int64_t Of = 0;
  double DurationSec = 0;
  double Damage = 0;
  double Heal = 0;
  int64_t Kills = 0;
  int64_t Deaths = 0;
  std::vector<storage::HeaderRef> Headers;  // its fights, by start time

  // add appends a fight's record and adds it to the sums.
  void add(const storage::HeaderRef& h);
};

// fightEnd is the record's end, or its start plus its length when the end
// is unset.
core::Time fightEnd(const storage::Header& h);

// zoneRuns cuts records into zone runs, in the order they started. Records
// run by start (given order among equal starts); one joins the current run
// when its zone and zone entry match the run's, unless its entry is
// unknown and it starts more than an hour after the run ended.
std::vector<ZoneRun> zoneRuns(const std::vector<storage::HeaderRef>& records);

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_ZONE_RUNS_H_
