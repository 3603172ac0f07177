// The built program, run as a user runs it: from a fresh folder that holds
// only the program and a log.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/startup.h"
#include "core/file.h"
#include "storage/lines_file.h"
#include "storage/side.h"
#include "storage/storage.h"
#include "testsupport/app_exit.h"
#include "testsupport/patience.h"
#include "web/http.h"

namespace vantorel::app {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

std::string readText(const fs::path& p) {
  auto t = core::ReadFile(p.string());
  return t ? *t : std::string();
}

// Folder is a fresh folder holding a copy of the built program.
class Folder {
 public:
  Folder() {
    char tmpl[] = "/tmp/vantorel-program-XXXXXX";
    dir_ = mkdtemp(tmpl);
    fs::copy_file(VANTOREL_PROGRAM, dir_ / "vantorel");
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  const fs::path& Dir() const { return dir_; }
  void CopySample(const std::string& name) const { fs::copy_file(VANTOREL_TESTDATA "/app/sample.txt", dir_ / name); }

  struct Result {
    int code = -1;
    std::string out;
    std::string err;
  };

  // Start starts the program in the folder with the arguments; its outputs
  // go to out.txt and err.txt.
  pid_t Start(const std::vector<std::string>& args) const {
    const std::string out = (dir_ / "out.txt").string();
    const std::string err = (dir_ / "err.txt").string();
    pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir_.c_str()) != 0) _exit(127);
      int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int in = open("/dev/null", O_RDONLY);
      dup2(o, 1);
      dup2(e, 2);
      dup2(in, 0);
      // The single instance lives in a runtime folder of the test's own.
      const std::string runtime = (dir_ / "run").string();
      mkdir(runtime.c_str(), 0700);
      setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
      setenv("HOME", dir_.c_str(), 1);  // no game installs are found
      setenv("VANTOREL_UI", "headless", 1);  // no window opens
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      if (fileLimit > 0) {
        const struct rlimit limit{fileLimit, fileLimit};
        setrlimit(RLIMIT_FSIZE, &limit);
      }
      std::vector<char*> argv;
      std::string prog = (dir_ / "vantorel").string();
      argv.push_back(prog.data());
      std::vector<std::string> copy = args;
      for (auto& a : copy) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(prog.c_str(), argv.data());
      _exit(127);
    }
    return pid;
  }

  Result Wait(pid_t pid) const {
    Result r;
    int status = 0;
    waitpid(pid, &status, 0);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = readText(dir_ / "out.txt");
    r.err = readText(dir_ / "err.txt");
    return r;
  }

  Result Run(const std::vector<std::string>& args) const { return Wait(Start(args)); }

  // The file-size limit the program runs under (bytes); 0 for none.
  rlim_t fileLimit = 0;

  // Sessions lists the session folders of data/sessions.
  std::vector<fs::path> Sessions() const {
    std::vector<fs::path> list;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir_ / "data" / "sessions", ec)) list.push_back(e.path());
    return list;
  }

  // SavedFights counts the fights of a session's index.json.
  static size_t SavedFights(const fs::path& session) {
    auto doc = nlohmann::json::parse(readText(session / "index.json"), nullptr, false);
    return doc.is_array() ? doc.size() : 0;
  }

 private:
  fs::path dir_;
};

// A small raid log of n one-hit fights, each 30 s after the last.
std::string shortFights(int n) {
  std::string log;
  const int64_t base = 1734202800;
  log += "(1734202800)[Sat Dec 14 19:00:00 2024] You have entered Zon Zobboz: The Outer Swarmyard [Raid].\n";
  for (int i = 0; i < n; ++i) {
    const int64_t t = base + 10 + i * 30;
    log += fmt::format("({})[Sat Dec 14 19:00:00 2024] Borin hits a swarmyard drone for 1,{:03} crushing damage.\n", t,
                       i);
    log += fmt::format("({})[Sat Dec 14 19:00:00 2024] Borin hits a swarmyard drone for 2,{:03} crushing damage.\n",
                       t + 2, i);
  }
  return log;
}

