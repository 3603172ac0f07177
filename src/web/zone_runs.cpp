/*
 * Groups a session's fight records into runs through a zone, and builds a run from fights picked
 * by a reference. zoneRunFor tells the forms of reference apart: "set-" goes to pickedRun, the
 * rest is looked up among the runs of zoneRuns. Both fill a run through ZoneRun::add in order of
 * start time. Records come in through a HeadersFunc, which SetCache supplies from its store,
 * falling back to archived records.
 */
#include "web/zone_runs.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "core/numbers.h"
#include "core/strings.h"
#include "web/fights.h"
#include "web/set_cache.h"
#include "web/sets.h"

namespace vantorel::web {

namespace {

std::string zoneOf(const storage::Header& h) { return h.Zone.empty() ? std::string(kUnknownZone) : h.Zone; }

core::Error refused(std::string_view text) { return core::Error(std::string(text)); }

// sameFight: two records of one fight, as two logs of the same raid give
// it: the same title and spans that overlap within a second.
bool sameFight(const storage::Header& a, const storage::Header& b) {
  // The slack bridges a small difference between two logs: a fight ending at second 30 matches one
  // starting at 30.5, as 30.5 < 31, but not one starting at 31.
  constexpr auto kSlack = std::chrono::seconds(1);
  return a.Title == b.Title && a.StartTime < fightEnd(b) + kSlack && b.StartTime < fightEnd(a) + kSlack;
}

// picks reads the reference's groups into records, in the order written;
// *own gets the records of the path's session.
core::Result<std::vector<storage::HeaderRef>> picks(std::string_view session, std::string_view ref,
                                                    const HeadersFunc& headersOf, std::vector<storage::HeaderRef>* own) {
  // In "set-3.5~abc.7.8" the first group, 3 and 5, belongs to the path's session; each later group
  // names its session before the first dot, so 7 and 8 are read from abc.
  if (ref.starts_with("set-")) ref.remove_prefix(4);
  std::vector<storage::HeaderRef> out;
  std::set<std::pair<std::string, std::string>, std::less<>> seen;
  const std::vector<std::string_view> groups = core::Split(ref, "~");
  for (size_t g = 0; g < groups.size(); ++g) {
    const std::string_view group = groups[g];
    std::string_view from = session;
    std::string_view text = group;
    if (g > 0) {
      const size_t dot = group.find('.');
      if (dot == std::string_view::npos) return core::Fail(refused(kFightsNotFound));
      from = group.substr(0, dot);
      text = group.substr(dot + 1);
    }
    // A session from outside reaches the store only once it is a valid id.
    if (!checkSession(from)) return core::Fail(refused(kFightsNotFound));
    auto records = headersOf(from);
    if (!records) return core::Fail(refused(kFightsNotFound));
    if (g == 0) *own = *records;
    std::map<int64_t, storage::HeaderRef> byID;
    for (const storage::HeaderRef& h : *records) byID.emplace(h->ID, h);
    for (std::string_view piece : core::Split(text, ".")) {
      auto id = core::ParseInt(piece);
      if (!id) return core::Fail(refused(kFightsNotFound));
      const auto found = byID.find(*id);
      if (found == byID.end()) return core::Fail(refused(kFightsNotFound));
      if (!seen.emplace(std::string(from), std::string(piece)).second) return core::Fail(refused(kFightsNotFound));
      out.push_back(found->second);
    }
  }
  return out;
}

bool holds(const ZoneRun& run, int64_t id) {
  return std::any_of(run.Headers.begin(), run.Headers.end(), [id](const storage::HeaderRef& h) { return h->ID == id; });
}

}  // namespace

core::Time fightEnd(const storage::Header& h) {
  if (!h.EndTime.IsZero()) return h.EndTime;
  // A record without an end time gets one from its start and length, fractions of a second
  // included.
  return h.StartTime + std::chrono::duration_cast<core::Duration>(std::chrono::duration<double>(h.DurationSec));
}

void ZoneRun::add(const storage::HeaderRef& h) {
  Headers.push_back(h);
  ++Fights;
  if (h->FightKind() == "named") ++Named;
  DurationSec += h->DurationSec;
  Damage += h->Damage;
  Heal += h->Heal;
  Kills += h->Kills;
  Deaths += h->Deaths;
  // A long fight can outlast one that starts later: after 0 to 60 and then 10 to 20, End stays 60.
  End = std::max(End, fightEnd(*h));
}

std::string ZoneRun::Title() const {
  if (!Picked) return "All: " + Zone;
  const bool oneTitle = !Headers.empty() && !Headers.front()->Title.empty() &&
                        std::all_of(Headers.begin(), Headers.end(), [this](const storage::HeaderRef& h) {
                          return h->Title == Headers.front()->Title;
                        });
  if (oneTitle) return fmt::format("{}: {} fights", Headers.front()->Title, Fights);
  return fmt::format("{} fights: {}", Fights, Zone);
}

double ZoneRun::DPS() const { return DurationSec > 0 ? Damage / DurationSec : 0; }

std::vector<ZoneRun> zoneRuns(const std::vector<storage::HeaderRef>& records) {
  std::vector<storage::HeaderRef> sorted = records;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const storage::HeaderRef& a, const storage::HeaderRef& b) { return a->StartTime < b->StartTime; });
  constexpr auto kGap = std::chrono::hours(1);
  std::vector<ZoneRun> runs;
  for (const storage::HeaderRef& h : sorted) {
    const std::string zone = zoneOf(*h);
    // Only the latest run is looked at, so coming back to a zone after another one opens a new
    // run.
    bool join = !runs.empty() && runs.back().Zone == zone && runs.back().Entered == h->ZoneEntered;
    // Without an entry time the gap decides: an end at 20:00 joins a start at 21:00 but not at
    // 21:01. With one, equal entry times join however long the pause.
    if (join && h->ZoneEntered.IsZero() && h->StartTime > runs.back().End + kGap) join = false;
    if (!join) {
      ZoneRun run;
      // Named after its earliest fight, so the reference changes if an earlier record joins the
      // run.
      run.Ref = fmt::format("zone-{}", h->ID);
      run.Zone = zone;
      run.Entered = h->ZoneEntered;
      run.Start = !h->ZoneEntered.IsZero() && h->ZoneEntered < h->StartTime ? h->ZoneEntered : h->StartTime;
      runs.push_back(std::move(run));
    }
    runs.back().add(h);
  }
  return runs;
}

