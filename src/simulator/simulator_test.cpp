/*
 * Runs whole replays over text built in memory and checks the lines, waits, counters, log text and
 * errors that come out. Most tests go through Replay, whose wait moves a manual clock instead of
 * sleeping, so timings are exact and cost no real time. Its handler notes the clock's reading with
 * each line, which ties a line to the waits before it. The last two tests keep the default wait on
 * the steady clock, one to stop it from another thread and one to measure it.
 */
#include "simulator/simulator.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "reader/reader.h"
#include "testsupport/patience.h"
#include "testsupport/text_reader.h"
#include "testsupport/threads.h"

namespace vantorel::simulator {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

using core::ManualClock;
using testsupport::TextReader;

// The bracketed date stays the same throughout; the replay's timing follows the number in
// parentheses.
std::string L(int64_t sec, std::string_view text = "You say, \"hi\"") {
  return fmt::format("({})[Sat Jan 01 00:00:00 2000] {}", sec, text);
}

// Replay runs a simulator whose waits only move a manual clock: it records
// every wait and the simulated moment each line was handed on.
struct Replay {
  // The callbacks hold this object's address and the simulator points at its clock, so a Replay
  // must stay where it was built.
  explicit Replay(Config config = {}) {
    sim = New(std::move(config), [this](std::string_view line) {
      lines.emplace_back(line);
      at.push_back(std::chrono::duration_cast<milliseconds>(clock.Now() - start));
    });
    sim->Clock = &clock;
    // Returning true tells Run that the wait was not stopped. Advancing the clock by d also drives
    // the progress interval and the real time in the log lines, since Run reads both from this
    // clock.
    sim->Wait = [this](core::Duration d, std::stop_token) {
      waits.push_back(std::chrono::duration_cast<milliseconds>(d));
      clock.Advance(d);
      return true;
    };
  }
  // A non-empty fail makes the reader end in that error once the text is used up. Stdout is
  // captured because the simulator's default log prints there.
  core::Status Run(std::string text, std::string fail = "") {
    TextReader in(std::move(text), TextReader::kWhole, std::move(fail));
    ::testing::internal::CaptureStdout();
    auto st = sim->Run(in);
    out = ::testing::internal::GetCapturedStdout();
    return st;
  }

