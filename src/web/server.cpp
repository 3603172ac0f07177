/*
 * Builds the dashboard's server, runs it and passes events on to the open pages. NewServer makes
 * the hub, the feed, the page families and the routes in the order in which they need each other,
 * and then hooks the timers, triggers, loot engine and tracker to them. Listen binds a port, Start
 * sets the background work going and serves through the guard, and Handle answers a single request
 * through the same guard. Events arrive by the hooks and leave over the hub, as messages of their
 * own or as a fresh status view. The port and the link of the last fight change while the server
 * runs and are kept under mu_.
 */
#include "web/server.h"

#include <algorithm>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "core/log.h"
#include "loot/engine.h"
#include "core/strings.h"
#include "web/alerts_family.h"
#include "web/compare_family.h"
#include "web/timeline_draft.h"
#include "web/discord_family.h"
#include "web/encounters_family.h"
#include "web/fight_actions_family.h"
#include "web/fight_log_family.h"
#include "web/graph_family.h"
#include "web/guard.h"
#include "web/help_family.h"
#include "web/layout.h"
#include "web/import_family.h"
#include "web/zone_card.h"
#include "web/live_family.h"
#include "web/log_settings.h"
#include "web/loot_family.h"
#include "web/panels_family.h"
#include "web/triggers_family.h"
#include "web/render.h"
#include "web/services.h"
#include "web/settings_family.h"
#include "web/statlab_family.h"
#include "web/story_card_family.h"
#include "web/timers_family.h"
#include "web/tree_family.h"
#include "web/timer_rows.h"
#include "web/view.h"

namespace vantorel::web {

namespace {

// Taken when the options give no port above 0.
constexpr int kDefaultPort = 7182;
constexpr auto kDefaultTick = std::chrono::milliseconds(500);
constexpr auto kMinTick = std::chrono::milliseconds(50);

}  // namespace

namespace {

// tickOf gives the feed's beat for a mode: 500 ms, divided by a
// simulation's speed above 1, never below 50 ms.
std::chrono::nanoseconds tickOf(const ServerOptions& o) {
  // At a speed of 1 or less the beat stays as it is, which also keeps a 0 out of the division.
  if (o.Mode == ServerMode::kSimulating && o.Speed > 1) {
    // Speed 4 gives 125 ms and 10 gives just 50; 20 would give 25 and is raised to 50.
    return std::max<std::chrono::nanoseconds>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(kDefaultTick / o.Speed), kMinTick);
  }
  return kDefaultTick;
}

}  // namespace

// Members are set in the order of their declaration, not of this list. Those after the first two
// read opts_ and ports_, so these two have to be declared before them.
Server::Server(ServerOptions options, ServerPorts ports)
    : opts_(std::move(options)),
      ports_(std::move(ports)),
      settings_(opts_.ConfigPath),
      tracker_(ports_.Tracker),
      triggers_(ports_.Triggers),
      loot_(ports_.Loot),
      store_(ports_.Store),
      tick_(tickOf(opts_)),
      port_(opts_.Port > 0 ? opts_.Port : kDefaultPort),
      statLab_(opts_.StatLab) {}

// The timer hook captures this server, and the manager is shared and may live on, so the hook is
// taken off before anything else is torn down.
Server::~Server() {
  if (ports_.Timers != nullptr) {
    ports_.Timers->OnChange(nullptr);
  }
  Close();
}

