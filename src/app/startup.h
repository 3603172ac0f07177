#ifndef VANTOREL_APP_STARTUP_H_
#define VANTOREL_APP_STARTUP_H_

#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "app/program.h"
#include "core/error.h"
#include "storage/storage.h"

// The program's start: a sequence of phases that build every part into one
// Program, wire the parts together, run one of the four modes (live,
// simulation, batch, review) and shut down in a fixed order. main owns the
// Program and ends the process with the code the run gives.
namespace vantorel::app {

// AppDir is where the program lives and whether it must refuse to run
// there.
struct AppDir {
  std::string dir;      // the executable's folder, links resolved when possible
  bool refuse = false;  // no executable path, or a folder inside the temporary folder
};

// AppDirOf judges an executable path (empty when it could not be found)
// against the system's temporary folder.
AppDir AppDirOf(std::string_view exe, std::string_view temp);

// RunProgram runs the phases below in order with the arguments (without
// the program name) and gives how the run ended. A phase that ends the run
// early skips the rest; once the mode has run, Shutdown always follows it.
Ending RunProgram(Program& p, const std::vector<std::string>& args);

// The phases, in the order RunProgram runs them.

// EnterProgramFolder makes the program's own folder the working folder
// (its settings, console log and data live there), remembering where the
// user started; it refuses a folder inside the temporary folder except
// for a "dev" build. Then it starts the console log and prints the version
// line.
PhaseResult<> EnterProgramFolder(Program& p);

// SettleSettingsAndMode parses the options (paths relative to the start
// folder; a copy started by an update first waits up to 60 s for the old
// one to end), refuses outputs that name the log, loads or creates the
// settings, settles the mode with what options override, and in a live
// run claims the single instance (another copy running ends the run with
// code 0 after handing over to it; the old copy of an update is waited
// for instead).
PhaseResult<> SettleSettingsAndMode(Program& p, const std::vector<std::string>& args);

// ChooseLog finds the log to read (the -file option, else the newest log
// of the log folders; none in a review), announces it, checks the outputs
// against it and opens it. Live mode without a log waits for one, which
// needs the dashboard; without it that is fatal too.
// MakeDiscord builds the Discord poster from the options and settings and
// prints its state.
void MakeDiscord(Program& p);
// FindClipboard looks for a copying program and makes the one writer,
// which copies to the desktop shell's clipboard while the shell runs and
// to the program's otherwise.
void FindClipboard(Program& p);
core::Status ChooseLog(Program& p);

// BuildLoot makes the item data client on "census_cache.json" (saying once
// when this build has no service id, so that item data comes from the
// built-in table alone; a built-in table that did not read stops the
// start), the loot engine over it and, unless simulating, the ledger of
// "data/loot", whose saved rows and tags the engine takes in (what could
// not be read is a warning). Then the reader that the dispatcher will hand
// every line.
PhaseResult<> BuildLoot(Program& p);

// BuildEngine makes the trigger engine, then the dispatcher and its
// tracker with every option the run settled (in live and simulation mode
// the trigger engine sees its lines; the loot reader, when made, sees them
// in every mode), the current zone and the player, and prints the combat
// time-out.
void BuildEngine(Program& p);

// DesktopEvents is the dispatcher's event callback: a zone line goes to
// the main window's info line and the overlay commands typed into the
// game's chat reach the shell; neither does anything without one.
std::function<void(const models::CombatEvent&)> DesktopEvents(Program& p);

// StartAlerting makes the one timer manager and the info bar its cues
// reach, wires the trigger engine
// (settings, timers, the guides folder "timelines", the player), loads the
// guides, prints "Timeline <file>: <error>" for each that failed, and
// starts the alerting tick: every 100 ms, in every mode and for the life
// of the process, the engine's TickTimelines and then the manager's Tick,
// with the tick's wall time.
void StartAlerting(Program& p);

// AttachAlerting, in live and simulation mode only, lets the trigger
// engine ask the tracker whether a fight is open and checks the guides
// folder every 2 s.
void AttachAlerting(Program& p);

// OpenStores opens the session store, the known players and the boss
// marks, hands them to the engine and removes sessions past their
// retention. Before, it removes what killed runs left, saying so on the
// console: the temporary files of interrupted writes of the program's JSON
// files (RemoveWriteLeftovers of the program folder, "data" and the
// settings file's folder) and session folders with no fight and no index.
void OpenStores(Program& p);

// RemoveWriteLeftovers removes from each folder the temporary files an
// interrupted atomic write of a JSON file leaves ("config.json.<digits>.tmp")
// and gives their paths. Symbolic links and other files stay.
std::vector<std::string> RemoveWriteLeftovers(const std::vector<std::string>& folders);

// MakeSaveAndExit builds the save-and-exit routine (the open fight, the
// fight worker's queue, the session store, known players, boss marks, then
// the loot ledger's close),
// which the dashboard's exit and the signal watcher run.
void MakeSaveAndExit(Program& p);

// MakeUpdater builds the self-updater in a live run (not a simulation) of
// a build whose version parses, when the executable's path is known, and
// removes what an interrupted update left. Its hooks: a fight runs while
// the live feed says so, its settings are saved as "updates", a restart
// starts the new executable with this run's options and then saves and
// exits, and each change of its state goes to the pages.
void MakeUpdater(Program& p);

// StartUpdater starts the updater's background loop once the live feed
// exists.
void StartUpdater(Program& p);

// StartDashboard builds the dashboard when it is on: the server with every
// setting and part it works with (the engine, the stores, the curse
// source, the savers, the save-and-exit routine, the alert voice), all
// made before it, listening on the configured port or one of the nine
// after it (fatal when none is free), serving on a task of its own, its
// pages attached to the info bar. It prints the addresses and opens the
// dashboard in the browser on a first run or while waiting for a log.
PhaseResult<> StartDashboard(Program& p);

// AttachAlertCues makes fired alerts and the timers' warning and end cues
// heard (tone and call-out) and the timers' bar texts shown on the info
// bar (InfoBar), in every run whose
// trigger engine runs (live and simulation) and with the dashboard in any
// run. With the dashboard they go through its alert voice and are shown
// on its pages as well; without it, a player of the program's own is
// made on the platform's sound (`choosePlatform`) at the saved volume and
// rate, and they always play there, as there is no page to play them.
void AttachAlertCues(Program& p);

// ChooseShellBackend picks the desktop shell's window backend when the
// shell is on and none is set, before the dashboard is made (its Browse
// buttons depend on the backend having a file dialog); a backend that
// cannot be had is a warning ("Failed to launch native GUI: <why>") and
// the run goes on without a shell.
void ChooseShellBackend(Program& p);

// StartShell starts the desktop shell when it is on (the option, else
// the setting), with the settings marked so, the settings path and the
// dashboard's port; a shell that cannot start is a warning ("Failed to
// launch native GUI: <why>") and the run goes on without it. Then its
// hooks: the version, the logs folder, the meter's class colours, name
// masks and curse sources, the exit (which saves and exits), the timers,
// the bar messages and test, and with the dashboard its overlay controls
// and whether a dashboard tab is open.
void StartShell(Program& p);

// AttachShell, with the shell, gives the main window its info line and
// first status, and keeps both current: the log reader's waiting and
// opening, the start of each fight, and the live feed, whose updates also
// reach the meter.
void AttachShell(Program& p);

// SaveMarks saves the known players and the boss marks, warning of a
// failure. A batch run reports their failures as errors when it ends.
void SaveMarks(Program& p);

// StartListeners builds the one fight-end pipeline (app/fight_end.h) from
// the parts the run has and registers it as the tracker's fight-end
// listener after the console line: every fight is kept the same way (on
// the fight worker in a batch run, else on the thread that ended it), the
// dashboard told when it runs; without the dashboard it makes the live
// feed outside a review and a batch run. Then it starts the signal
// watcher.
void StartListeners(Program& p);

// StartIdleFights starts the run's one idle-fight check at its pace
// (IdleFightPace), none in a batch run or a review.
void StartIdleFights(Program& p);

// RunMode runs the settled mode until it ends.
Ending RunMode(Program& p);

// RemainOnline ends a batch, simulation or review run that has the
// dashboard or a shell on a display: it prints the line (empty: none) and
// waits for ever; the process then ends only by the ways out of the
// save-and-exit routine. Without either it returns at once.
void RemainOnline(Program& p, std::string_view line);

// Shutdown stops the background tasks and saves everything, in this order:
// the idle-fight check (no fight may end on another thread while saving);
// the dashboard; the save-and-exit routine (the open fight, the fight
// worker's queue, the session store, known players, boss marks); the fight
// worker; the Discord posts still on their way (up to their time-out); the
// program's short jobs (a copy still running, a restart still waiting);
// for a batch run, its save failures, reported whatever the code so far,
// which make a code of 0 into 1; the live feed; the signal watcher; the
// log file; the single-instance claim. It gives the exit code. Only the
// parts that do not run tasks are left for Program's destructor.
int Shutdown(Program& p, int code);

// The mode runs. Each returns the exit code for the end of the run; a read
// error prints its message and gives code 1 (Shutdown then saves what was
// parsed). RunLive fails with the live reader's error, a fatal error; it
// returns without one only when its stop signal fires (tests).
int RunBatch(Program& p);
int RunSimulation(Program& p);
core::Status RunLive(Program& p, std::stop_token stop = {});
int RunReview(Program& p);

// ReviewSession finds the session a review shows: for "latest" the newest
// session other than the running one that holds a fight (empty when none);
// any other value as given.
std::string ReviewSession(const storage::Manager& store, std::string_view session);

}  // namespace vantorel::app

#endif  // VANTOREL_APP_STARTUP_H_
