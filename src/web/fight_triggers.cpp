// Triggers started from a saved fight: a story line made into a pattern
// in the zone guide's section for the fight's boss, or an ability made
// into a timer.

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/numbers.h"
#include "core/strings.h"
#include "storage/storage.h"
#include "timeline/guide.h"
#include "timeline/tags.h"
#include "web/authoring.h"
#include "web/fight_actions.h"
#include "web/fight_triggers_family.h"
#include "web/fights.h"
#include "web/funcs.h"
#include "web/guard.h"
#include "web/marks.h"
#include "web/routes.h"

namespace vantorel::web {

namespace {

// This goes to the builder as the hint key. It is true only as long as rowPattern makes the first
// name of a line the player group, so the two must change together.
constexpr std::string_view kMadeHint =
    "Made from a line of the fight: the first name in it is the player group ($player). Check the pattern, then add "
    "what to say, sound or show.";

// builderURL is the builder's address with the query's keys in
// alphabetical order.
std::string builderURL(const std::map<std::string, std::string>& query) {
  std::string url = "/triggers?";
  for (const auto& [key, value] : query) {
    // Only the bare address ends in '?', because QueryEscape writes a '?' as %3F. The first pair
    // therefore gets no '&' and each later one does: /triggers?ability=X&new=1.
    if (url.back() != '?') url += '&';
    url += QueryEscape(key) + "=" + QueryEscape(value);
  }
  return url;
}

// wholeSeconds rounds halves away from zero.
double wholeSeconds(double s) { return std::round(s); }

}  // namespace

void FightTriggersFamily::Register(RouteTable& table, std::shared_ptr<const FightTriggersFamily> self) const {
  table.Add("GET", "/encounters/{session}/{id}/maketrigger", "handleMakeTrigger",
            [self](const Request& r, Response& w) { self->handleMakeTrigger(r, w); });
  table.Add("GET", "/triggers/from-ability", "handleTriggerFromAbility",
            [self](const Request& r, Response& w) { self->handleTriggerFromAbility(r, w); });
}

// Past the origin check, a failure is a badge in an ordinary 200 answer and success is an
// HX-Redirect header with no body. The checks that need no write come first, since AddBossSection
// changes the guide.
void FightTriggersFamily::handleMakeTrigger(const Request& r, Response& w) const {
  // The answer may write a guide section: a page of another site must not
  // get that done by linking here.
  if (!fromOwnPage(r)) return Error(w, 403, kCrossOriginRequest);
  auto fail = [&w](std::string_view message) { writeBadge(w, "badge-error", message); };
  const std::string line = r.Query("t");
  triggers::Authoring* authoring = d_.Triggers.Authoring;
  if (authoring == nullptr || d_.Triggers.Guides == nullptr || line.empty()) return fail("Triggers aren't running");
  auto loaded = d_.Fights->loadRef(r.PathValue("session"), r.PathValue("id"));
  // FightKind is read from the Record below, so a fight that loads without one is answered like a
  // missing fight.
  if (!loaded || loaded->Record == nullptr) return fail("That fight isn't there");
  std::vector<std::string> mobs;
  std::string zone;
  // With a Record but no Fight, mobs and zone stay empty and the next check answers.
  if (loaded->Fight != nullptr) {
    mobs = namedMobsAs(*loaded->Fight, loaded->Record->FightKind());
    zone = loaded->Fight->Zone;
  }
  if (mobs.empty() || zone.empty()) return fail("No named mob or zone in this fight to put a trigger under");
  auto added = authoring->AddBossSection(zone, mobs);
  if (!added) return fail(added.error().message());

  const std::string version = timeline::SplitZone(zone).Version;
  int64_t section = -1;
  // The list is read after AddBossSection so that a section it has just added can be found.
  // Finding a boss isn't enough: with a kind other than 2, section stays -1. Index 0 is a real
  // section, hence the test for below zero.
  for (const triggers::TimelineFile& file : d_.Triggers.Guides->TimelineFiles()) {
    if (file.Name != added->File || file.Guide == nullptr) continue;
    const timeline::FoundBoss found = file.Guide->FindBoss(mobs, version);
    if (found.Kind == 2) section = found.Index;
    break;
  }
  if (section < 0) {
    return fail(fmt::format("Couldn't find the section for {} in {}", core::Join(mobs, ", "), added->File));
  }
  w.headers.Set("Content-Type", "text/html; charset=utf-8");
  // htmx loads the whole page at this address. A 3xx status would be followed inside its request,
  // and the builder would come back as the content for the row.
  w.headers.Set("HX-Redirect", builderURL({
                                   {"file", added->File},
                                   {"hint", std::string(kMadeHint)},
                                   {"name", rowName(line)},
                                   {"new", "1"},
                                   {"pattern", rowPattern(line)},
                                   {"section", std::to_string(section)},
                               }));
}

void FightTriggersFamily::handleTriggerFromAbility(const Request& r, Response& w) const {
  const std::string ability = r.Query("a");
  const std::string who = r.Query("c");
  if (ability.empty()) return Error(w, 400, "no ability");
  auto loaded = d_.Fights->loadRef(r.Query("session"), r.Query("id"));
  if (!loaded || loaded->Fight == nullptr) return Error(w, 404, "encounter not found");
  // PlayerName may be an empty function, and calling one throws, so it is tested before the call.
  const bool mine = who.empty() || (d_.PlayerName && core::EqualFold(who, d_.PlayerName()));
  const std::string speaker = mine ? "You" : who;
  const AbilityUses uses = abilityUses(loaded->Fight->Events, who, ability);

  std::map<std::string, std::string> query = {{"new", "1"}, {"ability", ability}};
  if (mine) query["by"] = "me";
  std::string hint;
  if (uses.Count >= 2 && uses.Gap > 0) {
    // A gap of 18 s gives a timer of 18 and a warning of 18 / 5 = 3.6, rounded to 4. A gap of 95 s
    // would give 19, which is capped at 5, and its length reads 1:35.
    const double timer = wholeSeconds(uses.Gap);
    const double warn = std::min(wholeSeconds(timer / 5), 5.0);
    query["timer"] = core::FormatFloat(timer, 'f', -1);
    query["warn"] = core::FormatFloat(warn, 'f', -1);
    const auto whole = static_cast<int64_t>(timer);
    const std::string length = timer >= 60 ? fmt::format("{}:{:02d}", whole / 60, whole % 60) : query["timer"] + "s";
    hint = fmt::format(
        "{} used {} {} times in this fight, about every {}, so the timer starts at that. Change it to the ability's "
        "real recast or duration.",
        speaker, ability, uses.Count, length);
  } else if (uses.Count == 1) {
    hint = fmt::format(
        "{} used {} once in this fight, so there's no length to suggest; enter the recast or duration.", speaker,
        ability);
  }
  if (!mine) {
    hint += fmt::format(" It listens for anyone using {}; to make it only {}'s, Edit as code and write by {}.", ability,
                        who, core::Quote(who));
  }
  // With no uses counted, the sentence for another combatant is the whole hint and starts with a
  // blank, which is trimmed here. The key is sent even when the hint is empty.
  query["hint"] = std::string(core::TrimSpace(hint));
  w.headers.Set("HX-Redirect", builderURL(query));
}

}  // namespace vantorel::web