// The order of the blocks matters: families keep pointers to parts made earlier, and a block moved
// up would hand out a null one. A failure of the layout, the manual or the routes returns before
// the hooks at the end are set on the ports.
core::Result<std::unique_ptr<Server>> NewServer(ServerOptions options, ServerPorts ports) {
  // Done before the ports are moved into the server, so the families that take Classes share one
  // learner.
  if (!ports.Classes) ports.Classes = classes::NewLearner();
  std::unique_ptr<Server> s(new Server(std::move(options), std::move(ports)));
  engine::EncounterTracker* tracker = s->tracker_;
  const TriggerFaces& triggers = s->triggers_;
  storage::Manager* store = s->store_;
  loot::Engine* loot = s->loot_;
  s->hub_ = s->ports_.Hub != nullptr ? s->ports_.Hub : std::make_shared<Hub>();
  HTTPOptions http = s->opts_.HTTP;
  // A limit function given in the options is kept; otherwise a route's own limit applies, with 0
  // where it has none.
  if (!http.bodyLimitFor) {
    // The route table is built below, before anything is served.
    http.bodyLimitFor = [raw = s.get()](const Request& head) { return raw->table_->BodyLimit(head.method, head.Path()); };
  }
  s->http_ = std::make_unique<HTTPServer>(std::move(http));
  // Without a tracker the feed is made from an empty snapshot function, so there is a feed in
  // either case.
  s->feed_ = tracker != nullptr ? live::NewFeed(static_cast<const engine::FightReader&>(*tracker))
                                : live::NewFeed(live::Feed::Snapshot());
  // The functions below keep this plain pointer. It stays good after the return, since moving the
  // unique_ptr doesn't move the server itself.
  Server* self = s.get();
  // GetStatusView uses hub_ without a check, so the hub has to be there before the layout can ask
  // for a status.
  auto layout = Layout::Make([self] { return self->GetStatusView(); });
  if (!layout) return std::unexpected(layout.error());
  s->layout_ = std::move(*layout);
  const Pages* pages = s->layout_.get();
  s->services_ = std::make_unique<const Services>(Services{
      .Options = s->opts_, .Ports = s->ports_, .Settings = s->settings_, .Render = *pages, .Push = *s->hub_});
  const Services& services = *s->services_;
  // onLive needs live_, which is made much further down. That works because the feed isn't started
  // before Start.
  s->feed_->Subscribe([self](const live::Update& u) { self->onLive(u); });

  FightLoader::Options fights;
  fights.Tracker = tracker;
  // The loader gets only an address, so the server itself keeps savedFights_ alive. Without a
  // store the loader's Store stays at its default.
  if (s->store_ != nullptr) {
    s->savedFights_ = StoreFights(*s->store_);
    fights.Store = s->savedFights_.get();
  }
  fights.KnownPlayers = [known = s->ports_.Known](std::string_view server) { return known.Names(server); };
  fights.Mobs = [mobs = s->ports_.Mobs] { return mobs; };
  // The port is asked at each call, so options that change later count. Without it the default
  // regex options are used.
  fights.ParseOptions = [parse = s->ports_.ParseOptions] { return parse ? parse() : regex::Options(); };
  s->fights_ = std::make_unique<FightLoader>(std::move(fights));
  s->sets_ = std::make_unique<SetCache>(SetCache::Options{
      .Store = store,
      .Fights = s->fights_.get(),
      .KnownNames = [known = s->ports_.Known](std::string_view server) { return known.Names(server); },
      .ParseOptions = [parse = s->ports_.ParseOptions] { return parse ? parse() : regex::Options(); },
  });
  // One of the two ports is enough. With a clock alone the source stays null, and
  // SetCache::runTotals then goes on to the store; with totals alone the system clock is used.
  if (s->ports_.Totals != nullptr || s->ports_.SetClock != nullptr) {
    s->sets_->UseTotals(s->ports_.Totals,
                        s->ports_.SetClock != nullptr ? *s->ports_.SetClock : core::SystemClock::Get());
  }

  s->graphs_ = std::make_unique<GraphFamily>(*s->fights_, *s->sets_, s->ports_.Classes);
  // The stat lab switch is passed as a function, so the family sees its state at the time of the
  // call and not that of the start.
  s->tree_ = std::make_unique<TreeFamily>(store, *s->fights_, *s->sets_, s->ports_.Classes,
                                         [self] { return self->StatLabOn(); });
  s->logs_ = std::make_unique<LogFinder>(s->opts_.LogFile, s->ports_.LogStatusOf);
  s->fightLog_ = std::make_unique<FightLogFamily>(*s->fights_, *s->sets_, *s->logs_, store, tracker);
  s->panels_ = std::make_unique<PanelsFamily>(s->settings_, s->hub_.get(), *pages);
  s->timerRows_ = std::make_unique<TimersFamily>(s->ports_.Timers);
  s->discord_ = std::make_unique<DiscordFamily>(s->settings_, *pages);
  s->logSettings_ = std::make_unique<LogSettingsFamily>(services);
  s->imports_ = std::make_unique<ImportFamily>(ImportFamily::Deps{
      .Render = pages,
      .Fights = s->fights_.get(),
      .Store = store,
      .Tracker = tracker,
      .Loot = loot,
      .Known = s->ports_.Known,
      .Mobs = s->ports_.Mobs,
      .Classes = s->ports_.Classes,
      .ParseOptions = s->ports_.ParseOptions,
      .LogStatusOf = s->ports_.LogStatusOf,
      .PickPath = s->ports_.PickPath,
      .Push = s->hub_.get(),
  });
  s->statLabPages_ = std::make_unique<StatLabFamily>(services, *s->fights_, s->statLab_);
  s->loot_page_ = std::make_unique<LootFamily>(loot, *pages, std::string(builtItemSite()));
  // A broken built-in help page is a fault of the build: the dashboard
  // doesn't start without its manual.
  auto manual = help::Builtin();
  if (!manual) return std::unexpected(manual.error());
  s->help_ = std::make_unique<HelpFamily>(*manual, *pages, [self] { return self->Port(); });
  // Without a tracker the Zone function is left empty, where a lambda would call through a null
  // pointer. Zone and InCombat of the triggers page below are handled alike.
  s->zoneCard_ = std::make_unique<ZoneCardFamily>(ZoneCardFamily::Deps{
      .Zone = tracker != nullptr ? std::function<std::string()>([tracker] { return tracker->GetCurrentZone(); })
                                 : std::function<std::string()>(),
      .Alerts = triggers.Alerts,
      .Guides = triggers.Guides,
      .Push = s->hub_.get(),
  });
  // The card functions hold a plain pointer to the panels family, so panels_ has to be made before
  // this.
  s->triggersPage_ = std::make_unique<TriggersFamily>(TriggersFamily::Deps{
      .Services = &services,
      .Guides = GuideSource{
          .Triggers = triggers,
          .Zone = tracker != nullptr ? std::function<std::string()>([tracker] { return tracker->GetCurrentZone(); })
                                     : std::function<std::string()>(),
          .CardLint = [panels = s->panels_.get()](std::string_view text) { return panels->cardLint(text); },
      },
      .AddCards = [panels = s->panels_.get()](std::string_view text, int64_t section,
                                              int64_t item) { return panels->addCards(text, section, item); },
      .Announce = [self](const triggers::AlertEvent& e) { self->announce(e); },
      .Sharing = SharingSource{
          .Sharing = triggers.Sharing,
          .InCombat = tracker != nullptr ? std::function<bool()>([tracker] { return tracker->ActiveEncounterInfo().Active; })
                                         : std::function<bool()>(),
          .CardLint = [panels = s->panels_.get()](std::string_view text) { return panels->cardLint(text); },
          .Settings = s->settings_,
      },
      .StatusChanged = [self] { self->BroadcastStatus(); },
  });
  // Without a route from outside, alerts get one of their own on this server's hub.
  s->alerts_ = std::make_unique<AlertsFamily>(
      services, s->ports_.AlertRoute != nullptr ? s->ports_.AlertRoute : std::make_shared<AlertRoute>(s->hub_, nullptr));
  // Discord is a function because the client is set only further down; a client copied here would
  // miss it.
  s->actions_ = std::make_unique<FightActionsFamily>(FightActionsFamily::Deps{
      .Store = store,
      .Fights = s->fights_.get(),
      .Sets = s->sets_.get(),
      .Mobs = &s->ports_.Mobs,
      .Authoring = triggers.Authoring,
      .Discord = [self] { return self->DiscordClient(); },
  });
  // Marks reaches into actions_ and Importing into imports_, so both have to exist by now.
  s->encounters_ = std::make_unique<EncountersFamily>(EncountersFamily::Deps{
      .Render = pages,
      .Fights = s->fights_.get(),
      .Sets = s->sets_.get(),
      .Logs = s->logs_.get(),
      .Store = store,
      .Authoring = triggers.Authoring,
      .Guides = triggers.Guides,
      .Marks = [actions = s->actions_.get()](const models::Encounter& fight, const storage::Header* record,
                                             std::string_view base) { return actions->markView(fight, record, base); },
      .DefaultSession = s->opts_.DefaultSession,
      .Importing = [imports = s->imports_.get()] { return imports->Importing(); },
  });
  // The comparison and the timeline draft below both borrow encounters_ and so come after it.
  s->compare_ = std::make_unique<CompareFamily>(*s->fights_, *s->sets_, s->ports_.Classes, *s->encounters_);
  s->draft_ = std::make_unique<TimelineDraftFamily>(TimelineDraftFamily::Deps{
      .Render = pages, .Fights = s->encounters_.get(), .Store = store, .Editing = triggers.Editing});
  s->storyCard_ = std::make_unique<StoryCardFamily>(*s->hub_, tracker, *pages);
  if (s->ports_.StoryRunner) s->storyCard_->Runner(s->ports_.StoryRunner);
  s->live_ = std::make_unique<LiveFamily>(LiveFamily::Deps{
      .Render = pages,
      .Push = s->hub_.get(),
      .Feed = s->feed_.get(),
      .Tracker = tracker,
      .Store = store,
      .Panels = s->panels_.get(),
      .EndURL = [self] { return self->EndURL(); },
      .Classes = &s->ports_.Classes,
      .Names = &s->ports_.Names,
      .Curses = &s->ports_.Curses,
  });

  // The page reads port, theme and Discord client through functions at the time of use, so it
  // shows the current ones and not those of the start.
  s->settingsPage_ = std::make_unique<SettingsFamily>(services, SettingsFamily::Deps{
      .Fights = s->fights_.get(),
      .Port = [self] { return self->Port(); },
      .Theme = [self] { return self->layout_->Theme(); },
      .SetTheme = [self](std::string_view id) { self->layout_->SetTheme(id); },
      .StatusChanged = [self] { self->BroadcastStatus(); },
      .Discord = [self] { return self->DiscordClient(); },
      .AlertsForm = [self] { return self->alerts_->view(); },
      .Logs = s->logSettings_.get(),
      .StatLab = &s->statLab_,
  });

  // Options replace what the families start with; one that is left out changes nothing.
  if (!s->opts_.Theme.empty()) s->layout_->SetTheme(s->opts_.Theme);
  if (const auto& a = s->opts_.Alerts) s->alerts_->Set(a->InApp, a->Volume, a->Rate);
  if (s->ports_.Discord != nullptr) s->discord_->SetClient(s->ports_.Discord);

  // A route holds a pointer to its family, so this waits until the families are made. It is also
  // the last step that can fail, which is why the hooks come after it.
  auto routes = s->buildRoutes();
  if (!routes) return std::unexpected(routes.error());
  s->routes_ = std::make_unique<Mux>(std::move(*routes));

  if (const std::shared_ptr<timers::Manager>& m = s->ports_.Timers) {
    // The hook runs on the manager's tick with its lock released: every
    // change of the set of timers goes to the pages as "timers".
    timers::Manager* manager = m.get();
    // The hook captures a plain pointer: a shared one, kept inside the manager, would make the
    // manager own itself and never be freed.
    m->OnChange([self, manager] { self->hub_->Broadcast("timers", timerViews(manager, core::Time::Now())); });
  }
  if (triggers.Alerts != nullptr) {
    triggers.Alerts->AlsoOnBar([self](const triggers::BarMessage& m) { self->broadcastBar(m); });
  }
  if (triggers.Sharing != nullptr) {
    triggers.Sharing->SetOnShare([self](const triggers::ShareEvent& e) { self->onShare(e); });
  }
  if (triggers.Guides != nullptr) {
    triggers.Guides->SetOnFolderReload([self](const std::vector<std::string>& files) {
      core::JSONWriter w;
      w.BeginObject().Field("files", files).EndObject();
      // The doubled braces are fmt's way to write single ones. The pages get
      // {"action":"guides_reloaded","data":{"files":[...]}}.
      self->hub_->BroadcastEncoded(fmt::format(R"({{"action":"guides_reloaded","data":{}}})", w.Take()));
    });
  }
  if (triggers.Alerts != nullptr) {
    // The class is remembered per character, and the status bar's class
    // chip follows it.
    triggers.Alerts->SetOnClass(
        [self](const std::string& character, const std::string& cls, const triggers::ClassSource& source) {
          self->settingsPage_->rememberClass(character, cls, source);
        });
  }
  if (triggers.Guides != nullptr) {
    // The zone card follows every load of the guides.
    triggers.Guides->SetOnTimelinesLoaded([self] { self->zoneCard_->guidesLoaded(); });
  }
  if (loot != nullptr) {
    // The row is turned into JSON first and set into the finished message, so the hub has nothing
    // left to encode.
    loot->SetOnLootEvent([self](const loot::LootEntry& row) {
      self->hub_->BroadcastEncoded(fmt::format(R"({{"action":"loot_event","data":{}}})", core::ToJSON(row)));
    });
    loot->SetOnLootEnriched([self](const loot::LootEntry& row) {
      self->hub_->BroadcastEncoded(fmt::format(R"({{"action":"loot_enriched","data":{}}})", core::ToJSON(row)));
    });
  }
  if (tracker != nullptr) {
    // The card enters the new zone first, so that broadcastZone sends this zone's card and not the
    // one of the zone just left.
    tracker->OnZone([self](const std::string& zone) {
      self->zoneCard_->enterZone(zone);
      self->BroadcastStatus();
      self->zoneCard_->broadcastZone();
    });
    tracker->OnFightStart([self](const engine::FightPtr& f) {
      self->storyCard_->Started(f);
      // The status bar's combat chip turns on with the fight, not only off
      // at its end.
      self->BroadcastStatus();
    });
    tracker->OnFightLines([self](const engine::FightLines& b) { self->storyCard_->Lines(b); });
  }
  return s;
}

