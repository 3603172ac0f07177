// The start-up phases run one by one in the test's own process, without
// the built program.

#include "app/startup.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/file.h"
#include "plat/testing/fakes.h"
#include "regex/header.h"
#include "sound/tones.h"
#include "testsupport/app_exit.h"
#include "testsupport/patience.h"
#include "testsupport/scratch_dir.h"
#include "testsupport/temp_dir.h"
#include "web/testing/client.h"

namespace vantorel::app {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// StartupTest gives each test an empty folder as the start folder, with
// the phases' outputs captured.
// heldTicker stands in for the program's tickers: it notes each one's
// interval and keeps the last one's work for the test to run.
TickerFactory heldTicker(std::vector<core::Ticker::Clock::duration>& intervals, std::function<void()>& tick) {
  return [&intervals, &tick](core::Ticker::Clock::duration every, std::function<void()> fn) {
    intervals.push_back(every);
    tick = std::move(fn);
    return std::unique_ptr<core::Ticker>();
  };
}

// StreamToFile sends one output stream (1 or 2) to a file while it lives,
// so that a test can read what a run reports while it goes on.
class StreamToFile {
 public:
  StreamToFile(int stream, fs::path path) : stream_(stream), path_(std::move(path)) {
    flush();
    saved_ = ::dup(stream_);
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ::dup2(fd, stream_);
    ::close(fd);
  }
  ~StreamToFile() {
    flush();
    ::dup2(saved_, stream_);
    ::close(saved_);
  }
  StreamToFile(const StreamToFile&) = delete;
  StreamToFile& operator=(const StreamToFile&) = delete;

  std::string Text() const {
    auto t = core::ReadFile(path_.string());
    return t ? *t : std::string();
  }

 private:
  void flush() const { std::fflush(stream_ == 1 ? stdout : stderr); }

  int stream_;
  fs::path path_;
  int saved_ = -1;
};

class StartupTest : public ::testing::Test {
 protected:
  StartupTest() {
    p_.startFolder = dir_.string();
    p_.run.Dashboard = false;  // the later phases run without the dashboard here
  }

  std::string Write(const std::string& rel, std::string_view text) const {
    const fs::path path = dir_ / rel;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }
  std::string Path(const std::string& rel) const { return (dir_ / rel).string(); }

  // RunLiveUntil runs the program live over eq2log_Kaelis.txt in the test's
  // folder, the phases as start-up runs them without the dashboard. Once it
  // watches the log, append writes to the log; the run then ends when done
  // (given the program and the error output so far) holds, or after a
  // minute. It gives back the exit code and whether done held; the outputs
  // land in out_ and err_.
  std::pair<int, bool> RunLiveUntil(const std::function<void(std::ofstream&)>& append,
                                    const std::function<bool(Program&, const std::string&)>& done) {
    const fs::path before = fs::current_path();
    int code = -1;
    bool held = false;
    EXPECT_EQ(::chdir(dir_.c_str()), 0);
    {
      StreamToFile errors(2, dir_ / "err.txt");
      StreamToFile output(1, dir_ / "out.txt");
      {
        Program p("dev");
        p.startFolder = dir_.string();
        if (SettleSettingsAndMode(p, {"-live", "-file", "eq2log_Kaelis.txt", "-timeout", "1", "-web=false"}) &&
            ChooseLog(p)) {
          MakeDiscord(p);
          BuildEngine(p);
          StartAlerting(p);
          AttachAlerting(p);
          OpenStores(p);
          MakeSaveAndExit(p);
          StartListeners(p);
          StartIdleFights(p);
          std::stop_source stop;
          core::Status ran;
          std::jthread live([&] { ran = RunLive(p, stop.get_token()); });
          // The reader takes only what is written after it watches.
          const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
          while (output.Text().find("Watching log file for new events...") == std::string::npos &&
                 std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
          {
            std::ofstream out(dir_ / "eq2log_Kaelis.txt", std::ios::app);
            append(out);
          }
          while (!(held = done(p, errors.Text())) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
          stop.request_stop();
          live.join();
          code = Shutdown(p, ran ? 0 : 1);
        }
      }
      std::fflush(stdout);
      out_ = output.Text();
      err_ = errors.Text();
    }
    EXPECT_EQ(::chdir(before.c_str()), 0);
    return {code, held};
  }

  // Captured runs a phase with its outputs kept in out_ and err_.
  template <typename Phase>
  auto Captured(Phase phase) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    auto result = phase();
    out_ = ::testing::internal::GetCapturedStdout();
    err_ = ::testing::internal::GetCapturedStderr();
    return result;
  }
  PhaseResult<> Settle(const std::vector<std::string>& args) {
    return Captured([&] { return SettleSettingsAndMode(p_, args); });
  }
  core::Status Choose() {
    return Captured([&] { return ChooseLog(p_); });
  }

  testsupport::TempDir tmp_{"vantorel_startup"};
  const fs::path dir_ = tmp_.path();
  Program p_{"dev"};
  std::string out_;
  std::string err_;
};

TEST_F(StartupTest, SettingsAndModeEndEarlyWithTheirCodes) {
  Write("log.txt", "");
  Write("broken/config.json", "{");
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string fatal;  // the start of the fatal message; empty: none
  };
  const std::vector<Case> cases = {
      {{"-h"}, 0, ""},
      {{"-no-such-option"}, 2, ""},
      {{"-file", "log.txt", "-sim-out", "log.txt", "-config", "c.json"},
       1,
       "The -sim-out file \"" + Path("log.txt") + "\" is the log file being read; choose another file."},
      {{"-config", "broken/config.json"}, 1, "Could not read " + Path("broken/config.json") + ":\n\n"},
      {{"-config", "missing/config.json"},
       1,
       "Vantorel can't save its settings in this folder:\n\n" + Path("missing") + "\n\n("},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    Program p("dev");
    p.startFolder = dir_.string();
    const PhaseResult<> r = Captured([&] { return SettleSettingsAndMode(p, c.args); });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Code, c.code);
    if (c.fatal.empty()) {
      EXPECT_EQ(r.error().FatalMessage, "");
    } else {
      EXPECT_THAT(r.error().FatalMessage, StartsWith(c.fatal));
    }
  }
  // The refused output was refused before any settings file was written.
  EXPECT_FALSE(fs::exists(dir_ / "c.json"));
}

