#ifndef VANTOREL_WEB_SERVER_H_
#define VANTOREL_WEB_SERVER_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "classes/learner.h"
#include "classes/stage_names.h"
#include "config/config.h"
#include "config/settings.h"
#include "core/error.h"
#include "core/json_record.h"
#include "core/sync.h"
#include "core/time.h"
#include "discord/discord.h"
#include "engine/curse.h"
#include "engine/tracker.h"
#include "live/feed.h"
#include "regex/parser.h"
#include "sides/known.h"
#include "sides/mobs.h"
#include "storage/storage.h"
#include "timers/manager.h"
#include "web/alerts.h"
#include "web/fight_log.h"
#include "web/fights.h"
#include "web/guard.h"
#include "web/http.h"
#include "web/import.h"
#include "web/hub.h"
#include "web/interfaces.h"
#include "web/live_panels.h"
#include "web/live_view.h"
#include "web/marks.h"
#include "web/meter.h"
#include "web/mux.h"
#include "web/pages.h"
#include "web/ports.h"
#include "web/request.h"
#include "web/routes.h"
#include "web/set_cache.h"
#include "web/story_card.h"
#include "web/tree.h"
#include "web/status_view.h"
#include "web/write_json.h"
#include "web/zone_runs.h"

// The dashboard server: the one local HTTP server of the process, serving
// the dashboard's pages and JSON and pushing live changes to every open
// page over the WebSocket hub.
namespace vantorel::loot {
class Engine;
}  // namespace vantorel::loot
namespace vantorel::sides {
class Roles;
}  // namespace vantorel::sides
namespace vantorel::totals {
class Set;
}  // namespace vantorel::totals

namespace vantorel::web {

class Layout;
struct Services;
struct SetView;
struct CompareSource;
class GraphFamily;
class TreeFamily;
class EncountersFamily;
class CompareFamily;
class TimelineDraftFamily;
class FightLogFamily;
class PanelsFamily;
class LiveFamily;
class LootFamily;
class StoryCardFamily;
class FightActionsFamily;
class TimersFamily;
class DiscordFamily;
class AlertsFamily;
class HelpFamily;
class ZoneCardFamily;
class StatLabFamily;
class ImportFamily;
class LogSettingsFamily;
class SettingsFamily;
class TriggersFamily;

// Server is the dashboard. Build it with NewServer, Listen, then run Start
// on a task of its own. It lives for the whole process; there is no stop
// path but the destructor (tests). What it was given when made never
// changes; the theme, the alert settings and the Discord client, which the
// settings forms change, have locked methods of their own.
//
// Threads: Start serves on its caller's task; handlers run on the HTTP
// layer's workers; the feed and the hub each have a task; the tracker's
// listeners run on whatever task changed the fight. Locks: mu_ (short reads
// and writes only, never across a call into another part).
class Server {
 public:
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  const ServerOptions& Options() const { return opts_; }
  const std::shared_ptr<timers::Manager>& Timers() const { return ports_.Timers; }
  // The alert settings in force and the "Spoken alerts" form
  // (web/alerts_family.h).
  const AlertsFamily& AlertSettings() const { return *alerts_; }
  // The layout every page is rendered in, with the look in force.
  const Layout& Render() const { return *layout_; }
  // LoadClassMemory gives the trigger engine the class remembered for
  // each character (settings key last_class); start-up calls it once,
  // after making the server.
  void LoadClassMemory() const;
  // The Stat Lab switch: set from the settings when the server is made and
  // by the Stat Lab settings form; the Stat Lab pages, the navigation and
  // the fight tree read it.
  bool StatLabOn() const { return statLab_.load(); }

  // Listen binds the first free port of Port() .. Port() + count - 1 on
  // the bind address and gives it; Port() becomes that port. Error:
  // "ports %d-%d are all in use: <last cause>".
  core::Result<int> Listen(int count);
  int Port() const;

  // Start serves until the HTTP layer fails, starting the hub and the feed
  // first; it gives the serving error (kServerClosed after Close).
  core::Status Start();
  // Close stops serving (tests).
  void Close();

  StatusView GetStatusView() const;
  // BroadcastStatus sends "status" with a fresh status view.
  void BroadcastStatus();

  // FightEnded tells the pages of a fight the fight-end pipeline has
  // saved (link: the saved fight's page; empty when it was not saved): the
  // Live page's link, the feed's final update, the zone card's stay and
  // the story card.
  void FightEnded(const engine::FightPtr& fight, std::string link);
  // ShowAlert shows a fired alert on every page; a cancel stops the
  // timers it started.
  void ShowAlert(const triggers::AlertEvent& e);

  const std::shared_ptr<Hub>& GetHub() const { return hub_; }
  const std::shared_ptr<live::Feed>& Feed() const { return feed_; }
  std::string EndURL() const;

  // Fights loads fights by session and reference (web/fights.h).
  const FightLoader& Fights() const { return *fights_; }

  // Routes gives the route table, built once with the server: every page,
  // fragment, JSON and form route of the dashboard, the WebSocket, the
  // palette and the static files. Start wraps it in the request guard.
  Handler Routes() const;
  // Table gives every row of the route table, in the order of
  // registration (a handler that serves two methods has a row for each).
  std::span<const RouteInfo> Table() const;

  // Handle answers one request as the running server does, guard
  // included (tests call it directly).
  void Handle(const Request& r, Response& w) const;

