#include "app/startup.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "app/alert_cues.h"
#include "app/auto_copy.h"
#include "app/console.h"
#include "app/open_url.h"
#include "atomicfile/atomicfile.h"
#include "census/item.h"
#include "census/settings.h"
#include "classes/learner.h"
#include "core/duration.h"
#include "core/strings.h"
#include "reader/logdetect.h"
#include "reader/logfinder.h"
#include "reader/logswitch.h"
#include "story/lines.h"
#include "timeline/alerts.h"
#include "totals/totals.h"
#include "update/update.h"
#include "web/alerts.h"
#include "web/guard.h"
#include "web/hub.h"
#include "web/http.h"

namespace vantorel::app {

namespace fs = std::filesystem;

namespace {

std::string resolved(const fs::path& p) {
  std::error_code ec;
  fs::path r = fs::canonical(p, ec);
  return ec ? p.string() : r.string();
}

// cantSaveMessage is the fatal text when a new settings file cannot be
// written.
std::string cantSaveMessage(const std::string& path, const core::Error& err) {
  std::error_code ec;
  fs::path folder = fs::path(path).parent_path();
  fs::path abs = fs::absolute(folder.empty() ? fs::path(".") : folder, ec);
  const std::string shown = ec ? folder.string() : abs.lexically_normal().string();
  return fmt::format(
      "Vantorel can't save its settings in this folder:\n\n{}\n\n({})\n\nMove the Vantorel folder into your home "
      "folder, for example ~/Games/Vantorel, and run it from there. If that doesn't help, check that you own that "
      "folder and may write to it, and that its disk isn't full or mounted read-only.",
      shown, err.message());
}

// raiseOpenFileLimit lifts the soft limit of open files to the hard one:
// every dashboard connection and every fight being saved holds a file,
// and the usual soft limit of 1,024 is soon reached.
void raiseOpenFileLimit() {
  rlimit lim{};
  if (getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur >= lim.rlim_max) return;
  lim.rlim_cur = lim.rlim_max;
  (void)setrlimit(RLIMIT_NOFILE, &lim);
}

// fatal ends a phase with a fatal error.
std::unexpected<Ending> fatal(std::string message) { return std::unexpected(Ending::Fatal(std::move(message))); }

// loadSettings loads the settings file the options name, or creates it
// with the log folders found on this machine.
core::Status loadSettings(Program& p) {
  p.configPath = p.opts.Config;
  config::LoadOrCreateResult loaded =
      config::LoadOrCreate(p.configPath, [] { return reader::DetectLogDirectories(); });
  if (loaded.created) {
    if (!loaded.status) return core::Fail(cantSaveMessage(p.configPath, loaded.status.error()));
    fmt::print("Created {} (logs folder: {})\n", p.configPath, core::Quote(loaded.config.LogDirectory));
  } else if (!loaded.status) {
    return core::Fail(
        fmt::format("Could not read {}:\n\n{}\n\nFix the file, or delete it to start over with default settings.",
                    p.configPath, loaded.status.error().message()));
  }
  p.cfg = std::move(loaded.config);
  p.configCreated = loaded.created;
  return {};
}

void printSearch(const std::vector<std::string>& dirs) {
  std::string line = "Searching for most recent log file in ";
  for (size_t i = 0; i < dirs.size(); ++i) {
    if (i > 0) line += " and ";
    line += core::Quote(dirs[i]);
  }
  if (dirs.empty()) line += core::Quote("");
  fmt::print("{}...\n", line);
}

// saveMarks saves the known players and the boss marks, warning of a
// failure. A batch run reports their failures as errors when it ends.
void saveMarks(Program& p) {
  if (auto st = p.known.Save(); !st) Warning("could not save known players: {}", st.error().message());
  if (auto st = p.mobs.Save(); !st) Warning("could not save boss marks: {}", st.error().message());
}

// appDir judges the running executable.
AppDir appDir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return AppDirOf("", "");
  fs::path temp = fs::temp_directory_path(ec);
  return AppDirOf(exe.string(), ec ? std::string() : temp.string());
}

// oldCopyOf is the process id of the copy an update replaced (0: none).
pid_t oldCopyOf(const Options& o) {
  if (o.AfterUpdate <= 0 || o.AfterUpdate > std::numeric_limits<pid_t>::max()) return 0;
  return static_cast<pid_t>(o.AfterUpdate);
}

// kFightsQueued is how many finished fights wait for the fight worker
// before the reading thread waits for it: each holds its events and raw
// lines. The worker waits in turn while the store's save queue is full;
// fewer than four here keep the peak lower but make a fast reader wait
// on the saves. kFightsQueuedBytes bounds what they hold together, so
// that a run of long fights waits like one: the peak then no longer rises
// with the night's length, as more long fights come together.
constexpr size_t kFightsQueued = 4;
constexpr size_t kFightsQueuedBytes = size_t{8} << 20;
// The fight being read is weighed against that bound every time it has
// grown by this much (a few thousand lines).
constexpr size_t kFightGrowthStep = size_t{256} << 10;

}  // namespace

AppDir AppDirOf(std::string_view exe, std::string_view temp) {
  AppDir a;
  if (exe.empty()) {
    a.refuse = true;
    return a;
  }
  a.dir = fs::path(resolved(fs::path(exe))).parent_path().string();
  if (!temp.empty()) {
    const fs::path rel = fs::path(a.dir).lexically_relative(fs::path(resolved(fs::path(temp))));
    if (!rel.empty() && !core::HasPrefix(rel.string(), "..")) a.refuse = true;
  }
  return a;
}

Ending RunProgram(Program& p, const std::vector<std::string>& args) {
  p.args = args;
  if (auto st = EnterProgramFolder(p); !st) return st.error();
  if (auto st = SettleSettingsAndMode(p, args); !st) return st.error();
  MakeDiscord(p);
  FindClipboard(p);
  if (auto st = ChooseLog(p); !st) return Ending::Fatal(st.error().message());
  if (auto st = BuildLoot(p); !st) return st.error();
  BuildEngine(p);
  StartAlerting(p);
  AttachAlerting(p);
  OpenStores(p);
  MakeSaveAndExit(p);
  MakeUpdater(p);
  ChooseShellBackend(p);
  if (auto st = StartDashboard(p); !st) return st.error();
  if (!p.run.Dashboard) AttachAlertCues(p);
  StartShell(p);
  // Whether or not a shell came up, requests waiting for it go on.
  p.shellLink->Settle();
  StartListeners(p);
  AttachShell(p);
  StartUpdater(p);
  StartIdleFights(p);
  Ending end = RunMode(p);
  end.Code = Shutdown(p, end.Code);
  return end;
}

