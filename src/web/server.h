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
#include "sound/queue.h"
#include "storage/storage.h"
#include "timers/manager.h"
#include "web/alerts.h"
#include "web/encounters.h"
#include "web/fights.h"
#include "web/http.h"
#include "web/hub.h"
#include "web/interfaces.h"
#include "web/live_panels.h"
#include "web/live_view.h"
#include "web/marks.h"
#include "web/meter.h"
#include "web/mux.h"
#include "web/request.h"
#include "web/story.h"
#include "web/story_card.h"
#include "web/tree.h"
#include "web/zone_runs.h"

// The dashboard server: the one local HTTP server of the process, serving
// the dashboard's pages and JSON and pushing live changes to every open
// page over the WebSocket hub.
namespace kainjow::mustache {
template <typename StringType>
class basic_data;
}  // namespace kainjow::mustache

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
}

// classNote is the status bar's sentence about the player's class and
// where it came from.
std::string classNote(std::string_view cls, std::string_view source);

// LogStatus is the shared log state of a live run: the log folder, the
// further folders, the log being followed, and whether no log was found
// yet.
struct LogStatus {
  std::string Dir;
  std::vector<std::string> More;
  std::string File;
  bool Waiting = false;
};

// writeJSON answers a value as JSON and a line feed, with "<", ">" and "&"
// in texts escaped. It never fails: invalid UTF-8 goes out as U+FFFD, and
// NaN and infinities as 0.
template <typename T>
void writeJSON(Response& w, const T& v) {
  core::JSONWriter jw;
  core::EncodeJSON(jw, v);
  w.headers.Set("Content-Type", "application/json");
  w.body = jw.Take();
  w.body.push_back('\n');
}

class Templates;
struct EncounterPage;
struct drillState;
struct setView;
class TotalsSource;
struct compareSource;
// View is a page's own view record, as the templates read it (defined in
// web/view.h).
using View = kainjow::mustache::basic_data<std::string>;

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
  // forms change them later (SetTheme, SetAlerts).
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
  web::Triggers* Triggers = nullptr;
  LootEngine* Loot = nullptr;
  storage::Manager* Store = nullptr;
  // Shared objects.
  sides::Known Known;
  sides::Mobs Mobs;
  classes::Learner Classes;  // absent: a learner of the server's own
  classes::StageNames Names;
  CurseSource Curses;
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

  // Sets of fights read their fights' totals through a source over the
  // session store and keep their summed view by the wall clock; tests give
  // their own of either.
  std::shared_ptr<const TotalsSource> Totals;
  const core::Clock* SetClock = nullptr;
  // How the story card's telling task runs (absent: a thread of its own;
  // tests run it themselves).
  std::function<void(std::function<void()>)> StoryRunner;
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
class Server {
 public:
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  const ServerOptions& Options() const { return opts_; }
  const ServerPorts& Ports() const { return ports_; }
  const std::shared_ptr<timers::Manager>& Timers() const { return ports_.Timers; }
  // SetAlerts puts alert settings in force (the form): in-app play only
  // with a sound player of the program's own, a volume outside 1 to 100 is
  // 100, no rate is 2; the pages learn whether the program plays alerts
  // itself. Alerts gives the settings in force (web/alerts.cpp).
  void SetAlerts(bool inApp, int64_t volume, std::optional<int64_t> rate);
  config::AlertsConfig Alerts() const;
  // SetTheme keeps "system", "dark" and "light"; any other text is "dark".
  void SetTheme(std::string_view id);
  std::string Theme() const;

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

  const std::shared_ptr<Hub>& GetHub() const { return hub_; }
  const std::shared_ptr<live::Feed>& Feed() const { return feed_; }
  std::string EndURL() const;

  // Fights loads fights by session and reference (web/fights.h).
  const FightLoader& Fights() const { return *fights_; }

  // The encounter list's remembered view: "zones" until a list page
  // chose one.
  std::string encView() const;
  void rememberEncView(std::string_view view) const;
  // treePane gives the split view's list for a session ("" and "live":
  // the default session, else the running one) and a view.
  TreePane treePane(std::string_view session, std::string_view view) const;

  // Routes gives the route table, built once with the server: every page,
  // fragment, JSON and form route of the dashboard, the WebSocket, the
  // palette and the static files. Start wraps it in the request guard.
  // Routes whose handlers are not built yet answer 501 "not built yet: "
  // and the handler's name; page routes among them show a placeholder page
  // in the layout.
  Handler Routes() const;