TEST(ProgramTest, HelpAndUnknownOptions) {
  Folder f;
  Folder::Result help = f.Run({"-h"});
  EXPECT_EQ(help.code, 0);
  EXPECT_THAT(help.err, HasSubstr("-max-idle"));
  Folder::Result bad = f.Run({"-no-such-option"});
  EXPECT_EQ(bad.code, 2);
  EXPECT_THAT(bad.err, HasSubstr("no-such-option"));
}

TEST(ProgramTest, BatchSavesEveryFightAndWritesTheReports) {
  Folder f;
  f.CopySample("eq2log_Kaelis.txt");
  Folder::Result r = f.Run({"-file", "eq2log_Kaelis.txt", "-web=false"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("Total encounters detected: 6"));
  EXPECT_THAT(r.out, HasSubstr("Full encounter report successfully saved to \"encounters.txt\""));
  EXPECT_TRUE(fs::exists(f.Dir() / "config.json"));
  EXPECT_TRUE(fs::exists(f.Dir() / "vantorel.log"));
  EXPECT_THAT(readText(f.Dir() / "encounters.txt"), Not(testing::IsEmpty()));
  EXPECT_TRUE(fs::exists(f.Dir() / "data" / "players.json"));
  EXPECT_TRUE(fs::exists(f.Dir() / "data" / "mobs.json"));
  const auto sessions = f.Sessions();
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(Folder::SavedFights(sessions[0]), 6u);
  EXPECT_TRUE(fs::exists(sessions[0] / "enc_006.log.gz"));
  EXPECT_TRUE(fs::exists(sessions[0] / "enc_006.side.zip"));
  // The session folder is named once, after the finish line.
  const std::string saved = "Fights saved in data/sessions/" + sessions[0].filename().string() + "\n";
  EXPECT_THAT(r.out, HasSubstr("Total encounters detected: 6\n" + saved));

  // Review finds that session as the latest one with fights.
  Folder::Result review = f.Run({"-session", "latest", "-web=false"});
  EXPECT_EQ(review.code, 0) << review.err;
  EXPECT_THAT(review.out, HasSubstr("Reviewing session \"" + sessions[0].filename().string() + "\" (6 encounters)."));
}

// A kill a second after the last blow ends nothing later: the fight's
// length, its console line and its saved record stop at the blow, while
// its saved lines keep the kill.
TEST(ProgramTest, AKillAfterTheLastBlowLeavesTheFightsLength) {
  Folder f;
  std::ofstream(f.Dir() / "raid.txt")
      << "(1734202800)[Sat Dec 14 19:00:00 2024] You have entered Zon Zobboz: The Outer Swarmyard [Raid].\n"
         "(1734202810)[Sat Dec 14 19:00:10 2024] Borin hits a swarmyard drone for 1,000 crushing damage.\n"
         "(1734202814)[Sat Dec 14 19:00:14 2024] Borin hits a swarmyard drone for 1,000 crushing damage.\n"
         "(1734202815)[Sat Dec 14 19:00:15 2024] Borin has killed a swarmyard drone.\n";
  Folder::Result r = f.Run({"-file", "raid.txt", "-player", "Borin", "-web=false"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("Fight #1: a swarmyard drone | Zone: Zon Zobboz: The Outer Swarmyard [Raid] | 4s | "
                               "DPS: 500/s\n"));
  ASSERT_EQ(f.Sessions().size(), 1u);
  const auto index = nlohmann::json::parse(readText(f.Sessions()[0] / "index.json"), nullptr, false);
  ASSERT_TRUE(index.is_array() && index.size() == 1u) << index.dump();
  EXPECT_EQ(index[0]["durationSec"], 4);
  std::vector<std::string> lines;
  ASSERT_TRUE(storage::internal::readLines((f.Sessions()[0] / "enc_001.log.gz").string(), &lines));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "(1734202815)[Sat Dec 14 19:00:15 2024] Borin has killed a swarmyard drone.");
}

// A batch run goes neither on the web nor plays sound nor opens a window:
// the libraries for those (and the many under them) are never loaded.
TEST(ProgramTest, BatchLoadsNoWebSoundOrDesktopLibrary) {
  Folder f;
  f.CopySample("eq2log_Kaelis.txt");
  const char* display = std::getenv("DISPLAY");
  const std::string keptDisplay = display != nullptr ? display : "";
  ::unsetenv("DISPLAY");
  ::setenv("LD_DEBUG", "files", 1);  // the loader names every library it loads, on stderr
  Folder::Result r = f.Run({"-file", "eq2log_Kaelis.txt", "-web=false"});
  ::unsetenv("LD_DEBUG");
  if (display != nullptr) ::setenv("DISPLAY", keptDisplay.c_str(), 1);
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  ASSERT_THAT(r.err, HasSubstr("file=libc.so.6"));
  for (const char* lib : {"libcurl", "libpulse", "libgtk", "libgdk", "libX11", "libgnutls"}) {
    EXPECT_THAT(r.err, Not(HasSubstr(lib))) << lib;
  }
}

// An old trigger file beside the program moves into guides on the first
// start, and only then.
TEST(ProgramTest, TheOldTriggerFileMovesIntoGuidesOnce) {
  Folder f;
  f.CopySample("eq2log_Kaelis.txt");
  fs::copy_file(VANTOREL_TESTDATA "/triggers/triggers.json", f.Dir() / "triggers.json");
  Folder::Result r = f.Run({"-file", "eq2log_Kaelis.txt", "-web=false"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("Converted triggers.json into guides (triggers-converted.txt): imported.md: 2 triggers "
                               "(from raid pack); shared.md: 1 trigger; general/General.md: 2 triggers; "
                               "zones/Zone Name.md: 1 trigger\n"));
  EXPECT_THAT(readText(f.Dir() / "triggers-converted.txt"), HasSubstr("\nWritten:\n  imported.md: 2 triggers"));
  for (const char* guide : {"imported.md", "shared.md", "general/General.md", "zones/Zone Name.md"}) {
    EXPECT_TRUE(fs::exists(f.Dir() / "timelines" / guide)) << guide;
  }
  EXPECT_THAT(r.out, Not(HasSubstr("Timeline ")));  // every guide loads

  Folder::Result again = f.Run({"-file", "eq2log_Kaelis.txt", "-web=false"});
  ASSERT_EQ(again.code, 0) << again.out << again.err;
  EXPECT_THAT(again.out, Not(HasSubstr("triggers.json")));
}

TEST(ProgramTest, BatchReportsEveryFightPastTheTwentyHeld) {
  Folder f;
  std::ofstream(f.Dir() / "raid.txt") << shortFights(25);
  std::ofstream(f.Dir() / "config.json") << R"({"act_multi_damage_as_one": false, "web_enabled": false})";
  Folder::Result r = f.Run({"-file", "raid.txt", "-player", "Kaelis", "-out", "report.txt", "-web=false"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("Total encounters detected: 25"));
  const std::string report = readText(f.Dir() / "report.txt");
  // The first fight (at 19:00:10) and the last are both reported.
  EXPECT_NE(report.find("ENCOUNTER INDEX (25 Encounters)"), std::string::npos);
  EXPECT_NE(report.find("[Encounter #1: a swarmyard drone | Zon Zobboz: The Outer Swarmyard [Raid] | 19:00:10]"),
            std::string::npos);
  EXPECT_NE(report.find("[Encounter #25: a swarmyard drone | Zon Zobboz: The Outer Swarmyard [Raid] | 19:12:10]"),
            std::string::npos);
  ASSERT_EQ(f.Sessions().size(), 1u);
  EXPECT_EQ(Folder::SavedFights(f.Sessions()[0]), 25u);

  // Cached totals carry the parse options the parser ran with.
  storage::Stamp stamp;
  ASSERT_TRUE(storage::internal::readSide((f.Sessions()[0] / "enc_025.side.zip").string(), "totals.json", &stamp));
  EXPECT_EQ(stamp.App, "dev");
  EXPECT_THAT(stamp.Options, HasSubstr("\"MultiDamageAsOne\":false"));
}

// Lines over 1 MiB are skipped, and the run says how many, once, in batch
// and in a replay alike.
TEST(ProgramTest, RunsTellHowManyOverlongLinesTheySkipped) {
  const std::vector<std::vector<std::string>> runs = {
      {"-file", "raid.txt", "-player", "Kaelis", "-web=false"},
      {"-simulate", "-speed", "1000", "-file", "raid.txt", "-player", "Kaelis", "-web=false"},
  };
  for (const auto& args : runs) {
    SCOPED_TRACE(args[0]);
    Folder f;
    {
      std::ofstream log(f.Dir() / "raid.txt");
      log << shortFights(1) << std::string((1 << 20) + 10, 'x') << "\n" << std::string((1 << 20) + 1, 'y') << "\n";
    }
    Folder::Result r = f.Run(args);
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_THAT(r.out, HasSubstr("Skipped 2 line(s) longer than 1 MiB.\n"));
    EXPECT_EQ(r.out.find("Skipped"), r.out.rfind("Skipped"));
    EXPECT_THAT(readText(f.Dir() / "vantorel.log"), HasSubstr("Skipped 2 line(s) longer than 1 MiB."));
  }
}

TEST(ProgramTest, BatchFailuresEndWithAnErrorCode) {
  Folder f;
  f.CopySample("eq2log_Kaelis.txt");
  const std::string before = readText(f.Dir() / "eq2log_Kaelis.txt");

  // A report naming the log is refused before anything is written.
  Folder::Result same = f.Run({"-file", "eq2log_Kaelis.txt", "-out", "eq2log_Kaelis.txt", "-web=false"});
  EXPECT_EQ(same.code, 1);
  EXPECT_THAT(same.err, HasSubstr("is the log file being read"));
  EXPECT_EQ(readText(f.Dir() / "eq2log_Kaelis.txt"), before);
  EXPECT_FALSE(fs::exists(f.Dir() / "config.json"));

  // A report that cannot be written fails the run, but the fights are saved.
  Folder::Result unwritable =
      f.Run({"-file", "eq2log_Kaelis.txt", "-out", "missing/report.txt", "-web=false"});
  EXPECT_EQ(unwritable.code, 1);
  EXPECT_THAT(unwritable.err, HasSubstr("Error writing encounters file"));
  ASSERT_EQ(f.Sessions().size(), 1u);
  EXPECT_EQ(Folder::SavedFights(f.Sessions()[0]), 6u);

  // A read error ends with code 1 after saving what there was.
  fs::create_directory(f.Dir() / "folder.txt");
  Folder::Result unreadable = f.Run({"-file", "folder.txt", "-web=false"});
  EXPECT_EQ(unreadable.code, 1);
  EXPECT_THAT(unreadable.err, HasSubstr("Error reading file: read "));
  EXPECT_THAT(unreadable.err, Not(HasSubstr("Error reading file: error reading file")));

  // A missing log names its path once.
  Folder::Result missing = f.Run({"-file", "missing.txt", "-web=false"});
  EXPECT_EQ(missing.code, 1);
  EXPECT_THAT(missing.err, HasSubstr("missing.txt: No such file or directory"));
  EXPECT_THAT(missing.err, Not(HasSubstr(": open ")));
}

// Saves that fail are counted and summed up even when the run fails for
// another reason too (on a full disk the report fails as well).
TEST(ProgramTest, BatchReportsFailedSavesWhenTheRunFailsToo) {
  Folder f;
  f.CopySample("eq2log_Kaelis.txt");
  fs::create_directory(f.Dir() / "data");
  std::ofstream(f.Dir() / "data" / "sessions") << "not a folder";
  Folder::Result r = f.Run({"-file", "eq2log_Kaelis.txt", "-out", "missing/report.txt", "-web=false"});
  EXPECT_EQ(r.code, 1);
  EXPECT_THAT(r.err, HasSubstr("Error writing encounters file"));
  EXPECT_THAT(r.err, HasSubstr("Error: 6 fight(s) could not be saved: could not save encounter 6: mkdir "));
}

// Under a file-size limit a write that goes past it fails and is reported;
// the process is not ended by the signal the limit raises.
TEST(ProgramTest, AFileSizeLimitFailsWritesWithAnError) {
  Folder f;
  f.CopySample("eq2log_Kaelis.txt");
  f.fileLimit = 2000;
  Folder::Result r = f.Run({"-file", "eq2log_Kaelis.txt", "-web=false"});
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  EXPECT_THAT(r.err, HasSubstr("File too large"));
}

TEST(ProgramTest, BatchWithoutFightsWritesNoReport) {
  Folder f;
  std::ofstream(f.Dir() / "quiet.txt") << "(1734202800)[Sat Dec 14 19:00:00 2024] You have entered Guild Hall.\n";
  Folder::Result r = f.Run({"-file", "quiet.txt", "-player", "Kaelis", "-web=false"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("Total encounters detected: 0"));
  EXPECT_FALSE(fs::exists(f.Dir() / "encounters.txt"));
}

TEST(ProgramTest, ReviewWithoutSavedSessionsWarns) {
  Folder f;
  for (const std::string& session : std::vector<std::string>{"latest", "../data"}) {
    Folder::Result r = f.Run({"-session", session, "-web=false"});
    EXPECT_EQ(r.code, 0);
    EXPECT_THAT(r.err, HasSubstr("Warning: no saved session \"" + session + "\" to review"));
  }
}

TEST(ProgramTest, SimulationReplaysTheLogAndSavesItsFights) {
  Folder f;
  f.CopySample("eq2log_Kaelis.txt");
  fs::create_directories(f.Dir() / "timelines" / "zones");
  std::ofstream(f.Dir() / "timelines" / "zones" / "bad.timeline") << "timeline \"B\"\nfrobnicate\n";
  Folder::Result r =
      f.Run({"-simulate", "-speed", "400", "-file", "eq2log_Kaelis.txt", "-sim-out", "copy.txt", "-web=false"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("\nTimeline zones/bad.timeline: line 2: "));
  EXPECT_THAT(r.out, HasSubstr("Starting log simulation from"));
  EXPECT_EQ(readText(f.Dir() / "copy.txt"), readText(f.Dir() / "eq2log_Kaelis.txt"));
  ASSERT_EQ(f.Sessions().size(), 1u);
  EXPECT_GE(Folder::SavedFights(f.Sessions()[0]), 6u);
  EXPECT_THAT(r.out, HasSubstr("Fights saved in data/sessions/" + f.Sessions()[0].filename().string() + "\n"));
}

TEST(ProgramTest, LiveFollowsTheLogAndSavesTheOpenFightOnInterrupt) {
  Folder f;
  const fs::path log = f.Dir() / "eq2log_Kaelis.txt";
  std::ofstream(log) << "(1734202800)[Sat Dec 14 19:00:00 2024] You have entered Guild Hall.\n";
  // -verbose prints each event, which shows when the fight was read.
  pid_t pid = f.Start({"-live", "-file", log.filename().string(), "-timeout", "600", "-verbose", "-web=false"});
  auto wait_for = [&f](std::string_view text) {
    ASSERT_TRUE(testsupport::WaitUntil([&] { return readText(f.Dir() / "out.txt").find(text) != std::string::npos; }))
        << text;
  };
  // The reader starts at the log's end; then a fight is played.
  wait_for("Watching log file for new events...");
  {
    std::ofstream out(log, std::ios::app);
    out << shortFights(1);
  }
  wait_for("swarmyard drone");
  kill(pid, SIGINT);
  Folder::Result r = f.Wait(pid);
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("Saving and exiting..."));
  ASSERT_EQ(f.Sessions().size(), 1u) << r.out << r.err;
  EXPECT_EQ(Folder::SavedFights(f.Sessions()[0]), 1u);
}

// With the dashboard a replay stays up once it is done, serving what it
// read, until an interrupt saves and ends it; a held port moves it to the
// next.
TEST(ProgramTest, SimulationWithTheDashboardStaysOnlineUntilInterrupted) {
  web::HTTPServer holder;
  const int held = holder.Listen("127.0.0.1", 0).value_or(0);
  ASSERT_GT(held, 0);
  Folder f;
  f.CopySample("eq2log_Kaelis.txt");
  // Not a first run, so no browser is opened.
  std::ofstream(f.Dir() / "config.json") << R"({"web_enabled": true})";
  pid_t pid = f.Start({"-simulate", "-speed", "1000", "-file", "eq2log_Kaelis.txt", "-port", std::to_string(held)});
  EXPECT_TRUE(testsupport::WaitUntil(
      [&] { return readText(f.Dir() / "out.txt").find("remains online") != std::string::npos; },
      std::chrono::milliseconds(25)));
  const std::string out = readText(f.Dir() / "out.txt");
  // One of the next ports, the first free one: another program may hold
  // some of them too.
  const int port = testsupport::DashboardPort(out);
  EXPECT_GT(port, held) << out;
  EXPECT_LT(port, held + 10) << out;
  EXPECT_THAT(out, HasSubstr(fmt::format("Port {} is in use; using {} instead.\n", held, port)));
  EXPECT_THAT(out, HasSubstr(fmt::format("Live Web Dashboard running at: http://localhost:{}\n"
                                         "OBS / Transparent Overlay Mode: http://localhost:{}/overlay\n\n",
                                         port, port)));
  EXPECT_THAT(out, HasSubstr("\nSimulation complete. Dashboard remains online for review. Press Ctrl+C to exit.\n"));
  // A replay never counts as the live copy a plain start defers to.
  EXPECT_FALSE(web::ProbeInstance(port));
  kill(pid, SIGINT);
  Folder::Result r = f.Wait(pid);
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("Saving and exiting..."));
  ASSERT_EQ(f.Sessions().size(), 1u);
  EXPECT_GE(Folder::SavedFights(f.Sessions()[0]), 6u);
}

TEST(ProgramTest, NoFreePortForTheDashboardIsFatal) {
  std::vector<std::unique_ptr<web::HTTPServer>> holders;
  // Ten ports in a row, all held.
  int base = 0;
  for (int attempt = 0; attempt < 20 && holders.size() < 10; ++attempt) {
    holders.clear();
    auto first = std::make_unique<web::HTTPServer>();
    base = first->Listen("127.0.0.1", 0).value_or(0);
    holders.push_back(std::move(first));
    for (int i = 1; i < 10; ++i) {
      auto h = std::make_unique<web::HTTPServer>();
      if (!h->Listen("127.0.0.1", base + i)) break;
      holders.push_back(std::move(h));
    }
  }
  ASSERT_EQ(holders.size(), 10u);
  Folder f;
  f.CopySample("eq2log_Kaelis.txt");
  Folder::Result r = f.Run({"-file", "eq2log_Kaelis.txt", "-port", std::to_string(base)});
  EXPECT_EQ(r.code, 1);
  EXPECT_THAT(r.err, HasSubstr(fmt::format("Error: Could not start the dashboard: ports {}-{} are all in use: ",
                                           base, base + 9)));
  EXPECT_THAT(r.err, HasSubstr("\n\nSet a different web_port in config.json.\n"));
}

TEST(ProgramTest, AppDirRefusesTheTemporaryFolder) {
  EXPECT_TRUE(AppDirOf("", "/tmp").refuse);
  const AppDir inside = AppDirOf("/tmp/x/vantorel", "/tmp");
  EXPECT_TRUE(inside.refuse);
  EXPECT_EQ(inside.dir, "/tmp/x");
  EXPECT_FALSE(AppDirOf("/opt/vantorel/vantorel", "/tmp").refuse);
  EXPECT_FALSE(AppDirOf("/tmpfoo/vantorel", "/tmp").refuse);
}

}  // namespace
}  // namespace vantorel::app
