/*
 * Serves three small actions of the trigger builder: playing a trigger from the form, suggesting
 * ability names, and writing earlier ACT imports again. Register ties each route to its handler,
 * and the handlers read the engine, the tracker and the announcer from deps_, each of which may be
 * absent. recentAbilities does the counting for the ability box and touches nothing but its
 * arguments.
 */
#include "web/triggers_fire.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/json_record.h"
#include "core/strings.h"
#include "core/time.h"
#include "engine/fight_reader.h"
#include "timeline/card.h"
#include "web/funcs.h"
#include "web/pages.h"
#include "web/routes.h"
#include "web/triggers_fire_actions.h"
#include "web/view.h"
#include "web/write_json.h"

namespace vantorel::web {

std::vector<AbilityUse> recentAbilities(std::string_view player,
                                        const std::vector<std::shared_ptr<const models::Encounter>>& fights) {
  std::vector<AbilityUse> uses;
  std::unordered_map<std::string, size_t> byName;  // the name in lower case → its entry
  for (const auto& fight : fights) {
    if (fight == nullptr) continue;
    // One ledger keeps one copy of each text, so within a fight an
    // ability is looked up by its address and lower-cased once.
    std::unordered_map<std::string_view, size_t, models::ViewTextHash, models::ViewTextEqual> seen;
    for (const models::EventView& e : fight->Events.Views()) {
      if (e.Ability.empty() || e.Swing == models::SwingType::None) continue;
      auto it = seen.find(e.Ability);
      if (it == seen.end()) {
        // The index uses.size() is stored only when the name is new, and the push_back that
        // follows then fills that place. "Cleave" met first gets index 0, and "CLEAVE" later finds
        // 0 again and adds to the same entry.
        auto [named, added] = byName.try_emplace(core::ToLowerText(e.Ability), uses.size());
        if (added) uses.push_back(AbilityUse{.Name = std::string(e.Ability)});
        it = seen.emplace(e.Ability, named->second).first;
      }
      AbilityUse& use = uses[it->second];
      ++use.Count;
      // Once set, Mine stays set. The check for an empty player matters because EqualFold would
      // match an event that has no source.
      if (!use.Mine && !player.empty() && core::EqualFold(e.Source, player)) use.Mine = true;
    }
  }
  // Entries differ in name even in lower case, so no two tie and the unstable sort still gives one
  // fixed order.
  std::sort(uses.begin(), uses.end(), [](const AbilityUse& a, const AbilityUse& b) {
    if (a.Mine != b.Mine) return a.Mine;
    if (a.Count != b.Count) return a.Count > b.Count;
    return a.Name < b.Name;
  });
  // Cut only after sorting, so what falls off is the least used of the others before anything of
  // the player's own.
  if (uses.size() > kMostAbilities) uses.resize(kMostAbilities);
  return uses;
}

void TestFire::Register(RouteTable& table) const {
  table.Add("POST", "/triggers/test", "handleTriggerTest", this, &TestFire::handleTriggerTest);
  table.Add("GET", "/triggers/abilities", "handleRecentAbilities", this, &TestFire::handleRecentAbilities);
  table.Add("POST", "/triggers/import/refresh", "handleImportRefresh", this, &TestFire::handleImportRefresh);
}

// handleTriggerTest plays the builder's trigger once, as if it had fired.
// A body that doesn't read plays what arrived of it.
void TestFire::handleTriggerTest(const Request& r, Response& w) const {
  w.headers.Set("Content-Type", "application/json");
  if (r.method != "POST") return Error(w, 405, "method not allowed");
  triggers::AlertEvent e;
  // The decode result is dropped on purpose: fields read before a bad value stay in e, and text
  // that isn't JSON leaves e at its defaults.
  if (auto doc = core::ParseJSON(r.body)) (void)core::DecodeJSON(doc->Root(), e, core::KeyCase::kFold);
  // Worked out from the length, whatever the body says. It is set without an engine too, so the
  // pages can be told of a timer that nothing started.
  e.HasTimer = e.TimerDuration > 0;
  triggers::LiveAlerts* alerts = deps_.Guides.Triggers.Alerts;
  if (e.HasTimer && alerts != nullptr) {
    alerts->TestTimer(triggers::Trigger{
        .ID = "form_test",
        .Name = e.TriggerName,
        .TimerDuration = e.TimerDuration,
        .TimerWarning = e.TimerWarning,
        .TimerWarningTTS = e.TimerWarningTTS,
        .TimerColor = e.TimerColor,
        .TimerLinger = e.TimerLinger,
        .TimerPerTarget = e.TimerPerTarget,
        .TimerWarningSound = e.TimerWarningSound,
    });
  }
  // Set after decoding, so a timestamp in the body doesn't survive.
  e.Timestamp = core::SystemClock::Get().Now();
  if (e.Bar && alerts != nullptr) {
    // Cleaned inside e, so the event announced below carries the same card name as the bar shown
    // here.
    e.Bar->Card = timeline::CleanCard(e.Bar->Card);
    alerts->ShowBar(*e.Bar);
  }
  if (deps_.Announce) deps_.Announce(e);
  writeJSON(w, std::map<std::string, std::string>{{"status", "ok"}});
}

// handleRecentAbilities answers the builder's ability box: one option per
// ability of the fights the tracker holds, the open one last.
void TestFire::handleRecentAbilities(const Request&, Response& w) const {
  w.headers.Set("Content-Type", "text/html; charset=utf-8");
  const engine::EncounterTracker* tracker = deps_.Services->Ports.Tracker;
  // Without a tracker the answer is an empty list with status 200, not an error.
  if (tracker == nullptr) return;
  std::vector<engine::FightPtr> fights = tracker->GetEncounters();
  if (engine::FightPtr open = tracker->GetCurrentSnapshot()) fights.push_back(std::move(open));
  for (const AbilityUse& use : recentAbilities(tracker->GetPlayerName(), fights)) {
    w.body += fmt::format("<option value=\"{}\"></option>", htmlEscape(use.Name));
  }
}

// handleImportRefresh writes the earlier imports again from their ACT
// text and says how many and where; it fails only when nothing was
// written.
void TestFire::handleImportRefresh(const Request&, Response& w) const {
  triggers::ActImport* refresh = deps_.Guides.Triggers.Imports;
  if (refresh == nullptr) return Error(w, 500, "trigger engine not ready");
  auto [done, err] = refresh->RefreshImports();
  // err tests false on failure, so !err is the failed case here and below. A failure after some
  // triggers were written goes on to the normal answer, which then carries the error text.
  if (!err && done.empty()) return Error(w, 500, "Couldn't update them: " + err.error().message());
  ViewList files;
  std::set<std::string> met;
  for (const triggers::RefreshedTrigger& t : done) {
    // Several triggers can share a file, which is linked once, where it was first met, while the
    // count stays that of triggers: three triggers in two files give "3" and two links.
    if (!met.insert(t.File).second) continue;
    View f;
    f.set("file", t.File);
    f.set("fileURL", guidePaneURL(t.File));
    // Read before the push, so the first file gets no comma.
    f.set("comma", View(!files.empty()));
    files.push_back(std::move(f));
  }
  View v;
  v.set("count", std::to_string(done.size()));
  v.set("one", View(done.size() == 1));
  v.set("hasFiles", View(!files.empty()));
  v.set("files", View(files));
  v.set("err", err ? std::string() : err.error().message());
  v.set("hasErr", View(!err));
  // Set only past the error returns, so a failed refresh doesn't make the page reload its lists.
  w.headers.Set("HX-Trigger", "refreshTriggers, guidesChanged");
  deps_.Services->Render.partial(w, "act_refreshed", v);
}

}  // namespace vantorel::web