PhaseResult<> EnterProgramFolder(Program& p) {
  raiseOpenFileLimit();
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  if (!ec) p.startFolder = cwd.string();
  const AppDir where = appDir();
  if (where.refuse) {
    // A program run from inside a zip viewer's temporary folder would keep
    // its settings and fights where they are soon deleted.
    if (p.version != "dev") {
      return fatal(
          "Please extract Vantorel from its archive into a folder of its own (for example ~/Games/Vantorel) and run "
          "it from there.");
    }
  } else {
    fs::current_path(where.dir, ec);  // a failure is ignored
  }
  (void)InitConsole();
  fmt::print("Vantorel {}\n", p.version);
  return {};
}

PhaseResult<> SettleSettingsAndMode(Program& p, const std::vector<std::string>& args) {
  auto parsed = ParseCommandLine("vantorel", args);
  if (!parsed) return std::unexpected(Ending::WithCode(ExitCodeOf(parsed.error())));
  p.opts = std::move(*parsed);
  // The old version is on its way out: let it save and go first.
  if (const pid_t old = oldCopyOf(p.opts); old > 0) (void)update::WaitForExit(old);
  ResolveOptionPaths(p.opts, p.startFolder);
  // A report or a copy must never overwrite the log it reads: refuse before
  // anything is opened for writing.
  if (auto st = CheckOutputPaths(p.opts, p.opts.File); !st) return fatal(st.error().message());

  if (auto st = loadSettings(p); !st) return fatal(st.error().message());
  p.autoCopy.Set(p.cfg.AutoCopy);

  p.run = SettleRun(p.opts, p.cfg);
  // Values the run cannot use are replaced, and the player told so, so that
  // every header line states what is really used.
  if (!(p.opts.Speed > 0)) {
    Warning("-speed {} is not a replay speed above 0; replaying at 1x.", p.opts.Speed);
    p.opts.Speed = 1;
  }
  if (p.opts.Timeout < 0) {
    Warning("-timeout {} is not a time-out in seconds; using {}.", p.opts.Timeout,
            core::DurationText(p.run.CombatTimeout));
  }
  // One live copy per user: a second live start hands over to the first.
  const Mode& mode = p.run.mode;
  if (p.opts.File.empty() && !mode.Review && !mode.Simulating) {
    // After an update the old copy may still hold the claim when the wait
    // ran out: it is waited for, not handed over to.
    const pid_t old = oldCopyOf(p.opts);
    auto claim = old > 0 ? ClaimAfterUpdate(old) : ClaimSingleInstance();
    if (!claim) {
      Warning("could not claim the single instance: {}", claim.error().message());
    } else if (*claim == nullptr) {
      fmt::print("Vantorel is already running; showing its window.\n");
      return std::unexpected(Ending::WithCode(0));
    } else {
      p.instance = std::move(*claim);
    }
  }
  // A copy that follows the log may be serving the dashboard's port: open
  // its dashboard instead of starting a second one.
  if (p.instance != nullptr && !p.opts.FlagPassed("port") && p.run.Dashboard &&
      web::ProbeInstance(static_cast<int>(p.run.Port))) {
    fmt::print("Vantorel is already running on port {}; opening its dashboard.\n", p.run.Port);
    OpenURL(fmt::format("http://localhost:{}", p.run.Port));
    return std::unexpected(Ending::WithCode(0));
  }
  return {};
}

void MakeDiscord(Program& p) {
  const Discord& d = p.run.discord;
  auto c = discord::NewClient(d.WebhookURL, d.AutoPost);
  c->PostInSimulation = d.PostSimulation;
  c->PostInBatch = d.PostBatch;
  c->MinDurationSec = d.MinDurationSeconds;
  p.discord = std::move(c);
  if (const std::string line = DiscordStateLine(d, p.run.mode); !line.empty()) fmt::print("{}\n", line);
}

void FindClipboard(Program& p) {
  core::Result<std::shared_ptr<plat::Clipboard>> found = core::Fail(std::string(plat::kNoClipboardError));
  if (p.findClipboard) found = p.findClipboard();
  if (found) p.clipboard = *found;
  // While the desktop shell runs, copies go to its clipboard. A copy
  // asked for while the shell starts waits for the start to be over; the
  // window backend is chosen before anything can copy.
  auto session = std::make_shared<plat::SessionClipboard>(plat::SessionClipboard::Parts{
      .Shell = [&p, link = p.shellLink]() -> std::shared_ptr<plat::Ui> {
        if (!p.run.Shell || link->Settled() == nullptr) return nullptr;
        return p.shellOptions.Ui;
      },
      .Programs = std::move(found),
      .Say = [](std::string_view line) { fmt::print("{}\n", line); },
  });
  p.canCopy = p.clipboard != nullptr || p.run.Shell;
  p.copyText = [session](std::string_view text) { return session->Write(text); };
}