void Server::LoadClassMemory() const { settingsPage_->LoadClassMemory(); }

// Listen may change the port while a page asks for it, hence the lock.
int Server::Port() const {
  std::lock_guard lock(mu_);
  return port_;
}

// Gives a copy made under the lock, as FightEnded may replace the text at any time.
std::string Server::EndURL() const {
  std::lock_guard lock(mu_);
  return endURL_;
}

// Tries count ports upward from port_ and keeps the first that can be bound: from 7182 with a
// count of 3 it tries 7182, 7183 and 7184. A count of 0 or less means one. port_ changes only on
// success, so a call after a failure starts from the same number.
core::Result<int> Server::Listen(int count) {
  std::lock_guard lock(mu_);
  if (count <= 0) count = 1;
  // With no address given, only this machine can connect.
  const std::string bind = opts_.BindAddress.empty() ? std::string("127.0.0.1") : opts_.BindAddress;
  core::Error last("");
  for (int i = 0; i < count; ++i) {
    auto bound = http_->Listen(bind, port_ + i);
    if (bound) {
      port_ = *bound;
      return port_;
    }
    last = bound.error();
  }
  // The message names the whole range, but only the last port's error.
  return core::Fail(fmt::format("ports {}-{} are all in use: {}", port_, port_ + count - 1, last.message()));
}