// What start-up tells a player to do names this system's places.
TEST_F(StartupTest, MessagesNameThisSystemsPlaces) {
  const auto settle = [this](const std::vector<std::string>& args) {
    Program p("dev");
    p.startFolder = dir_.string();
    return Captured([&] { return SettleSettingsAndMode(p, args); });
  };
  const PhaseResult<> cant = settle({"-config", "missing/config.json"});
  ASSERT_FALSE(cant);
  const std::string fatal = cant.error().FatalMessage;
  EXPECT_THAT(fatal, HasSubstr("for example ~/Games/Vantorel"));
  ASSERT_FALSE(settle({"-h"}));
  EXPECT_THAT(err_, HasSubstr("Enable the desktop controller window and tray icon"));
  for (const std::string& text : {fatal, err_}) {
    for (const char* windows : {"C:\\", "Documents\\", ".exe", "Windows"}) EXPECT_THAT(text, Not(HasSubstr(windows)));
  }
}

TEST_F(StartupTest, SettingsAndModeFromTheArguments) {
  Write("config.json", R"({"combat_timeout_seconds": 9, "hide_player_names": true})");
  ASSERT_TRUE(Settle({"-config", "config.json", "-file", "raid.txt", "-timeout", "12", "-web"}));
  // Paths are taken from where the user started.
  EXPECT_EQ(p_.configPath, Path("config.json"));
  EXPECT_EQ(p_.opts.File, Path("raid.txt"));
  EXPECT_FALSE(p_.configCreated);
  EXPECT_TRUE(p_.cfg.HidePlayerNames);
  EXPECT_EQ(p_.run.mode, Mode::kBatch);
  EXPECT_EQ(p_.run.CombatTimeout, std::chrono::seconds(12));
  EXPECT_TRUE(p_.run.Dashboard);
  EXPECT_EQ(err_, "");
  EXPECT_EQ(p_.instance, nullptr);  // only a live run claims the single instance
}

// A value the run cannot use is replaced with a warning, so that the
// header lines state what is used.
TEST_F(StartupTest, UnusableSpeedAndTimeoutAreReplacedWithAWarning) {
  Write("config.json", R"({"combat_timeout_seconds": 9})");
  ASSERT_TRUE(Settle({"-config", "config.json", "-simulate", "-file", "raid.txt", "-speed", "-2", "-timeout", "-5"}));
  EXPECT_EQ(p_.opts.Speed, 1);
  EXPECT_EQ(p_.run.CombatTimeout, std::chrono::seconds(9));
  EXPECT_EQ(err_,
            "Warning: -speed -2 is not a replay speed above 0; replaying at 1x.\n"
            "Warning: -timeout -5 is not a time-out in seconds; using 9s.\n");
}

TEST_F(StartupTest, SettingsAreCreatedWhenMissing) {
  ASSERT_TRUE(Settle({"-config", "new.json", "-simulate", "-file", "raid.txt", "-web=false"}));
  EXPECT_TRUE(p_.configCreated);
  EXPECT_TRUE(fs::exists(dir_ / "new.json"));
  EXPECT_THAT(out_, StartsWith("Created " + Path("new.json") + " (logs folder: "));
  EXPECT_EQ(err_, "");
  EXPECT_EQ(p_.run.mode, Mode::kSimulation);
  EXPECT_EQ(p_.instance, nullptr);
}