core::Result<ZoneRun> pickedRun(std::string_view session, std::string_view ref, const HeadersFunc& headersOf) {
  std::vector<storage::HeaderRef> own;
  auto picked = picks(session, ref, headersOf, &own);
  if (!picked) return std::unexpected(picked.error());
  // The run's Start relies on this order; among copies the earliest record is the one kept, and
  // equal starts keep the order written.
  std::stable_sort(picked->begin(), picked->end(), [](const storage::HeaderRef& a, const storage::HeaderRef& b) {
    return a->StartTime < b->StartTime;
  });
  ZoneRun run;
  run.Ref = std::string(ref);
  run.Picked = true;
  for (const storage::HeaderRef& h : *picked) {
    const bool copy = std::any_of(run.Headers.begin(), run.Headers.end(),
                                  [&h](const storage::HeaderRef& in) { return sameFight(*h, *in); });
    if (copy) {
      ++run.Left;
      continue;
    }
    if (run.Headers.empty()) run.Start = h->StartTime;
    run.add(h);
  }
  // Counted after copies are left out, so two records of one fight are refused too.
  if (run.Fights < 2) return core::Fail(refused(kPickTwo));

  // Fights are matched to runs by id within the path's session, so a reference with a "~" skips
  // this. A pick inside a single run takes its zone and entry time, and Of tells how many fights
  // that run has.
  if (ref.find('~') == std::string_view::npos) {
    for (const ZoneRun& zone : zoneRuns(own)) {
      const bool all = std::all_of(run.Headers.begin(), run.Headers.end(),
                                   [&zone](const storage::HeaderRef& h) { return holds(zone, h->ID); });
      if (!all) continue;
      run.Zone = zone.Zone;
      run.Entered = zone.Entered;
      run.Of = zone.Fights;
      break;
    }
  }
  // Still empty for picks that span sessions or several runs.
  if (run.Zone.empty()) {
    const std::string& zone = run.Headers.front()->Zone;
    const bool one = std::all_of(run.Headers.begin(), run.Headers.end(),
                                 [&zone](const storage::HeaderRef& h) { return h->Zone == zone; });
    run.Zone = one ? zone : std::string(kSeveralZones);
    if (run.Zone.empty()) run.Zone = kUnknownZone;
  }
  return run;
}

core::Result<ZoneRun> zoneRunFor(std::string_view session, std::string_view ref, const HeadersFunc& headersOf) {
  if (!checkSession(session)) return core::Fail(refused(kZoneNotFound));
  if (ref.starts_with("set-")) return pickedRun(session, ref, headersOf);
  auto records = headersOf(session);
  if (!records) return std::unexpected(records.error());
  const bool byFight = !ref.starts_with("zone-");
  for (ZoneRun& run : zoneRuns(*records)) {
    // For a run of fights 12, 13 and 14, "zone-12" and "13" both find it, but "zone-13" finds
    // nothing.
    if (run.Ref == ref) return std::move(run);
    if (byFight && std::any_of(run.Headers.begin(), run.Headers.end(), [ref](const storage::HeaderRef& h) {
          return std::to_string(h->ID) == ref;
        })) {
      return std::move(run);
    }
  }
  return core::Fail(refused(kZoneNotFound));
}

SetCache::SetCache(Options o) : o_(std::move(o)) {}

SetCache::~SetCache() = default;

core::Result<std::vector<storage::HeaderRef>> SetCache::sessionHeaders(std::string_view session) const {
  if (o_.Store == nullptr || !checkSession(session)) return core::Fail(refused(kSessionNotFound));
  auto records = o_.Store->Headers(session);
  if (records) return records;
  std::vector<storage::HeaderRef> archived = archivedOf(o_.Store, session);
  if (!archived.empty()) return archived;
  // When nothing is archived either, the store's first error is what the caller gets.
  return records;
}

// The function holds this, so it must not outlive the cache.
HeadersFunc SetCache::headersFunc() const {
  return [this](std::string_view session) { return sessionHeaders(session); };
}

core::Result<ZoneRun> SetCache::zoneRunFor(std::string_view session, std::string_view ref) const {
  if (o_.Store == nullptr) return core::Fail(refused(kZoneNotFound));
  // The web:: is needed, as the member of the same name hides the free function.
  return web::zoneRunFor(session, ref, headersFunc());
}

}  // namespace vantorel::web
