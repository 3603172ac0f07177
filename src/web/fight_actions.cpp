// Keeping and deleting saved fights, runs and sets from their pages and
// from the fight tree.

#include <fmt/format.h>

#include "core/numbers.h"
#include "core/strings.h"
#include "web/encounter.h"
#include "web/fight_actions.h"
#include "web/funcs.h"
#include "web/fight_actions_family.h"
#include "web/fights.h"
#include "web/routes.h"
#include "web/set_cache.h"

namespace vantorel::web {

namespace {

constexpr std::string_view kNotSaved = "the fight in progress isn't saved yet";
constexpr std::string_view kNotFound = "encounter not found";
constexpr std::string_view kRunning =
    "Fights of the session in progress can be deleted once Vantorel has been restarted.";

// The count picks the wording: 1 gives "this fight", 4 gives "these 4 fights".
std::string fightsWord(int64_t n) { return n == 1 ? "this fight" : fmt::format("these {} fights", n); }

}  // namespace

int64_t keptCount(const std::vector<storage::HeaderRef>& records) {
  int64_t n = 0;
  for (const auto& h : records) n += h->IsKept() ? 1 : 0;
  return n;
}

// The check for empty comes first because zero kept out of zero records would otherwise count as
// all kept.
bool allKept(const std::vector<storage::HeaderRef>& records) {
  return !records.empty() && keptCount(records) == static_cast<int64_t>(records.size());
}

// Compares every record with the first, so tags "farm", "farm", "" give "": one untagged fight is
// enough to leave the run without a shared tag.
std::string sharedTag(const std::vector<storage::HeaderRef>& records) {
  if (records.empty()) return "";
  for (const auto& h : records) {
    if (h->ArchiveTag != records.front()->ArchiveTag) return "";
  }
  return records.front()->ArchiveTag;
}

// Turns the target into the URLs and wording of both buttons. BaseURL must come without a trailing
// slash, since "/keep" and "/delete" are appended to it.
View keepButtonsView(const KeepTarget& t) {
  const bool run = !t.Single;
  const std::string target = run ? fightsWord(t.Fights) : "this fight";
  View v;
  v.set("keptNow", View(t.Kept));
  v.set("keepURL", safeURL(t.BaseURL + "/keep"));
  v.set("deleteURL", safeURL(t.BaseURL + "/delete"));
  v.set("keepTag", t.Tag);
  v.set("keepNote", t.Note);
  v.set("keepSingle", View(t.Single));
  std::string title;
  if (t.Kept) {
    title = "Kept";
    if (!t.Tag.empty()) title += ": " + t.Tag;
    if (!t.Note.empty()) title += " (" + t.Note + ")";
    title += t.Single ? ". Click to change the tag or the note, or to take the mark off"
                      : ". Click to change the tag, or to take the mark off";
  } else {
    title = "Keep " + target;
    // Only a partly kept run gets here with a count: with 1 of 4 fights kept the title reads "Keep
    // these 4 fights (1 kept now)".
    if (run && t.KeptNow > 0) title += fmt::format(" ({} kept now)", t.KeptNow);
    title += ": never deleted by the clean-up in Settings, and easy to find again";
  }
  v.set("keepTitle", title);
  v.set("deleteTitle", "Delete " + target);
  v.set("deleteConfirm", fmt::format("Delete {} for good? The saved fight{} removed from your computer and can't be "
                                     "brought back (unless you still have the log to import).",
                                     target, run ? "s are" : " is"));
  return v;
}

// Only the text is escaped; classes goes into the attribute as it stands, so pass fixed class
// names. "badge-ok" gives class "badge badge-ok", and an empty value adds no space.
void writeBadge(Response& w, std::string_view classes, std::string_view text) {
  w.headers.Set("Content-Type", "text/html; charset=utf-8");
  w.Write(
      fmt::format("<span class=\"badge{}{}\">{}</span>", classes.empty() ? "" : " ", classes, htmlEscape(text)));
}

// The rows are given this object's address, so the family must stay in place for as long as the
// table dispatches to it.
void FightActionsFamily::Register(RouteTable& table) const {
  table.Add("POST", "/encounters/{session}/{id}/keep", "handleEncounterKeep",
            this, &FightActionsFamily::handleEncounterKeep);
  table.Add("POST", "/encounters/{session}/{id}/delete", "handleEncounterDelete",
            this, &FightActionsFamily::handleEncounterDelete);
  table.Add("POST", "/encounters/{session}/{id}/discord", "handleEncounterDiscord",
            this, &FightActionsFamily::handleEncounterDiscord);
  table.Add("POST", "/encounters/{session}/{id}/zoneguide", "handleZoneGuide",
            this, &FightActionsFamily::handleZoneGuide);
  table.Add("POST", "/encounters/{session}/{id}/mark", "handleMobMark", this, &FightActionsFamily::handleMobMark);
  table.Add("POST", "/encounters/{session}/{id}/discord/graph", "handleGraphDiscord",
            this, &FightActionsFamily::handleGraphDiscord);
}

// Resolves a run or set through the set cache and a plain number through the store. Failing here
// when there is no store is what lets both handlers use d_.Store unchecked after a successful
// call.
core::Result<std::vector<storage::HeaderRef>> FightActionsFamily::fightsAt(std::string_view session, std::string_view ref) const {
  if (d_.Store == nullptr || session == "live") return core::Fail(std::string(kNotSaved));
  if (isZoneRef(ref)) {
    auto run = d_.Sets->zoneRunFor(session, ref);
    if (!run) return core::Fail(run.error());
    return std::move(run->Headers);
  }
  auto id = core::ParseInt(ref);
  if (!id) return core::Fail(std::string(kNotFound));
  // The session name is checked before it reaches either store lookup below.
  if (auto ok = checkSession(session); !ok) return core::Fail(ok.error());
  // The archive is asked only when this lookup fails, and then its error is the one the caller
  // sees.
  if (auto h = d_.Store->Header(session, *id)) return std::vector<storage::HeaderRef>{*h};
  auto archived = d_.Store->ArchivedHeader(session, *id);
  if (!archived) return core::Fail(archived.error());
  return std::vector<storage::HeaderRef>{*archived};
}

void FightActionsFamily::handleEncounterKeep(const Request& r, Response& w) const {
  const std::string session = r.PathValue("session");
  const std::string ref = r.PathValue("id");
  auto records = fightsAt(session, ref);
  if (!records) return Error(w, 400, records.error().message());
  // Only the body counts: a tag in the address is ignored.
  const auto form = parseForm(r.body);
  if (!form) return Error(w, 400, "invalid form");
  // Returns null for an absent field and a pointer to the value for an empty one: absent leaves
  // the record's tag or note alone, empty clears it.
  const auto field = [&](std::string_view key) -> const std::string* {
    auto it = form->find(std::string(key));
    return it == form->end() ? nullptr : &it->second;
  };
  const std::string* kept = field("kept");
  // Only the exact value "false" takes the mark off; an empty form keeps the fight.
  const bool keep = kept == nullptr || *kept != "false";
  const std::string* tag = field("tag");
  // A note belongs to one fight, so a note posted for a run or set is ignored and each fight
  // retains its own.
  const std::string* note = isZoneRef(ref) ? nullptr : field("note");
  for (const storage::HeaderRef& h : *records) {
    const std::string newTag = tag != nullptr ? std::string(core::TrimSpace(*tag)) : h->ArchiveTag;
    const std::string newNote = note != nullptr ? std::string(core::TrimSpace(*note)) : h->UserNote();
    // Each record is written separately; the first failure ends the request, and the records
    // before it have their new marks already.
    if (auto st = d_.Store->SetMark(h->SessionID, h->ID, keep, newTag, newNote); !st) {
      return Error(w, 400, st.error().message());
    }
  }
  // There is no body to swap in; htmx raises fightsChanged in the page, and listeners there can
  // reload.
  w.status = 204;
  w.headers.Set("HX-Trigger", "fightsChanged");
}

void FightActionsFamily::handleEncounterDelete(const Request& r, Response& w) const {
  const std::string session = r.PathValue("session");
  auto records = fightsAt(session, r.PathValue("id"));
  if (!records) return Error(w, 400, records.error().message());
  // Every record is checked before the first deletion, so a run that includes a fight of the
  // running session is refused whole with 409.
  for (const storage::HeaderRef& h : *records) {
    if (h->SessionID == d_.Store->SessionID()) return Error(w, 409, kRunning);
  }
  for (const storage::HeaderRef& h : *records) {
    if (auto st = d_.Store->DeleteFight(h->SessionID, h->ID); !st) return Error(w, 400, st.error().message());
    // Evicting after the deletion stops the loader from serving the fight out of its cache.
    d_.Fights->evictFight(h->SessionID, h->ID);
  }
  // The page that sent this shows a fight that is gone, so htmx is told to go to the list.
  w.headers.Set("HX-Redirect", "/encounters");
}

}  // namespace vantorel::web