TEST_F(StartupTest, ChooseLogOpensTheNamedLog) {
  const std::string log = Write("eq2log_Kaelis.txt", "(1734202800)[Sat Dec 14 19:00:00 2024] You have entered Guild Hall.\n");
  p_.opts.File = log;
  ASSERT_TRUE(Choose()) << err_;
  EXPECT_EQ(p_.log.path, log);
  EXPECT_EQ(p_.log.info.player, "Kaelis");
  EXPECT_EQ(p_.log.info.zone, "Guild Hall");
  EXPECT_TRUE(p_.log.file.is_open());
  EXPECT_EQ(p_.log.logs->Log(), std::make_pair(log, std::string("Kaelis")));
  EXPECT_THAT(out_, HasSubstr("Selected log file: " + log + "\n"));
}

TEST_F(StartupTest, ChooseLogFindsTheNewestLogOfTheFolders) {
  const std::string log = Write("logs/S/eq2log_Bob.txt", "");
  p_.cfg.LogDirectory = Path("logs");
  ASSERT_TRUE(Choose()) << err_;
  EXPECT_EQ(p_.log.path, log);
  EXPECT_THAT(out_, StartsWith("Searching for most recent log file in \"" + Path("logs") + "\"...\n"));

  // A log found by search is checked against the outputs too.
  p_.opts.Out = log;
  const core::Status st = Choose();
  ASSERT_FALSE(st);
  EXPECT_THAT(st.error().message(), HasSubstr("is the log file being read"));
}

TEST_F(StartupTest, ChooseLogErrors) {
  p_.cfg.LogDirectory = Path("empty");
  p_.configPath = "config.json";
  fs::create_directories(dir_ / "empty");

  core::Status st = Choose();  // batch
  ASSERT_FALSE(st);
  EXPECT_THAT(st.error().message(), StartsWith("Could not find an EQ2 log file: "));

  // Live mode would wait for a first log, but only the dashboard can.
  p_.run.mode = Mode::kLive;
  st = Choose();
  ASSERT_FALSE(st);
  EXPECT_THAT(out_, HasSubstr("No log file yet ("));
  EXPECT_EQ(st.error().message(), "No EQ2 log file found in \"" + Path("empty") +
                                      "\". Turn on logging in game with /log, or set log_directory in config.json.");

  p_.run.mode = Mode::kBatch;
  p_.opts.File = Path("gone.txt");
  st = Choose();
  ASSERT_FALSE(st);
  EXPECT_THAT(st.error().message(), StartsWith("Could not open the log file " + Path("gone.txt") + ": "));

  // A review reads no log.
  p_.run.mode = Mode::kReview;
  p_.opts.File.clear();
  p_.log.path.clear();
  EXPECT_TRUE(Choose());
  EXPECT_EQ(p_.log.path, "");
  EXPECT_FALSE(p_.log.file.is_open());
}

// Without the dashboard a fired alert is still heard where the trigger
// engine runs: its tone and call-out reach the program's own player, at
// the saved volume. A batch run, whose engine does not run, makes none.
TEST_F(StartupTest, WithoutTheDashboardFiredAlertsReachTheProgramsPlayer) {
  Write("timelines/go.md", "## Go\n```timeline\nstart always\ntrigger line /boom/ tts \"Run away\" sound ping\n```\n");
  const fs::path before = fs::current_path();
  ASSERT_EQ(::chdir(dir_.c_str()), 0);  // the guides folder is here
  struct Case {
    Mode mode;
    bool heard;
  };
  for (const Case& c : {Case{Mode::kLive, true}, Case{Mode::kSimulation, true}, Case{Mode::kBatch, false}}) {
    SCOPED_TRACE(c.heard);
    auto audio = std::make_shared<plat::FakeAudio>();
    plat::FakeSpeech speech;
    Program p("dev");
    p.run.mode = c.mode;
    p.run.Dashboard = false;
    p.cfg.Alerts.Volume = 40;
    p.triggers = triggers::NewEngine("");
    core::ManualClock wall;
    p.wall = &wall;
    std::vector<core::Ticker::Clock::duration> intervals;
    std::function<void()> tick;
    p.newTicker = heldTicker(intervals, tick);
    int chosen = 0;
    p.alerting.choosePlatform = [&] {
      ++chosen;
      return plat::Platform{.Audio = audio, .NewVoice = speech.Maker()};
    };
    StartAlerting(p);
    AttachAlertCues(p);
    EXPECT_EQ(chosen, c.heard ? 1 : 0);
    if (!c.heard) {
      EXPECT_EQ(p.alerting.player, nullptr);
      continue;
    }
    p.triggers->ProcessLine(regex::ParseHeader("(1734202800)[Sat Dec 14 19:00:00 2024] A boom shakes the hall."), "");
    EXPECT_TRUE(audio->Await([](const auto& calls) { return !calls.empty(); }));
    const std::vector<plat::FakeAudio::Call> calls = audio->Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].stream, plat::Stream::kTone);
    EXPECT_EQ(calls[0].wav, sound::WAV("ping", 0.4));
    EXPECT_TRUE(speech.Await([](const auto& said) { return !said.empty(); }));
    ASSERT_EQ(speech.Spoken().size(), 1u);
    EXPECT_EQ(speech.Spoken()[0].text, "Run away");
    EXPECT_EQ(speech.Spoken()[0].volume, 40);
    EXPECT_EQ(speech.Spoken()[0].rate, 2);
  }
  ASSERT_EQ(::chdir(before.c_str()), 0);
}

