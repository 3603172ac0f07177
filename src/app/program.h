#ifndef VANTOREL_APP_PROGRAM_H_
#define VANTOREL_APP_PROGRAM_H_

#include <atomic>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "app/fight_end.h"
#include "app/fight_worker.h"
#include "app/hooks.h"
#include "app/info_bar.h"
#include "app/instance.h"
#include "app/logs.h"
#include "app/options.h"
#include "app/shell.h"
#include "app/tasks.h"
#include "app/updater.h"
#include "census/client.h"
#include "classes/learner.h"
#include "config/config.h"
#include "core/error.h"
#include "core/file.h"
#include "core/sync.h"
#include "core/time.h"
#include "discord/discord.h"
#include "engine/dispatcher.h"
#include "engine/report.h"
#include "gui/manager.h"
#include "live/feed.h"
#include "loot/engine.h"
#include "loot/ledger.h"
#include "loot/reader.h"
#include "plat/choose.h"
#include "plat/clipboard.h"
#include "plat/ui.h"
#include "regex/parser.h"
#include "sides/known.h"
#include "sides/mobs.h"
#include "sound/announcer.h"
#include "sound/player.h"
#include "storage/storage.h"
#include "timers/manager.h"
#include "triggers/engine.h"
#include "web/server.h"

// Everything start-up builds, in one Program that main owns. The mode
// chooses only which parts exist; the parts are wired the same way in
// every mode (app/startup.h).
namespace vantorel::app {

// TickerFactory starts a periodic task; it may give none when the caller
// drives the task itself (tests do).
using TickerFactory =
    std::function<std::unique_ptr<core::Ticker>(core::Ticker::Clock::duration, std::function<void()>)>;

// LogSource is the log the run reads, and who hears of it.
struct LogSource {
  std::shared_ptr<LogState> logs;
  std::string path;
  LogInfo info;
  core::File file;
  // Called each time the live reader has opened a log, and while it
  // waits for a first one.
  std::function<void(const std::string& zone)> opened;
  std::function<void()> waiting;
};

// Loot is the one loot engine (the dashboard's loot page reads it), the
// item data client that completes its rows, the ledger that keeps them
// (none in a simulation) and the reader the dispatcher hands every line.
// The client goes before the engine, so that no item data arrives at an
// engine that is gone; the dispatcher, declared after Loot in Program,
// goes before both.
struct Loot {
  std::unique_ptr<loot::Engine> engine;
  std::unique_ptr<census::Client> census;
  std::shared_ptr<loot::Ledger> ledger;
  std::shared_ptr<loot::Reader> reader;
};

// Updating is the self-updater (live runs of a release build only), what
// its hooks reach, and its face for the dashboard, which goes before it.
struct Updating {
  std::unique_ptr<UpdateWiring> wiring;
  std::unique_ptr<update::Updater> updater;
  std::unique_ptr<UpdateLink> link;
};

// Desktop is the desktop shell, when it runs, and what reaches it. The
// link is what the dashboard, the updater and the engine's overlay
// commands reach the shell through (made first, so that they may be wired
// before the shell starts). The window backend is chosen by `chooseUi`
// (VANTOREL_UI, else x11 when `newX11` opens a display, else headless);
// tests put in their own, and their own shell options.
struct Desktop {
  std::shared_ptr<ShellLink> link = std::make_shared<ShellLink>();
  std::shared_ptr<gui::GUIManager> shell;
  plat::UiMaker newX11;
  std::function<core::Result<std::unique_ptr<plat::Ui>>()> chooseUi;
  gui::StartOptions options;
  // The main window's info line.
  WindowInfo windowInfo;

