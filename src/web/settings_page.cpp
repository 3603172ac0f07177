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
constexpr regex::Options kAccurate{.MultiDamageAsOne = true,
                                   .RecalcWardedHits = true,
                                   .IncludeInterceptFocus = false,
                                   .ACTChannelerPets = false,
                                   .PowerWardsAsReplenish = true};

}  // namespace

SettingsFamily::SettingsFamily(Deps d) : d_(std::move(d)) {}

SettingsFamily::~SettingsFamily() {
  std::vector<std::jthread> tasks;
  {
    std::lock_guard lock(mu_);
    tasks.swap(tasks_);
  }
  // Each jthread asks its task to stop and joins it as it goes.
}

void SettingsFamily::runTask(std::function<void(std::stop_token)> work) const {
  std::lock_guard lock(mu_);
  tasks_.emplace_back([work = std::move(work)](std::stop_token stop) { work(stop); });
}

void SettingsFamily::Register(RouteTable& table) const {
  using Method = void (SettingsFamily::*)(const Request&, Response&) const;
  auto add = [&](std::string_view method, std::string_view path, std::string_view name, Method fn) {
    table.Add(method, path, name, [this, fn](const Request& r, Response& w) { (this->*fn)(r, w); });
  };
  add("GET", "/settings", "handleSettingsPage", &SettingsFamily::handleSettingsPage);
  add("POST", "/settings/parsing", "handleParsingSettings", &SettingsFamily::handleParsingSettings);
  add("POST", "/settings/infobar", "handleInfoBarSettings", &SettingsFamily::handleInfoBarSettings);
  add("POST", "/settings/autocopy", "handleAutoCopySettings", &SettingsFamily::handleAutoCopySettings);
  add("POST", "/settings/streaming", "handleStreamSettings", &SettingsFamily::handleStreamSettings);
  add("POST", "/settings/fights", "handleKeepSettings", &SettingsFamily::handleKeepSettings);
  add("POST", "/settings/theme", "handleThemeSettings", &SettingsFamily::handleThemeSettings);
  add("GET", "/settings/updates", "handleUpdateSettings", &SettingsFamily::handleUpdateSettings);
  add("POST", "/settings/updates", "handleUpdateSettings", &SettingsFamily::handleUpdateSettings);
  add("GET", "/updates/banner", "handleUpdateBanner", &SettingsFamily::handleUpdateBanner);
  add("POST", "/updates/dismiss", "handleUpdateDismiss", &SettingsFamily::handleUpdateDismiss);
  add("POST", "/class", "handleSetClass", &SettingsFamily::handleSetClass);
  add("POST", "/app/exit", "handleAppExit", &SettingsFamily::handleAppExit);
}

SettingsView SettingsFamily::settingsView(const Request& r) const {
  SettingsView v;
  v.Discord = d_.Discord ? d_.Discord() : nullptr;
  if (d_.ParseOptions) v.Parsing = d_.ParseOptions();
  v.TimeoutSec = timeoutSec(d_.Tracker);
  v.KillAware = d_.Tracker != nullptr && d_.Tracker->GetKillAware();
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
  std::shared_ptr<const discord::Client> client = v.Discord ? v.Discord : discord::NewClient("", false);
  data.set("discord", discordFormView(*client, isLocalRequest(r)));
  data.set("parsing", parsingData(v));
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
  d_.Render->render(w, r, "settings", "settings", "Settings", &data);
}

void SettingsFamily::handleParsingSettings(const Request& r, Response& w) const {
  auto form = parseForm(r.body);
  if (!form) return Error(w, 400, "invalid form");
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
      form->erase("kill_aware");
    }
    o = kACT;
  } else if (preset == "accurate") {
    o = kAccurate;
  }

  SettingsView v;
  v.Parsing = o;
  v.Saved = true;
  v.TimeoutSec = timeoutSec(d_.Tracker);
  v.KillAware = d_.Tracker != nullptr && d_.Tracker->GetKillAware();
  auto fail = [&v](const core::Status& st) {
    if (st) return;
    v.Saved = false;
    v.Error = st.error().message();
  };
  if (d_.SaveParseOptions) fail(d_.SaveParseOptions(o));

  const std::string timeout(core::TrimSpace(formField(*form, "combat_timeout")));
  if (!timeout.empty() && d_.Tracker != nullptr) {
    const auto seconds = core::ParseInt(timeout);
    if (!seconds || *seconds < 1 || *seconds > 60) {
      v.Saved = false;
      v.Error = std::string(kTimeoutRange);
    } else {
      d_.Tracker->SetCombatTimeout(std::chrono::seconds(*seconds));
      v.TimeoutSec = *seconds;
      if (d_.SaveCombatTimeout) fail(d_.SaveCombatTimeout(*seconds));
    }
    // The kill-aware box goes with the time-out's group, also when its
    // value was refused.
    const bool killAware = formField(*form, "kill_aware") == "true";
    d_.Tracker->SetKillAware(killAware);
    v.KillAware = killAware;
    if (d_.SaveKillAware) fail(d_.SaveKillAware(killAware));
  }
  // Every saved fight is parsed again with the new options when next
  // opened.
  if (d_.Fights != nullptr) d_.Fights->evictAll();
  d_.Render->partial(w, "parsing_settings", parsingData(v));
}

}  // namespace vantorel::web