TEST_F(StartupTest, AlertingTickCallsTheTimersWithItsWallTimeInEveryMode) {
  const std::vector<Mode> modes = {Mode::kLive, Mode::kSimulation, Mode::kReview, Mode::kBatch};
  const fs::path before = fs::current_path();
  ASSERT_EQ(::chdir(dir_.c_str()), 0);  // the guides folder is made here
  for (Mode mode : modes) {
    Program p("dev");
    p.run.mode = mode;
    p.triggers = triggers::NewEngine("");
    core::ManualClock wall;
    p.wall = &wall;
    std::vector<core::Ticker::Clock::duration> intervals;
    std::function<void()> tick;
    p.newTicker = heldTicker(intervals, tick);
    StartAlerting(p);
    ASSERT_NE(p.alerting.timers, nullptr);
    ASSERT_TRUE(tick);
    EXPECT_EQ(intervals, std::vector<core::Ticker::Clock::duration>{std::chrono::milliseconds(100)});

    // The end cue comes in the 2 s from the row's end: a tick at 9 s gives
    // none, one at 10 s gives it, so the tick's time is the clock's.
    std::vector<std::string> ended;
    p.alerting.timers->OnEnd([&](const timers::Timer& t) { ended.push_back(t.Key); });
    const core::Time start = wall.Now();
    ASSERT_TRUE(
        p.alerting.timers->Start("tl:y", "Y", {.Duration = std::chrono::seconds(10), .EndTTS = "now"}, "", start));
    wall.Set(start + std::chrono::seconds(9));
    tick();
    EXPECT_TRUE(ended.empty());
    wall.Set(start + std::chrono::seconds(10));
    tick();
    EXPECT_EQ(ended, std::vector<std::string>{"tl:y"});
  }
  ASSERT_EQ(::chdir(before.c_str()), 0);
}

// Start-up moves an old trigger file into guides and says so; a broken
// one is reported, and tried again at the next start.
TEST_F(StartupTest, AlertingMovesTheOldTriggerFile) {
  const fs::path before = fs::current_path();
  ASSERT_EQ(::chdir(dir_.c_str()), 0);
  const auto start = [&] {
    Program p("dev");
    p.triggers = triggers::NewEngine("");
    std::vector<core::Ticker::Clock::duration> intervals;
    std::function<void()> tick;
    p.newTicker = heldTicker(intervals, tick);
    Captured([&] {
      StartAlerting(p);
      return 0;
    });
  };
  Write("triggers.json", "[{\"name\": 3}]");
  start();
  EXPECT_EQ(out_, "Converting triggers.json into guides: triggers.json: \"[0].name\" must be a text\n");
  EXPECT_FALSE(fs::exists(dir_ / "triggers-converted.txt"));

  Write("triggers.json", R"([{"name": "Boom", "pattern": "boom", "tts": "Run", "enabled": true}])");
  start();
  EXPECT_EQ(out_, "Converted triggers.json into guides (triggers-converted.txt): general/General.md: 1 trigger\n");
  EXPECT_TRUE(fs::exists(dir_ / "timelines" / "general" / "General.md"));
  start();
  EXPECT_EQ(out_, "");
  ASSERT_EQ(::chdir(before.c_str()), 0);
}

