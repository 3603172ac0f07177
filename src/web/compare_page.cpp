// The comparison routes: the fight page's comparison view, its JSON for
// the browser table and its CSV download.

#include <sstream>

#include "core/strings.h"
#include "sides/roles.h"
#include "totals/set.h"
#include "totals/totals.h"
#include "web/compare.h"
#include "web/compare_family.h"
#include "web/download_name.h"
#include "web/encounter.h"
#include "web/fight_pages.h"
#include "web/fights.h"
#include "web/pages.h"
#include "web/routes.h"
#include "web/set_cache.h"
#include "web/sets.h"
#include "web/write_json.h"

namespace vantorel::web {

namespace {

// queryValues gives every value of a query parameter, decoded, in order.
std::vector<std::string> queryValues(std::string_view target, std::string_view key) {
  // "/x?c=Ann&y=1&c=Bo" with the key "c" gives "Ann" and "Bo"; a target without a question mark
  // gives an empty list.
  std::vector<std::string> out;
  const size_t q = target.find('?');
  if (q == std::string_view::npos) return out;
  for (std::string_view pair : core::Split(target.substr(q + 1), "&")) {
    const size_t eq = pair.find('=');
    // Without an equals sign eq is npos, so the whole piece is taken as the key and its value
    // becomes empty.
    if (PercentDecode(pair.substr(0, eq), true) != key) continue;
    out.push_back(eq == std::string_view::npos ? "" : PercentDecode(pair.substr(eq + 1), true));
  }
  return out;
}

}  // namespace

// Turns a reference into one common form, so that buildCompare needn't know whether it came from a
// set or a fight. The method hides the struct of the same name inside the class, hence the web::
// prefix. Load errors are passed on unchanged.
core::Result<web::CompareSource> CompareFamily::CompareSource(std::string_view session, std::string_view ref) const {
  web::CompareSource src;
  if (isZoneRef(ref)) {
    auto loaded = sets_.loadSet(session, ref);
    if (!loaded) return std::unexpected(loaded.error());
    const SetView& view = **loaded;
    src.Title = view.run->Title();
    src.Zone = view.run->Zone;
    // A run without headers has no first fight to take the time from, so it gets a default one.
    src.Start = view.run->Headers.empty() ? core::Time() : view.run->Headers.front()->StartTime;
    src.Set = view.set;
    src.Roles = view.roles;
    src.Stated = statedOf(*view.run);
    src.Several = true;
    return src;
  }
  auto loaded = fights_.loadRef(session, ref);
  if (!loaded) return std::unexpected(loaded.error());
  const models::Encounter& fight = *loaded->Fight;
  // A single fight is wrapped in a set of its own with its duration as the length. Several stays
  // false, so everyone is rated over the whole fight.
  auto set = std::make_shared<totals::Set>(totals::NewSet());
  set->Add(totals::Of(fight), fight.Duration());
  src.Set = std::move(set);
  src.Roles = std::make_shared<const sides::Roles>(sides::Of(fight));
  src.Title = fight.Title;
  src.Zone = fight.Zone;
  src.Start = fight.StartTime;
  src.Stated = fight.Classes;
  return src;
}

std::pair<EncounterPage, int> CompareFamily::fightHead(const Request& r) const {
  // The query is cut from a copy, so the picked names don't reach the fight page's builder and the
  // caller still has them.
  Request head = r;
  if (size_t q = head.target.find('?'); q != std::string::npos) head.target.resize(q);
  return pages_.buildEncounterPage(head);
}

void CompareFamily::compare(Response& w, const Request& r, std::string_view form) const {
  const std::string session = r.PathValue("session");
  const std::string ref = r.PathValue("id");
  // The fight in progress still changes; only finished fights compare.
  if (session == "live") return Error(w, 400, kNoLiveComparison);
  auto source = CompareSource(session, ref);
  if (!source) {
    const std::string& msg = source.error().message();
    // A malformed id is the client's mistake and gives 400; other load failures give 404.
    return Error(w, msg == kInvalidEncounterID ? 400 : 404, msg);
  }
  const std::string address = encounterRefURL(session, ref);
  // Shared, because the page view stores this pointer in head.Compare.
  auto page = std::make_shared<ComparePage>(buildCompare(*source, classes_, queryValues(r.target, "c"), address));

  if (form == "csv") {
    if (page->Picked.size() < 2) return Error(w, 400, kPickTwoPeople);
    std::string name = logFileName("Compare " + page->Title, source->Start);
    // Removing the text ending first keeps the name from ending in ".txt.csv".
    if (name.ends_with(".txt")) name.resize(name.size() - 4);
    name += ".csv";
    w.headers.Set("Content-Type", "text/csv; charset=utf-8");
    w.headers.Set("Content-Disposition", attachmentHeader(name));
    const CompareJSON data = compareData(*page);
    std::ostringstream out;
    // Writing to memory does not fail in a way worth reporting.
    (void)writeCompareCSV(out, data.People, data.Sections, data.Rows);
    w.body = std::move(out).str();
    return;
  }
  if (form == "data") return writeJSON(w, compareData(*page));

  // Only the "page" form gets this far, so the data and CSV answers skip the cost of building the
  // title card.
  auto [head, status] = fightHead(r);
  if (status != 200) return Error(w, status, head.Error);
  head.Compare = page;
  if (!isFragmentRequest(r)) {
    pages_.fightPage(w, r, head);
    // One address answers with a full page or just the pane, depending on these headers, so a
    // cache must tell the requests apart by them.
    w.headers.Set("Vary", "HX-Request, HX-Target");
    return;
  }
  pages_.fightPane(w, head, "compare");
}

void CompareFamily::Register(RouteTable& table) const {
  auto add = [&](std::string_view path, std::string_view name, std::string_view form) {
    // The handler keeps this and form, so the family must outlive the table. The form is a view of
    // a string literal below, which lasts for the whole program.
    table.Add("GET", path, name, [this, form](const Request& r, Response& w) { compare(w, r, form); });
  };
  add("/encounters/{session}/{id}/compare", "handleCompare", "page");
  add("/encounters/{session}/{id}/compare/data", "handleCompareData", "data");
  add("/encounters/{session}/{id}/compare/csv", "handleCompareCSV", "csv");
}

}  // namespace vantorel::web
