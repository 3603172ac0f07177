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
#include "web/request.h"
#include "web/routes.h"
#include "web/set_cache.h"
#include "web/story_card.h"
#include "web/tree.h"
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

// StatusView is the status JSON of GET /api/status, of the message
// "status" and of every page's status bar.
struct StatusView {
  std::string App = "Vantorel";  // how a second copy recognises the dashboard
  std::string Version;
  std::string LogFile;
  int64_t InboxCount = 0;
  std::string Mode;  // "Live", "Review", "Simulating", "Batch", "Waiting for log"
  std::string PlayerName;
  std::string Server;
  std::string CurrentZone;
  std::string YourClass;
  std::string ClassFrom;  // "you", "remembered", "spells", "who"
  std::string ClassNote;
  bool IsCombatActive = false;
  std::string CombatTitle;
  int64_t TotalEncounters = 0;
  int64_t ConnectedClients = 0;
  double SimulationSpeed = 0;
  bool StatLab = false;
  std::string Unsaved;  // "N fights not saved yet: <reason>" while saves wait to be tried again
};

template <typename V, core::RecordOf<StatusView> R>
void JSONFields(V& v, R& r) {
  v("app", r.App);
  v("version", r.Version, core::Omit::kEmpty);
  v("logFile", r.LogFile, core::Omit::kEmpty);
  v("inboxCount", r.InboxCount);
  v("mode", r.Mode);
  v("playerName", r.PlayerName);
  v("server", r.Server, core::Omit::kEmpty);
  v("currentZone", r.CurrentZone);
  v("yourClass", r.YourClass, core::Omit::kEmpty);
  v("classFrom", r.ClassFrom, core::Omit::kEmpty);
  v("classNote", r.ClassNote, core::Omit::kEmpty);
  v("isCombatActive", r.IsCombatActive);
  v("combatTitle", r.CombatTitle, core::Omit::kEmpty);
  v("totalEncounters", r.TotalEncounters);
  v("connectedClients", r.ConnectedClients);
  v("simulationSpeed", r.SimulationSpeed, core::Omit::kEmpty);
  v("statLab", r.StatLab, core::Omit::kEmpty);
  v("unsaved", r.Unsaved, core::Omit::kEmpty);
}

// classNote is the status bar's sentence about the player's class and
// where it came from.
std::string classNote(std::string_view cls, std::string_view source);

class Templates;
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

// ServerMode is the kind of run the dashboard shows in its status bar.
enum class ServerMode { kLive, kSimulating, kBatch, kReview };

// ServerOptions are the dashboard's settings values, fixed when it is
// made.
struct ServerOptions {
  int Port = 0;                // 0 or below: 7182
  std::string BindAddress;     // empty: "127.0.0.1"
  HTTPOptions HTTP;
  std::string ConfigPath;      // the settings file; empty: none
  std::string Version;
  std::string LogFile;         // the log named with -file, else empty
  ServerMode Mode = ServerMode::kLive;
  double Speed = 0;            // a simulation's replay speed
  std::string DefaultSession;  // the session a review opens
  bool StatLab = false;
  // The look and the alert settings the run starts with; the settings
  // forms change them later (SetTheme, AlertsFamily::Set).
  std::string Theme;
  std::optional<config::AlertsConfig> Alerts;
};

// ServerPorts are the dashboard's collaborators and callbacks, given when
// it is made. Each may be absent: an absent part or callback means the
// feature is not offered in this run. Each saver writes one settings
// change and gives its error.
struct ServerPorts {
  // The tracker, the alerting engine, the loot engine and the session
  // store.
  engine::EncounterTracker* Tracker = nullptr;
  TriggerFaces Triggers;
  loot::Engine* Loot = nullptr;
  storage::Manager* Store = nullptr;
  // Shared objects.
  sides::Known Known;
  sides::Mobs Mobs;
  classes::Learner Classes;  // absent: a learner of the server's own
  classes::StageNames Names;
  CurseSource Curses;
  // The pages' hub (absent: one of the server's own) and the alert voice,
  // which says the alerts form's test line through its repeat filter.
  std::shared_ptr<web::Hub> Hub;
  std::function<void(std::string_view text)> Say;
  // The alert voice's tones: plays one by name (absent: not played).
  std::function<void(std::string_view tone)> Play;
  // Where alerts play, with the program's own sound player (absent: one
  // of the server's own over Hub, with no player: alerts play in the
  // browser).
  std::shared_ptr<web::AlertRoute> AlertRoute;
  // The one timer manager: every change of the set of timers goes to the
  // pages as "timers".
  std::shared_ptr<timers::Manager> Timers;
  // The Discord poster the run starts with; the Discord settings form
  // replaces it (SetDiscordClient).
  std::shared_ptr<const discord::Client> Discord;
  // The self-updater (live mode only) and the desktop shell (when its
  // windows run).
  UpdateControl* Updates = nullptr;
  InfoBarControl* InfoBar = nullptr;

  std::function<regex::Options()> ParseOptions;
  std::function<core::Status(const regex::Options&)> SaveParseOptions;
  std::function<core::Status(int64_t seconds)> SaveCombatTimeout;
  std::function<core::Status(bool)> SaveKillAware;
  std::function<core::Status(bool)> SaveStatLab;
  std::function<core::Status(const config::AlertsConfig&)> SaveAlerts;
  std::function<core::Status(bool)> SaveHideNames;
  std::function<core::Status(const std::string&)> SaveTheme;
  std::function<config::AutoCopyConfig()> AutoCopy;
  std::function<core::Status(const config::AutoCopyConfig&)> SaveAutoCopy;
  std::function<LogStatus()> LogStatusOf;
  std::function<core::Status(const std::string& dir, const std::vector<std::string>& more)> SaveLogDirectory;
  std::function<std::vector<std::string>()> FoundLogDirs;
  std::function<std::pair<std::map<std::string, std::string>, core::Duration>()> Mains;
  std::function<core::Status(const std::map<std::string, std::string>&, int64_t seconds)> SaveMains;
  std::function<void()> Exit;  // the save-and-exit routine
  // The native file dialog (when the desktop shell runs); absent: none.
  PickPathFunc PickPath;
  // The clipboard: puts a text on it. Absent where the program has none.
  std::function<core::Status(std::string_view text)> WriteText;

