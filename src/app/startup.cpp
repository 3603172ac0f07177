#include "app/startup.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <system_error>
#include <utility>

#include <fmt/format.h>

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
#include "update/update.h"
#include "web/alerts.h"
#include "web/guard.h"
#include "web/http.h"
#include "web/hub.h"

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
  AttachAlertCues(p);
  StartShell(p);
  // Whether or not a shell came up, requests waiting for it go on.
  p.desktop.link->Settle();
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
  const Mode mode = p.run.mode;
  if (p.opts.File.empty() && mode != Mode::kReview && !Simulates(mode)) {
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
  // A copy that follows a named log holds no claim but may be serving the
  // dashboard's port: open its dashboard instead of starting a second one.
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
  if (p.desktop.findClipboard) found = p.desktop.findClipboard();
  if (found) p.desktop.clipboard = *found;
  // While the desktop shell runs, copies go to its clipboard. A copy
  // asked for while the shell starts waits for the start to be over; the
  // window backend is chosen before anything can copy.
  auto session = std::make_shared<plat::SessionClipboard>(plat::SessionClipboard::Parts{
      .Shell = [&p, link = p.desktop.link]() -> std::shared_ptr<plat::Ui> {
        if (!p.run.Shell || link->Settled() == nullptr) return nullptr;
        return p.desktop.options.Ui;
      },
      .Programs = std::move(found),
      .Say = [](std::string_view line) { fmt::print("{}\n", line); },
  });
  p.desktop.canCopy = p.desktop.clipboard != nullptr || p.run.Shell;
  p.desktop.copyText = [session](std::string_view text) { return session->Write(text); };
}

core::Status ChooseLog(Program& p) {
  const Mode mode = p.run.mode;
  p.log.logs = std::make_shared<LogState>(p.cfg.LogDirectory, p.cfg.MoreLogDirectories);
  if (p.opts.File.empty() && mode != Mode::kReview) {
    const std::vector<std::string> dirs = p.log.logs->Dirs();
    printSearch(dirs);
    auto found = reader::FindNewestLog(dirs);
    if (!found) {
      if (!FollowsLog(mode)) {
        return core::Fail(fmt::format("Could not find an EQ2 log file: {}", found.error().message()));
      }
      fmt::print("No log file yet ({}); waiting for one.\n", found.error().message());
      p.log.logs->SetWaiting();
    } else {
      p.log.path = *found;
    }
  } else if (mode != Mode::kReview) {
    p.log.path = p.opts.File;
  }

  p.log.info = DescribeLog(p.log.path, p.opts.Player);
  if (!p.log.path.empty()) p.log.logs->SetLog(p.log.path, p.log.info.player);
  // A log found by search is checked against the outputs too.
  if (auto st = CheckOutputPaths(p.opts, p.log.path); !st) return st;

  if (!p.log.path.empty() && mode != Mode::kReview) {
    auto f = core::File::Open(p.log.path);
    if (!f) return core::Fail(core::WrapOS(fmt::format("Could not open the log file {}: ", p.log.path), f.error()));
    p.log.file = std::move(*f);
  }

  // Only the dashboard can wait for a first log; without it there is
  // nothing to wait with.
  if (!p.run.Dashboard && p.log.logs->Status().Waiting) {
    return core::Fail(fmt::format(
        "No EQ2 log file found in {}. Turn on logging in game with /log, or set log_directory in {}.",
        core::Quote(p.log.logs->Folder()), p.configPath));
  }
  return {};
}

PhaseResult<> BuildLoot(Program& p) {
  if (const std::string& broken = census::ShippedError(); !broken.empty()) return fatal(broken);
  const census::ClientOptions options = census::BuiltOptions();
  if (options.service_id.empty()) fmt::print("{}\n", census::kNoServiceIDNotice);
  p.loot.census = census::NewClient("census_cache.json", options);
  p.loot.engine = loot::NewEngine(p.loot.census.get());
  p.loot.census->SetOnItemLoaded([engine = p.loot.engine.get()](const census::CensusItem& item) {
    engine->handleCensusLoaded(item);
  });
  // A simulation keeps its loot in memory only.
  if (!Simulates(p.run.mode)) {
    p.loot.ledger = loot::OpenLedger((fs::path("data") / "loot").string());
    if (auto st = p.loot.engine->UseLedger(p.loot.ledger); !st) {
      Warning("could not read all saved loot: {}", st.error().message());
    }
  }
  p.loot.reader = loot::NewReader(*p.loot.engine, false, *p.wall);
  return {};
}