  // Handle answers one request as the running server does, guard
  // included (tests call it directly).
  void Handle(const Request& r, Response& w) const;

  // render writes a page: whole in the layout, or, for an htmx request
  // from inside the dashboard, its content and the navigation tools.
  void render(Response& w, const Request& r, std::string_view page, std::string_view section, std::string_view title,
              const View* data = nullptr) const;
  // partial writes one shared template with the data.
  void partial(Response& w, std::string_view name, const View& data) const;
  // renderPage renders a page whose template may not be built yet: until
  // it is, the placeholder page stands in, in the same section and title.
  void renderPage(Response& w, const Request& r, std::string_view page, std::string_view section,
                  std::string_view title, const View* data = nullptr) const;

  // buildEncounterPage fills the encounter page of a request's fight and
  // drill level: status 200, or 400 or 404 with the page's Error set.
  std::pair<EncounterPage, int> buildEncounterPage(const Request& r) const;
  // fightPage renders a filled page as the whole fight page in the split
  // view.
  void fightPage(Response& w, const Request& r, EncounterPage& page) const;
  // fightPane writes a filled page's body alone, for the split view's own
  // pane; a template error is logged as "[Web] render <what> pane: ".
  void fightPane(Response& w, const EncounterPage& page, std::string_view what) const;

  // addCards gives the note that a saved trigger item's Live page cards
  // add to the save message; the Live page's cards are not offered yet, so
  // it is empty.
  std::string addCards(std::string_view guideFile, std::string_view item) const;

  // The Live page (web/live_page.cpp, web/live_panels.cpp). liveView
  // turns a feed update's fight (may be null) into the page's view, with
  // the user's name, the fight's page, classes and Cure Curse rows.
  LiveView liveView(uint64_t seq, const engine::FightPtr& fight, bool active,
                    const std::map<std::string, live::List, std::less<>>& lists) const;
  // livePanels gives a set ("fight", else "zone") as the settings file
  // holds it, cleaned, or its defaults when none is stored or the file
  // can't be read; liveSwap the switch-by-itself setting (off likewise).
  std::vector<config::LivePanel> livePanels(std::string_view set) const;
  bool liveSwap() const;
  // hasCard tells whether either set has a named card of that name
  // (without regard to case).
  bool hasCard(std::string_view name) const;
  // addCard appends a named card to the Fight set and tells the pages
  // ("panels"); false when the name is empty or already there, or there is
  // no settings file. Error: the set is full, or the settings write's.
  core::Result<bool> addCard(std::string_view name) const;
  // cardLint warns about the Live page cards a guide's text sends to that
  // neither set has.
  std::vector<LintView> cardLint(std::string_view text) const;

  // SetDiscordClient puts a Discord client in force (the Discord settings
  // form). DiscordClient gives the one in force, or null.
  void SetDiscordClient(std::shared_ptr<const discord::Client> c);
  std::shared_ptr<const discord::Client> DiscordClient() const;

  // buildStory tells a fight for its Story view: the saved record (null for
  // the running fight) gives its saved lines and kind, the base is the
  // fight's page, and a non-empty name follows one combatant. The page
  // renders it with partial "story" and storyPageView.
  FightStoryView buildStory(const models::Encounter& fight, const storage::Header* saved, std::string_view base,
                            std::string_view name) const;

  // The live story card: the tracker's fight-start and fight-lines
  // listeners and the fight-end handler feed it (an unsaved fight has an
  // empty url).
  void storyStarted(const engine::FightPtr& fight);
  void storyLines(const engine::FightLines& batch);
  void storyEnded(const engine::FightPtr& fight, std::string url);
  // storyView turns what the card shows into its JSON record.
  StoryCardView storyView(const StoryTold& told) const;

  // learnSavedBosses teaches the mob list the raid bosses of the fights
  // saved before it learned from surges, once per mob-list file.
  void learnSavedBosses(std::stop_token stop = {}) const;

 private:
  friend core::Result<std::unique_ptr<Server>> NewServer(ServerOptions options, ServerPorts ports);
  Server(ServerOptions options, ServerPorts ports);

