#include "app/logs.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "testsupport/patience.h"
#include "testsupport/scratch_dir.h"

namespace vantorel::app {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

using core::ManualClock;

// LogsTest gives each test an empty folder, removed at its end.
class LogsTest : public testsupport::ScratchDir {};

// Follow runs FollowEach with a 10 ms period on a task of its own.
struct Follow {
  Follow(const LogState& logs, const std::string& current)
      : result(std::async(std::launch::async,
                          [&logs, current, this] { return logs.FollowEach(milliseconds(10), current, errors); })) {}
  ~Follow() {
    errors.Put({});
    if (result.valid()) result.wait();
  }
  // Quiet reports that no decision came within many periods: enough for
  // the follower to make its check even on a loaded machine.
  bool Quiet() { return result.wait_for(milliseconds(250)) == std::future_status::timeout; }
  core::Result<NextLog> Get() {
    if (result.wait_for(testsupport::Patience()) != std::future_status::ready) return core::Fail("no decision");
    return result.get();
  }

  TailErrors errors;
  std::future<core::Result<NextLog>> result;
};

TEST_F(LogsTest, StateCopiesAndDefaults) {
  struct Case {
    std::string dir;
    std::vector<std::string> more;
    std::vector<std::string> dirs;
  };
  for (const Case& c : std::vector<Case>{{"", {"/b"}, {"/b"}}, {"/a", {"/b", "/c"}, {"/a", "/b", "/c"}}, {"", {}, {}}}) {
    LogState s(c.dir, c.more);
    EXPECT_EQ(s.Dirs(), c.dirs);
    EXPECT_EQ(s.Folder(), c.dir);
  }

  LogState s("/logs", {"/more"});
  s.SetWaiting();
  EXPECT_TRUE(s.Status().Waiting);
  s.SetLog("/logs/S/eq2log_Bob.txt", "Bob");
  const LogStatus st = s.Status();
  EXPECT_EQ(st.Dir, "/logs");
  EXPECT_THAT(st.More, ElementsAre("/more"));
  EXPECT_EQ(st.File, "/logs/S/eq2log_Bob.txt");
  EXPECT_FALSE(st.Waiting);
  EXPECT_EQ(s.Log(), std::make_pair(std::string("/logs/S/eq2log_Bob.txt"), std::string("Bob")));

  EXPECT_EQ(s.GetMains().second, seconds(30));
  s.SetMains({{"S", "Bob"}}, 0);
  EXPECT_EQ(s.GetMains().second, seconds(30));
  s.SetMains({{"S", "Bob"}}, 45);
  EXPECT_EQ(s.GetMains().first.at("S"), "Bob");
  EXPECT_EQ(s.GetMains().second, seconds(45));
}

TEST_F(LogsTest, DescribeLogAnnouncesPlayerAndZone) {
  const std::string zoned = Write("logs/S/eq2log_Bob.txt",
                                  "(1700000000)[d] You have entered Antonica.\n(1700000001)[d] You say, \"hi\"\n");
  const std::string other = Write("logs/S/combat.txt", "(1700000000)[d] You say, \"hi\"\n");
  struct Case {
    std::string path, option;
    std::string out, player, zone;
    int64_t entered;
  };
  const std::vector<Case> cases = {
      {zoned, "", "Selected log file: " + zoned + "\nOperator Player: Bob\nCurrent Zone: Antonica\n", "Bob", "Antonica",
       1700000000},
      {zoned, "Carl", "Selected log file: " + zoned + "\nOperator Player: Carl\nCurrent Zone: Antonica\n", "Carl",
       "Antonica", 1700000000},
      {other, "",
       "Selected log file: " + other +
           "\nOperator Player: unknown (the file isn't named eq2log_<Character>.txt; use -player to set it)\n"
           "Current Zone: Unknown Zone\n",
       "", "Unknown Zone", 0},
      {"", "Dee", "", "Dee", "Unknown Zone", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + c.option);
    ::testing::internal::CaptureStdout();
    const LogInfo info = DescribeLog(c.path, c.option);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.out);
    EXPECT_EQ(info.player, c.player);
    EXPECT_EQ(info.zone, c.zone);
    EXPECT_EQ(info.entered.Unix(), c.entered);
  }

  const std::string missing = Path("logs/S/eq2log_Gone.txt");
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  const LogInfo info = DescribeLog(missing, "");
  EXPECT_THAT(::testing::internal::GetCapturedStdout(), HasSubstr("Current Zone: Unknown Zone\n"));
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("Warning: Could not determine current zone: "));
  EXPECT_EQ(info.zone, "Unknown Zone");
}

TEST_F(LogsTest, WindowInfoShowsTheLogsBaseName) {
  auto logs = std::make_shared<LogState>();
  std::vector<std::string> got;
  WindowInfo w{[&](const std::string& player, const std::string& zone, const std::string& file,
                   const std::string& status, const std::string& discord) {
                 got = {player, zone, file, status, discord};
               },
               logs, "Not configured"};
  w.Show("Antonica", "Out of Combat");
  EXPECT_THAT(got, ElementsAre("", "Antonica", "", "Out of Combat", "Not configured"));
  logs->SetLog("/x/logs/S/eq2log_Bob.txt", "Bob");
  w.Show("Qeynos", "");
  EXPECT_THAT(got, ElementsAre("Bob", "Qeynos", "eq2log_Bob.txt", "", "Not configured"));
  WindowInfo{nullptr, logs, ""}.Show("z", "s");  // no window: nothing to do
}

