/*
 * Decides whether alerts sound in the program's own player or in a browser tab, and serves the
 * form that sets this. A posted form is turned into numbers for AlertsFamily::Set, which stores
 * one whole record, hands it to AlertRoute and then tells the pages; the record is read back
 * through Get to be saved and shown. Tones and call-outs take another path, through AlertRoute,
 * whose atomic switch picks player or hub for each.
 */
#include "web/alerts.h"

#include <algorithm>
#include <memory>
#include <string>

#include "core/numbers.h"
#include "core/strings.h"
#include "web/alerts_family.h"
#include "web/hub.h"
#include "web/pages.h"
#include "web/routes.h"
#include "web/view.h"

namespace vantorel::web {

namespace {

constexpr std::string_view kTestText = "Alerts are working";

}  // namespace

View alertsFormView(const AlertsView& a) {
  View v;
  v.set("app", View(a.App));
  v.set("supported", View(a.Supported));
  v.set("volume", std::to_string(a.Volume));
  v.set("rate", std::to_string(a.Rate));
  v.set("minRate", std::to_string(a.MinRate));
  v.set("maxRate", std::to_string(a.MaxRate));
  v.set("saved", View(a.Saved));
  if (!a.Error.empty()) v.set("error", a.Error);  // an empty text would still open its section
  return v;
}

void AlertsFamily::Set(bool inApp, int64_t volume, std::optional<int64_t> rate) const {
  auto a = std::make_shared<config::AlertsConfig>();
  // The record keeps the choice that took hold, not the one asked for: without a supported player,
  // a request for in-app play is stored as off.
  a->InApp = inApp && route_->Supported();
  // Out of range gives the default, not the nearest end: 0 and 250 both become 100. The rate is
  // kept as given; the form's handler clamps it beforehand.
  a->Volume = volume < 1 || volume > 100 ? kDefaultVolume : volume;
  a->Rate = rate.value_or(kDefaultRate);
  alerts_.store(a);
  route_->Set(a->InApp, a->Volume, *a->Rate);
  s_.Push.SetAppPlays(a->InApp);
}

config::AlertsConfig AlertsFamily::Get() const {
  const std::shared_ptr<const config::AlertsConfig> a = alerts_.load();
  // The pointer is null until the first Set.
  if (a == nullptr) return config::AlertsConfig{.InApp = false, .Volume = kDefaultVolume, .Rate = kDefaultRate};
  return *a;
}

void TellPlay(Hub& hub, std::string_view tone) { hub.Broadcast("play", PlayMessage{std::string(tone)}); }

void TellSay(Hub& hub, std::string_view text, bool cancel) {
  hub.Broadcast("say", SayMessage{std::string(text), cancel});
}

void AlertRoute::Set(bool inApp, int64_t volume, int64_t rate) {
  // Volume and rate go to the player before the switch turns, so a tone sent there after the
  // switch already finds them.
  if (player_ != nullptr) {
    player_->SetVolume(volume);
    player_->SetRate(rate);
  }
  inApp_.store(inApp && Supported());
}

void AlertRoute::Play(std::string_view tone) const {
  // The switch is on only if Set found a player, and player_ never changes afterwards, so it needs
  // no null check here.
  if (inApp_.load()) return player_->Play(tone);
  TellPlay(*hub_, tone);
}

void AlertRoute::Say(std::string_view text, bool purge) const {
  if (inApp_.load()) return player_->Speak(text, purge);
  TellSay(*hub_, text, purge);
}

sound::Announcer::Out AlertRoute::Out(std::shared_ptr<const AlertRoute> route) {
  return {.Play = [route](std::string_view tone) { route->Play(tone); },
          .Say = [route](std::string_view text, bool purge) { route->Say(text, purge); }};
}

void AlertsFamily::Register(RouteTable& table) const {
  table.Add("POST", "/settings/alerts", "handleAlertsSettings", this, &AlertsFamily::handleAlertsSettings);
  table.Add("POST", "/settings/alerts/test", "handleAlertsTest", this, &AlertsFamily::handleAlertsTest);
}

AlertsView AlertsFamily::view() const {
  const config::AlertsConfig a = Get();
  AlertsView v;
  v.App = a.InApp;
  v.Supported = route_->Supported();
  v.Volume = a.Volume;
  v.Rate = a.Rate.value_or(kDefaultRate);
  return v;
}

void AlertsFamily::handleAlertsSettings(const Request& r, Response& w) const {
  const auto form = parseForm(r.body);
  if (!form) return Error(w, 400, "invalid form");
  auto field = [&](const char* k) {
    auto it = form->find(k);
    return it == form->end() ? std::string() : it->second;
  };
  // Fields that are missing or no numbers keep the value in force. The choice "play" does not:
  // without it in-app play goes off.
  const config::AlertsConfig now = Get();
  int64_t volume = now.Volume;
  int64_t rate = now.Rate.value_or(kDefaultRate);
  if (auto v = core::ParseInt(field("volume")); v) volume = *v >= 1 && *v <= 100 ? *v : kDefaultVolume;
  if (auto v = core::ParseInt(field("rate")); v) rate = std::clamp(*v, kMinRate, kMaxRate);
  // The settings take hold for this run whatever the outcome of the write.
  Set(field("play") == "app", volume, rate);
  AlertsView view = this->view();
  view.Saved = true;
  // Read back after Set, so the file gets the values that took hold.
  const config::AlertsConfig saved = Get();
  if (auto st = s_.Settings.Update([&saved](config::Config& c) { c.Alerts = saved; }); !st) {
    view.Saved = false;
    view.Error = st.error().message();
  }
  s_.Render.partial(w, "alerts_settings", alertsFormView(view));
}

void AlertsFamily::handleAlertsTest(const Request& r, Response& w) const {
  const auto form = parseForm(r.body);
  if (!form) return Error(w, 400, "invalid form");
  auto it = form->find("text");
  // Missing, empty and blank texts all end up empty here and are replaced by kTestText.
  std::string text(core::TrimSpace(it == form->end() ? std::string_view() : std::string_view(it->second)));
  if (s_.Ports.Say) s_.Ports.Say(text.empty() ? kTestText : text);
  w.status = 204;
}

}  // namespace vantorel::web
