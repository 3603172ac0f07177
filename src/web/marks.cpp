// Named or trash: the mark pop-over of a saved fight, the mark route, the
// zone-guide route, and the one-time scan of saved raid fights for bosses.

#include "web/marks.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/log.h"
#include "core/numbers.h"
#include "core/strings.h"
#include "models/naming.h"
#include "regex/parser.h"
#include "web/fight_actions.h"
#include "web/fights.h"
#include "web/funcs.h"
#include "web/interfaces.h"
#include "web/fight_actions_family.h"
#include "web/routes.h"
#include "web/server.h"

namespace vantorel::web {

namespace {

// Applied after sorting in markable, so a longer list loses its last entries: with 15 mobs, the
// three at the end.
constexpr size_t kMostMobs = 12;

// Marks are kept by zone and name, so a fight without a known zone can't take one. Offering and
// accepting a mark both ask this.
bool knownZone(std::string_view zone) { return !zone.empty() && zone != kUnknownZone; }

// candidate: a combatant that may be a mob of the fight.
bool candidate(const models::Encounter& fight, const models::CombatantStats& c) {
  // The combatant's own flag and the fight's list of allies can each rule a name out. The mark
  // route repeats this test, since the posted name need not be one that was offered.
  return !c.IsAlly && !fight.IsAlly(c.Name) && !c.Name.empty() && c.Name != "Unknown";
}

}  // namespace

std::string markWhy(std::string_view reason, bool boss) {
  // The reasons are the codes that Mobs gives with its verdict; "you" is also what the mark route
  // stores. A code not handled here falls through to the name.
  if (reason == "you") return "you said so";
  if (reason == "list") {
    return boss ? "it's on Vantorel's list of this zone's bosses" : "it isn't on Vantorel's list of this zone's bosses";
  }
  if (reason == "surge") {
    return boss ? "it has a surge ability, as raid bosses do"
                : "this zone's bosses are known by their surge abilities, and it isn't one";
  }
  return "from its name";
}

std::vector<std::string> namedMobsAs(const models::Encounter& fight, std::string_view kind) {
  // NamedMobs works on an encounter's own Kind, so the question is put to a copy and the caller's
  // fight keeps its kind.
  models::Encounter as = fight;
  as.Kind = std::string(kind);
  return as.NamedMobs();
}

std::optional<ZoneGuideButton> zoneGuideFor(triggers::Authoring& authoring, const models::Encounter& fight,
                                            std::string_view kind) {
  const std::vector<std::string> mobs = namedMobsAs(fight, kind);
  // A guide section needs both a zone and a boss name, so without either there is no button. The
  // URL is not set here; the caller has to fill it before zoneGuideView reads it.
  if (mobs.empty() || fight.Zone.empty()) return std::nullopt;
  ZoneGuideButton b;
  b.Mobs = core::Join(mobs, ", ");
  const triggers::BossPlace place = authoring.BossSection(fight.Zone, mobs);
  b.File = place.File;
  b.Section = place.Section;
  return b;
}

View markPopoverView(const MarkView& m) {
  View v;
  // The comparison is exact, so Kind has to be "Named" as markView writes it, not the "named" of
  // the saved record.
  v.set("markNamed", View(m.Kind == "Named"));
  v.set("markKind", m.Kind);
  v.set("markURL", safeURL(m.URL));
  ViewList mobs;
  for (const MarkMob& mob : m.Mobs) {
    View row;
    row.set("mobName", mob.Name);
    row.set("mobBoss", View(mob.Boss));
    row.set("mobWhy", mob.Why);
    row.set("mobMarked", View(mob.Marked));
    mobs.push_back(row);
  }
  v.set("markMobs", mobs);
  return v;
}

View zoneGuideView(const ZoneGuideButton& z) {
  View v;
  v.set("guideURL", safeURL(z.URL));
  v.set("guideMobs", z.Mobs);
  v.set("guideFile", z.File);
  v.set("guideSection", z.Section);
  // An empty file name is how a missing section is told; the link below is built either way, so a
  // template should look at inGuide first.
  v.set("inGuide", View(!z.File.empty()));
  v.set("guideLinkURL", pageURL({"triggers"}, {{"file", z.File}}));
  return v;
}

std::vector<MarkMob> FightActionsFamily::markable(const models::Encounter& fight) const {
  const sides::Mobs& list = *d_.Mobs;
  // Without a mob list or a known zone a mark could not be stored, so nothing is offered.
  if (!list || !knownZone(fight.Zone)) return {};
  const models::NameTest ally = [&fight](std::string_view n) { return fight.IsAlly(n); };
  std::vector<MarkMob> offered;
  std::optional<MarkMob> top;
  for (const auto& [name, stats] : fight.Combatants) {
    // A pet is skipped because a mark is meant for the mob itself; PetOwner gets the fight's
    // allies to tell whose pet a name is.
    if (!candidate(fight, stats) || !models::PetOwner(name, ally).empty()) continue;
    const sides::BossReason why = list.Why(fight.Zone, name);
    MarkMob mob{name, why.Boss, markWhy(why.Reason, why.Boss), why.Reason == "you", stats.DamageTaken};
    // Names come in byte order, so on equal damage the first stays.
    if (!top || mob.taken > top->taken) top = mob;
    // This comes after top took its copy, because the mob is moved away here. A mob the reader
    // marked as trash stays in the list through Marked, so that choice can still be undone.
    if (mob.Boss || mob.Marked || models::IsNamedMob(name)) offered.push_back(std::move(mob));
  }
  // When nothing looks like a boss, the mob that took the most damage is offered, so a boss with
  // an ordinary name can still be marked.
  if (offered.empty() && top) offered.push_back(*top);
  // Bosses come first whatever their damage: a boss that took 100 stands before another mob that
  // took 500. The name settles ties, so the order is the same on each load.
  std::sort(offered.begin(), offered.end(), [](const MarkMob& a, const MarkMob& b) {
    if (a.Boss != b.Boss) return a.Boss;
    if (a.taken != b.taken) return a.taken > b.taken;
    return a.Name < b.Name;
  });
  if (offered.size() > kMostMobs) offered.resize(kMostMobs);
  return offered;
}

std::optional<MarkView> FightActionsFamily::markView(const models::Encounter& fight, const storage::Header* record,
                                         std::string_view base) const {
  // Only a fight with a saved record has a stored kind to show and change, so others get no
  // pop-over.
  if (!*d_.Mobs || record == nullptr) return std::nullopt;
  MarkView v;
  v.Mobs = markable(fight);
  if (v.Mobs.empty()) return std::nullopt;
  v.Kind = record->FightKind() == "named" ? "Named" : "Trash";
  v.URL = std::string(base) + "/mark";
  return v;
}

void FightActionsFamily::handleMobMark(const Request& r, Response& w) const {
  const std::string session = r.PathValue("session");
  auto id = core::ParseInt(r.PathValue("id"));
  sides::Mobs mobs = *d_.Mobs;
  // A live fight has no saved record to mark, so it is refused along with a bad ID or a missing
  // mob list.
  if (!id || !mobs || session == "live") return Error(w, 400, "this fight's mobs can't be marked");
  auto loaded = d_.Fights->loadEncounter(session, *id);
  if (!loaded || loaded->Record == nullptr) return Error(w, 404, "fight not found");
  const models::Encounter& fight = *loaded->Fight;
  const auto form = parseForm(r.body);
  if (!form) return Error(w, 400, "invalid form");
  const auto value = [&](const char* key) {
    auto it = form->find(key);
    return it == form->end() ? std::string() : it->second;
  };
  const std::string mob = value("mob");
  auto it = fight.Combatants.find(mob);
  // The name has to be a combatant of this very fight, so a made-up request can't store marks for
  // arbitrary names.
  if (it == fight.Combatants.end() || !candidate(fight, it->second) || !knownZone(fight.Zone)) {
    return Error(w, 400, "that mob isn't in this fight");
  }
  const std::string kind = value("kind");
  // "auto" drops the reader's choice and lets the other reasons decide again, while the two kinds
  // below are stored with the reason "you", which markable shows as marked.
  if (kind == "auto") {
    mobs.Unmark(fight.Zone, mob);
  } else if (kind == "named") {
    mobs.Learn(fight.Zone, mob, "boss", "you");
  } else if (kind == "trash") {
    mobs.Learn(fight.Zone, mob, "trash", "you");
  } else {
    // Returns before Save, so an unknown kind changes nothing.
    return Error(w, 400, "kind is named, trash or auto");
  }
  if (auto st = mobs.Save(); !st) return Error(w, 500, "could not save your choice: " + st.error().message());
  // htmx sends this header. It follows a redirect inside its own request, so it gets an empty 204
  // and HX-Refresh, which makes it reload the whole page.
  if (r.headers.Get("HX-Request") == "true") {
    w.status = 204;
    w.headers.Set("HX-Refresh", "true");
    return;
  }
  // A plain form post is answered with 303, so the browser fetches the fight with GET and a reload
  // does not post the mark again.
  w.status = 303;
  w.headers.Set("Location", encounterURL(session, *id));
}

void FightActionsFamily::handleZoneGuide(const Request& r, Response& w) const {
  // Set before the first check because each outcome, errors included, is a small badge that
  // replaces part of the page.
  w.headers.Set("Content-Type", "text/html; charset=utf-8");
  if (d_.Authoring == nullptr) return writeBadge(w, "badge-error", "Triggers aren't running");
  auto loaded = d_.Fights->loadRef(r.PathValue("session"), r.PathValue("id"));
  if (!loaded || loaded->Record == nullptr) return writeBadge(w, "badge-error", "That fight can't be added");
  const models::Encounter& fight = *loaded->Fight;
  // The kind comes from the saved record, which may differ from the one in the loaded fight.
  const std::vector<std::string> mobs = namedMobsAs(fight, loaded->Record->FightKind());
  if (mobs.empty() || fight.Zone.empty()) return writeBadge(w, "badge-error", "No named mob or zone in this fight");
  auto added = d_.Authoring->AddBossSection(fight.Zone, mobs);
  if (!added) return writeBadge(w, "badge-error", added.error().message());
  if (added->Added) {
    // htmx raises this as an event in the browser so that other parts can refresh; it is sent only
    // when a section was really added.
    w.headers.Set("HX-Trigger", "guidesChanged");
    return writeBadge(w, "badge-ok", fmt::format("Added ## {} to {}", added->Section, added->File));
  }
  writeBadge(w, "", fmt::format("Already in {} (## {})", added->File, added->Section));
}

void Server::learnSavedBosses(std::stop_token stop) const {
  // The scan runs once: ReadSaved is set at its end and stops later calls here.
  if (store_ == nullptr || !ports_.Mobs || ports_.Mobs.ReadSaved()) return;
  sides::Mobs mobs = ports_.Mobs;
  int64_t read = 0;
  int64_t learned = 0;
  for (const storage::Saved& session : store_->AllSaved()) {
    for (const storage::HeaderRef& h : session.Headers) {
      // Stopping leaves before SetReadSaved, so an unfinished scan is not taken for a finished one
      // and can start over.
      if (stop.stop_requested()) return;
      if (!sides::RaidZone(h->Zone)) continue;
      std::vector<std::string> lines;
      // A fight whose lines can't be read is passed over and not counted.
      if (!store_->Lines(*h, &lines)) continue;
      ++read;
      // Names of our own side, gathered from the saved header, so that a surge by a player is not
      // taken for a boss's. The match is exact, including case.
      std::vector<std::string> ours = {"YOU"};
      if (!h->Player.empty()) ours.push_back(h->Player);
      ours.insert(ours.end(), h->Allies.begin(), h->Allies.end());
      ours.insert(ours.end(), h->Players.begin(), h->Players.end());
      const models::NameTest onOurSide = [&ours](std::string_view n) {
        return std::find(ours.begin(), ours.end(), n) != ours.end();
      };
      // Each fight gets a new parser, so nothing remembered from one log reaches the next.
      regex::LineParser parser = regex::NewLineParser("");
      parser.Opts.MultiDamageAsOne = true;
      parser.Opts.RecalcWardedHits = true;
      parser.Opts.IncludeInterceptFocus = false;
      parser.Opts.ACTChannelerPets = true;
      parser.Opts.PowerWardsAsReplenish = false;
      for (const std::string& line : lines) {
        // A cheap test before the costly parse: "urg" is found in both "Surge" and "surge",
        // whatever the case of the first letter. SurgeMob makes the real decision.
        if (line.find("urg") == std::string::npos) continue;
        for (const models::CombatEvent& e : parser.Parse(line)) {
          // Learn runs only for a surge by a mob, and the count rises only when Learn returns
          // true.
          if (sides::SurgeMob(h->Zone, &e, onOurSide) && mobs.Learn(h->Zone, e.Source, "boss", "surge")) ++learned;
        }
      }
    }
  }
  // The flag is set before Save so that it is written along with the learned bosses.
  mobs.SetReadSaved();
  if (auto st = mobs.Save(); !st) {
    core::Log().Error(
        fmt::format("[Bosses] could not save what the saved fights showed: {}", st.error().message()));
  }
  if (read > 0) {
    core::Log().Info(fmt::format("[Bosses] read {} saved raid fights: {} bosses learned", read, learned));
  }
}

}  // namespace vantorel::web