// A fight's running time counts on the log's clock: in a replay of an old
// log the wall clock is years past the fight, in a live run the two agree.
TEST_F(LogsTest, InCombatStatusCountsOnTheLogsClock) {
  const core::Time start = core::Time::FromUnix(1700000000);
  ManualClock wall(core::Time::FromUnix(1790000000));  // a replay, years later
  engine::LogClock replay(wall);
  replay.SetSpeed(5);
  replay.Saw(start + seconds(16));
  EXPECT_EQ(InCombatStatus("Oogiloi Eye", start, replay), "\u2694 In Combat: Oogiloi Eye (16s)");
  wall.Advance(seconds(2));  // ten log seconds at five times the speed
  EXPECT_EQ(InCombatStatus("Oogiloi Eye", start, replay), "\u2694 In Combat: Oogiloi Eye (26s)");

  ManualClock now(start + seconds(65));  // live: the log's times are the PC's
  engine::LogClock live(now);
  live.Saw(start + seconds(65));
  now.Advance(seconds(5));  // no line since: the wall clock's count
  EXPECT_EQ(InCombatStatus("a gnoll", start, live), "\u2694 In Combat: a gnoll (1m 10s)");
}

TEST_F(LogsTest, WaitFindsALogThatAppearsLater) {
  LogState logs("", {Path("logs")});
  std::jthread writer([this] {
    std::this_thread::sleep_for(milliseconds(50));
    Write("logs/S/eq2log_Bob.txt", "x\n");
  });
  EXPECT_EQ(logs.Wait(milliseconds(10)), Path("logs/S/eq2log_Bob.txt"));

  LogState none("", {Path("nothing")});
  std::stop_source stop;
  stop.request_stop();
  EXPECT_EQ(none.Wait(milliseconds(10), stop.get_token()), "");
}

TEST_F(LogsTest, FollowerSwitchesOnlyWhenTheIdleRulesAllow) {
  ManualClock clock;
  const std::string alice = Write("logs/S/eq2log_Alice.txt", "a\n");
  const std::string bob = Write("logs/S/eq2log_Bob.txt", "bb\n");
  LogState logs(Path("logs"), {}, clock);
  Follow f(logs, alice);
  EXPECT_TRUE(f.Quiet());  // the follower has taken the sizes
  Append(bob, "more\n");
  EXPECT_TRUE(f.Quiet());  // Alice's log has not been quiet for 10 s yet
  clock.Advance(seconds(11));
  EXPECT_TRUE(f.Quiet());  // and Bob's has not grown since the last check
  Append(bob, "again\n");
  auto got = f.Get();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->path, bob);
  EXPECT_EQ(got->offset, 3);  // where Bob's log stood when Alice's went quiet
}

TEST_F(LogsTest, FollowerTakesAMainCharactersLogAtOnce) {
  ManualClock clock;
  const std::string alice = Write("logs/S/eq2log_Alice.txt", "a\n");
  const std::string bob = Write("logs/S/eq2log_Bob.txt", "bb\n");
  LogState logs(Path("logs"), {}, clock);
  Follow f(logs, alice);
  EXPECT_TRUE(f.Quiet());
  logs.SetMains({{"S", "Bob"}}, 0);  // changed while following: seen at the next tick
  EXPECT_TRUE(f.Quiet());
  Append(bob, "more\n");
  auto got = f.Get();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->path, bob);
  EXPECT_EQ(got->offset, 3);
}

TEST_F(LogsTest, FollowerMovesToTheNewestLogOfChangedFolders) {
  ManualClock clock;
  const std::string alice = Write("one/S/eq2log_Alice.txt", "a\n");
  const std::string carl = Write("two/T/eq2log_Carl.txt", "carl\n");
  {
    LogState logs(Path("one"), {}, clock);
    Follow f(logs, alice);
    EXPECT_TRUE(f.Quiet());
    logs.SetDirs(Path("two"), {});
    auto got = f.Get();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->path, carl);
    EXPECT_EQ(got->offset, 5);  // from its end
  }
  {
    // The newest log of the new folders is the one being read: no switch.
    fs::last_write_time(alice, fs::last_write_time(carl) - seconds(60));
    LogState logs(Path("two"), {}, clock);
    Follow f(logs, carl);
    logs.SetDirs(Path("two"), {Path("one")});
    EXPECT_TRUE(f.Quiet());
    f.errors.Put(core::Fail("gone"));
    auto got = f.Get();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message(), "gone");
  }
}

TEST_F(LogsTest, FollowerEndsWithTheTailsResult) {
  LogState logs(Path("logs"));
  TailErrors errors;
  errors.Put({});
  auto got = logs.FollowEach(seconds(60), "x", errors);  // no tick needed
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "reader stopped");
}

}  // namespace
}  // namespace vantorel::app