core::Status ChooseLog(Program& p) {
  const Mode& mode = p.run.mode;
  p.logs = std::make_shared<LogState>(p.cfg.LogDirectory, p.cfg.MoreLogDirectories);
  if (p.opts.File.empty() && !mode.Review) {
    const std::vector<std::string> dirs = p.logs->Dirs();
    printSearch(dirs);
    auto found = reader::FindNewestLog(dirs);
    if (!found) {
      if (!mode.Live) return core::Fail(fmt::format("Could not find an EQ2 log file: {}", found.error().message()));
      fmt::print("No log file yet ({}); waiting for one.\n", found.error().message());
      p.logs->SetWaiting();
    } else {
      p.logPath = *found;
    }
  } else if (!mode.Review) {
    p.logPath = p.opts.File;
  }

  p.info = DescribeLog(p.logPath, p.opts.Player);
  if (!p.logPath.empty()) p.logs->SetLog(p.logPath, p.info.player);
  // A log found by search is checked against the outputs too.
  if (auto st = CheckOutputPaths(p.opts, p.logPath); !st) return st;

  if (!p.logPath.empty() && !mode.Review) {
    auto f = core::File::Open(p.logPath);
    if (!f) return core::Fail(core::WrapOS(fmt::format("Could not open the log file {}: ", p.logPath), f.error()));
    p.logFile = std::move(*f);
  }

  // Only the dashboard can wait for a first log; without it there is
  // nothing to wait with.
  if (!p.run.Dashboard && p.logs->Status().Waiting) {
    return core::Fail(fmt::format(
        "No EQ2 log file found in {}. Turn on logging in game with /log, or set log_directory in {}.",
        core::Quote(p.logs->Folder()), p.configPath));
  }
  return {};
}

PhaseResult<> BuildLoot(Program& p) {
  if (const std::string& broken = census::ShippedError(); !broken.empty()) return fatal(broken);
  const census::ClientOptions options = census::BuiltOptions();
  if (options.service_id.empty()) fmt::print("{}\n", census::kNoServiceIDNotice);
  p.census = census::NewClient("census_cache.json", options);
  p.loot = loot::NewEngine(p.census.get());
  p.census->SetOnItemLoaded([engine = p.loot.get()](const census::CensusItem& item) {
    engine->handleCensusLoaded(item);
  });
  // A simulation keeps its loot in memory only.
  if (!p.run.mode.Simulating) {
    p.lootLedger = loot::OpenLedger((fs::path("data") / "loot").string());
    if (auto st = p.loot->UseLedger(p.lootLedger); !st) {
      Warning("could not read all saved loot: {}", st.error().message());
    }
  }
  p.lootReader = loot::NewReader(*p.loot, false, *p.wall);
  return {};
}

void BuildEngine(Program& p) {
  const Mode& mode = p.run.mode;
  p.parseOptions.Set(p.cfg.ParseOptions());
  p.parsing = p.parseOptions.Get();
  // Every finished fight goes to the session store with its lines, so the
  // tracker need not keep them (ReleaseLines); a batch run's report is
  // written as fights end, so without the dashboard, whose fight pages read
  // the held fights' events, nothing needs them (ReleaseEvents). Only a
  // simulation replays at a speed.
  p.learner = classes::NewLearner();
  // The dispatcher takes its parts when made; the engine's wiring follows
  // in StartAlerting, before any line flows.
  p.triggers = triggers::NewEngine("triggers.json", nullptr, *p.wall);
  engine::ParserParts parts;
  if (mode.Live || mode.Simulating) parts.TriggerEngine = p.triggers;
  parts.Loot = p.lootReader;
  // The zone goes to the main window; the overlay commands typed into the
  // game's chat reach the shell. Neither does anything without one.
  parts.EventCallback = [&p, link = p.shellLink](const models::CombatEvent& e) {
    // The shell is asked for only by the few events it acts on: nearly
    // every event is combat, which it ignores.
    using models::EventType;
    const bool overlayCommand = e.Type >= EventType::OverlayToggle && e.Type <= EventType::OverlayMeterCurses;
    if (e.Type != EventType::Zone && !overlayCommand) return;
    auto shell = link->Get();
    if (!shell) return;
    switch (e.Type) {
      case EventType::Zone:
        p.windowInfo.Show(e.Zone, "");
        break;
      case EventType::OverlayToggle:
        shell->Meter().Toggle();
        break;
      case EventType::OverlayLockToggle:
        shell->Meter().ToggleLock();
        break;
      case EventType::OverlayModeSwitch:
        shell->Meter().ToggleMode();
        break;
      case EventType::OverlayMeterCycle:
        shell->Meter().CycleMeter();
        break;
      case EventType::OverlayMeterDPS:
        shell->Meter().SetMeter("dps");
        break;
      case EventType::OverlayMeterHPS:
        shell->Meter().SetMeter("hps");
        break;
      case EventType::OverlayMeterCurses:
        shell->Meter().SetMeter("curses");
        break;
      default:
        break;
    }
  };
  p.parser = engine::New({.Parsing = p.parsing,
                          .Verbose = p.opts.Verbose,
                          .Tracker = {.CombatTimeout = p.run.CombatTimeout,
                                      .KillAware = p.run.KillAware,
                                      .SimulationSpeed = mode.Simulating && !mode.Live ? p.opts.Speed : 0,
                                      .ReleaseLines = true,
                                      .ReleaseEvents = mode.Batch() && !p.run.Dashboard,
                                      .KeepExtra = story::Keep,
                                      .Classes = p.learner}},
                         std::move(parts));
  p.parser->PrintFights();  // the first fight-end listener: the console line
  p.parser->SetCurrentZoneEntered(p.info.zone, mode.Live ? p.info.entered : core::Time());
  if (!p.info.player.empty()) p.parser->SetPlayerName(p.info.player);
  p.parser->SetServer(reader::ServerFromPath(p.logPath));
  p.parser->Names().SetHide(p.cfg.HidePlayerNames);
  fmt::print("Combat Timeout: {}\n", core::DurationText(p.parser->Fights().GetCombatTimeout()));
}

void StartAlerting(Program& p) {
  triggers::Engine& t = *p.triggers;
  t.Shares().SetShareSettings(p.cfg.TriggerSharing);
  t.Timelines().SetQuickTimers(p.cfg.QuickTimers);
  p.timers = std::make_shared<timers::Manager>();
  t.Timelines().SetTimers(p.timers);
  t.Guides().SetTimelinesDir("timelines");
  if (!p.info.player.empty()) t.SetPlayer(p.info.player);
  t.Guides().ReloadTimelines();
  if (auto [moved, done] = t.Imports().ConvertTriggersFile("triggers.json"); !done) {
    fmt::print("Converting triggers.json into guides: {}\n", done.error().message());
  } else if (moved.Ran) {
    fmt::print("Converted triggers.json into guides ({}): {}\n", triggers::kMoveMarker, fmt::join(moved.Written, "; "));
  }
  for (const triggers::TimelineFile& f : t.Guides().TimelineFiles()) {
    if (!f.Err.empty()) fmt::print("Timeline {}: {}\n", f.Name, f.Err);
  }
  p.alertTick = p.newTicker(std::chrono::milliseconds(100), [engine = p.triggers, timers = p.timers, wall = p.wall] {
    const core::Time now = wall->Now();
    engine->Timelines().TickTimelines(now);
    timers->Tick(now);
  });
}