  ManualClock clock;
  // Must stay below clock, since members are initialised in the order they are declared.
  const core::Time start = clock.Now();
  std::unique_ptr<Simulator> sim;
  std::vector<std::string> lines;
  std::vector<milliseconds> at;
  std::vector<milliseconds> waits;
  std::string out;
};

TEST(SimulatorTest, NewAppliesDefaults) {
  auto s = New({.Speed = -1, .MaxIdleSilence = seconds(-1)}, nullptr);
  EXPECT_EQ(s->Config.Speed, 1);
  EXPECT_EQ(s->Config.MaxIdleSilence, seconds(8));
  EXPECT_EQ(s->Config.ProgressInterval, seconds(3));
  auto t = New({.Speed = 2.5, .MaxIdleSilence = seconds(3), .ProgressInterval = seconds(1)}, nullptr);
  EXPECT_EQ(t->Config.Speed, 2.5);
  EXPECT_EQ(t->Config.MaxIdleSilence, seconds(3));
  EXPECT_EQ(t->Config.ProgressInterval, seconds(1));
}

TEST(SimulatorTest, WaitsFollowTheLogsOwnTiming) {
  struct Case {
    std::string name;
    double speed;
    std::vector<int64_t> secs;
    std::vector<milliseconds> waits;
    std::vector<milliseconds> at;
  };
  // Second case: the 60 s gap is cut to the default 8 s, then halved by speed 2, giving 4 s. Third
  // case: 100 to 110 is cut from 10 s to 8 s; 105 waits for nothing and leaves the high mark at
  // 110, so 112 waits 2 s, not 7 s.
  const std::vector<Case> cases = {
      {"same second goes out at once", 1, {100, 100, 101, 105},
       {seconds(1), seconds(4)}, {seconds(0), seconds(0), seconds(1), seconds(5)}},
      {"a long gap is cut, then divided by the speed", 2, {100, 160}, {seconds(4)}, {seconds(0), seconds(4)}},
      {"a step back waits for nothing", 1, {100, 110, 105, 112},
       {seconds(8), seconds(2)}, {seconds(0), seconds(8), seconds(8), seconds(10)}},
      {"a fast speed scales every wait", 1000, {100, 101, 103}, {milliseconds(1), milliseconds(2)},
       {seconds(0), milliseconds(1), milliseconds(3)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Replay r({.Speed = c.speed});
    std::string text;
    for (int64_t s : c.secs) text += L(s) + "\n";
    ASSERT_TRUE(r.Run(text));
    EXPECT_EQ(r.waits, c.waits);
    EXPECT_EQ(r.at, c.at);
  }
}

TEST(SimulatorTest, LinesWithoutAHeadGoOutAtOnce) {
  Replay r;
  // With no epoch above zero Run has no log time to measure from, so the simulated time stays 0s.
  ASSERT_TRUE(r.Run("no head here\n(0)[x] zero epoch\n(abc)[x] bad epoch\n"));
  EXPECT_TRUE(r.waits.empty());
  EXPECT_EQ(r.lines.size(), 3u);
  EXPECT_EQ(r.out, "[Simulation Complete] Replayed 3 lines in 0s (Simulated 0s of in-game time).\n");
}

TEST(SimulatorTest, SkipsEmptyLinesCopiesAndHandsOnTheLastPartialLine) {
  const fs::path dir = fs::temp_directory_path() / fmt::format("vantorel_sim_{}", ::getpid());
  fs::remove_all(dir);
  const fs::path copy = dir / "sub" / "copy.txt";
  Replay r({.OutputFile = copy.string()});
  // All trailing carriage returns go, even a doubled one, and the copy gets a plain line feed
  // after each line. The last piece is handed on before its head is parsed, so the summary says
  // 2s, not 5s.
  ASSERT_TRUE(r.Run(L(100) + "\r\n\n\r\n" + L(102) + "\r\r\n" + L(105, "last")));
  EXPECT_THAT(r.lines, ElementsAre(L(100), L(102), L(105, "last")));
  EXPECT_EQ(r.waits, std::vector<milliseconds>{seconds(2)});  // the partial last line waits for nothing
  EXPECT_EQ(r.sim->LinesSent(), 3);
  std::ifstream in(copy, std::ios::binary);
  std::stringstream got;
  got << in.rdbuf();
  EXPECT_EQ(got.str(), L(100) + "\n" + L(102) + "\n" + L(105, "last") + "\n");
  EXPECT_EQ(fs::status(copy.parent_path()).permissions() & fs::perms::others_write, fs::perms::none);
  EXPECT_THAT(r.out, HasSubstr("[Simulation Complete] Replayed 3 lines in 2s (Simulated 2s of in-game time).\n"));
  fs::remove_all(dir);
}

TEST(SimulatorTest, OverlongLinesAreLeftOutAndCounted) {
  const std::string longest(static_cast<size_t>(reader::kMaxLineBytes), 'x');
  struct Case {
    std::string name;
    std::string text;
    std::vector<std::string> lines;
    int64_t skipped;
  };
  // The limit counts the bytes before the line feed, so a line of exactly kMaxLineBytes still
  // passes. An overlong line comes out empty and is counted as skipped, also when the stream ends
  // before its line feed.
  const std::vector<Case> cases = {
      {"the longest line passes", longest + "\n" + L(1), {longest, L(1)}, 0},
      {"one byte more is left out", longest + "y\r\n" + L(1), {L(1)}, 1},
      {"two in a row, the last without a line feed", L(1) + "\n" + longest + "yy\n" + longest + "z", {L(1)}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Replay r;
    TextReader in(c.text, 100000);  // lines cross the read buffer
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(r.sim->Run(in));
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.lines, c.lines);
    EXPECT_EQ(r.sim->Skipped(), c.skipped);
  }
}

TEST(SimulatorTest, PrintsProgressEveryInterval) {
  Replay r({.ProgressInterval = seconds(3)});
  // The lines go out at 0, 1, 5 and 6 s. The third is the first to find 3 s passed and restarts
  // the interval at 5 s, so the fourth, 1 s later, prints nothing.
  ASSERT_TRUE(r.Run(L(100) + "\n" + L(101) + "\n" + L(105) + "\n" + L(106) + "\n"));
  EXPECT_EQ(r.out,
            "[Simulation] 3 lines replayed (Real: 5s, In-Log: 5s) | Speed: 1.0x\n"
            "[Simulation Complete] Replayed 4 lines in 6s (Simulated 6s of in-game time).\n");
}

TEST(SimulatorTest, Errors) {
  {
    // The parent is a device, not a folder, so the open fails and Run returns before it reads a
    // line.
    Replay r({.OutputFile = "/dev/null/copy.txt"});
    auto st = r.Run(L(100) + "\n");
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message(),
              "failed to open simulation output file \"/dev/null/copy.txt\": Not a directory");
    EXPECT_TRUE(r.lines.empty());
  }
  {
    Replay r;
    auto st = r.Run(L(100) + "\n" + L(101) + "\n", "disk on fire");
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message(), "error reading simulation file: disk on fire");
    EXPECT_EQ(r.lines.size(), 2u);
  }
}

TEST(SimulatorTest, StopEndsAWaitAtOnce) {
  // The real wait: a stop while the replay waits out a long gap (twice the
  // tests' patience) ends the wait, and the replay returns without error.
  // How soon is measured by bench/stop_bench.
  auto sim = New({.MaxIdleSilence = 2 * testsupport::Patience()}, nullptr);
  // The gap is cut to MaxIdleSilence, still twice as long as the wait_for below, so a replay that
  // ignored Stop would fail the test.
  TextReader in(L(100) + "\n" + L(100 + 100000) + "\n");
  std::atomic<pid_t> replay{0};
  ::testing::internal::CaptureStdout();
  auto run = std::async(std::launch::async, [&] {
    replay = testsupport::ThreadID();
    return sim->Run(in);
  });
  // The first line is out and the replay waits, asleep, for the second.
  const bool waiting = testsupport::WaitUntil(
      [&] { return sim->LinesSent() == 1 && replay.load() != 0 && testsupport::Asleep(replay.load()); });
  sim->Stop();
  const bool ended = run.wait_for(testsupport::Patience()) == std::future_status::ready;
  // Blocks until the replay thread is done, so the captured output and the counter are settled
  // before the checks.
  const core::Status st = run.get();
  ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(waiting);
  EXPECT_TRUE(ended);
  EXPECT_TRUE(st);
  EXPECT_EQ(sim->LinesSent(), 1);
}

TEST(SimulatorTest, RealWaitsAtAFastSpeed) {
  std::vector<std::string> got;
  auto sim = New({.Speed = 200}, [&](std::string_view line) { got.emplace_back(line); });
  TextReader in(L(100) + "\n" + L(102) + "\n" + L(104) + "\n");
  ::testing::internal::CaptureStdout();
  const auto begin = std::chrono::steady_clock::now();
  ASSERT_TRUE(sim->Run(in));
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(got.size(), 3u);
  // A lower bound alone, as a busy machine may stretch the waits: each is a 2 s gap divided by
  // 200.
  EXPECT_GE(std::chrono::steady_clock::now() - begin, milliseconds(20));  // 2 waits of 10 ms
}

}  // namespace
}  // namespace vantorel::simulator