  core::Result<Mux> buildRoutes() const;
  void onLive(const live::Update& u);
  void onEncounterEnd(const engine::FightPtr& fight);
  void onShare(const triggers::ShareEvent& e);
  void broadcastBar(const triggers::BarMessage& m);
  void handleStatus(const Request& r, Response& w) const;
  void handleWs(const Request& r, Response& w) const;
  void handleLive(const Request& r, Response& w) const;
  void handleRoot(const Request& r, Response& w) const;
  void handleLootPage(const Request& r, Response& w) const;
  void handlePalette(const Request& r, Response& w) const;
  void handleFavicon(const Request& r, Response& w) const;
  void handleStatic(const Request& r, Response& w) const;
  void handleSetupStatus(const Request& r, Response& w) const;
  void handleUpdateBanner(const Request& r, Response& w) const;
  void handleEncounterList(const Request& r, Response& w) const;
  void handleEncounter(const Request& r, Response& w) const;
  void handleLiveJSON(const Request& r, Response& w) const;
  void handleOverlay(const Request& r, Response& w) const;
  // The live meter (web/meter.cpp): a fight's meter with this server's
  // class learner and stage names; the one the meter shows now, if any;
  // "encounter_update" or "encounter_end" of a feed update.
  MeterView meterView(const models::Encounter& fight, bool active, std::string url) const;
  std::optional<MeterView> liveMeter() const;
  void broadcastMeter(const live::Update& u);
  void handleLiveStory(const Request& r, Response& w) const;
  void handleLiveViewJSON(const Request& r, Response& w) const;
  void handleLivePanels(const Request& r, Response& w) const;
  void handleLiveSwap(const Request& r, Response& w) const;
  void handleLiveCard(const Request& r, Response& w) const;
  void handleWebConfigDiscord(const Request& r, Response& w) const;
  void handleWebConfigDiscordTest(const Request& r, Response& w) const;
  void tellEnded();
  std::vector<std::string> storyLineHTML(const std::vector<story::Entry>& entries, std::string_view base) const;
  std::string storyHTML(std::string_view name, const View& data) const;
  void postToDiscord(const engine::FightPtr& fight) const;
  // The fight tree, players and outline data (web/tree.cpp, web/players.cpp):
  // archivedOf gives a session's fights kept in the archive, by start and
  // id; loadForData the one fight a data route names.
  void handleEncounterTreeData(const Request& r, Response& w) const;
  treeData zonesTreeData(bool kept) const;
  std::vector<storage::HeaderRef> archivedOf(std::string_view session) const;
  void handlePlayerData(const Request& r, Response& w) const;
  void handleOutline(const Request& r, Response& w) const;
  core::Result<LoadedFight> loadForData(const Request& r) const;
  // Zone runs, picked sets and their totals (web/zone_runs.cpp,
  // web/run_totals.cpp, web/sets.cpp, web/set_page.cpp). sessionHeaders
  // gives a session's records ("session not found" without a store or for
  // an invalid id), falling back to its archived fights; pickedRun and
  // zoneRunFor resolve a reference through it (web/zone_runs.h); runTotals
  // sums a run; loadSet resolves and sums a reference, or reuses the kept
  // view of the same key within 300 s of its last use; buildSetPage fills
  // the encounter page of a set.
  core::Result<std::vector<storage::HeaderRef>> sessionHeaders(std::string_view session) const;
  HeadersFunc headersFunc() const;
  core::Result<ZoneRun> pickedRun(std::string_view session, std::string_view ref) const;
  core::Result<ZoneRun> zoneRunFor(std::string_view session, std::string_view ref) const;
  core::Result<std::shared_ptr<const totals::Set>> runTotals(const ZoneRun& run) const;
  std::string setKey(std::string_view session, const ZoneRun& run) const;
  sides::Roles setRoles(const ZoneRun& run, const totals::Set& set) const;
  core::Result<std::shared_ptr<const setView>> loadSet(std::string_view session, std::string_view ref) const;
  std::pair<EncounterPage, int> buildSetPage(const Request& r, drillState st) const;
  // Actions on a saved fight, run or set (web/fight_actions.cpp,
  // web/marks.cpp, web/fight_log.cpp, web/fight_discord.cpp). fightsAt
  // gives the saved records a reference stands for.
  core::Result<std::vector<storage::HeaderRef>> fightsAt(std::string_view session, std::string_view ref) const;
  void handleEncounterKeep(const Request& r, Response& w) const;
  void handleEncounterDelete(const Request& r, Response& w) const;
  std::optional<MarkView> markView(const models::Encounter& fight, const storage::Header* record,
                                   std::string_view base) const;
  std::vector<MarkMob> markable(const models::Encounter& fight) const;
  void handleMobMark(const Request& r, Response& w) const;
  void handleZoneGuide(const Request& r, Response& w) const;
  // logWith gives the log file that holds a time (of a character's logs
  // when named), or ""; fightLogFile the one that holds a fight's start.
  std::string logWith(core::Time t, std::string_view character) const;
  std::string fightLogFile(core::Time start, std::string_view character) const;
  // fightLine gives one raw line of a fight by its index.
  core::Result<std::string> fightLine(std::string_view session, int64_t id, int64_t line) const;
  void handleFightLog(const Request& r, Response& w) const;
  void handleLogLine(const Request& r, Response& w) const;
  void handleEncounterDiscord(const Request& r, Response& w) const;
  void handleGraphDiscord(const Request& r, Response& w) const;
  // The graphs (web/graph_timeline.cpp, web/rotation.cpp,
  // web/playerchart.cpp): a fight's or set's graph, and a single fight's
  // rotation, player chart and hits.
  void handleTimeline(const Request& r, Response& w) const;
  void handleRotation(const Request& r, Response& w) const;
  void handlePlayerChart(const Request& r, Response& w) const;
  void handleHits(const Request& r, Response& w) const;
  // Player comparison (web/compare_page.cpp): compare is the body of the
  // three routes, with the form "page", "data" or "csv"; compareSource
  // gives what a reference compares; fightHead the fight's or set's page
  // at level 1, to show the comparison under its title card.
  void compare(Response& w, const Request& r, std::string_view form) const;
  core::Result<web::compareSource> compareSource(std::string_view session, std::string_view ref) const;
  std::pair<EncounterPage, int> fightHead(const Request& r) const;
  void handleCompare(const Request& r, Response& w) const;
  void handleCompareData(const Request& r, Response& w) const;
  void handleCompareCSV(const Request& r, Response& w) const;
  // Alert routing (web/alerts.cpp): play one tone, say one call-out through
  // the repeat filter, and announce a fired alert (the trigger engine's
  // fire callback); none of them blocks or takes a lock of the server.
  void play(std::string_view sound) const;
  void say(std::string_view text) const;
  void announce(const triggers::AlertEvent& e) const;
  AlertsView alertsView() const;
  // applyAlerts is SetAlerts, for the form's handler.
  void applyAlerts(bool inApp, int64_t volume, std::optional<int64_t> rate) const;
  void handleAlertsSettings(const Request& r, Response& w) const;
  void handleAlertsTest(const Request& r, Response& w) const;
  // Timer rows (web/timer_rows.cpp): the timer manager's hooks and routes.
  void timerWarning(const timers::Timer& t) const;
  void timerEnd(const timers::Timer& t) const;
  void timerBar(const std::string& text, const timers::Timer& t) const;
  void handleTimersJSON(const Request& r, Response& w) const;
  void handleTimerDismiss(const Request& r, Response& w) const;