  // The desktop's clipboard: the desktop shell's while it runs, else a
  // copying program's, looked for once at start by `findClipboard` (tests
  // put in their own; `clipboard` is absent when there is none).
  // `copyText` copies to the one there is, and fails with what to install
  // when there is none; `canCopy` tells whether a copy has somewhere to go
  // (a program, or a shell to be started).
  std::function<core::Result<std::shared_ptr<plat::Clipboard>>()> findClipboard = [] {
    return plat::DesktopClipboard(plat::ClipboardEnv::FromProcess());
  };
  std::shared_ptr<plat::Clipboard> clipboard;
  bool canCopy = false;
  std::function<core::Status(std::string_view text)> copyText;
};

// Alerting is the live alerting of every mode: the one timer manager, the
// alert voice and player, the info bar the timers' cues reach, and the
// ticks that drive them. The alerting tick reads `wall` (Program) and is
// started by `newTicker`.
struct Alerting {
  // The alert voice, which says a call-out once and hands tones and
  // call-outs to where alerts play (with the dashboard, or where the
  // trigger engine runs).
  std::shared_ptr<sound::Announcer> voice;
  // The program's own alert player, made with the voice, on the platform's
  // sound backends, chosen once by `choosePlatform` (tests put in their
  // own).
  std::shared_ptr<sound::Player> player;
  std::function<plat::Platform()> choosePlatform = [] { return plat::Choose(); };
  std::shared_ptr<InfoBar> bar;
  std::shared_ptr<timers::Manager> timers;
  std::unique_ptr<core::Ticker> folderTick;  // live and simulation: the guides folder check
  std::unique_ptr<core::Ticker> tick;
};

// Program holds every part that start-up builds. main owns it; the phases
// fill it in order and Shutdown stops every task that holds a reference
// into it, so that it can be destroyed after the run.
struct Program {
  explicit Program(std::string_view version_text) : version(version_text) {}
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Settings and mode.
  std::string version;
  std::string startFolder;  // the working folder when the process started
  std::vector<std::string> args;  // the command line, without the program name
  Options opts;
  std::string configPath;
  config::Config cfg;
  bool configCreated = false;
  RunSettings run;
  AutoCopySetting autoCopy;
  std::unique_ptr<Instance> instance;

  // The program's short jobs (the copies to the clipboard, the restart
  // into a new version) and the Discord posts, stopped or waited for by
  // Shutdown.
  Tasks tasks;
  discord::Poster posts;
  // How long a restart into a new version waits, so that the answer to
  // the page that asked for it has time to arrive.
  std::chrono::milliseconds restartDelay{300};

  LogSource log;

  // The trigger engine, made before the dispatcher that hands it lines.
  std::shared_ptr<triggers::Engine> triggers;

  Loot loot;

  // The engine, and the class learner it shares with the dashboard.
  classes::Learner learner;
  std::unique_ptr<engine::Parser> parser;
  // The options the dispatcher's line parser was given; a later change of
  // the setting does not reach the running parser, so saved totals are
  // stamped with these.
  regex::Options parsing;
  ParseOptionsSetting parseOptions;

  // The stores.
  std::unique_ptr<storage::Manager> store;
  sides::Known known;
  sides::Mobs mobs;

  // Listeners and background tasks.
  std::shared_ptr<live::Feed> feed;
  // A batch run's report of the whole log, written fight by fight as they
  // end, on the fight worker; read once the worker is drained.
  engine::ReportBook report;
  // The one fight-end pipeline, which the tracker's fight-end listener
  // runs; it outlives the worker that runs its batch steps. A batch run
  // keeps each finished fight and writes its lines of the report on the
  // worker, off the thread that reads the log.
  std::unique_ptr<FightEnd> fightEnd;
  std::unique_ptr<FightWorker> fightWork;
  std::unique_ptr<SaveAndExit> saveExit;
  std::unique_ptr<SignalWatcher> signals;
  // The one idle-fight check: live and simulation runs only.
  std::unique_ptr<core::Ticker> idleTick;

  // The Discord poster, made from the options and settings.
  std::shared_ptr<const discord::Client> discord;

  Updating update;

  // The dashboard, when on, and the task that serves it; `webClosing`
  // is set once Shutdown closes it, after which its end is no error.
  std::unique_ptr<web::Server> web;
  std::shared_ptr<std::atomic<bool>> webClosing = std::make_shared<std::atomic<bool>>(false);
  std::jthread webTask;

  Desktop desktop;

  // The wall clock the alerting tick reads, and what starts the ticks;
  // tests put in their own.
  const core::Clock* wall = &core::SystemClock::Get();
  TickerFactory newTicker = [](core::Ticker::Clock::duration every, std::function<void()> fn) {
    return std::make_unique<core::Ticker>(every, std::move(fn));
  };
  // Declared last, so that the ticks stop first when the program goes.
  Alerting alerting;
};

// Ending is how a run ends: the process's exit code and, for a fatal
// error, its message, which main prints as "Error: <message>" on the error
// output. Other early ends (the usage asked for, a bad option, another
// copy already running) have said what they had to say.
struct Ending {
  int Code = 0;
  std::string FatalMessage;  // empty: not a fatal error

  static Ending WithCode(int code) { return Ending{code, ""}; }
  static Ending Fatal(std::string message) { return Ending{1, std::move(message)}; }
};

// A start-up phase gives T to go on with, or how the run ends early.
template <typename T = void>
using PhaseResult = std::expected<T, Ending>;

}  // namespace vantorel::app

#endif  // VANTOREL_APP_PROGRAM_H_
