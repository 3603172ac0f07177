#include "app/startup.h"

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "app/console.h"
#include "classes/learner.h"
#include "core/duration.h"
#include "core/strings.h"
#include "reader/logdetect.h"
#include "reader/logfinder.h"
#include "reader/logswitch.h"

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
      "Vantorel can't save its settings in this folder:\n\n{}\n\n({})\n\nMove the Vantorel folder somewhere else, "
      "for example C:\\Games\\Vantorel, and run it from there. If that doesn't help, your antivirus or Windows' "
      "Controlled folder access may be blocking it: allow vantorel.exe there.",
      shown, err.message());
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

// The direct save listener, used while the dashboard is off: the fight
// goes to the session store, then known players and boss marks are saved.
void saveDirectly(Program& p, const engine::FightPtr& fight) {
  const engine::FightReader& t = p.parser->Fights();
  p.store->Save(fight, t.GetPlayerName(), t.GetCombatTimeout());
  (void)p.known.Save();
  (void)p.mobs.Save();
}

// lightCopy keeps a finished fight for the batch report without its raw
// lines, which the report never reads.
engine::FightPtr lightCopy(const engine::FightPtr& fight) {
  auto light = std::make_shared<models::Encounter>(*fight);
  light->RawLines.clear();
  return light;
}

}  // namespace

AppDir appDirOf(std::string_view exe, std::string_view temp) {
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

AppDir appDir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return appDirOf("", "");
  fs::path temp = fs::temp_directory_path(ec);
  return appDirOf(exe.string(), ec ? std::string() : temp.string());
}

std::vector<engine::FightPtr> Program::allFights() {
  std::lock_guard lock(fightsMu);
  return fights;
}