// A whole simulation, phase by phase, in the test's process: Shutdown
// stops every task that holds a reference into the program, so that the
// program can be destroyed right after it.
TEST_F(StartupTest, TheDashboardKeepsTheOneTimerManager) {
  const fs::path before = fs::current_path();
  fs::copy_file(VANTOREL_TESTDATA "/app/sample.txt", dir_ / "eq2log_Kaelis.txt");
  ASSERT_EQ(::chdir(dir_.c_str()), 0);
  {
    Program p("dev");
    p.startFolder = dir_.string();
    const bool started = Captured([&] {
      if (!SettleSettingsAndMode(p, {"-file", "eq2log_Kaelis.txt", "-port", "0"}) || !ChooseLog(p)) return false;
      BuildEngine(p);
      StartAlerting(p);
      OpenStores(p);
      MakeSaveAndExit(p);
      return StartDashboard(p).has_value();
    });
    ASSERT_TRUE(started) << err_;
    ASSERT_NE(p.web, nullptr);
    EXPECT_NE(p.alerting.timers, nullptr);
    EXPECT_EQ(p.web->Timers(), p.alerting.timers);
    p.web->Close();  // the dashboard serves until closed
  }
  ASSERT_EQ(::chdir(before.c_str()), 0);
}

TEST_F(StartupTest, PhasesRunASimulationAndShutDownBeforeTheProgramGoes) {
  const fs::path before = fs::current_path();
  fs::copy_file(VANTOREL_TESTDATA "/app/sample.txt", dir_ / "eq2log_Kaelis.txt");
  ASSERT_EQ(::chdir(dir_.c_str()), 0);
  int code = -1;
  {
    Program p("dev");
    p.startFolder = dir_.string();
    code = Captured([&] {
      if (!SettleSettingsAndMode(p, {"-simulate", "-speed", "1000", "-file", "eq2log_Kaelis.txt", "-web=false"}) ||
          !ChooseLog(p)) {
        return -1;
      }
      BuildEngine(p);
      StartAlerting(p);
      AttachAlerting(p);
      OpenStores(p);
      MakeSaveAndExit(p);
      StartListeners(p);
      return Shutdown(p, RunMode(p).Code);
    });
  }
  ASSERT_EQ(::chdir(before.c_str()), 0);
  EXPECT_EQ(code, 0) << err_;
  EXPECT_THAT(out_, HasSubstr("[Simulation Complete]"));
  std::vector<fs::path> sessions;
  for (const auto& e : fs::directory_iterator(dir_ / "data" / "sessions")) sessions.push_back(e.path());
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_TRUE(fs::exists(sessions[0] / "index.json"));
}