// A server that listens already keeps its port, so a caller can run Listen first with a wider
// range. Otherwise a single port is tried, and nothing is started when that fails.
core::Status Server::Start() {
  if (!http_->Listening()) {
    if (auto p = Listen(1); !p) return std::unexpected(p.error());
  }
  hub_->Start();
  // The jthread hands over its stop token. When the member is destroyed it asks for a stop and
  // waits, so learnSavedBosses has to heed the token to end early.
  learnTask_ = std::jthread([this](std::stop_token stop) { learnSavedBosses(stop); });
  // Set before the feed starts, so that it runs at this beat from the beginning.
  feed_->SetInterval(tick_);
  feed_->Start();
  const bool loopbackOnly = isLoopbackBind(opts_.BindAddress);
  Handler h = guard(loopbackOnly, Routes());
  // The guard and the admission check both use the one value read above, so they can't disagree
  // about the address.
  return http_->Serve(std::move(h), hub_,
                      [loopbackOnly](const Request& r, Response& w) { return admit(loopbackOnly, r, w); });
}

// The destructor calls this too, also for a server whose making broke off before http_ was set.
void Server::Close() {
  if (http_) http_->Close();
}

// Needs no socket and no Start. Since the guard is put around the routes here as well, a request
// made this way is refused on the same grounds as one from the network.
void Server::Handle(const Request& r, Response& w) const {
  guard(isLoopbackBind(opts_.BindAddress), Routes())(r, w);
}