void BuildEngine(Program& p) {
  const Mode mode = p.run.mode;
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
  if (RunsAlerts(mode)) parts.TriggerEngine = p.triggers;
  parts.Loot = p.loot.reader;
  parts.EventCallback = DesktopEvents(p);
  p.parser = engine::New({.Parsing = p.parsing,
                          .Verbose = p.opts.Verbose,
                          .Tracker = {.CombatTimeout = p.run.CombatTimeout,
                                      .KillAware = p.run.KillAware,
                                      .SimulationSpeed = mode == Mode::kSimulation ? p.opts.Speed : 0,
                                      .ReleaseLines = true,
                                      .ReleaseEvents = mode == Mode::kBatch && !p.run.Dashboard,
                                      .KeepExtra = story::Keep,
                                      .Classes = p.learner}},
                         std::move(parts));
  p.parser->PrintFights();  // the first fight-end listener: the console line
  p.parser->SetCurrentZoneEntered(p.log.info.zone, FollowsLog(mode) ? p.log.info.entered : core::Time());
  if (!p.log.info.player.empty()) p.parser->SetPlayerName(p.log.info.player);
  p.parser->SetServer(reader::ServerFromPath(p.log.path));
  p.parser->Names().SetHide(p.cfg.HidePlayerNames);
  fmt::print("Combat Timeout: {}\n", core::DurationText(p.parser->Fights().GetCombatTimeout()));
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
  const Mode mode = p.run.mode;
  web::ServerOptions o;
  o.Port = static_cast<int>(p.run.Port);
  o.BindAddress = p.cfg.WebBindAddress;
  // The dashboard saves to the file the program read its settings from
  // (config.json where the path was left empty).
  o.ConfigPath = p.configPath.empty() ? std::string("config.json") : p.configPath;
  o.Version = p.version;
  o.LogFile = p.opts.File;
  if (Simulates(mode)) {
    o.Mode = web::ServerMode::kSimulating;
    o.Speed = p.opts.Speed;
  } else if (mode == Mode::kReview) {
    o.Mode = web::ServerMode::kReview;
    o.DefaultSession = ReviewSession(*p.store, p.opts.Session);
  } else if (mode == Mode::kBatch) {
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
  const Mode mode = p.run.mode;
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
  s.Timers = p.alerting.timers;
  s.Discord = p.discord;
  s.Loot = p.loot.engine.get();
  s.Hub = std::make_shared<web::Hub>();
  if (p.update.wiring != nullptr) p.update.wiring->SetHub(s.Hub);
  s.Updates = p.update.link.get();
  // Alerts are heard through the program's own player while in-app play is
  // on and a sound server answered, else in the dashboard's speaker tab.
  plat::Platform platform = p.alerting.choosePlatform();
  p.alerting.player = sound::NewPlayer({.Audio = platform.Audio, .NewVoice = platform.NewVoice});
  p.alerting.player->Start();
  s.AlertRoute = std::make_shared<web::AlertRoute>(s.Hub, p.alerting.player);
  p.alerting.voice = std::make_shared<sound::Announcer>(
      std::vector<std::string>(timeline::Sounds.begin(), timeline::Sounds.end()), web::AlertRoute::Out(s.AlertRoute));
  s.Say = [voice = p.alerting.voice](std::string_view text) { voice->Say(text); };
  s.Play = [voice = p.alerting.voice](std::string_view tone) { voice->Play(tone); };

  // The dashboard reads and saves the settings file through its own face
  // (the options' ConfigPath); these put a saved change in force.
  s.ParseOptions = [&p] { return p.parseOptions.Get(); };
  // The setting in force changes even when the file cannot be written; the
  // running parser keeps the options it started with.
  s.UseParseOptions = [&p](const regex::Options& o) { p.parseOptions.Set(o); };
  s.AutoCopy = [&p] { return p.autoCopy.Get(); };
  // The settings page offers its copy only with a clipboard to copy to.
  if (p.desktop.canCopy) s.WriteText = p.desktop.copyText;
  s.UseAutoCopy = [&p](const config::AutoCopyConfig& a) { p.autoCopy.Set(a); };
  if (FollowsLog(mode) && p.opts.File.empty()) {
    std::shared_ptr<LogState> logs = p.log.logs;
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
  if (p.run.Shell) s.InfoBar = p.desktop.link.get();
  // Browse buttons only where the window backend has a file dialog: a
  // button that always failed would help nobody.
  if (p.run.Shell && p.desktop.options.Ui && p.desktop.options.Ui->HasFileDialog()) {
    s.PickPath = [link = p.desktop.link](const web::PickRequest& r) -> core::Result<std::string> {
      auto shell = link->Settled();
      if (!shell) return core::Fail("this copy has no file dialog");
      gui::PickOptions o{.Title = r.Title, .StartDir = r.StartDir, .Folder = r.Folder};
      if (r.Logs) o.Types = {{"EQ2 logs (*.txt)", "*.txt"}, {"All files", "*.*"}};
      return shell->Picker().Pick(o);
    };
  }
  s.Exit = [routine = p.saveExit.get(), link = p.desktop.link] {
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

}  // namespace

void MakeSaveAndExit(Program& p) {
  p.saveExit = std::make_unique<SaveAndExit>([&p] {
    p.parser->Tracker().EndEncounter();
    if (p.fightWork) p.fightWork->Drain();
    p.store->Close();
    if (p.run.mode != Mode::kBatch) {
      SaveMarks(p);
    } else {
      // Shutdown saves them once more and reports a failure as an error.
      (void)p.known.Save();
      (void)p.mobs.Save();
    }
    if (p.loot.ledger != nullptr) (void)p.loot.ledger->Close();
  });
}

PhaseResult<> StartDashboard(Program& p) {
  if (!p.run.Dashboard) return {};
  auto made = web::NewServer(dashboardOptions(p), dashboardPorts(p));
  if (!made) return fatal(fmt::format("Could not start the dashboard: {}", made.error().message()));
  p.web = std::move(*made);
  web::Server& s = *p.web;
  // The classes the player had last time go back to the trigger engine.
  s.LoadClassMemory();
  // The info bar's messages from outside the trigger engine (the timers'
  // cues, the shell's bar test) are shown on the pages too; the engine's
  // own reach them through the server.
  p.alerting.bar->AttachPages([hub = s.GetHub()](const triggers::BarMessage& m) { hub->Broadcast("bar", m); });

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
  p.log.opened = [&s](const std::string&) { s.BroadcastStatus(); };
  // So do fights the store could not save yet. Set before any fight ends;
  // the store's last call comes from the save-and-exit routine, while the
  // dashboard still exists.
  p.store->OnSaveState = [&s] { s.BroadcastStatus(); };
  p.webTask = std::jthread([&s, closing = p.webClosing] {
    auto st = s.Start();
    // Once Shutdown has closed it, the server's end is no error.
    if (!st && !closing->load()) {
      fmt::print(stderr, "Web server error: {}\n", st.error().message());
    }
  });
  const std::string address = fmt::format("http://localhost:{}", *bound);
  fmt::print("Live Web Dashboard running at: {}\nOBS / Transparent Overlay Mode: {}/overlay\n\n", address, address);
  if (p.configCreated || p.log.logs->Status().Waiting) OpenURL(address);
  return {};
}

Ending RunMode(Program& p) {
  const Mode mode = p.run.mode;
  if (mode == Mode::kReview) {
    const int code = RunReview(p);
    if (p.web != nullptr) {
      const std::string address = fmt::format("http://localhost:{}", p.web->Port());
      fmt::print("\nSession review mode active for {}.\nWeb Dashboard running at: {}\nOBS / Overlay Mode: {}/overlay\n",
                 core::Quote(p.opts.Session), address, address);
      RemainOnline(p, "Press Ctrl+C to exit.");
    }
    return Ending::WithCode(code);
  }
  if (FollowsLog(mode)) {
    if (auto st = RunLive(p); !st) return Ending::Fatal(st.error().message());
    return Ending::WithCode(0);
  }
  if (Simulates(mode)) return Ending::WithCode(RunSimulation(p));
  return Ending::WithCode(RunBatch(p));
}

int Shutdown(Program& p, int code) {
  // The windows call into the program: their loop ends before it goes.
  if (p.desktop.shell != nullptr) p.desktop.shell->Stop();
  p.idleTick.reset();
  if (p.web != nullptr) {
    p.webClosing->store(true);
    p.web->Close();
    if (p.webTask.joinable()) p.webTask.join();
  }
  // No check may start while everything is saved.
  p.update.link.reset();
  p.update.updater.reset();
  p.saveExit->Run();
  p.fightWork.reset();
  // A fight that ended last may still be on its way to Discord; each post
  // ends within its client's time-out.
  if (p.discord != nullptr && p.discord->HTTP != nullptr) {
    (void)p.posts.Wait(p.discord->HTTP->Timeout + std::chrono::seconds(2));
  }
  // The copies still running and a restart still waiting end here.
  p.tasks.Stop();
  if (p.run.mode == Mode::kBatch) {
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
  (void)p.log.file.Close();
  p.instance.reset();
  return code;
}

}  // namespace vantorel::app