  // Sets of fights read their fights' totals through a source over the
  // session store and keep their summed view by the wall clock; tests give
  // their own of either.
  std::shared_ptr<const TotalsSource> Totals;
  const core::Clock* SetClock = nullptr;
  // The clock by which the ACT import's kept readings expire (absent: the
  // system's), and how its link is looked up and reached (absent: the
  // system's way).
  const core::Clock* ImportClock = nullptr;
  RemoteNet ImportNet;
  // How the story card's telling task runs (absent: a thread of its own;
  // tests run it themselves).
  std::function<void(std::function<void()>)> StoryRunner;

  // How long trying a pattern on the logs may read (absent: 4 s); tests
  // give none, to see a search cut short.
  std::optional<std::chrono::steady_clock::duration> TryLogsBudget;
};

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
class Server : public Pages {
 public:
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  const ServerOptions& Options() const { return opts_; }
  const ServerPorts& Ports() const { return ports_; }
  const std::shared_ptr<timers::Manager>& Timers() const { return ports_.Timers; }
  // The alert settings in force and the "Spoken alerts" form
  // (web/alerts_family.h).
  const AlertsFamily& AlertSettings() const { return *alerts_; }
  // SetTheme keeps "system", "dark" and "light"; any other text is "dark".
  void SetTheme(std::string_view id);
  std::string Theme() const;
  // LoadClassMemory gives the trigger engine the class remembered for
  // each character (settings key last_class); start-up calls it once,
  // after making the server.
  void LoadClassMemory() const;
  // The Stat Lab switch: set from the settings when the server is made and
  // by the Stat Lab settings form; the Stat Lab pages, the navigation and
  // the fight tree read it.
  bool StatLabOn() const { return statLab_.load(); }
  void SetStatLab(bool on) { statLab_.store(on); }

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

  // The beat of the feed: 500 ms, faster in a quick simulation.
  std::chrono::nanoseconds TickInterval() const { return tick_; }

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
  // announce plays an alert's tone and says its call-out where alerts
  // play, unless it is a cancel, then shows it on every page.
  void announce(const triggers::AlertEvent& e);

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

  // render writes a page: whole in the layout, or, for an htmx request
  // from inside the dashboard, its content and the navigation tools.
  void render(Response& w, const Request& r, std::string_view page, std::string_view section, std::string_view title,
              const View* data = nullptr) const override;
  // partial writes one shared template with the data.
  void partial(Response& w, std::string_view name, const View& data) const override;
  core::Result<std::string> renderTemplate(std::string_view page, std::string_view name,
                                           const View& data) const override;
  core::Result<std::string> renderPartial(std::string_view name, const View& data) const override;
  // renderPage renders a page whose template may not be built yet: until
  // it is, the placeholder page stands in, in the same section and title.
  void renderPage(Response& w, const Request& r, std::string_view page, std::string_view section,
                  std::string_view title, const View* data = nullptr) const override;
  core::Result<std::string> renderInPage(std::string_view page, std::string_view name, std::string_view section,
                                         std::string_view title, const View& data) const override;

  // The encounter list and the fight page (web/encounters_family.h).
  const EncountersFamily& Encounters() const { return *encounters_; }

  // addCards adds to the Live page the card each alert line of a saved
  // trigger item names (item of section in the guide's text) and gives
  // the note for the save message: a sentence per card added or refused;
  // empty when no card is named, every one is there already, or the item
  // isn't there.
  std::string addCards(std::string_view text, int64_t section, int64_t item) const;

  // The Live page's panel sets and cards (web/live_panels.cpp).
  const PanelsFamily& Panels() const { return *panels_; }

  // SetDiscordClient puts a Discord client in force (the Discord settings
  // form). DiscordClient gives the one in force, or null.
  void SetDiscordClient(std::shared_ptr<const discord::Client> c);
  std::shared_ptr<const discord::Client> DiscordClient() const;

  // The live story card (web/story_card.cpp); storyEnded feeds it the
  // ended fight (an unsaved fight has an empty url).
  StoryCardFamily& storyCard() { return *storyCard_; }
  void storyEnded(const engine::FightPtr& fight, std::string url);

  // learnSavedBosses teaches the mob list the raid bosses of the fights
  // saved before it learned from surges, once per mob-list file.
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
  void handleStatus(const Request& r, Response& w) const;
  void handleWs(const Request& r, Response& w) const;
  void handleRoot(const Request& r, Response& w) const;
  void handlePalette(const Request& r, Response& w) const;
  void handleFavicon(const Request& r, Response& w) const;
  void handleStatic(const Request& r, Response& w) const;

  const ServerOptions opts_;
  const ServerPorts ports_;
  // Short names of the ports every family uses.
  engine::EncounterTracker* const tracker_;
  const TriggerFaces triggers_;
  loot::Engine* const loot_;
  storage::Manager* const store_;
  std::shared_ptr<Hub> hub_;
  std::shared_ptr<live::Feed> feed_;
  std::unique_ptr<Templates> templates_;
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
  std::unique_ptr<SettingsFamily> settings_;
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
  std::string theme_;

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