  const ServerOptions opts_;
  const ServerPorts ports_;
  // Short names of the ports every family uses.
  engine::EncounterTracker* const tracker_;
  Triggers* const triggers_;
  LootEngine* const loot_;
  storage::Manager* const store_;
  std::shared_ptr<Hub> hub_;
  std::shared_ptr<live::Feed> feed_;
  std::unique_ptr<sound::Queue> speech_;
  std::unique_ptr<Templates> templates_;
  std::unique_ptr<StoryCard> story_ = std::make_unique<StoryCard>();
  std::unique_ptr<Mux> routes_;
  // The feed's beat, from the mode.
  std::chrono::nanoseconds tick_;
  // The alert settings in force; null reads as in-app off, volume 100,
  // rate 2.
  mutable std::atomic<std::shared_ptr<const config::AlertsConfig>> alerts_;
  std::unique_ptr<SavedFights> savedFights_;
  std::unique_ptr<FightLoader> fights_;

  mutable std::mutex mu_;  // guards what follows
  int port_ = 7182;
  std::string endURL_;
  std::string theme_;
  mutable std::string encViewPicked_;
  mutable std::shared_ptr<const discord::Client> discord_;  // the settings form replaces it

  std::unique_ptr<HTTPServer> http_;

  // Sets of fights: the clock of the kept view (totals come from
  // ports_.Totals, else the session store), and the one kept view. setMu_
  // is held for a whole set load, before the session store's and the known
  // players' own locks.
  const core::Clock* setClock_;
  mutable std::mutex setMu_;
  mutable std::shared_ptr<setView> setKept_;
  std::jthread learnTask_;  // learnSavedBosses, started with the server
};

// NewServer builds the dashboard with its settings and what it works
// with: the hub, the live feed over the tracker, the templates (a template
// that does not parse is an error), and its listeners on the engines, the
// tracker and the timer manager.
core::Result<std::unique_ptr<Server>> NewServer(ServerOptions options, ServerPorts ports);

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_SERVER_H_
