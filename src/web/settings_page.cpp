/*
 * Builds the settings page, handles its parsing form, and holds the routes and background tasks of
 * SettingsFamily. settingsView gathers the state of each panel from the ports and the neighbouring
 * families, and handleSettingsPage turns it into template data, leaving out the panels whose
 * source is missing. handleParsingSettings puts new options into force first and saves them
 * second, so a failed write shows as an error without undoing the change. runTask and the
 * destructor share tasks_ under mu_, and the destructor ends what runTask began.
 */
#include <map>
#include <string>
#include <utility>

#include "core/numbers.h"
#include "core/strings.h"
#include "discord/discord.h"
#include "engine/tracker.h"
#include "web/discord_family.h"
#include "web/fights.h"
#include "web/guard.h"
#include "web/pages.h"
#include "web/routes.h"
#include "web/settings_family.h"
#include "web/statlab_family.h"
#include "web/view.h"

namespace vantorel::web {

namespace {

constexpr std::string_view kTimeoutRange = "Combat timeout must be 1 to 60 seconds";

// The options of the two presets.
constexpr regex::Options kACT{.MultiDamageAsOne = true,
                              .RecalcWardedHits = true,
                              .IncludeInterceptFocus = false,
                              .ACTChannelerPets = true,
                              .PowerWardsAsReplenish = false};
// Differs from kACT in two options: ACTChannelerPets is off and PowerWardsAsReplenish is on.
constexpr regex::Options kAccurate{.MultiDamageAsOne = true,
                                   .RecalcWardedHits = true,
                                   .IncludeInterceptFocus = false,
                                   .ACTChannelerPets = false,
                                   .PowerWardsAsReplenish = true};

}  // namespace

SettingsFamily::SettingsFamily(const Services& services, Deps d) : s_(services), d_(std::move(d)) {}

SettingsFamily::~SettingsFamily() {
  std::vector<std::jthread> tasks;
  {
    // The lock covers only the swap. Joining under it would deadlock with a task that calls
    // runTask, which needs the same mutex. The tasks are joined when the local vector goes, while
    // the members they may use are still alive.
    std::lock_guard lock(mu_);
    tasks.swap(tasks_);
  }
  // Each jthread asks its task to stop and joins it as it goes.
}

// Starts work on a thread of its own, which the family owns until it is destroyed. The token
// reports a stop when that happens, so long work must watch it or the destructor waits for it to
// end. What work captures must stay valid until then, which rules out references to the request or
// the response.
void SettingsFamily::runTask(std::function<void(std::stop_token)> work) const {
  std::lock_guard lock(mu_);
  tasks_.emplace_back([work = std::move(work)](std::stop_token stop) { work(stop); });
}

void SettingsFamily::Register(RouteTable& table) const {
  table.Add("GET", "/settings", "handleSettingsPage", this, &SettingsFamily::handleSettingsPage);
  table.Add("POST", "/settings/parsing", "handleParsingSettings", this, &SettingsFamily::handleParsingSettings);
  table.Add("POST", "/settings/infobar", "handleInfoBarSettings", this, &SettingsFamily::handleInfoBarSettings);
  table.Add("POST", "/settings/autocopy", "handleAutoCopySettings", this, &SettingsFamily::handleAutoCopySettings);
  table.Add("POST", "/settings/streaming", "handleStreamSettings", this, &SettingsFamily::handleStreamSettings);
  table.Add("POST", "/settings/fights", "handleKeepSettings", this, &SettingsFamily::handleKeepSettings);
  table.Add("POST", "/settings/theme", "handleThemeSettings", this, &SettingsFamily::handleThemeSettings);
  table.Add("GET", "/settings/updates", "handleUpdateSettings", this, &SettingsFamily::handleUpdateSettings);
  // GET and POST share a handler, which acts only on a POST and in both cases answers with the
  // panel.
  table.Add("POST", "/settings/updates", "handleUpdateSettings", this, &SettingsFamily::handleUpdateSettings);
  table.Add("GET", "/updates/banner", "handleUpdateBanner", this, &SettingsFamily::handleUpdateBanner);
  table.Add("POST", "/updates/dismiss", "handleUpdateDismiss", this, &SettingsFamily::handleUpdateDismiss);
  table.Add("POST", "/class", "handleSetClass", this, &SettingsFamily::handleSetClass);
  table.Add("POST", "/app/exit", "handleAppExit", this, &SettingsFamily::handleAppExit);
}

// Every source is optional. A missing one leaves its field empty or at its default, so a page can
// be drawn with few ports connected.
SettingsView SettingsFamily::settingsView(const Request& r) const {
  SettingsView v;
  v.Discord = d_.Discord ? d_.Discord() : nullptr;
  if (s_.Ports.ParseOptions) v.Parsing = s_.Ports.ParseOptions();
  v.TimeoutSec = timeoutSec(s_.Ports.Tracker);
  // The null check comes first, so without a tracker this is false.
  v.KillAware = s_.Ports.Tracker != nullptr && s_.Ports.Tracker->GetKillAware();
  if (d_.Logs != nullptr) {
    v.Logs = d_.Logs->logSettingsView(r);
    v.Main = d_.Logs->mainSettingsView();
  }
  v.InfoBar = infoBarView();
  v.Copy = autoCopyView();
  v.StatLab = d_.StatLab != nullptr && d_.StatLab->load();
  v.Keep = keepSettingsView();
  if (d_.AlertsForm) v.Alerts = d_.AlertsForm();
  v.Theme = themeSettingsView();
  v.Updates = updateView();
  v.Stream = streamSettingsView();
  return v;
}

void SettingsFamily::handleSettingsPage(const Request& r, Response& w) const {
  const SettingsView v = settingsView(r);
  View data;
  // discordFormView needs a client to read from, so one is made when there is none. The shared
  // pointer keeps it alive while the form is drawn.
  std::shared_ptr<const discord::Client> client = v.Discord ? v.Discord : discord::NewClient("", false);
  data.set("discord", discordFormView(*client, isLocalRequest(r)));
  data.set("parsing", parsingData(v));
  // A key that isn't set is how the template learns that a panel has no source; the same goes for
  // the other conditional keys below.
  if (v.Logs) data.set("logSettings", logSettingsData(*v.Logs));
  if (v.Main) data.set("mainSettings", mainSettingsData(*v.Main));
  if (v.InfoBar) data.set("infoBar", infoBarData(*v.InfoBar));
  if (v.Copy) data.set("copy", autoCopyData(*v.Copy));
  data.set("statLab", statLabSettingsView(v.StatLab));
  if (v.Keep) data.set("keep", keepData(*v.Keep));
  data.set("alerts", alertsFormView(v.Alerts));
  data.set("themePanel", themeData(v.Theme));
  if (v.Updates) data.set("updates", updateData(*v.Updates));
  data.set("stream", streamData(v.Stream));
  s_.Render.render(w, r, "settings", "settings", "Settings", &data);
}

void SettingsFamily::handleParsingSettings(const Request& r, Response& w) const {
  auto form = parseForm(r.body);
  if (!form) return Error(w, 400, "invalid form");
  // Starts from the defaults and not from the options in force, and a box left unticked sends no
  // field, so the form has to carry each of its boxes for them to stay on.
  regex::Options o;
  o.MultiDamageAsOne = formField(*form, "multi_damage_as_one") == "true";
  o.RecalcWardedHits = formField(*form, "recalc_warded_hits") == "true";
  o.PowerWardsAsReplenish = formField(*form, "power_wards_as_replenish") == "true";
  o.SetChannelerPets(regex::ParsePetRule(formField(*form, "channeler_pets")));
  const std::string preset = formField(*form, "preset");
  if (preset == "act") {
    // ACT ends a fight after 6 quiet seconds and knows no kill-aware end.
    if (!formField(*form, "combat_timeout").empty()) {
      (*form)["combat_timeout"] = "6";
      // Without the field the box reads as unticked further down, so kill-aware is switched off.
      // The form is changed here because the time-out is read from it only later. A post of "act"
      // with 10 seconds therefore ends up at 6; one with no time-out leaves both settings alone.
      form->erase("kill_aware");
    }
    // Replaces what was read from the boxes: a preset wins over them.
    o = kACT;
  } else if (preset == "accurate") {
    o = kAccurate;
  }

  SettingsView v;
  v.Parsing = o;
  v.Saved = true;
  // The values in force now, which the answer shows unless the form changes them below.
  v.TimeoutSec = timeoutSec(s_.Ports.Tracker);
  v.KillAware = s_.Ports.Tracker != nullptr && s_.Ports.Tracker->GetKillAware();
  // Keeps the latest error and never clears one, so a later write that succeeds can't hide an
  // earlier failure.
  auto fail = [&v](const core::Status& st) {
    if (st) return;
    v.Saved = false;
    v.Error = st.error().message();
  };
  // The options in force change even when the file can't be written; the
  // running parser keeps the options it started with.
  if (s_.Ports.UseParseOptions) s_.Ports.UseParseOptions(o);
  fail(s_.Settings.Update([&o](config::Config& c) {
    c.ACTMultiDamageAsOne = o.MultiDamageAsOne;
    c.ACTRecalcWardedHits = o.RecalcWardedHits;
    c.ACTChannelerPets = o.ACTChannelerPets;
    c.ACTIncludeInterceptFocus = o.IncludeInterceptFocus;
    c.PowerWardsAsReplenish = o.PowerWardsAsReplenish;
  }));

  const std::string timeout(core::TrimSpace(formField(*form, "combat_timeout")));
  // An empty time-out means the form didn't send that group, so kill-aware is left as it is too
  // and isn't read as unticked.
  if (!timeout.empty() && s_.Ports.Tracker != nullptr) {
    const auto seconds = core::ParseInt(timeout);
    // Both ends are allowed: 1 and 60 pass, while 0, 61 and text that isn't a number are refused.
    // The tracker then keeps its old time-out, and the parsing options saved above stay saved.
    if (!seconds || *seconds < 1 || *seconds > 60) {
      v.Saved = false;
      v.Error = std::string(kTimeoutRange);
    } else {
      s_.Ports.Tracker->SetCombatTimeout(std::chrono::seconds(*seconds));
      v.TimeoutSec = *seconds;
      const int64_t n = *seconds;
      fail(s_.Settings.Update([n](config::Config& c) { c.CombatTimeoutSeconds = n; }));
    }
    // The kill-aware box goes with the time-out's group, also when its
    // value was refused.
    const bool killAware = formField(*form, "kill_aware") == "true";
    // Set in the tracker before the write, so it holds for this run even if saving fails.
    s_.Ports.Tracker->SetKillAware(killAware);
    v.KillAware = killAware;
    fail(s_.Settings.Update([killAware](config::Config& c) { c.CombatKillAware = killAware; }));
  }
  // Every saved fight is parsed again with the new options when next
  // opened.
  if (d_.Fights != nullptr) d_.Fights->evictAll();
  s_.Render.partial(w, "parsing_settings", parsingData(v));
}

}  // namespace vantorel::web
