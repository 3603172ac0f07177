#ifndef VANTOREL_APP_OPTIONS_H_
#define VANTOREL_APP_OPTIONS_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "core/error.h"
#include "core/time.h"
#include "flags/flags.h"

// The command line: every option, how options beat settings for one run,
// and which of the four modes the run is.
namespace vantorel::app {

// Options holds the parsed command line; each member starts at the
// option's default.
struct Options {
  std::string Config = "config.json";                    // -config
  std::string File;                                      // -file
  bool Live = false;                                     // -live
  bool Simulate = false;                                 // -simulate
  bool Replay = false;                                   // -replay
  double Speed = 1;                                      // -speed
  core::Duration MaxIdle = std::chrono::seconds(8);      // -max-idle
  std::string SimOut;                                    // -sim-out
  std::string Player;                                    // -player
  std::string Out;                                       // -out
  bool Verbose = false;                                  // -verbose
  bool Web = true;                                       // -web
  int64_t Port = 0;                                      // -port
  int64_t Timeout = 0;                                   // -timeout, seconds
  std::string DiscordWebhook;                            // -discord-webhook
  bool DiscordAutopost = true;                           // -discord-autopost
  bool DiscordPostSim = false;                           // -discord-post-sim
  bool DiscordPostBatch = false;                         // -discord-post-batch
  int64_t DiscordMinDuration = 30;                       // -discord-min-duration, seconds
  bool GUI = true;                                       // -gui
  bool Overlay = true;                                   // -overlay
  std::string Session;                                   // -session
  int64_t AfterUpdate = 0;                               // -after-update, a process id
  std::string UpdatedFrom;                               // -updated-from

  // The names of the options given on the command line.
  std::set<std::string, std::less<>> Passed;

  // FlagPassed reports whether the option was given on the command line
  // (whatever its value), as opposed to keeping its default.
  bool FlagPassed(std::string_view name) const { return Passed.find(name) != Passed.end(); }
};

// DefineOptions defines every option on the set, bound to o's members, in
// the program's order with its usage text.
void DefineOptions(flags::FlagSet& set, Options& o);

// ParseCommandLine parses the arguments (without the program name); prog
// is the name shown in the usage. An unknown option or a bad value prints
// the message and the usage to out and returns that message; -h or -help
// prints the usage and returns an error for which flags::IsHelp holds. The
// process then ends with ExitCodeOf. out defaults to the error output.
core::Result<Options> ParseCommandLine(std::string_view prog, const std::vector<std::string>& args,
                                       flags::FlagSet::Output out = nullptr);

// ExitCodeOf is the exit code after a failed ParseCommandLine: 0 for the
// usage asked with -h, else 2.
int ExitCodeOf(const core::Error& e);

// ResolveOptionPaths joins each of config, file, sim-out and out that was
// given with a non-empty relative path to the folder that was current
// when the process started. With no such folder (empty) the paths stay.
void ResolveOptionPaths(Options& o, std::string_view start_folder);

// CheckOutputPaths refuses a run whose -out or -sim-out names the log
// being read (the same file by its canonical path, or by identity when
// both exist), so that a report or a copy can never overwrite the log. It
// must run before anything is opened for writing, and again once a log
// found by search is known. The error is a message shown whole: "The -out
// file %q is the log file being read; choose another file." (or -sim-out).
core::Status CheckOutputPaths(const Options& o, std::string_view log_path);

// Mode is the run mode settled at start-up; it never changes. A live run
// that also simulates (-live with -simulate or -replay) follows the log
// live while everything that depends on simulating acts as in a
// simulation: no loot ledger, the dashboard told it simulates, the Discord
// rules and the shell's status of a simulation, no updater.
enum class Mode { kBatch, kLive, kSimulation, kLiveSimulation, kReview };

// FollowsLog: the run follows the log live.
constexpr bool FollowsLog(Mode m) { return m == Mode::kLive || m == Mode::kLiveSimulation; }
// Simulates: the settings that depend on simulating act as in a simulation.
constexpr bool Simulates(Mode m) { return m == Mode::kSimulation || m == Mode::kLiveSimulation; }
// RunsAlerts: the trigger engine hears the lines (live and simulation).
constexpr bool RunsAlerts(Mode m) { return FollowsLog(m) || Simulates(m); }

// Discord is the Discord poster's settings for the run.
struct Discord {
  std::string WebhookURL;  // trimmed; empty when none
  bool AutoPost = true;
  bool PostSimulation = false;
  bool PostBatch = false;
  int64_t MinDurationSeconds = 30;  // never negative
};

// RunSettings is the mode and every setting that an option overrides.
struct RunSettings {
  Mode mode;
  bool Dashboard = true;
  int64_t Port = 7182;  // 7182 when nothing gives one above 0
  core::Duration CombatTimeout = std::chrono::seconds(6);
  bool KillAware = false;
  bool StatLab = false;
  std::string Theme;
  bool Shell = true;    // the desktop shell
  bool Overlay = true;  // the meter overlay
  Discord discord;
};

// SettleMode chooses the mode: simulating with -simulate or -replay;
// review with -session and none of -live, simulating or -file; live from
// -live when given, else off with -file or review, else live_mode.
Mode SettleMode(const Options& o, const config::Config& c);

// SettleRun settles the mode and every overridden setting: the option
// decides when it was given (for -port and -timeout: when not 0 and above
// 0), else the setting.
RunSettings SettleRun(const Options& o, const config::Config& c);

// DiscordStateLine is the console line about Discord auto-posting, or
// empty when there is no webhook URL or auto-post is off.
std::string DiscordStateLine(const Discord& d, Mode m);

// SimulationTick is the period of the simulation's time-out check: 250 ms,
// divided by the speed above 1, never below 50 ms.
core::Duration SimulationTick(double speed);

// RestartArgs gives the arguments for the new version started by an
// update: the program's own arguments without any after-update or
// updated-from option (nor the value after one written without "="),
// followed by -after-update=<pid> and -updated-from=<version>. The paths
// of config, file, out and sim-out are made absolute from the folder that
// was current when this process started (empty: left as given), since the
// new process starts in the program's folder.
std::vector<std::string> RestartArgs(const std::vector<std::string>& args, int64_t pid, std::string_view version,
                                     std::string_view start_folder);

}  // namespace vantorel::app

#endif  // VANTOREL_APP_OPTIONS_H_