// Put together anew at each call from the ports that are there. A missing one leaves its fields at
// their defaults, so a server without ports still has a full view.
StatusView Server::GetStatusView() const {
  StatusView v;
  v.Version = opts_.Version;
  v.Mode = "Live";
  v.CurrentZone = "Unknown Zone";
  v.StatLab = StatLabOn();
  switch (opts_.Mode) {
    case ServerMode::kLive:
      break;
    case ServerMode::kReview:
      v.Mode = "Review";
      break;
    case ServerMode::kSimulating:
      v.Mode = "Simulating";
      // Set for a simulation alone; in the other modes the field keeps its default.
      v.SimulationSpeed = opts_.Speed;
      break;
    case ServerMode::kBatch:
      v.Mode = "Batch";
      break;
  }
  if (tracker_ != nullptr) {
    v.CurrentZone = tracker_->GetCurrentZone();
    v.PlayerName = tracker_->GetPlayerName();
    v.Server = tracker_->GetServer();
    // Taken as one piece, so the title and the combat flag belong to the same moment even if the
    // fight ends meanwhile.
    const engine::EncounterInfo open = tracker_->ActiveEncounterInfo();
    v.IsCombatActive = open.Active;
    v.CombatTitle = open.Title;
    v.TotalEncounters = tracker_->EncounterCount();
  }
  v.ConnectedClients = hub_->ClientCount();
  if (triggers_.Sharing != nullptr) v.InboxCount = triggers_.Sharing->InboxCount();
  if (triggers_.Alerts != nullptr) {
    const triggers::ClassInfo c = triggers_.Alerts->YourClass();
    v.YourClass = c.Class;
    v.ClassFrom = c.Source;
    v.ClassNote = classNote(c.Class, c.Source);
  } else {
    // The note is made without a trigger engine too, from an empty class and source.
    v.ClassNote = classNote("", "");
  }
  if (store_ != nullptr) v.Unsaved = store_->SaveFailures().Unsaved();
  if (ports_.LogStatusOf) {
    const LogStatus s = ports_.LogStatusOf();
    v.LogFile = s.File;
    // Stands after the switch so that waiting for a log replaces the mode chosen there.
    if (s.Waiting) v.Mode = "Waiting for log";
  }
  return v;
}