void AttachAlerting(Program& p) {
  const Mode& mode = p.run.mode;
  if (!mode.Live && !mode.Simulating) return;
  triggers::Engine& t = *p.triggers;
  engine::EncounterTracker& tracker = p.parser->Tracker();
  t.SetCombatCheck([&tracker] { return tracker.ActiveEncounterInfo().Active; });
  p.folderTick = p.newTicker(std::chrono::seconds(2), [engine = p.triggers] { (void)engine->Guides().CheckFolder(); });
}

std::vector<std::string> RemoveWriteLeftovers(const std::vector<std::string>& folders) {
  std::vector<std::string> removed;
  std::vector<fs::path> seen;
  for (const std::string& folder : folders) {
    std::error_code ec;
    const fs::path dir = fs::weakly_canonical(folder.empty() ? fs::path(".") : fs::path(folder), ec);
    if (ec || std::find(seen.begin(), seen.end(), dir) != seen.end()) continue;
    seen.push_back(dir);
    fs::directory_iterator it(folder.empty() ? fs::path(".") : fs::path(folder), ec);
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (!atomicfile::IsTempName(name)) continue;
      // "<file>.json.<digits>.tmp": the written file's name ends in .json.
      const std::string_view written = std::string_view(name).substr(0, name.rfind('.', name.size() - 5));
      if (!written.ends_with(".json")) continue;
      std::error_code sec;
      if (it->symlink_status(sec).type() != fs::file_type::regular) continue;
      if (fs::remove(it->path(), sec)) removed.push_back(it->path().lexically_normal().string());
    }
  }
  return removed;
}

void OpenStores(Program& p) {
  engine::EncounterTracker& tracker = p.parser->Tracker();
  // What killed runs left: a settings write's temporary file holds the
  // webhook address, and each run leaves its session folder.
  const std::string configFolder = fs::path(p.configPath).parent_path().string();
  for (const std::string& path : RemoveWriteLeftovers({".", "data", configFolder})) {
    fmt::print("Removed {}, left by an interrupted write.\n", path);
  }
  p.store = storage::NewManager("data");
  for (const std::string& path : p.store->RemoveEmptySessions()) {
    fmt::print("Removed the empty session folder {}, left by an earlier run.\n", path);
  }
  p.known = sides::LoadKnown((fs::path("data") / "players.json").string());
  tracker.UseKnown(p.known);
  p.mobs = sides::LoadMobs((fs::path("data") / "mobs.json").string());
  tracker.UseMobs(p.mobs);
  p.store->Judge = [mobs = p.mobs](std::string_view zone, std::string_view title, std::string_view kind,
                                   const std::vector<std::string>& enemies) {
    return mobs.Fight(zone, title, kind, enemies);
  };
  // Totals are stamped with the options the running parser uses, not the
  // saved setting, which only reaches the parser at the next start.
  p.store->Made = [version = p.version, used = p.parsing] { return storage::MadeWith{version, used}; };
  if (auto st = p.store->Cleanup(static_cast<int>(p.cfg.SessionRetentionDays)); !st) {
    Warning("could not clean up old sessions: {}", st.error().message());
  }
}