// A batch run, phase by phase: the report is written fight by fight on
// the fight worker, and once a fight is saved and reported nothing holds
// it, nor do the tracker's held fights keep their events.
TEST_F(StartupTest, BatchReportsFightsWithoutKeepingThem) {
  const fs::path before = fs::current_path();
  fs::copy_file(VANTOREL_TESTDATA "/app/sample.txt", dir_ / "eq2log_Kaelis.txt");
  ASSERT_EQ(::chdir(dir_.c_str()), 0);
  std::vector<std::weak_ptr<const models::Encounter>> ended;
  std::vector<engine::FightPtr> copies;  // share the events, not the fights
  std::vector<int64_t> heldEvents;
  int code = -1;
  {
    Program p("dev");
    p.startFolder = dir_.string();
    code = Captured([&] {
      if (!SettleSettingsAndMode(p, {"-file", "eq2log_Kaelis.txt", "-web=false"}) || !ChooseLog(p)) return -1;
      BuildEngine(p);
      OpenStores(p);
      MakeSaveAndExit(p);
      StartListeners(p);
      p.parser->Tracker().OnFightEnd([&](const engine::FightPtr& fight) {
        ended.push_back(fight);
        copies.push_back(std::make_shared<const models::Encounter>(*fight));
      });
      const int ran = RunMode(p).Code;
      for (const engine::FightPtr& held : p.parser->GetEncounters()) heldEvents.push_back(held->Events.Len());
      return Shutdown(p, ran);
    });
  }
  ASSERT_EQ(::chdir(before.c_str()), 0);
  EXPECT_EQ(code, 0) << err_;
  ASSERT_EQ(ended.size(), 6u);
  for (const auto& fight : ended) EXPECT_TRUE(fight.expired());
  EXPECT_THAT(heldEvents, ::testing::Each(0));
  EXPECT_EQ(heldEvents.size(), 6u);
  EXPECT_THAT(out_, HasSubstr(engine::FormatEncounterIndex(copies)));
  std::ifstream in(dir_ / "encounters.txt", std::ios::binary);
  const std::string report((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(report, engine::FormatAllEncounters(copies));
}

// A batch run keeps the log's loot in the month file; the next run's loot
// engine lists those rows again with the tags set meanwhile. A simulation
// keeps its loot in memory only.
TEST_F(StartupTest, LootIsKeptByBatchRunsAndNotBySimulations) {
  const fs::path before = fs::current_path();
  fs::copy_file(VANTOREL_TESTDATA "/app/sample.txt", dir_ / "eq2log_Kaelis.txt");
  ASSERT_EQ(::chdir(dir_.c_str()), 0);
  const std::string key = "1734203076|Aeralyn|828571825|Treasure Chest|1";
  // run runs the phases up to the mode's end with the arguments; then
  // between tags the rows or lists them, before the shutdown.
  auto run = [&](std::vector<std::string> args, const std::function<void(Program&)>& between) {
    Program p("dev");
    p.startFolder = dir_.string();
    return Captured([&] {
      if (!SettleSettingsAndMode(p, args) || !ChooseLog(p) || !BuildLoot(p)) return -1;
      BuildEngine(p);
      OpenStores(p);
      MakeSaveAndExit(p);
      StartListeners(p);
      const int ran = RunMode(p).Code;
      between(p);
      return Shutdown(p, ran);
    });
  };

  std::vector<loot::LootEntry> simulated;
  EXPECT_EQ(run({"-simulate", "-speed", "1000", "-file", "eq2log_Kaelis.txt", "-web=false"},
                [&](Program& p) { simulated = p.loot.engine->Entries(); }),
            0)
      << err_;
  EXPECT_EQ(simulated.size(), 6u);
  EXPECT_FALSE(fs::exists(dir_ / "data" / "loot"));

  EXPECT_EQ(run({"-file", "eq2log_Kaelis.txt", "-web=false"},
                [&](Program& p) {
                  ASSERT_EQ(p.loot.engine->Entries().size(), 6u);
                  ASSERT_TRUE(p.loot.engine->SetTag(key, 2.5, "bis"));
                }),
            0)
      << err_;
  EXPECT_TRUE(fs::exists(dir_ / "data" / "loot" / "2024-12.jsonl"));

  std::vector<loot::LootEntry> later;
  EXPECT_EQ(run({"-file", "eq2log_Kaelis.txt", "-web=false"}, [&](Program& p) { later = p.loot.engine->Entries(); }), 0)
      << err_;
  ASSERT_EQ(::chdir(before.c_str()), 0);
  ASSERT_EQ(later.size(), 6u);  // read again from the log: still one row each
  EXPECT_EQ(later[0].ID, key);
  EXPECT_EQ(later[0].Player, "Aeralyn");
  EXPECT_EQ(later[0].SeenBy, "Kaelis");
  EXPECT_EQ(later[0].Points, 2.5);
  EXPECT_EQ(later[0].Note, "bis");
}

// With the dashboard online after a batch run, its fight pages read the
// held fights' events, so the tracker keeps them.
TEST_F(StartupTest, BatchKeepsEventsForTheDashboard) {
  const fs::path before = fs::current_path();
  fs::copy_file(VANTOREL_TESTDATA "/app/sample.txt", dir_ / "eq2log_Kaelis.txt");
  ASSERT_EQ(::chdir(dir_.c_str()), 0);
  std::vector<int64_t> heldEvents;
  int code = -1;
  {
    Program p("dev");
    p.startFolder = dir_.string();
    code = Captured([&] {
      if (!SettleSettingsAndMode(p, {"-file", "eq2log_Kaelis.txt"}) || !ChooseLog(p)) return -1;
      BuildEngine(p);
      // The engine is built for a dashboard; the run itself goes without
      // one so that it ends instead of staying online.
      p.run.Dashboard = false;
      OpenStores(p);
      MakeSaveAndExit(p);
      StartListeners(p);
      const int ran = RunMode(p).Code;
      for (const engine::FightPtr& held : p.parser->GetEncounters()) heldEvents.push_back(held->Events.Len());
      return Shutdown(p, ran);
    });
  }
  ASSERT_EQ(::chdir(before.c_str()), 0);
  EXPECT_EQ(code, 0) << err_;
  ASSERT_EQ(heldEvents.size(), 6u);
  EXPECT_THAT(heldEvents, ::testing::Each(::testing::Gt(0)));
}

// Start-up removes what killed runs left, and says so: temporary files of
// the program's JSON files, and session folders with no fight and no index.
// Everything else stays.
TEST_F(StartupTest, OpeningTheStoresRemovesWhatKilledRunsLeft) {
  const fs::path before = fs::current_path();
  fs::copy_file(VANTOREL_TESTDATA "/app/sample.txt", dir_ / "eq2log_Kaelis.txt");
  Write("config.json.4821.tmp", R"({"discord_webhook_url": "https://discord.example/hook"})");
  Write("data/players.json.17.tmp", "{}");
  Write("data/mobs.json.9.tmp", "{}");
  Write("notes.txt.3.tmp", "not ours");
  Write("config.json.tmp", "no digits");
  Write("elsewhere/kept.json.5.tmp", "{}");
  fs::create_symlink(dir_ / "elsewhere" / "kept.json.5.tmp", dir_ / "linked.json.6.tmp");
  const std::string empty = "data/sessions/session-20240101-100000";
  const std::string imported = "data/sessions/import-20240101-110000";
  fs::create_directories(dir_ / empty);
  Write(imported + "/session.json", R"({"imported": true})");
  Write("data/sessions/session-20240102-100000/index.json", "[]\n");
  Write("data/sessions/session-20240103-100000/enc_001.log.gz", "");
  fs::create_directory_symlink(dir_ / "elsewhere", dir_ / "data" / "sessions" / "session-20240104-100000");
  ASSERT_EQ(::chdir(dir_.c_str()), 0);
  {
    Program p("dev");
    p.startFolder = dir_.string();
    Captured([&] {
      if (!SettleSettingsAndMode(p, {"-file", "eq2log_Kaelis.txt", "-web=false"}) || !ChooseLog(p)) return false;
      BuildEngine(p);
      OpenStores(p);
      p.store->Close();
      return true;
    });
  }
  ASSERT_EQ(::chdir(before.c_str()), 0);
  for (const char* gone : {"config.json.4821.tmp", "data/players.json.17.tmp", "data/mobs.json.9.tmp"}) {
    EXPECT_FALSE(fs::exists(dir_ / gone)) << gone;
    EXPECT_THAT(out_, HasSubstr(fmt::format("Removed {}, left by an interrupted write.\n", gone)));
  }
  for (const std::string& gone : {empty, imported}) {
    EXPECT_FALSE(fs::exists(dir_ / gone)) << gone;
    EXPECT_THAT(out_, HasSubstr(fmt::format("Removed the empty session folder {}, left by an earlier run.\n", gone)));
  }
  for (const char* kept : {"notes.txt.3.tmp", "config.json.tmp", "elsewhere/kept.json.5.tmp",
                           "data/sessions/session-20240102-100000/index.json",
                           "data/sessions/session-20240103-100000/enc_001.log.gz"}) {
    EXPECT_TRUE(fs::exists(dir_ / kept)) << kept;
  }
  EXPECT_TRUE(fs::is_symlink(dir_ / "linked.json.6.tmp"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "data" / "sessions" / "session-20240104-100000"));
}

// In live mode a known-players file that cannot be written is reported as
// the fights are saved, before the run ends. (A folder in its place, which
// cannot be moved aside either, makes every write fail.) A failing write
// is not retried here: the run does not wait out the program's retries.
TEST_F(StartupTest, LiveWarnsOfMarksThatCannotBeSaved) {
  Write("eq2log_Kaelis.txt", "(1734202800)[Sat Dec 14 19:00:00 2024] You have entered Guild Hall.\n");
  fs::create_directories(dir_ / "data" / "players.json" / "x");
  fs::create_directories(dir_ / "data" / "players.json.bad" / "x");
  const testsupport::NoRenameRetry noRetry;
  constexpr std::string_view kWarning = "Warning: could not save known players: rename ";
  const auto [code, warnedWhileRunning] = RunLiveUntil(
      [](std::ofstream& out) { out << *core::ReadFile(VANTOREL_TESTDATA "/app/sample.txt"); },
      [&](Program&, const std::string& err) { return err.find(kWarning) != std::string::npos; });
  EXPECT_EQ(code, 0) << out_ << err_;
  EXPECT_TRUE(warnedWhileRunning) << err_;
  EXPECT_THAT(err_, HasSubstr(kWarning));
}

// A live fight with a named mob in a zone without a guide writes the zone's
// guide, which loads at once, and the console says so.
TEST_F(StartupTest, ALiveNamedFightAddsItsBossToTheZoneGuide) {
  Write("eq2log_Kaelis.txt", "(1734202800)[Sat Dec 14 19:00:00 2024] You have entered Guild Hall.\n");
  const auto [code, loaded] = RunLiveUntil(
      [](std::ofstream& out) {
        out << "(1734202900)[Sat Dec 14 19:01:40 2024] You have entered Halls of Fate [Heroic].\n";
        for (int i = 0; i < 3; ++i) {
          out << fmt::format("(17342029{})[Sat Dec 14 19:01:5{} 2024] YOU hit Grimtooth for 100 crushing damage.\n",
                             50 + i, i);
        }
      },
      [](Program& p, const std::string&) {
        for (const triggers::TimelineFile& f : p.triggers->Guides().TimelineFiles()) {
          if (f.Name == "zones/Halls of Fate.md" && f.Err.empty()) return true;
        }
        return false;
      });
  EXPECT_EQ(code, 0) << out_ << err_;
  EXPECT_TRUE(loaded) << out_ << err_;
  EXPECT_THAT(out_, HasSubstr("Zone guide: added ## Grimtooth [Heroic] to zones/Halls of Fate.md\n"));
}

// The run's one idle-fight check ends a fight gone quiet on the wall clock,
// in a live run and a simulation only.
TEST_F(StartupTest, OneIdleFightCheckEndsQuietFights) {
  const std::vector<std::pair<Mode, bool>> modes = {
      {Mode::kLive, true}, {Mode::kSimulation, true}, {Mode::kBatch, false}, {Mode::kReview, false}};
  for (const auto& [mode, checks] : modes) {
    Program p("dev");
    p.run.mode = mode;
    p.opts.Speed = 1;
    core::ManualClock wall;
    p.parser = engine::New({}, {}, wall);
    std::vector<core::Ticker::Clock::duration> intervals;
    std::function<void()> tick;
    p.newTicker = heldTicker(intervals, tick);
    StartIdleFights(p);
    if (!checks) {
      EXPECT_TRUE(intervals.empty()) << static_cast<int>(mode);
      continue;
    }
    ASSERT_TRUE(tick);
    EXPECT_EQ(intervals, std::vector<core::Ticker::Clock::duration>{IdleFightPace(mode, 1)});
    p.parser->ProcessLine("(1709845440)[Thu Mar  7 21:04:00 2024] YOU hit a gnoll for 100 crushing damage.");
    tick();
    EXPECT_TRUE(p.parser->GetEncounters().empty());
    wall.Advance(std::chrono::seconds(7));  // past the 6 s idle time-out
    tick();
    EXPECT_EQ(p.parser->GetEncounters().size(), 1u);
  }
}

// StartupRaceTest runs the phases that start serving while another thread
// reads the dashboard over HTTP, so that ThreadSanitizer sees any part of
// the server that start-up still changes once it serves.
class StartupRaceTest : public StartupTest {};

TEST_F(StartupRaceTest, TheLiveViewIsReadWhileStartUpFinishes) {
  const fs::path before = fs::current_path();
  fs::copy_file(VANTOREL_TESTDATA "/app/sample.txt", dir_ / "eq2log_Kaelis.txt");
  ASSERT_EQ(::chdir(dir_.c_str()), 0);
  // Where the dashboard starts looking for a free port; the reader reads
  // the one it took.
  const int port = testsupport::FreePort();
  ASSERT_NE(port, 0);
  std::atomic<int> served{0};

  std::mutex mu;
  std::condition_variable cv;
  bool sawFight = false;  // a read went through the curse source
  bool finished = false;  // start-up is over
  int readsAfter = 0;
  std::string last;
  // The reader asks over and over, once the dashboard serves, during and
  // after the rest of start-up, until it has read the fight's view a few
  // times after it.
  auto read = [&](std::stop_token stop) {
    const auto deadline = std::chrono::steady_clock::now() + testsupport::Patience();
    while (!stop.stop_requested() && std::chrono::steady_clock::now() < deadline) {
      if (served.load() == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      const web::testing::Answer a = web::testing::Get(served.load(), "/api/live/view");
      std::lock_guard lock(mu);
      last = a.body;
      if (a.status != 200 || a.body.find(R"("title":"a gnoll")") == std::string::npos) continue;
      sawFight = true;
      if (finished && ++readsAfter >= 5) break;
      cv.notify_all();
    }
    std::lock_guard lock(mu);
    finished = true;
    cv.notify_all();
  };
  int code = -1;
  {
    Program p("dev");
    p.startFolder = dir_.string();
    code = Captured([&] {
      const std::vector<std::string> args = {"-simulate", "-speed", "20", "-file", "eq2log_Kaelis.txt", "-port",
                                             std::to_string(port)};
      if (!SettleSettingsAndMode(p, args) || !ChooseLog(p)) return -1;
      BuildEngine(p);
      StartAlerting(p);
      AttachAlerting(p);
      OpenStores(p);
      MakeSaveAndExit(p);
      // A fight is open, so that its view reads the Cure Curse casts.
      p.parser->ProcessLine("(1709845440)[Thu Mar  7 21:04:00 2024] YOU hit a gnoll for 100 crushing damage.");
      std::jthread reader(read);
      if (!StartDashboard(p)) return -2;
      served = p.web->Port();
      {
        // The rest of start-up runs once a read has shown the fight, while
        // the reads go on.
        std::unique_lock lock(mu);
        cv.wait(lock, [&] { return sawFight || finished; });
      }
      StartListeners(p);
      {
        std::lock_guard lock(mu);
        finished = true;
      }
      reader.join();
      return Shutdown(p, 0);
    });
  }
  ASSERT_EQ(::chdir(before.c_str()), 0);
  EXPECT_EQ(code, 0) << err_;
  EXPECT_TRUE(sawFight) << last;
  EXPECT_GE(readsAfter, 5) << last;
}

}  // namespace
}  // namespace vantorel::app