void RunProgram(std::string_view version, const std::vector<std::string>& args) {
  // Only the signal watcher takes interrupts: block them before any task
  // starts, so every later thread inherits the mask.
  BlockExitSignals();

  // The program object lives until the process ends (Exit skips
  // destructors); tasks hold references into it.
  auto* pp = new Program();
  Program& p = *pp;
  p.version = version;

  // 1. Working folder.
  {
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    if (!ec) p.startFolder = cwd.string();
    const AppDir where = appDir();
    if (where.refuse) {
      if (version != "dev") {
        Fatal(std::string_view(
            "Please extract Vantorel from the zip into its own folder (for example Documents\\Vantorel) and run it "
            "from there."));
      }
    } else {
      fs::current_path(where.dir, ec);  // a failure is ignored
    }
  }

  // 2 and 3. Console and the version line.
  (void)InitConsole();
  fmt::print("Vantorel {}\n", version);

  // 4 and 5. Options, and their paths relative to where the user started.
  auto parsed = ParseCommandLine("vantorel", args);
  if (!parsed) Exit(ExitCodeOf(parsed.error()));
  p.opts = std::move(*parsed);
  ResolveOptionPaths(p.opts, p.startFolder);
  // A report or a copy must never overwrite the log it reads: refuse before
  // anything is opened for writing.
  if (auto st = CheckOutputPaths(p.opts, p.opts.File); !st) Fatal(st.error().message());

  // 6. Settings.
  p.configPath = p.opts.Config;
  {
    config::LoadOrCreateResult loaded =
        config::LoadOrCreate(p.configPath, [] { return reader::DetectLogDirectories(); });
    if (loaded.created) {
      if (!loaded.status) Fatal(cantSaveMessage(p.configPath, loaded.status.error()));
      fmt::print("Created {} (logs folder: {})\n", p.configPath, core::Quote(loaded.config.LogDirectory));
    } else if (!loaded.status) {
      Fatal(fmt::format("Could not read {}:\n\n{}\n\nFix the file, or delete it to start over with default settings.",
                        p.configPath, loaded.status.error().message()));
    }
    p.cfg = std::move(loaded.config);
    p.configCreated = loaded.created;
  }

  // 7. Mode and the settings options override.
  p.run = SettleRun(p.opts, p.cfg);
  const Mode mode = p.run.mode;
  if (p.run.Dashboard) {
    Warning("the web dashboard is not part of this build yet; running without it.");
    p.run.Dashboard = false;
  }
  // The desktop shell and its overlay are not part of this build.
  p.run.Shell = false;
  p.run.Overlay = false;

  // 8. Single instance, for live runs only.
  if (p.opts.File.empty() && !mode.Review && !mode.Simulating) {
    auto claim = ClaimSingleInstance();
    if (!claim) {
      Warning("could not claim the single instance: {}", claim.error().message());
    } else if (*claim == nullptr) {
      fmt::print("Vantorel is already running; showing its window.\n");
      Exit(0);
    } else {
      p.instance = std::move(*claim);
    }
  }

  // 9. The Discord poster is not part of this build.

  // 10. Log state and the newest log.
  p.logs = std::make_shared<logState>(p.cfg.LogDirectory, p.cfg.MoreLogDirectories);
  if (p.opts.File.empty() && !mode.Review) {
    const std::vector<std::string> dirs = p.logs->dirs();
    printSearch(dirs);
    auto found = reader::FindNewestLog(dirs);
    if (!found) {
      if (mode.Live) {
        fmt::print("No log file yet ({}); waiting for one.\n", found.error().message());
        p.logs->setWaiting();
      } else {
        Fatal(fmt::format("Could not find an EQ2 log file: {}", found.error().message()));
      }
    } else {
      p.logPath = *found;
    }
  } else if (!mode.Review) {
    p.logPath = p.opts.File;
  }

  // 11. Describe the log; a log found by search is checked against the
  // output options too.
  p.info = describeLog(p.logPath, p.opts.Player);
  if (!p.logPath.empty()) p.logs->setLog(p.logPath, p.info.player);
  if (auto st = CheckOutputPaths(p.opts, p.logPath); !st) Fatal(st.error().message());

  // 12. Open the log.
  if (!p.logPath.empty() && !mode.Review) {
    auto f = core::File::Open(p.logPath);
    if (!f) Fatal(fmt::format("Could not open the log file {}: {}", p.logPath, f.error().message()));
    p.logFile = std::move(*f);
  }

  // 13. The encounter engine, with the class learner and the name masker.
  p.parseOptions.set(p.cfg.ParseOptions());
  p.parsing = p.parseOptions.get();
  p.parser = engine::New({.Parsing = p.parsing,
                          .Verbose = p.opts.Verbose,
                          .Tracker = {.CombatTimeout = p.run.CombatTimeout,
                                      .KillAware = p.run.KillAware,
                                      // Only a simulation run replays at a speed.
                                      .SimulationSpeed = mode.Simulating && !mode.Live ? p.opts.Speed : 0,
                                      .ReleaseLines = true,
                                      .Classes = classes::NewLearner()}});
  engine::EncounterTracker& tracker = p.parser->Tracker();
  p.parser->PrintFights();  // fight-end listener 1
  p.parser->SetCurrentZoneEntered(p.info.zone, mode.Live ? p.info.entered : core::Time());
  if (!p.info.player.empty()) p.parser->SetPlayerName(p.info.player);
  p.parser->SetServer(reader::ServerFromPath(p.logPath));

  // 14. Without a dashboard there is nothing to wait for a log with.
  if (!p.run.Dashboard && p.logs->status().Waiting) {
    Fatal(fmt::format("No EQ2 log file found in {}. Turn on logging in game with /log, or set log_directory in {}.",
                      core::Quote(p.logs->folder()), p.configPath));
  }

  // 15.
  fmt::print("Combat Timeout: {}\n", core::DurationText(tracker.GetCombatTimeout()));

  // 16 and 17. Live alerting, trigger sharing and the loot ledger are not
  // part of this build: no trigger engine or loot reader is attached.

  // 18. Stores.
  p.store = storage::NewManager("data");
  p.known = sides::LoadKnown((fs::path("data") / "players.json").string());
  tracker.UseKnown(p.known);
  p.mobs = sides::LoadMobs((fs::path("data") / "mobs.json").string());
  tracker.UseMobs(p.mobs);
  {
    sides::Mobs mobs = p.mobs;
    p.store->Judge = [mobs](std::string_view zone, std::string_view title, std::string_view kind,
                            const std::vector<std::string>& enemies) {
      return mobs.Fight(zone, title, kind, enemies);
    };
    // Totals are stamped with the options the running parser uses, not the
    // saved setting, which only reaches the parser at the next start.
    p.store->Made = [version = p.version, used = p.parsing] { return storage::MadeWith{version, used}; };
  }
  if (auto st = p.store->Cleanup(static_cast<int>(p.cfg.SessionRetentionDays)); !st) {
    Warning("could not clean up old sessions: {}", st.error().message());
  }

  // 19 is the review lookup, done by the review run.

  // 20. Auto-copy holder, name masking.
  p.autoCopy.set(p.cfg.AutoCopy);
  p.parser->Names().SetHide(p.cfg.HidePlayerNames);

  // 21 and 22. Without the dashboard: fight-end listener 3 saves directly.
  tracker.OnFightEnd([&p](const engine::FightPtr& fight) { saveDirectly(p, fight); });
  if (mode.Batch()) {
    tracker.OnFightEnd([&p](const engine::FightPtr& fight) {
      engine::FightPtr light = lightCopy(fight);
      std::lock_guard lock(p.fightsMu);
      p.fights.push_back(std::move(light));
    });
  }

  // 23. Save-and-exit and the signal watcher.
  p.saveExit = std::make_unique<SaveAndExit>([&p] {
    p.parser->Tracker().EndEncounter();
    p.store->Close();
    (void)p.known.Save();
    (void)p.mobs.Save();
  });
  p.signals = std::make_unique<SignalWatcher>(*p.saveExit);

  // 24 to 27 concern the desktop shell and the dashboard: absent.

  // 28. Review runs now; the other modes continue.
  int code = 0;
  if (mode.Review) {
    code = runReview(p);
  } else {
    // The live feed: without the dashboard a feed of its own, whose final
    // update is fight-end listener 4.
    p.feed = live::NewFeed(p.parser->Fights());
    if (mode.Simulating && p.opts.Speed > 1) {
      p.feed->SetInterval(std::chrono::duration_cast<std::chrono::nanoseconds>(
          live::Feed::kDefaultInterval / p.opts.Speed));
    }
    tracker.OnFightEnd([feed = p.feed](const engine::FightPtr& fight) { feed->Ended(fight); });
    if (mode.Live || mode.Simulating) p.feed->Start();
    // The auto-copy (clipboard) and Discord listeners need parts that are
    // not part of this build.
    if (mode.Live) {
      code = runLive(p);
    } else if (mode.Simulating) {
      code = runSimulation(p);
    } else {
      code = runBatch(p);
    }
  }

  // 29. The run returned: save everything and end.
  if (p.simTicker.joinable()) {
    p.simTicker.request_stop();
    p.simTicker.join();
  }
  p.saveExit->Run();
  if (mode.Batch() && code == 0) {
    // The routine does not report; a batch run must, so that a script sees
    // that something was not saved.
    const storage::SaveStatus failures = p.store->SaveFailures();
    if (failures.Failed > 0) {
      fmt::print(stderr, "Error: {} fight(s) could not be saved: {}\n", failures.Failed, failures.LastError);
      code = 1;
    }
    if (auto st = p.known.Save(); !st) {
      fmt::print(stderr, "Error: could not save known players: {}\n", st.error().message());
      code = 1;
    }
    if (auto st = p.mobs.Save(); !st) {
      fmt::print(stderr, "Error: could not save boss marks: {}\n", st.error().message());
      code = 1;
    }
  }
  (void)p.logFile.Close();
  Exit(code);
}

}  // namespace vantorel::app
