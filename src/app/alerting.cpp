// The phases that wire live alerting: the timer manager and the trigger
// engine's guides, the ticks that drive them, and how fired alerts and
// timer cues reach the player.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "app/alert_cues.h"
#include "app/startup.h"
#include "timeline/alerts.h"

namespace vantorel::app {

void StartAlerting(Program& p) {
  triggers::Engine& t = *p.triggers;
  t.Shares().SetShareSettings(p.cfg.TriggerSharing);
  t.Timelines().SetQuickTimers(p.cfg.QuickTimers);
  p.alerting.timers = std::make_shared<timers::Manager>();
  p.alerting.bar = std::make_shared<InfoBar>(p.desktop.link);
  t.Timelines().SetTimers(p.alerting.timers);
  t.Guides().SetTimelinesDir("timelines");
  if (!p.log.info.player.empty()) t.SetPlayer(p.log.info.player);
  t.Guides().ReloadTimelines();
  if (auto [moved, done] = t.Imports().ConvertTriggersFile("triggers.json"); !done) {
    fmt::print("Converting triggers.json into guides: {}\n", done.error().message());
  } else if (moved.Ran) {
    fmt::print("Converted triggers.json into guides ({}): {}\n", triggers::kMoveMarker, fmt::join(moved.Written, "; "));
  }
  for (const triggers::TimelineFile& f : t.Guides().TimelineFiles()) {
    if (!f.Err.empty()) fmt::print("Timeline {}: {}\n", f.Name, f.Err);
  }
  p.alerting.tick = p.newTicker(std::chrono::milliseconds(100), [engine = p.triggers, timers = p.alerting.timers,
                                                                 wall = p.wall] {
    const core::Time now = wall->Now();
    engine->Timelines().TickTimelines(now);
    timers->Tick(now);
  });
}

void AttachAlerting(Program& p) {
  const Mode mode = p.run.mode;
  if (!RunsAlerts(mode)) return;
  triggers::Engine& t = *p.triggers;
  engine::EncounterTracker& tracker = p.parser->Tracker();
  t.SetCombatCheck([&tracker] { return tracker.ActiveEncounterInfo().Active; });
  p.alerting.folderTick =
      p.newTicker(std::chrono::seconds(2), [engine = p.triggers] { (void)engine->Guides().CheckFolder(); });
}


void AttachAlertCues(Program& p) {
  const Mode mode = p.run.mode;
  if (p.web == nullptr && !RunsAlerts(mode)) return;
  if (p.alerting.voice == nullptr) {
    // No dashboard, so no page to hear alerts in: they play on the
    // program's own player, at the saved volume and rate.
    const plat::Platform platform = p.alerting.choosePlatform();
    p.alerting.player = sound::NewPlayer({.Audio = platform.Audio, .NewVoice = platform.NewVoice});
    p.alerting.player->SetVolume(p.cfg.Alerts.Volume);
    p.alerting.player->SetRate(p.cfg.Alerts.Rate.value_or(2));
    p.alerting.player->Start();
    p.alerting.voice = std::make_shared<sound::Announcer>(
        std::vector<std::string>(timeline::Sounds.begin(), timeline::Sounds.end()),
        sound::Announcer::Out{.Play = [player = p.alerting.player](std::string_view tone) { player->Play(tone); },
                              .Say = [player = p.alerting.player](std::string_view text, bool purge) {
                                player->Speak(text, purge);
                              }});
  }
  // The hooks run with the engine's and the manager's locks released.
  std::function<void(const triggers::AlertEvent&)> show;
  if (web::Server* server = p.web.get()) show = [server](const triggers::AlertEvent& e) { server->ShowAlert(e); };
  // The timers' bar texts go straight to the info bar: the trigger engine
  // sends only its own.
  const AlertCues cues({.Voice = p.alerting.voice,
                        .Show = std::move(show),
                        .Bar = [bar = p.alerting.bar](const triggers::BarMessage& m) { bar->Show(m); }});
  p.triggers->Timelines().SetOnFire([cues](const triggers::AlertEvent& e) { cues.Fired(e); });
  p.alerting.timers->OnWarning([cues](const timers::Timer& t) { cues.TimerWarning(t); });
  p.alerting.timers->OnEnd([cues](const timers::Timer& t) { cues.TimerEnd(t); });
}

}  // namespace vantorel::app