  // The encounter list and the fight page (web/encounters_family.h).
  const EncountersFamily& Encounters() const { return *encounters_; }

  // The Live page's panel sets and cards (web/live_panels.cpp).
  const PanelsFamily& Panels() const { return *panels_; }

  // DiscordClient gives the Discord client in force, or null; the
  // Discord settings form replaces it (web/discord_family.h).
  std::shared_ptr<const discord::Client> DiscordClient() const;
  DiscordFamily& Discord() { return *discord_; }

  // The live story card (web/story_card.cpp).
  StoryCardFamily& storyCard() { return *storyCard_; }

  // learnSavedBosses teaches the mob list the raid bosses of the fights
  // saved before it learned from surges, once per mob-list file; Start
  // runs it on a task of its own.
  void learnSavedBosses(std::stop_token stop = {}) const;

 private:
  friend core::Result<std::unique_ptr<Server>> NewServer(ServerOptions options, ServerPorts ports);
  Server(ServerOptions options, ServerPorts ports);

  // buildRoutes fills the table: the server's own rows (addRoutes) and
  // each family's.
  core::Result<Mux> buildRoutes();
  void addRoutes(RouteTable& t) const;
  void onLive(const live::Update& u);
  void onShare(const triggers::ShareEvent& e);
  void broadcastBar(const triggers::BarMessage& m);
  // announce plays an alert's tone and says its call-out where alerts
  // play, unless it is a cancel, then shows it on every page.
  void announce(const triggers::AlertEvent& e);
  void handleStatus(const Request& r, Response& w) const;
  void handleWs(const Request& r, Response& w) const;
  void handleRoot(const Request& r, Response& w) const;
  void handlePalette(const Request& r, Response& w) const;
  void handleFavicon(const Request& r, Response& w) const;
  void handleStatic(const Request& r, Response& w) const;

  const ServerOptions opts_;
  const ServerPorts ports_;
  const config::Settings settings_;  // the settings file's one face
  // Short names of the ports every family uses.
  engine::EncounterTracker* const tracker_;
  const TriggerFaces triggers_;
  loot::Engine* const loot_;
  storage::Manager* const store_;
  std::shared_ptr<Hub> hub_;
  std::shared_ptr<live::Feed> feed_;
  std::unique_ptr<Layout> layout_;  // the templates and the theme
  // What every family reads, made before them and gone after them.
  std::unique_ptr<const Services> services_;
  // The handler families, each over the narrow services it reads; made
  // with the server, and gone before the templates, the feed and the hub
  // they use (the story card's task is joined first).
  std::unique_ptr<GraphFamily> graphs_;
  std::unique_ptr<TreeFamily> tree_;
  std::unique_ptr<EncountersFamily> encounters_;  // before the comparison, which shows under its pages
  std::unique_ptr<CompareFamily> compare_;
  std::unique_ptr<TimelineDraftFamily> draft_;  // the timeline draft page
  std::unique_ptr<FightLogFamily> fightLog_;
  std::unique_ptr<PanelsFamily> panels_;
  std::unique_ptr<LiveFamily> live_;
  std::unique_ptr<StoryCardFamily> storyCard_;
  std::unique_ptr<FightActionsFamily> actions_;
  std::unique_ptr<TimersFamily> timerRows_;
  std::unique_ptr<DiscordFamily> discord_;  // the Discord client in force
  std::unique_ptr<AlertsFamily> alerts_;    // the alert settings in force
  std::unique_ptr<LootFamily> loot_page_;
  std::unique_ptr<HelpFamily> help_;  // the manual, rendered once at start
  // The zone guide card and its stay; its reload task is joined before the
  // hub it sends to goes.
  std::unique_ptr<ZoneCardFamily> zoneCard_;
  std::unique_ptr<StatLabFamily> statLabPages_;
  // The settings page and the frame's forms; its tasks (an install, the
  // exit) are joined before what they use goes.
  std::unique_ptr<SettingsFamily> settingsPage_;
  std::unique_ptr<TriggersFamily> triggersPage_;  // the Triggers page's guides tab
  std::unique_ptr<RouteTable> table_;
  std::unique_ptr<Mux> routes_;
  // The feed's beat, from the mode.
  std::chrono::nanoseconds tick_;
  std::unique_ptr<SavedFights> savedFights_;
  std::unique_ptr<FightLoader> fights_;
  std::unique_ptr<SetCache> sets_;  // zone runs, picked sets, the kept set
  std::unique_ptr<LogFinder> logs_;  // the game log that holds a moment

  mutable std::mutex mu_;  // guards what follows
  int port_ = 7182;
  std::string endURL_;

  std::atomic<bool> statLab_;

  std::unique_ptr<HTTPServer> http_;

  std::jthread learnTask_;  // learnSavedBosses, started with the server

  // The log folder forms and banner, and the log import. Last, so that
  // the import task is stopped and joined before anything it uses goes.
  std::unique_ptr<LogSettingsFamily> logSettings_;
  std::unique_ptr<ImportFamily> imports_;
};

// NewServer builds the dashboard with its settings and what it works
// with: the hub, the live feed over the tracker, the templates (a template
// that does not parse is an error), and its listeners on the engines, the
// tracker and the timer manager.
core::Result<std::unique_ptr<Server>> NewServer(ServerOptions options, ServerPorts ports);

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_SERVER_H_