namespace {

// dashboardOptions gives the dashboard's settings for the run.
web::ServerOptions dashboardOptions(const Program& p) {
  const Mode& mode = p.run.mode;
  web::ServerOptions o;
  o.Port = static_cast<int>(p.run.Port);
  o.BindAddress = p.cfg.WebBindAddress;
  o.ConfigPath = p.configPath;
  o.Version = p.version;
  o.LogFile = p.opts.File;
  if (mode.Simulating) {
    o.Mode = web::ServerMode::kSimulating;
    o.Speed = p.opts.Speed;
  } else if (mode.Review) {
    o.Mode = web::ServerMode::kReview;
    o.DefaultSession = ReviewSession(*p.store, p.opts.Session);
  } else if (mode.Batch()) {
    o.Mode = web::ServerMode::kBatch;
  }
  o.StatLab = p.run.StatLab;
  o.Theme = p.run.Theme;
  o.Alerts = p.cfg.Alerts;
  return o;
}

// dashboardPorts gives what the dashboard works with: the engine's parts,
// the stores, the savers of each setting, and the save-and-exit routine.
web::ServerPorts dashboardPorts(Program& p) {
  const Mode& mode = p.run.mode;
  web::ServerPorts s;
  s.Tracker = &p.parser->Tracker();
  s.Triggers = p.triggers.get();
  s.Store = p.store.get();
  s.Known = p.known;
  s.Mobs = p.mobs;
  s.Classes = p.learner;
  s.Names = p.parser->Names();
  s.Curses = {[curses = &p.parser->Curses()] { return curses->Casts(); },
              [clock = &p.parser->Clock()] { return clock->Now(); }};
  s.Timers = p.timers;
  s.Discord = p.discord;
  s.Loot = p.loot.get();
  s.Hub = std::make_shared<web::Hub>();
  if (p.updateWiring != nullptr) p.updateWiring->SetHub(s.Hub);
  s.Updates = p.updateLink.get();
  // Alerts are heard through the program's own player while in-app play is
  // on and a sound server answered, else in the dashboard's speaker tab.
  plat::Platform platform = p.choosePlatform();
  p.player = sound::NewPlayer({.Audio = platform.Audio, .NewVoice = platform.NewVoice});
  p.player->Start();
  s.AlertRoute = std::make_shared<web::AlertRoute>(s.Hub, p.player);
  p.voice = std::make_shared<sound::Announcer>(std::vector<std::string>(timeline::Sounds.begin(), timeline::Sounds.end()),
                                               web::AlertRoute::Out(s.AlertRoute));
  s.Say = [voice = p.voice](std::string_view text) { voice->Say(text); };
  s.Play = [voice = p.voice](std::string_view tone) { voice->Play(tone); };

  // The dashboard reads and saves the settings file through its own face
  // (the options' ConfigPath); these put a saved change in force.
  s.ParseOptions = [&p] { return p.parseOptions.Get(); };
  // The setting in force changes even when the file cannot be written; the
  // running parser keeps the options it started with.
  s.UseParseOptions = [&p](const regex::Options& o) { p.parseOptions.Set(o); };
  s.AutoCopy = [&p] { return p.autoCopy.Get(); };
  // The settings page offers its copy only with a clipboard to copy to.
  if (p.canCopy) s.WriteText = p.copyText;
  s.UseAutoCopy = [&p](const config::AutoCopyConfig& a) { p.autoCopy.Set(a); };
  if (mode.Live && p.opts.File.empty()) {
    std::shared_ptr<LogState> logs = p.logs;
    s.LogStatusOf = [logs] {
      const LogStatus st = logs->Status();
      return web::LogStatus{st.Dir, st.More, st.File, st.Waiting};
    };
    s.UseLogDirectory = [logs](const std::string& dir, const std::vector<std::string>& more) {
      logs->SetDirs(dir, more);
    };
    s.FoundLogDirs = [] { return reader::DetectLogDirectories(); };
    logs->SetMains(p.cfg.MainCharacters, p.cfg.MainLogIdleSeconds);
    s.Mains = [logs] { return logs->GetMains(); };
    s.UseMains = [logs](const std::map<std::string, std::string>& mains, int64_t seconds) {
      logs->SetMains(mains, seconds);
    };
  }
  // The desktop shell's faces of the overlays: the shell joins the link
  // once it runs.
  if (p.run.Shell) s.InfoBar = p.shellLink.get();
  // Browse buttons only where the window backend has a file dialog: a
  // button that always failed would help nobody.
  if (p.run.Shell && p.shellOptions.Ui && p.shellOptions.Ui->HasFileDialog()) {
    s.PickPath = [link = p.shellLink](const web::PickRequest& r) -> core::Result<std::string> {
      auto shell = link->Settled();
      if (!shell) return core::Fail("this copy has no file dialog");
      gui::PickOptions o{.Title = r.Title, .StartDir = r.StartDir, .Folder = r.Folder};
      if (r.Logs) o.Types = {{"EQ2 logs (*.txt)", "*.txt"}, {"All files", "*.*"}};
      return shell->Picker().Pick(o);
    };
  }
  s.Exit = [routine = p.saveExit.get(), link = p.shellLink] {
    // With the shell, its exit saves and ends the process on its thread.
    if (auto shell = link->Get()) {
      shell->Exit();
      return;
    }
    std::fputs("\nSaving and exiting...\n", stdout);
    routine->Run();
    Exit(0);
  };
  return s;
}

// addBossSection gives the zone's guide a section for the fight's named
// mobs, and says so on the console.
void addBossSection(triggers::Engine& engine, const models::Encounter& fight) {
  const std::vector<std::string> mobs = fight.NamedMobs();
  if (mobs.empty()) return;
  auto added = engine.Guides().AddBossSection(fight.Zone, mobs);
  if (!added) {
    fmt::print("Zone guide for {}: {}\n", fight.Title, added.error().message());
  } else if (added->Added) {
    fmt::print("Zone guide: added ## {} to {}\n", added->Section, added->File);
  }
}

}  // namespace

void MakeSaveAndExit(Program& p) {
  p.saveExit = std::make_unique<SaveAndExit>([&p] {
    p.parser->Tracker().EndEncounter();
    if (p.fightWork) p.fightWork->Drain();
    p.store->Close();
    if (!p.run.mode.Batch()) {
      saveMarks(p);
    } else {
      // Shutdown saves them once more and reports a failure as an error.
      (void)p.known.Save();
      (void)p.mobs.Save();
    }
    if (p.lootLedger != nullptr) (void)p.lootLedger->Close();
  });
}

void MakeUpdater(Program& p) {
  const Mode& mode = p.run.mode;
  if (!mode.Live || mode.Simulating || !update::ParseVersion(p.version)) return;
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return;
  p.updateWiring = std::make_unique<UpdateWiring>();
  UpdateWiring* wiring = p.updateWiring.get();
  update::Hooks hooks;
  hooks.InCombat = [wiring] { return wiring->InCombat(); };
  hooks.Save = [cfg = p.configPath](const update::Settings& s) {
    (void)config::Update(cfg, [&s](config::Config& c) { c.Updates = s; });
  };
  hooks.Restart = [&p](const std::string& path) -> core::Status {
    auto started = SpawnProgram(path, RestartArgs(p.args, ::getpid(), p.version, p.startFolder));
    if (!started) return core::Fail(started.error());
    // The new copy waits for this one, which leaves as the dashboard's exit
    // does, once the restart's answer has had time to reach the page.
    std::thread([routine = p.saveExit.get()] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      std::fputs("\nRestarting into the new version...\n", stdout);
      routine->Run();
      Exit(0);
    }).detach();
    return {};
  };
  hooks.OnAvailable = [link = p.shellLink](const update::Manifest& m) { NotifyAvailable(*link, m); };
  // The change hook reads the state of the updater it belongs to, made
  // just below; no hook runs before New returns.
  auto self = std::make_shared<std::atomic<update::Updater*>>(nullptr);
  hooks.OnChange = [wiring, self, link = p.shellLink] {
    update::Updater* u = self->load();
    if (u == nullptr) return;
    const update::State state = u->State();
    if (auto shell = link->Get()) shell->Controller()->SetUpdateNote(UpdateNote(state));
    wiring->Changed(state);
  };
  p.updater = update::New(p.version, exe.string(), p.cfg.Updates, std::move(hooks),
                          update::Options{.UpdatedFrom = p.opts.UpdatedFrom});
  self->store(p.updater.get());
  p.updater->Cleanup();
  p.updateLink = std::make_unique<UpdateLink>(*p.updater);
}

void StartUpdater(Program& p) {
  if (p.updater == nullptr) return;
  p.updateWiring->SetFeed(p.feed);
  p.updater->Start();
  NotifyUpdated(*p.shellLink, p.version, p.opts.UpdatedFrom);
}

