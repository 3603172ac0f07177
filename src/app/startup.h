#ifndef VANTOREL_APP_STARTUP_H_
#define VANTOREL_APP_STARTUP_H_

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/hooks.h"
#include "app/instance.h"
#include "app/logs.h"
#include "app/options.h"
#include "config/config.h"
#include "core/error.h"
#include "core/file.h"
#include "engine/dispatcher.h"
#include "live/feed.h"
#include "regex/parser.h"
#include "sides/known.h"
#include "sides/mobs.h"
#include "storage/storage.h"

// The program's start: every part built in a fixed order, wired together,
// and one of the four modes run (live, simulation, batch, review).
//
// Not part of this build yet, and so absent: the web dashboard and the
// Discord poster, the loot ledger, live alerting and trigger sharing, the
// desktop shell and overlays, and the self-updater. Start-up takes the
// branch for each part being off: a dashboard asked for prints one
// warning, nothing else is said about the others.
namespace vantorel::app {

// AppDir is where the program lives and whether it must refuse to run
// there.
struct AppDir {
  std::string dir;      // the executable's folder, links resolved when possible
  bool refuse = false;  // no executable path, or a folder inside the temporary folder
};

// appDirOf judges an executable path (empty when it could not be found)
// against the system's temporary folder.
AppDir appDirOf(std::string_view exe, std::string_view temp);
// appDir judges the running executable.
AppDir appDir();

// Program holds every part that start-up builds, for the life of the
// process. Nothing in it is torn down except by the save-and-exit routine.
struct Program {
  std::string version;
  std::string startFolder;  // the working folder when the process started
  Options opts;
  std::string configPath;
  config::Config cfg;
  bool configCreated = false;
  RunSettings run;

  std::unique_ptr<Instance> instance;
  std::shared_ptr<logState> logs;
  std::string logPath;
  logInfo info;
  core::File logFile;

  std::unique_ptr<engine::Parser> parser;
  // The options the dispatcher's line parser was given; a later change of
  // the setting does not reach the running parser, so saved totals are
  // stamped with these.
  regex::Options parsing;
  parseOptionsSetting parseOptions;
  autoCopySetting autoCopy;
  std::unique_ptr<storage::Manager> store;
  sides::Known known;
  sides::Mobs mobs;
  std::shared_ptr<live::Feed> feed;

  // Every fight of a batch run, in order, without its raw lines: the
  // tracker holds only the last 20, and the report covers the whole log.
  std::mutex fightsMu;
  std::vector<engine::FightPtr> fights;

  std::unique_ptr<SaveAndExit> saveExit;
  std::unique_ptr<SignalWatcher> signals;
  std::jthread simTicker;

  // The batch fights collected so far (a copy).
  std::vector<engine::FightPtr> allFights();
};

// RunProgram runs the whole program with its arguments (without the
// program name) and ends the process; it never returns.
[[noreturn]] void RunProgram(std::string_view version, const std::vector<std::string>& args);

// The mode runs, called by RunProgram once everything is built. Each
// returns the exit code for the end of the run; a read error runs the
// save-and-exit routine and ends the process with code 1. runLive only
// returns when its stop signal fires (tests).
int runBatch(Program& p);
int runSimulation(Program& p);
int runLive(Program& p, std::stop_token stop = {});
int runReview(Program& p);

// reviewSession finds the session a review shows: for "latest" the newest
// session other than the running one that holds a fight (empty when none);
// any other value as given.
std::string reviewSession(const storage::Manager& store, std::string_view session);

}  // namespace vantorel::app

#endif  // VANTOREL_APP_STARTUP_H_
