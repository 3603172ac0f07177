/*
 * Answers the Stat Lab pages, their chart data, the fight note and the switch. For a fight page
 * the session and id from the path are checked, the fight is loaded, the owner's name is worked
 * out and the analysis is made for that name, then the finished views are rendered. The two page
 * handlers ask statLabOff first; the note and chart handlers work whatever the switch says. The
 * switch is shared through on_, which the settings handler changes once the file is saved.
 */
#include "web/statlab_family.h"

#include <optional>
#include <string>

#include <fmt/format.h>

#include "core/numbers.h"
#include "core/strings.h"
#include "core/utf8.h"
#include "engine/tracker.h"
#include "statlab/analyze.h"
#include "statlab/cm.h"
#include "storage/storage.h"
#include "web/fights.h"
#include "web/funcs.h"
#include "web/pages.h"
#include "web/render.h"
#include "web/routes.h"
#include "web/statlab_page.h"
#include "web/view.h"
#include "web/write_json.h"

namespace vantorel::web {

namespace {

constexpr std::string_view kPage = "statlab";
constexpr std::string_view kTitle = "Stat Lab";
constexpr std::string_view kInvalidFight = "invalid fight";
constexpr std::string_view kNoStats = "This fight has no stats of yours.";
// Counted in bytes of UTF-8, not characters: a note of two-byte letters is cut after 250.
constexpr size_t kNoteBytes = 500;

// fightOf reads a Stat Lab route's session and id; none when either is
// not valid.
std::optional<std::pair<std::string, int64_t>> fightOf(const Request& r) {
  const std::string session = r.PathValue("session");
  const auto id = core::ParseInt(r.PathValue("id"));
  if (!id || !checkSession(session)) return std::nullopt;
  return std::pair{session, *id};
}

}  // namespace

View statLabSettingsView(bool on, bool saved, std::string_view error) {
  View v;
  v.set("on", View(on));
  v.set("saved", View(saved));
  v.set("error", std::string(error));
  v.set("hasError", View(!error.empty()));
  return v;
}

// The rows point at this object, so it has to live as long as the table is used. The names session
// and id in the paths are the ones fightOf asks for.
void StatLabFamily::Register(RouteTable& table) const {
  table.Add("GET", "/statlab", "handleStatLab", this, &StatLabFamily::handleStatLab);
  table.Add("GET", "/statlab/{session}/{id}", "handleStatLabFight", this, &StatLabFamily::handleStatLabFight);
  table.Add("POST", "/statlab/{session}/{id}/note", "handleStatLabNote", this, &StatLabFamily::handleStatLabNote);
  table.Add("GET", "/encounters/{session}/{id}/statchart", "handleStatChart", this, &StatLabFamily::handleStatChart);
  table.Add("GET", "/encounters/{session}/{id}/cmchart", "handleCMChart", this, &StatLabFamily::handleCMChart);
  table.Add("POST", "/settings/statlab", "handleStatLabSettings", this, &StatLabFamily::handleStatLabSettings);
}

bool StatLabFamily::statLabOff(const Request& r, Response& w) const {
  if (on_.load()) return false;
  const View data = labPageView({}, nullptr, "", true);
  s_.Render.render(w, r, kPage, kPage, kTitle, &data);
  return true;
}

std::string StatLabFamily::encounterOwner(std::string_view session, const storage::Header* record) const {
  if (record != nullptr && !record->Player.empty()) return record->Player;
  // Restricted to live because the tracker knows the current player, who may not be the one in an
  // older fight. A saved fight whose record has no player goes straight to YOU.
  if (session == "live" && s_.Ports.Tracker != nullptr) {
    std::string name = s_.Ports.Tracker->GetPlayerName();
    if (!name.empty()) return name;
  }
  return "YOU";
}

void StatLabFamily::handleStatLab(const Request& r, Response& w) const {
  if (statLabOff(r, w)) return;
  LabList list;
  if (s_.Ports.Store != nullptr) list = labList(s_.Ports.Store->StatFights(), "", 0);
  const View data = labPageView(list, nullptr, "", false);
  s_.Render.render(w, r, kPage, kPage, kTitle, &data);
}

void StatLabFamily::handleStatLabFight(const Request& r, Response& w) const {
  if (statLabOff(r, w)) return;
  const auto ref = fightOf(r);
  if (!ref) return Error(w, 400, kInvalidFight);
  const auto& [session, id] = *ref;
  LabList list;
  if (s_.Ports.Store != nullptr) list = labList(s_.Ports.Store->StatFights(), session, id);
  std::string why;
  std::optional<View> lab;
  auto loaded = fights_.loadEncounter(session, id);
  if (!loaded) {
    why = "This fight couldn't be opened: " + loaded.error().message();
  } else if (list.Sel) {
    // Reached just for a fight that labList found among the store's fights. One that loads but
    // isn't listed ends with the no-stats message, as does one for which Analyze gives no result;
    // a failed load keeps its own message.
    const std::string owner = encounterOwner(session, loaded->Record.get());
    const std::string base = encounterURL(session, id);
    if (auto result = statlab::Analyze(loaded->Fight.get(), owner)) {
      // The owner travels in the link as c and comes back in handleCMChart, so both use the same
      // name. Escaping keeps an & or a space in it from breaking the query.
      lab = statLabView(*result, base + "/statchart", base + "/cmchart?c=" + QueryEscape(owner), base);
    }
  }
  if (loaded && !lab) why = std::string(kNoStats);
  const View data = labPageView(list, lab ? &*lab : nullptr, why, false);
  const std::string title = list.Sel ? fmt::format("{} · {}", list.Sel->Title, kTitle) : std::string(kTitle);
  s_.Render.render(w, r, kPage, kPage, title, &data);
}

void StatLabFamily::handleStatLabNote(const Request& r, Response& w) const {
  const auto ref = fightOf(r);
  if (!ref || s_.Ports.Store == nullptr) return Error(w, 400, kInvalidFight);
  const auto form = parseForm(r.body);
  if (!form) return Error(w, 400, "invalid form");
  auto it = form->find("note");
  // A form without the field counts as an empty note. raw only points into form, which stays alive
  // until note has taken its copy.
  const std::string_view raw = it == form->end() ? std::string_view() : std::string_view(it->second);
  // Cut at a character boundary: a note is never left with half a
  // character at its end.
  const std::string note(core::utf8::Truncate(core::TrimSpace(raw), kNoteBytes));
  if (auto st = s_.Ports.Store->SetNote(ref->first, ref->second, note); !st) return Error(w, 404, st.error().message());
  // The 204 has no body to swap in; htmx reloads the page on this header, and the reload shows the
  // new note.
  w.headers.Set("HX-Refresh", "true");
  w.status = 204;
}

void StatLabFamily::handleStatChart(const Request& r, Response& w) const {
  auto loaded = loadForData(fights_, r);
  if (!loaded) return Error(w, 404, loaded.error().message());
  writeJSON(w, buildStatChart(*loaded->Fight));
}

void StatLabFamily::handleCMChart(const Request& r, Response& w) const {
  auto loaded = loadForData(fights_, r);
  if (!loaded) return Error(w, 404, loaded.error().message());
  writeJSON(w, *statlab::CMOverTime(loaded->Fight.get(), r.Query("c")));
}

void StatLabFamily::handleStatLabSettings(const Request& r, Response& w) const {
  const auto form = parseForm(r.body);
  if (!form) return Error(w, 400, "invalid form");
  auto it = form->find("enabled");
  const bool on = it != form->end() && it->second == "true";
  std::string error;
  if (auto st = s_.Settings.Update([on](config::Config& c) { c.StatLab = on; }); !st) error = st.error().message();
  // Flipped after the save, so when the file couldn't be written the pages go on with the old
  // setting.
  if (error.empty()) on_.store(on);
  w.headers.Set("HX-Refresh", "true");
  s_.Render.partial(w, "statlab_settings", statLabSettingsView(on, error.empty(), error));
}

}  // namespace vantorel::web
