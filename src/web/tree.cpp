// The fight tree's data routes: one session's zone runs, or every run of
// every session by zone.

#include "web/tree.h"

#include <algorithm>
#include <ctime>
#include <utility>

#include <fmt/format.h>

#include "web/encounters.h"
#include "web/fights.h"
#include "web/routes.h"
#include "web/set_cache.h"
#include "web/statlab_page.h"
#include "web/tree_family.h"
#include "web/write_json.h"

namespace vantorel::web {

namespace {

// Both tables follow std::tm, which counts weekdays from Sunday as 0 and months from January as 0.
constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string clockOnly(core::Time t) {
  const std::tm tm = t.Local();
  return fmt::format("{:02d}:{:02d}:{:02d}", tm.tm_hour, tm.tm_min, tm.tm_sec);
}

// A run or fight without length gives 0, not an infinity or NaN, which JSON cannot hold.
double perSecondOf(double amount, double seconds) { return seconds > 0 ? amount / seconds : 0; }

}  // namespace

std::string dateClock(core::Time t) {
  const std::tm tm = t.Local();
  return fmt::format("{} {} {:02d}:{:02d}:{:02d}", kMonths[tm.tm_mon % 12], tm.tm_mday, tm.tm_hour, tm.tm_min,
                     tm.tm_sec);
}

std::string weekdayClock(core::Time t) {
  const std::tm tm = t.Local();
  return fmt::format("{} {} {} {:02d}:{:02d}", kDays[tm.tm_wday % 7], kMonths[tm.tm_mon % 12], tm.tm_mday, tm.tm_hour,
                     tm.tm_min);
}

// A zero Entered means that the zone entry is unknown. The heading then calls the run's start its
// first fight, and the note tells how such fights were grouped.
TreeGroup treeGroupOf(const ZoneRun& run, int64_t order, bool keptOnly) {
  TreeGroup g;
  g.Zone = run.Zone;
  g.Order = order;
  // The run's own counts cover all its fights, so the kept view counts again over the headers it
  // will list.
  if (keptOnly) {
    for (const storage::HeaderRef& h : run.Headers) {
      if (!h->IsKept()) continue;
      ++g.Fights;
      if (h->FightKind() == "named") ++g.Named;
    }
  } else {
    g.Fights = run.Fights;
    g.Named = run.Named;
  }
  if (run.Entered.IsZero()) {
    g.When = "first fight " + dateClock(run.Start);
    g.Note = "Saved before zone-ins were recorded: fights in this zone less than an hour apart";
  } else {
    g.When = "zoned in " + dateClock(run.Start);
    g.Note = fmt::format("Zoned in {}; the last fight ended {}", clockOnly(run.Entered), clockOnly(run.End));
  }
  return g;
}

std::vector<TreeRow> treeRowsOf(std::string_view session, std::string_view key, const ZoneRun& run, bool keptOnly,
                                bool lab) {
  std::vector<TreeRow> rows;
  // The "All" row holds totals of the whole run, which would not match the shorter list of the
  // kept view.
  if (!keptOnly) {
    TreeRow all;
    all.Run = std::string(key);
    all.All = true;
    all.Title = "All";
    // The link is built from the run's Ref, not from key: in the zones view the key already starts
    // with the session.
    all.URL = encounterRefURL(session, run.Ref);
    all.Kind = "run";
    all.Length = "fight-normal";
    all.Note = "Every fight of this run together";
    all.Start = run.Start.Unix();
    all.Dur = run.DurationSec;
    all.Dmg = run.Damage;
    all.Heal = run.Heal;
    all.DPS = perSecondOf(run.Damage, run.DurationSec);
    all.Kills = run.Kills;
    all.Deaths = run.Deaths;
    rows.push_back(std::move(all));
  }
  for (const storage::HeaderRef& ref : run.Headers) {
    const storage::Header& h = *ref;
    if (keptOnly && !h.IsKept()) continue;
    const FightLength length = fightLength(h);
    TreeRow row;
    row.Run = std::string(key);
    row.Title = h.Title;
    row.URL = encounterURL(session, h.ID);
    row.Kind = h.FightKind();
    row.Length = length.Class;
    // The user's own note wins; the text for the fight's length only fills in when there is none.
    row.Note = h.UserNote().empty() ? length.Note : h.UserNote();
    row.Kept = h.IsKept();
    row.Tag = h.ArchiveTag;
    if (lab && h.OwnerStats()) row.Lab = labURL(session, h.ID);
    row.Start = h.StartTime.Unix();
    row.Dur = h.DurationSec;
    row.Dmg = h.Damage;
    row.Heal = h.Heal;
    row.DPS = h.DPS();
    row.Kills = h.Kills;
    row.Deaths = h.Deaths;
    rows.push_back(std::move(row));
  }
  return rows;
}

// Gives a session's archived fights, oldest first. It reads the whole archive and filters by
// session. A missing store or a failed read gives an empty list, so the caller cannot tell these
// from a session with nothing archived.
std::vector<storage::HeaderRef> archivedOf(storage::Manager* store, std::string_view session) {
  std::vector<storage::HeaderRef> out;
  if (store == nullptr) return out;
  auto all = store->Archived("", "");
  if (!all) return out;
  for (const storage::HeaderRef& h : *all) {
    if (h->SessionID == session) out.push_back(h);
  }
  // The ID decides between equal start times, which keeps the order the same from call to call.
  std::sort(out.begin(), out.end(), [](const storage::HeaderRef& a, const storage::HeaderRef& b) {
    if (a->StartTime != b->StartTime) return a->StartTime < b->StartTime;
    return a->ID < b->ID;
  });
  return out;
}

void TreeFamily::Register(RouteTable& table) const {
  table.Add("GET", "/encounters/data", "handleEncounterTreeData", this, &TreeFamily::handleEncounterTreeData);
  table.Add("GET", "/encounters/{session}/{id}/players", "handlePlayerData", this, &TreeFamily::handlePlayerData);
  table.Add("GET", "/encounters/{session}/{id}/outline", "handleOutline", this, &TreeFamily::handleOutline);
}

void TreeFamily::handleEncounterTreeData(const Request& r, Response& w) const {
  const bool kept = r.Query("kept") == "1";
  // labOn_ may be empty, and calling an empty std::function throws, so it is tested first.
  const bool lab = labOn_ && labOn_();
  // The zones view returns before the session is looked at, so a session in the query has no
  // effect there.
  if (r.Query("view") == kZonesView) return writeJSON(w, zonesTreeData(kept));
  TreeData d;
  d.Kept = kept;
  d.Session = r.Query("session");
  if (d.Session.empty() && store_ != nullptr) d.Session = store_->SessionID();
  // A session from outside reaches the store only once it is a valid id.
  if (store_ == nullptr || !checkSession(d.Session)) return writeJSON(w, d);
  std::vector<storage::HeaderRef> records;
  // When the store cannot give the session's headers, its archived fights stand in. Only if there
  // are none either does the store's own error go out as a 404.
  if (auto headers = store_->Headers(d.Session)) {
    records = std::move(*headers);
  } else {
    records = archivedOf(store_, d.Session);
    if (records.empty()) return Error(w, 404, headers.error().message());
  }
  const std::vector<ZoneRun> runs = zoneRuns(records);
  // The index also counts runs that are skipped below. If the second of three runs has no kept
  // fight, the others keep orders 0 and 2.
  for (size_t i = 0; i < runs.size(); ++i) {
    std::vector<TreeRow> rows = treeRowsOf(d.Session, runs[i].Ref, runs[i], kept, lab);
    if (rows.empty()) continue;
    // Groups is a map sorted by key text, where "zone-10" comes before "zone-4", so the order
    // number is what carries the real sequence.
    d.Groups.emplace(runs[i].Ref, treeGroupOf(runs[i], static_cast<int64_t>(i), kept));
    std::move(rows.begin(), rows.end(), std::back_inserter(d.Rows));
  }
  writeJSON(w, d);
}

TreeData TreeFamily::zonesTreeData(bool kept) const {
  const bool lab = labOn_ && labOn_();
  TreeData d;
  d.View = std::string(kZonesView);
  d.Kept = kept;
  if (store_ == nullptr) return d;
  // RunOf: a run with the session it was cut from.
  struct RunOf {
    // Points into the sessions vector below, which must stay alive and unchanged while the runs
    // are in use.
    const storage::Saved* saved;
    ZoneRun run;
  };
  const std::vector<storage::Saved> sessions = store_->AllSaved();
  std::vector<RunOf> all;
  for (const storage::Saved& s : sessions) {
    for (ZoneRun& run : zoneRuns(s.Headers)) all.push_back({&s, std::move(run)});
  }
  // Newest first. Being stable, the sort leaves runs with equal starts in the order they were
  // collected.
  std::stable_sort(all.begin(), all.end(), [](const RunOf& a, const RunOf& b) { return a.run.Start > b.run.Start; });
  for (size_t j = 0; j < all.size(); ++j) {
    const RunOf& e = all[j];
    // A Ref such as "zone-1" can occur in several sessions, so the session ID in front keeps the
    // map keys apart.
    const std::string key = e.saved->ID + "/" + e.run.Ref;
    std::vector<TreeRow> rows = treeRowsOf(e.saved->ID, key, e.run, kept, lab);
    if (rows.empty()) continue;
    TreeGroup g = treeGroupOf(e.run, static_cast<int64_t>(j), kept);
    const models::ZonePart parts = models::ZoneParts(e.run.Zone);
    g.Name = parts.Name;
    g.Tag = parts.Instance;
    g.Session = e.saved->ID;
    g.Imported = e.saved->Imported;
    // Replaces the text set by treeGroupOf, since this list spans many days and the weekday helps.
    g.When = weekdayClock(e.run.Start);
    d.Groups.emplace(key, std::move(g));
    std::move(rows.begin(), rows.end(), std::back_inserter(d.Rows));
  }
  return d;
}

}  // namespace vantorel::web