PhaseResult<> StartDashboard(Program& p) {
  if (!p.run.Dashboard) return {};
  auto made = web::NewServer(dashboardOptions(p), dashboardPorts(p));
  if (!made) return fatal(fmt::format("Could not start the dashboard: {}", made.error().message()));
  p.web = std::move(*made);
  web::Server& s = *p.web;
  // The classes the player had last time go back to the trigger engine.
  s.LoadClassMemory();
  // Fired alerts and timer cues are heard through the dashboard's voice,
  // and shown on its pages too.
  AttachAlertCues(p);

  auto bound = s.Listen(10);
  if (!bound) {
    return fatal(fmt::format("Could not start the dashboard: {}\n\nSet a different web_port in {}.",
                             bound.error().message(), p.configPath));
  }
  if (*bound != p.run.Port) fmt::print("Port {} is in use; using {} instead.\n", p.run.Port, *bound);
  const std::string& bind = s.Options().BindAddress;
  if (!web::isLoopbackBind(bind)) {
    // Other devices on the network can open the dashboard; only this PC
    // can change anything through it.
    Warning("the dashboard listens on {} port {}: other devices on your network can see it.", bind, *bound);
  }
  // The live reader's hook: a newly opened log changes the status bar.
  p.logOpened = [&s](const std::string&) { s.BroadcastStatus(); };
  // So do fights the store could not save yet. Set before any fight ends;
  // the store's last call comes from the save-and-exit routine, while the
  // dashboard still exists.
  p.store->OnSaveState = [&s] { s.BroadcastStatus(); };
  p.webTask = std::jthread([&s] {
    auto st = s.Start();
    if (!st && st.error().message() != web::kServerClosed) {
      fmt::print(stderr, "Web server error: {}\n", st.error().message());
    }
  });
  const std::string address = fmt::format("http://localhost:{}", *bound);
  fmt::print("Live Web Dashboard running at: {}\nOBS / Transparent Overlay Mode: {}/overlay\n\n", address, address);
  if (p.configCreated || p.logs->Status().Waiting) OpenURL(address);
  return {};
}

void AttachAlertCues(Program& p) {
  const Mode& mode = p.run.mode;
  if (p.web == nullptr && !mode.Live && !mode.Simulating) return;
  if (p.voice == nullptr) {
    // No dashboard, so no page to hear alerts in: they play on the
    // program's own player, at the saved volume and rate.
    const plat::Platform platform = p.choosePlatform();
    p.player = sound::NewPlayer({.Audio = platform.Audio, .NewVoice = platform.NewVoice});
    p.player->SetVolume(p.cfg.Alerts.Volume);
    p.player->SetRate(p.cfg.Alerts.Rate.value_or(2));
    p.player->Start();
    p.voice = std::make_shared<sound::Announcer>(
        std::vector<std::string>(timeline::Sounds.begin(), timeline::Sounds.end()),
        sound::Announcer::Out{.Play = [player = p.player](std::string_view tone) { player->Play(tone); },
                              .Say = [player = p.player](std::string_view text, bool purge) {
                                player->Speak(text, purge);
                              }});
  }
  // The hooks run with the engine's and the manager's locks released.
  std::function<void(const triggers::AlertEvent&)> show;
  if (web::Server* server = p.web.get()) show = [server](const triggers::AlertEvent& e) { server->ShowAlert(e); };
  const AlertCues cues({.Voice = p.voice,
                        .Show = std::move(show),
                        .Bar = [engine = std::weak_ptr(p.triggers)](const triggers::BarMessage& m) {
                          if (auto e = engine.lock()) e->ShowBar(m);
                        }});
  p.triggers->Timelines().SetOnFire([cues](const triggers::AlertEvent& e) { cues.Fired(e); });
  p.timers->OnWarning([cues](const timers::Timer& t) { cues.TimerWarning(t); });
  p.timers->OnEnd([cues](const timers::Timer& t) { cues.TimerEnd(t); });
}

void RemainOnline(Program& p, std::string_view line) {
  // A shell without a display shows nothing to stay for: such a run ends
  // as it would without the shell.
  const bool shellShows = p.shell != nullptr && p.shell->Ui().Name() != "headless";
  if (p.web == nullptr && !shellShows) return;
  if (!line.empty()) fmt::print("{}\n", line);
  std::fflush(stdout);
  // Only the ways out of the save-and-exit routine end the process now.
  std::mutex mu;
  std::condition_variable cv;
  std::unique_lock lock(mu);
  cv.wait(lock, [] { return false; });
}

void ChooseShellBackend(Program& p) {
  if (!p.run.Shell || p.shellOptions.Ui) return;
  auto ui = p.chooseUi ? p.chooseUi() : [&p]() -> core::Result<std::unique_ptr<plat::Ui>> {
    const char* forced = std::getenv("VANTOREL_UI");
    const char* dump = std::getenv("VANTOREL_UI_DUMP");
    return plat::ChooseUi(forced != nullptr ? forced : "", p.newX11, dump != nullptr ? dump : "");
  }();
  if (!ui) {
    Warning("Failed to launch native GUI: {}", ui.error().message());
    return;
  }
  p.shellOptions.Ui = std::shared_ptr<plat::Ui>(std::move(*ui));
}