// Sends the whole view and not the difference, so a page needs no earlier message to make sense of
// it.
void Server::BroadcastStatus() { hub_->Broadcast("status", GetStatusView()); }

void Server::broadcastBar(const triggers::BarMessage& m) { hub_->Broadcast("bar", m); }

void Server::onShare(const triggers::ShareEvent& e) {
  // A duplicate is dropped before both broadcasts, so it brings neither a notice nor a new status.
  if (e.Outcome == triggers::kShareDuplicate) return;
  hub_->Broadcast("trigger_share", e);
  BroadcastStatus();  // the inbox count may have changed
}

// Updates of a running fight go to the live pages alone. The status follows only on an inactive
// update, which spares the pages a status message on every beat.
void Server::onLive(const live::Update& u) {
  if (u.Encounter == nullptr) return;
  live_->Updated(u);
  if (u.Active) return;
  // The final update of an ended fight: the status bar leaves combat.
  BroadcastStatus();
}

// The link is stored before the feed is told, so pages drawn from the final update find it through
// EndURL. The lock is let go first, since EndURL takes the same one. A null fight skips the zone
// card but still reaches the feed and the story card.
void Server::FightEnded(const engine::FightPtr& fight, std::string link) {
  {
    std::lock_guard lock(mu_);
    endURL_ = link;
  }
  feed_->Ended(fight);
  if (fight != nullptr && zoneCard_->stayFought(*fight, link)) zoneCard_->broadcastZone();
  // The link is moved only here, at its last use; the zone card above still needs it whole.
  storyCard_->Ended(fight, std::move(link));
}

std::shared_ptr<const discord::Client> Server::DiscordClient() const { return discord_->Client(); }

void Server::ShowAlert(const triggers::AlertEvent& e) { hub_->Broadcast("trigger_alert", e); }

// A cancel makes no sound and says nothing but still goes to the pages, which have to learn of it.
// Without Play or Say the alert is only shown.
void Server::announce(const triggers::AlertEvent& e) {
  if (!e.IsCancel) {
    if (ports_.Play) ports_.Play(e.Sound);
    if (ports_.Say) ports_.Say(e.TTS);
  }
  ShowAlert(e);
}

void Server::handleStatus(const Request&, Response& w) const { writeJSON(w, GetStatusView()); }

// Checks the request and then only sets upgrade; the connection itself is left to the HTTP layer.
// The origin has to be checked here because browsers let a page of any site open a WebSocket,
// without the cross-origin rules that hold for ordinary requests.
void Server::handleWs(const Request& r, Response& w) const {
  if (!sameOrigin(r)) {
    core::Log().Error("WebSocket upgrade failed: websocket: request origin not allowed");
    return Error(w, 403, "Forbidden");
  }
  // Compared without regard to case, so "WebSocket" passes too; a missing header gets 400.
  if (!core::EqualFold(r.headers.Get("Upgrade"), "websocket")) {
    core::Log().Error("WebSocket upgrade failed: websocket: the client is not using the websocket protocol");
    return Error(w, 400, "Bad Request");
  }
  w.upgrade = true;
}

}  // namespace vantorel::web
