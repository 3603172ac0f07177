// The Encounters section's entry page and the split view's list.

#include <fmt/format.h>

#include "web/encounters.h"
#include "web/encounters_family.h"
#include "web/fights.h"
#include "web/funcs.h"
#include "web/pages.h"
#include "web/routes.h"

namespace vantorel::web {

namespace {

View flag(bool b) { return View(b); }

// startLabel writes a session's start as "Tue Mar 7 21:04", in local time
// and in English whatever the process's locale.
std::string startLabel(core::Time t) {
  // Both tables follow std::tm's numbering, where tm_wday counts from Sunday as 0 and tm_mon from
  // January as 0, so their order must not change.
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::tm tm = t.Local();
  // The minute and hour are padded to two digits and the day is not: tm_wday 2, tm_mon 2, tm_mday
  // 7, 21 and 4 give "Tue Mar 7 21:04".
  return fmt::format("{} {} {} {:02d}:{:02d}", kDays[tm.tm_wday % 7], kMonths[tm.tm_mon % 12], tm.tm_mday,
                     tm.tm_hour, tm.tm_min);
}

// Gives a copy of the first match, so the result does not depend on how long the list lives. An
// unknown id gives nothing, which is no error for the callers.
std::optional<storage::Session> findSession(const std::vector<storage::Session>& list, std::string_view id) {
  for (const storage::Session& s : list) {
    if (s.ID == id) return s;
  }
  return std::nullopt;
}

View switchLink(std::string_view label, std::string_view url, std::string_view title, bool active) {
  View v;
  v.set("switchLabel", std::string(label));
  v.set("switchURL", std::string(url));
  v.set("switchTitle", std::string(title));
  v.set("switchActive", flag(active));
  return v;
}

}  // namespace

// Both conditions are needed: a fragment request may aim at another target such as "page", and the
// target header without an htmx request does not count.
bool isPaneRequest(const Request& r) { return isFragmentRequest(r) && r.headers.Get("HX-Target") == "encPane"; }

FightLength fightLength(const storage::Header& h) {
  // An unset end would make the subtraction meaningless, so the recorded duration stands in for
  // it.
  const double seconds = h.EndTime.IsZero() ? h.DurationSec : core::Seconds(h.EndTime - h.StartTime);
  // Damage is tested before length, so a ten-minute fight without damage is "fight-nodmg" and not
  // normal. The length is still returned with it.
  if (h.Damage <= 0) return {"fight-nodmg", "No damage done", seconds};
  if (seconds < 1) return {"fight-zero", "Over in under a second", seconds};
  // The bounds are strict: 29.999 seconds is short and exactly 30 is normal. An end before the
  // start gives a negative length, which the test above has already classed as "fight-zero".
  if (seconds < 30) return {"fight-short", "Under 30 seconds", seconds};
  return {"fight-normal", "", seconds};
}

// The parts are joined as plain text, and zone names may hold markup characters, so escaping is
// left to the page. An imported session of one fight reads like "Thu Mar 14 20:00 · imported ·
// Hall (1)".
std::string sessionLabel(const storage::Session& s, std::string_view current) {
  std::string label;
  if (s.ID == current) {
    label = "This session";
  } else if (!s.Start.IsZero()) {
    label = startLabel(s.Start);
  } else {
    label = s.ID;
  }
  if (s.Imported) label += " · imported";
  if (const std::string zones = s.ZoneLabel(); !zones.empty()) label += " · " + zones;
  return fmt::format("{} ({})", label, s.Encounters);
}

View treePaneView(const TreePane& p) {
  // Every key the templates read is set, so that none is looked up in an
  // enclosing record.
  View v;
  const bool sessionView = p.View == kSessionView;
  v.set("sessionView", flag(sessionView));
  v.set("hasSession", flag(!p.Session.empty()));
  v.set("importing", flag(p.Importing));
  ViewList links;
  links.push_back(switchLink("Zones", "/encounters?view=zones",
                             "Every run of every zone, from every session and import", !sessionView));
  // In the session view the link keeps the session being shown. From the zones view it names none,
  // and treePane then falls back to the default or running session.
  const std::string sessionsURL =
      sessionView ? pageURL({"encounters"}, {{"view", "session"}, {"session", p.Session}}) : "/encounters?view=session";
  links.push_back(switchLink("Sessions", sessionsURL, "One session's fights as they happened", sessionView));
  v.set("switchLinks", links);
  ViewList options;
  for (const storage::Session& s : p.Sessions) {
    options.push_back(optionView(s.ID, sessionLabel(s, p.CurrentSession), s.ID == p.Session));
  }
  v.set("sessionOptions", options);
  // Selected is empty when the asked id is not in the list, so it is tested before it is read. The
  // dereferences in the block below rely on this.
  const bool imported = sessionView && p.Selected && p.Selected->Imported;
  v.set("importedSession", flag(imported));
  if (imported) {
    v.set("importSource", p.Selected->Source);
    v.set("importHasServer", flag(!p.Selected->Server.empty()));
    v.set("importServer", p.Selected->Server);
    v.set("importCount", std::to_string(p.Selected->Encounters));
    v.set("deleteURL", pageURL({"encounters", "session", "delete"}, {{"session", p.Selected->ID}}));
  }
  // The list's rows come from a second address, which must agree with the view chosen here, or the
  // switch would show one view and the rows another.
  v.set("dataSrc", sessionView ? pageURL({"encounters", "data"}, {{"session", p.Session}})
                               : std::string("/encounters/data?view=zones"));
  return v;
}

void EncountersFamily::Register(RouteTable& table) const {
  table.Add("GET", "/encounters", "handleEncounterList", this, &EncountersFamily::handleEncounterList);
  table.Add("GET", "/encounters/{session}/{id}", "handleEncounter", this, &EncountersFamily::handleEncounter);
}

std::string EncountersFamily::encView() const {
  std::lock_guard lock(mu_);
  // An empty string marks that no view was picked yet. The copy is made while the lock is held, as
  // a request on another thread may be replacing the string.
  return encViewPicked_.empty() ? std::string(kZonesView) : encViewPicked_;
}

// There is one remembered view for the whole family object, so a choice made by one browser window
// shows in the next one that names no view.
void EncountersFamily::rememberEncView(std::string_view view) const {
  std::lock_guard lock(mu_);
  encViewPicked_ = std::string(view);
}

TreePane EncountersFamily::treePane(std::string_view session, std::string_view view) const {
  TreePane p;
  p.View = std::string(view);
  // Without a store the running id and the list stay empty, and the rest of the function works on
  // them unchanged.
  if (d_.Store != nullptr) {
    p.CurrentSession = d_.Store->SessionID();
    p.Sessions = d_.Store->Sessions();
  }
  p.Session = std::string(session);
  // The order decides what "live" means: with a default session set, as in a review, it opens that
  // one, and the running session is used only when there is no default.
  if (p.Session.empty() || p.Session == "live") p.Session = d_.DefaultSession;
  if (p.Session.empty()) p.Session = p.CurrentSession;
  p.Selected = findSession(p.Sessions, p.Session);
  // Calling an empty std::function throws, so it is tested first.
  p.Importing = d_.Importing && d_.Importing();
  return p;
}

void EncountersFamily::handleEncounterList(const Request& r, Response& w) const {
  std::string session = r.Query("session");
  // A session id from outside reaches nothing before it is checked.
  if (!session.empty()) {
    // Returning here also comes before the view is remembered, so a refused request leaves the
    // earlier choice as it was.
    if (auto ok = checkSession(session); !ok) return Error(w, 400, ok.error().message());
  }
  std::string view = r.Query("view");
  // HasQuery tells "?session=" from no parameter at all: the first opens the session view with an
  // empty id, the second leaves the view to what was remembered.
  if (view.empty() && r.HasQuery("session")) view = kSessionView;
  // An unknown name falls back to the remembered view, so what gets stored below is one of the two
  // known names.
  if (view != kZonesView && view != kSessionView) view = encView();
  rememberEncView(view);

  EncounterListPage page;
  const TreePane pane = treePane(session, view);
  // The cast assigns the base part alone, filling the page's own list fields without touching
  // Pane, which gets its own copy next.
  static_cast<TreePane&>(page) = pane;
  page.Pane = pane;

  View data;
  data.set("zonesView", flag(page.View == kZonesView));
  data.set("sessionView", flag(page.View == kSessionView));
  data.set("pane", treePaneView(page.Pane));
  d_.Render->render(w, r, "encounters", "encounters", "Encounters", &data);
}

}  // namespace vantorel::web