void StartShell(Program& p) {
  if (!p.run.Shell) return;
  p.cfg.GuiEnabled = true;
  p.cfg.OverlayEnabled = p.run.Overlay;
  gui::StartOptions o = p.shellOptions;
  if (!o.Ui) return;  // ChooseShellBackend has told why
  if (!o.EndProcess) o.EndProcess = [](int code) { Exit(code); };
  // A display that goes away (a crash, a logout, a dropped forwarded
  // session) ends the run as every other way out does, the fight saved;
  // the code says it was not the player's choice.
  o.Ui->OnDisplayLost([routine = p.saveExit.get()](std::string_view display) {
    fmt::print("\nLost the connection to the display {}: saving and exiting...\n", display);
    routine->Run();
    Exit(1);
  });
  AtExit([ui = o.Ui] { ui->RemoveFiles(); });
  const int port = p.web != nullptr ? p.web->Port() : static_cast<int>(p.run.Port);
  auto made = gui::GUIManager::Start(&p.cfg, p.configPath, port, std::move(o));
  if (!made) {
    Warning("Failed to launch native GUI: {}", made.error().message());
    return;
  }
  p.shell = *made;
  gui::GUIManager& shell = *p.shell;
  shell.Controller()->SetVersion(p.version);
  shell.Links().SetLogsFolder([logs = p.logs] { return logs->Folder(); });
  gui::OverlayWindow& meter = *shell.Meter().Window();
  meter.SetArchetypes([learner = p.learner](const std::string& name) mutable { return learner.Guess(name).Archetype; });
  meter.SetAliases([names = p.parser->Names()](const std::string& name) mutable { return names.Alias(name); });
  shell.Meter().SetCurses([curses = &p.parser->Curses()] { return curses->Casts(); },
                  [learner = p.learner](const std::string& name) mutable { return learner.Guess(name).Name == "Templar"; },
                  [clock = &p.parser->Clock()] { return clock->Now(); });
  shell.SetOnExit([routine = p.saveExit.get()] {
    std::fputs("\nSaving and exiting...\n", stdout);
    routine->Run();
  });
  shell.SetTimers(p.timers);
  std::weak_ptr<gui::GUIManager> weak = p.shell;
  p.triggers->Timelines().SetOnBar([weak](const triggers::BarMessage& m) {
    if (auto sh = weak.lock()) sh->Bar().Show(m.Text, m.Color, m.Background, m.Seconds);
  });
  shell.Bar().SetTest([engine = std::weak_ptr(p.triggers)](const std::string& text, int seconds) {
    triggers::BarMessage m;
    m.Text = text;
    m.Seconds = seconds;
    if (auto e = engine.lock()) e->ShowBar(m);
  });
  if (p.web != nullptr) {
    shell.Links().SetDashboardOpen([hub = p.web->GetHub()] { return hub->DashboardTabs() > 0; });
  }
  // Another copy started by the player brings this one's window forward.
  if (p.instance != nullptr) p.instance->SetOnShow([weak] {
    if (auto sh = weak.lock()) sh->PostCommand(gui::kShowWindow);
  });
  p.shellLink->Set(p.shell);
}

void AttachShell(Program& p) {
  p.windowInfo.logs = p.logs;
  p.windowInfo.discord = DiscordWindowText(p.run.discord, p.run.mode);
  if (p.shell == nullptr) return;
  const Mode& mode = p.run.mode;
  gui::GUIManager* shell = p.shell.get();
  p.windowInfo.window = [shell](const std::string& player, const std::string& zone, const std::string& file,
                                const std::string& status, const std::string& discord) {
    shell->UpdateInfo(player, zone, file, status, discord);
  };
  shell->Controller()->SetStatus(ShellStatus(mode, p.opts.Session, p.opts.Speed));
  p.windowInfo.Show(p.info.zone, "Out of Combat");
  const WindowInfo* info = &p.windowInfo;
  p.parser->Tracker().OnFightStart([info](const engine::FightPtr& fight) {
    info->Show(fight->Zone, fmt::format("\u2694 In Combat: {}", fight->Title));
  });
  // The feed's updates: the fight's line on the main window, and the meter.
  if (p.feed != nullptr) {
    engine::EncounterTracker* tracker = &p.parser->Tracker();
    const engine::LogClock* clock = &p.parser->Clock();
    p.feed->Subscribe([info, shell, tracker, clock](const live::Update& u) {
      if (u.Encounter != nullptr && u.Active) {
        info->Show(tracker->GetCurrentZone(), InCombatStatus(u.Encounter->Title, u.Encounter->StartTime, *clock));
      } else {
        info->Show(u.Encounter != nullptr ? u.Encounter->Zone : tracker->GetCurrentZone(), "Out of Combat");
      }
      shell->Meter().Window()->UpdateLive(u);
    });
  }
  const std::string zone = p.info.zone;
  p.logWaiting = [info, shell, zone] {
    shell->Controller()->SetStatus("\u23F3 Waiting for an EQ2 log file");
    info->Show(zone, "");
  };
  auto opened = p.logOpened;
  p.logOpened = [opened, info, shell](const std::string& z) {
    if (opened) opened(z);
    shell->Controller()->SetStatus("\U0001F7E2 Live Monitoring Active");
    info->Show(z, "Out of Combat");
  };
}

