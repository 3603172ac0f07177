#ifndef VANTOREL_WEB_ZONE_RUNS_H_
#define VANTOREL_WEB_ZONE_RUNS_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/time.h"
#include "storage/storage.h"

// Zone runs: the saved fights of one session from one entry into a zone
// to the next; and picked sets, fights ticked from one session or several
// and opened together.
//
// A picked set's reference is "set-" and groups joined by "~": the first
// group holds fight ids of the session named in the page's path, joined by
// "."; each later group is a session id, "." and fight ids of that session
// joined by ".". Session ids hold neither "." nor "~", so the reference
// reads one way only.
namespace vantorel::web {

// The zone of a fight saved without one.
inline constexpr std::string_view kUnknownZone = "Unknown Zone";

// The zone of a picked set whose fights lie in more than one zone.
inline constexpr std::string_view kSeveralZones = "several zones";

// The refusals of a run or set reference.
inline constexpr std::string_view kSessionNotFound = "session not found";
inline constexpr std::string_view kFightsNotFound = "fights not found";
inline constexpr std::string_view kPickTwo = "pick at least two different fights to view together";
inline constexpr std::string_view kZoneNotFound = "zone not found";

// ZoneRun is one zone run (or a picked set of fights) with sums over its
// fights' records.
struct ZoneRun {
  // "zone-" and the id of the run's first fight, or a picked set's whole
  // reference
  std::string Ref;
  std::string Zone;  // "Unknown Zone" for fights saved without one
  core::Time Entered;  // the fights' zone entry; zero when unknown
  core::Time Start;    // the first fight's start, or the zone entry when earlier
  core::Time End;      // the latest fightEnd of its fights
  int64_t Fights = 0;
  int64_t Named = 0;
  bool Picked = false;
  int64_t Left = 0;  // a picked set's fights left out as copies of one in it
  int64_t Of = 0;    // a picked set inside one zone run: that run's fights
  double DurationSec = 0;
  double Damage = 0;
  double Heal = 0;
  int64_t Kills = 0;
  int64_t Deaths = 0;
  std::vector<storage::HeaderRef> Headers;  // its fights, by start time

  // add appends a fight's record and adds it to the sums.
  void add(const storage::HeaderRef& h);
  // Title is "All: " and the zone for a zone run; a picked set whose
  // fights share one non-empty title gives "<title>: <n> fights", any
  // other "<n> fights: <zone>".
  std::string Title() const;
  // DPS is Damage over DurationSec, 0 without fight seconds.
  double DPS() const;
};

// fightEnd is the record's end, or its start plus its length when the end
// is unset.
core::Time fightEnd(const storage::Header& h);

// zoneRuns cuts records into zone runs, in the order they started. Records
// run by start (given order among equal starts); one joins the current run
// when its zone and zone entry match the run's, unless its entry is
// unknown and it starts more than an hour after the run ended.
std::vector<ZoneRun> zoneRuns(const std::vector<storage::HeaderRef>& records);

// HeadersFunc gives a session's saved records, or an error.
using HeadersFunc = std::function<core::Result<std::vector<storage::HeaderRef>>(std::string_view session)>;

// pickedRun reads a picked set's reference, each group's session named by
// the path's session or by the group, its records read through headersOf.
// A session id is checked before it reaches headersOf. Any fault in the
// reference (a malformed group or id, an id written twice, an unknown
// session or fight) is "fights not found". Records run by start; one that
// repeats a fight already in the set (same title, spans overlapping within
// a second) is left out and counted in Left. Fewer than two fights left:
// "pick at least two different fights to view together". A one-group set
// inside one zone run of the session takes that run's zone and entry and
// its fight count as Of; otherwise the fights' one zone, or "several
// zones".
core::Result<ZoneRun> pickedRun(std::string_view session, std::string_view ref, const HeadersFunc& headersOf);

// zoneRunFor gives the run a reference names: a picked set ("set-"), a
// zone run by its reference, or the run that holds a fight whose decimal
// id is the reference. An invalid session or no such run: "zone not
// found"; an error of headersOf is passed on.
core::Result<ZoneRun> zoneRunFor(std::string_view session, std::string_view ref, const HeadersFunc& headersOf);

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_ZONE_RUNS_H_
