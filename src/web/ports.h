#ifndef VANTOREL_WEB_PORTS_H_
#define VANTOREL_WEB_PORTS_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "classes/learner.h"
#include "classes/stage_names.h"
#include "config/config.h"
#include "core/error.h"
#include "core/time.h"
#include "discord/discord.h"
#include "engine/curse.h"
#include "regex/parser.h"
#include "sides/known.h"
#include "sides/mobs.h"
#include "timers/manager.h"
#include "web/alerts.h"
#include "web/fight_log.h"
#include "web/guard.h"
#include "web/http.h"
#include "web/import.h"
#include "web/interfaces.h"
#include "web/live_view.h"
#include "web/run_totals.h"

// What the program gives the dashboard when it makes it: the run's
// settings values and its collaborators.
namespace vantorel::engine {
class EncounterTracker;
}  // namespace vantorel::engine
namespace vantorel::loot {
class Engine;
}  // namespace vantorel::loot
namespace vantorel::storage {
class Manager;
}  // namespace vantorel::storage

namespace vantorel::web {

class Hub;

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
// feature is not offered in this run.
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

  // What the program holds in force besides the settings file, which the
  // dashboard reads and changes through its one face (ServerOptions'
  // ConfigPath): the parse options (changed at once, even when the file
  // can't be written), the auto-copy setting, the log folders and the main
  // characters (changed once saved).
  std::function<regex::Options()> ParseOptions;
  std::function<void(const regex::Options&)> UseParseOptions;
  std::function<config::AutoCopyConfig()> AutoCopy;
  std::function<void(const config::AutoCopyConfig&)> UseAutoCopy;
  std::function<LogStatus()> LogStatusOf;
  std::function<void(const std::string& dir, const std::vector<std::string>& more)> UseLogDirectory;
  std::function<std::vector<std::string>()> FoundLogDirs;
  std::function<std::pair<std::map<std::string, std::string>, core::Duration>()> Mains;
  std::function<void(const std::map<std::string, std::string>&, int64_t seconds)> UseMains;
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

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_PORTS_H_