void StartListeners(Program& p) {
  const Mode& mode = p.run.mode;
  engine::EncounterTracker& tracker = p.parser->Tracker();
  FightEndSteps steps;
  steps.Fights = &p.parser->Fights();
  if (mode.Live || mode.Simulating) {
    steps.Alerts = [engine = p.triggers, live = mode.Live](const engine::FightPtr& fight) {
      engine->Shares().FightEnded();
      if (live) addBossSection(*engine, *fight);
    };
  }
  steps.Save = [&p](const engine::FightPtr& fight, const std::string& player, core::Duration timeout) {
    p.store->Save(fight, player, timeout);
  };
  if (p.web != nullptr) {
    // Errors of these stores show at the next save that warns (the
    // save-and-exit routine's); the fight is saved.
    steps.Marks = [&p] {
      (void)p.known.Save();
      (void)p.mobs.Save();
    };
    web::Server* web = p.web.get();
    steps.Dashboard = [web, &p](const engine::FightPtr& fight) {
      web->FightEnded(fight, web::encounterURL(p.store->SessionID(), fight->ID));
    };
    // The Discord settings form may change the poster while the program
    // runs.
    steps.Discord = [web, simulated = mode.Simulating,
                     batch = mode.Batch() || mode.Review](const engine::FightPtr& fight) {
      discord::AutoPost(web->DiscordClient(), fight, simulated, batch);
    };
  } else {
    steps.Marks = [&p] { saveMarks(p); };
    if (!mode.Review && p.discord != nullptr && !p.discord->WebhookURL.empty()) {
      steps.Discord = [c = p.discord, simulated = mode.Simulating,
                       batch = !mode.Live && !mode.Simulating](const engine::FightPtr& fight) {
        discord::AutoPost(c, fight, simulated, batch);
      };
    }
  }
  if (mode.Batch()) {
    // The fight goes to the worker, which writes its lines of the report
    // and lets it go; without the dashboard the worker saves it too, off
    // the thread that reads the log.
    p.fightWork = std::make_unique<FightWorker>(kFightsQueued, kFightsQueuedBytes);
    steps.Worker = p.fightWork.get();
    // The fight being read counts against the worker's bound as it grows.
    p.parser->Tracker().OnGrowth(kFightGrowthStep, [w = p.fightWork.get()](size_t open) { w->Pace(open); });
    steps.SaveOnWorker = p.web == nullptr;
    steps.Report = [&p](const engine::FightPtr& fight) { p.report.Add(*fight); };
    if (steps.SaveOnWorker) {
      // Both steps run there, the save first: the fight's totals are
      // summed once, for its side file and its lines of the report.
      struct Summed {
        const models::Encounter* fight = nullptr;
        std::shared_ptr<const totals::Fight> sums;
      };
      auto summed = std::make_shared<Summed>();
      steps.Save = [&p, summed](const engine::FightPtr& fight, const std::string& player, core::Duration timeout) {
        *summed = Summed{fight.get(), std::make_shared<const totals::Fight>(totals::Of(*fight))};
        p.store->Save(fight, player, timeout, summed->sums);
      };
      steps.Report = [&p, summed](const engine::FightPtr& fight) {
        const Summed mine = std::exchange(*summed, Summed{});
        p.report.Add(*fight, mine.fight == fight.get() ? mine.sums.get() : nullptr);
      };
    }
  }
  if (p.web != nullptr) {
    // The dashboard's feed, which it tells of each end.
    if (!mode.Review) p.feed = p.web->Feed();
  } else if (!mode.Review && !mode.Batch()) {
    // The live feed: without the dashboard a feed of its own, whose last
    // update is the final one of each fight. The step does not keep the
    // feed alive, so that Shutdown can stop it before the tracker goes.
    p.feed = live::NewFeed(p.parser->Fights());
    if (mode.Simulating && p.opts.Speed > 1) {
      p.feed->SetInterval(
          std::chrono::duration_cast<std::chrono::nanoseconds>(live::Feed::kDefaultInterval / p.opts.Speed));
    }
    steps.Feed = [feed = std::weak_ptr<live::Feed>(p.feed)](const engine::FightPtr& fight) {
      if (auto f = feed.lock()) f->Ended(fight);
    };
  }
  if (mode.Live || mode.Simulating) {
    AutoCopyDeps copy{.Setting = [&p] { return p.autoCopy.Get(); }, .Write = p.copyText};
    if (p.web != nullptr) {
      copy.Notice = [hub = p.web->GetHub()](const std::string& text) {
        if (hub != nullptr) hub->Broadcast("notice", text);
      };
    }
    steps.Copy = AutoCopyStep(std::move(copy));
  }
  p.fightEnd = std::make_unique<FightEnd>(std::move(steps));
  tracker.OnFightEnd([end = p.fightEnd.get()](const engine::FightPtr& fight) { end->Run(fight); });

  p.signals = std::make_unique<SignalWatcher>(*p.saveExit);
  if (p.feed != nullptr && (mode.Live || mode.Simulating)) p.feed->Start();
}

void StartIdleFights(Program& p) {
  const core::Duration every = IdleFightPace(p.run.mode, p.opts.Speed);
  if (every <= core::Duration::zero()) return;
  p.idleTick = p.newTicker(every, [tracker = &p.parser->Tracker()] { tracker->CheckTimeout(); });
}

Ending RunMode(Program& p) {
  const Mode& mode = p.run.mode;
  if (mode.Review) {
    const int code = RunReview(p);
    if (p.web != nullptr) {
      const std::string address = fmt::format("http://localhost:{}", p.web->Port());
      fmt::print("\nSession review mode active for {}.\nWeb Dashboard running at: {}\nOBS / Overlay Mode: {}/overlay\n",
                 core::Quote(p.opts.Session), address, address);
      RemainOnline(p, "Press Ctrl+C to exit.");
    }
    return Ending::WithCode(code);
  }
  if (mode.Live) {
    if (auto st = RunLive(p); !st) return Ending::Fatal(st.error().message());
    return Ending::WithCode(0);
  }
  if (mode.Simulating) return Ending::WithCode(RunSimulation(p));
  return Ending::WithCode(RunBatch(p));
}

int Shutdown(Program& p, int code) {
  // The windows call into the program: their loop ends before it goes.
  if (p.shell != nullptr) p.shell->Stop();
  p.idleTick.reset();
  if (p.web != nullptr) {
    p.web->Close();
    if (p.webTask.joinable()) p.webTask.join();
  }
  // No check may start while everything is saved.
  p.updateLink.reset();
  p.updater.reset();
  p.saveExit->Run();
  p.fightWork.reset();
  // A fight that ended last may still be on its way to Discord; each post
  // ends within its client's time-out.
  if (p.discord != nullptr && p.discord->HTTP != nullptr) {
    (void)discord::WaitForPosts(p.discord->HTTP->Timeout + std::chrono::seconds(2));
  }
  if (p.run.mode.Batch()) {
    // The routine does not report; a batch run must, so that a script sees
    // that something was not saved, also when the run failed already (a
    // full disk fails the report as well as the saves).
    const int failed = code == 0 ? 1 : code;
    const storage::SaveStatus failures = p.store->SaveFailures();
    if (failures.Failed > 0) {
      fmt::print(stderr, "Error: {} fight(s) could not be saved: {}\n", failures.Failed, failures.LastError);
      code = failed;
    }
    if (auto st = p.known.Save(); !st) {
      fmt::print(stderr, "Error: could not save known players: {}\n", st.error().message());
      code = failed;
    }
    if (auto st = p.mobs.Save(); !st) {
      fmt::print(stderr, "Error: could not save boss marks: {}\n", st.error().message());
      code = failed;
    }
  }
  p.feed.reset();
  p.signals.reset();
  (void)p.logFile.Close();
  p.instance.reset();
  return code;
}

}  // namespace vantorel::app
