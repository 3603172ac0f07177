/*
 * Runs the live reader against real files in a scratch folder, with the parser's callbacks
 * recording hit amounts and ended fights. The test thread calls Run, and the follower given as
 * r_.next serves as the script: it runs on that same thread while the tail is reading, appends
 * lines, waits for their hits and then names another log or fails to end the run. Recorded hits
 * arrive from the tail task, so they are kept under mu_ and announced through cv_.
 */
#include "app/live_reader.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "reader/logswitch.h"
#include "testsupport/patience.h"
#include "testsupport/scratch_dir.h"
#include "testsupport/threads.h"

namespace vantorel::app {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

using core::ManualClock;

// The first argument is a number of seconds added to a fixed base, so L(0, ...) is stamped
// 1700000000.
std::string L(int64_t sec, std::string_view text) { return fmt::format("({})[d] {}\n", 1700000000 + sec, text); }
// The amount is also the time offset: Hit(5) deals 5 damage at 1700000005. Each hit can thus be
// told apart by its amount, and larger amounts carry later times.
std::string Hit(int amount) { return L(amount, fmt::format("YOU hit a gnoll for {} crushing damage.", amount)); }

// LiveReaderTest gives each test an empty folder, a dispatcher on a manual
// wall clock, and records the hits the dispatcher saw and the fights that
// ended.
class LiveReaderTest : public testsupport::ScratchDir {
 protected:
  void SetUp() override {
    // The event callback runs on whichever thread calls ProcessLine, which is the tail task during
    // Run; hence the lock.
    parser_ = engine::New({},
                          {.EventCallback =
                               [this](const models::CombatEvent& e) {
                                 std::lock_guard lock(mu_);
                                 amounts_.push_back(static_cast<int>(e.Amount));
                                 cv_.notify_all();
                               }},
                          clock_);
    parser_->Fights().OnFightEnd([this](const engine::FightPtr&) {
      std::lock_guard lock(mu_);
      ++ended_;
      cv_.notify_all();
    });
    // One test calls SetUp again for its second case, so what the earlier case recorded is
    // cleared, and a new LiveReader drops its path, file and callbacks.
    amounts_.clear();
    ended_ = 0;
    r_ = LiveReader();
    r_.parser = parser_.get();
    r_.logs = std::make_shared<LogState>(Path("logs"));
  }
  // WaitHits waits until n hits were seen; WaitEnded until n fights ended.
  bool WaitHits(size_t n) {
    std::unique_lock lock(mu_);
    // The predicate is checked before sleeping, so hits that came in before this call count too. A
    // false result means that the patience ran out.
    return cv_.wait_for(lock, testsupport::Patience(), [&] { return amounts_.size() >= n; });
  }
  bool WaitEnded(int n) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, testsupport::Patience(), [&] { return ended_ >= n; });
  }
  std::vector<int> Hits() {
    std::lock_guard lock(mu_);
    return amounts_;
  }

  // Run runs the reader with its output captured.
  core::Status Run(std::stop_token stop = {}) {
    ::testing::internal::CaptureStdout();
    auto st = r_.Run(stop);
    out_ = ::testing::internal::GetCapturedStdout();
    return st;
  }
  core::Status Open(const std::string& path) {
    ::testing::internal::CaptureStdout();
    // Opens at the start of the file on purpose: Run itself must seek to the end, or the old lines
    // would show up among the hits.
    auto st = r_.Open(path, 0, SEEK_SET);
    ::testing::internal::GetCapturedStdout();
    return st;
  }

  ManualClock clock_;
  std::unique_ptr<engine::Parser> parser_;
  LiveReader r_;
  std::string out_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<int> amounts_;
  int ended_ = 0;
};

TEST_F(LiveReaderTest, FollowsWhatAnotherThreadAppends) {
  const std::string alice = Write("logs/S/eq2log_Alice.txt", L(0, "You have entered Antonica.") + Hit(1));
  ASSERT_TRUE(Open(alice));
  // Declared outside the follower so that the thread outlives that call; it is joined when the
  // test ends.
  std::jthread writer;
  r_.next = [&](const std::string& current, TailErrors&) -> core::Result<NextLog> {
    EXPECT_EQ(current, alice);
    // The tail runs from the log's end now: append, sometimes a line in two
    // writes.
    writer = std::jthread([&] {
      for (int i = 2; i <= 41; ++i) {
        const std::string line = Hit(i);
        // Every third line is cut after 10 characters, which falls inside the timestamp: for i = 3
        // the first write is "(170000000" and the rest starts with "3)". The wait between the
        // writes lets the reader meet the unfinished line, so it must hold that part back until
        // the remainder arrives.
        if (i % 3 == 0) {
          Append(alice, line.substr(0, 10));
          EXPECT_TRUE(testsupport::WaitUntil([&] { return testsupport::ReadToEnd(alice); }, milliseconds(1)));
          Append(alice, line.substr(10));
        } else {
          Append(alice, line);
        }
      }
    });
    // Amounts 2 to 41 make 40 hits; Hit(1) was in the file before Run and is not among them.
    EXPECT_TRUE(WaitHits(40));
    // With no stop token in use, a failing follower is how the test ends Run; the text comes back
    // behind the "Stopped reading" prefix.
    return core::Fail("test over");
  };
  auto st = Run();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "Stopped reading the log file: test over");
  std::vector<int> want;
  for (int i = 2; i <= 41; ++i) want.push_back(i);
  EXPECT_EQ(Hits(), want);  // nothing from before the start
  EXPECT_THAT(out_, HasSubstr("Watching log file for new events...\n"));
}

TEST_F(LiveReaderTest, SwitchEndsTheFightAndForgetsPeopleOfAnotherServer) {
  struct Case {
    std::string bob;
    bool keeps_people;
  };
  for (const Case& c : {Case{"logs/S/eq2log_Bob.txt", true}, Case{"logs/T/eq2log_Bob.txt", false}}) {
    SCOPED_TRACE(c.bob);
    // Renews the fixture by hand for each case, so that allies, hits and the log state of the
    // first cannot leak into the second.
    TearDown();
    SetUp();
    const std::string alice = Write("logs/S/eq2log_Alice.txt", L(0, "You have entered Antonica."));
    const std::string bob = Write(c.bob, L(0, "You have entered Qeynos.") + Hit(100));
    // Used as the switch offset, the size puts the reader just past Hit(100), which is why 100 is
    // absent from the expected hits.
    const int64_t bob_size = static_cast<int64_t>(fs::file_size(bob));
    ASSERT_TRUE(Open(alice));
    // Seeded once Alice's log is open, so that the switch alone decides: from S to S the ally
    // stays, from S to T it is forgotten.
    parser_->Tracker().SeedAllies({"Friend"});
    int calls = 0;
    r_.next = [&](const std::string& current, TailErrors&) -> core::Result<NextLog> {
      if (++calls == 1) {
        // This hit starts the fight that the switch has to end.
        Append(alice, Hit(5));
        EXPECT_TRUE(WaitHits(1));
        return NextLog{bob, bob_size};
      }
      EXPECT_EQ(current, bob);
      EXPECT_EQ(ended_, 1);  // the fight of Alice's log ended before Bob's log was read
      Append(bob, Hit(7));
      EXPECT_TRUE(WaitHits(2));
      return core::Fail("done");
    };
    auto st = Run();
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message(), "Stopped reading the log file: done");
    EXPECT_THAT(Hits(), ElementsAre(5, 7));
    EXPECT_THAT(out_, HasSubstr("Switching to " + bob + "\nSelected log file: " + bob + "\n"));
    EXPECT_EQ(parser_->Fights().IsAlly("Friend"), c.keeps_people);
    EXPECT_EQ(parser_->Fights().GetServer(), reader::ServerFromPath(bob));
    EXPECT_EQ(parser_->Fights().GetPlayerName(), "Bob");
    EXPECT_EQ(r_.logs->Log(), std::make_pair(bob, std::string("Bob")));
  }
}

TEST_F(LiveReaderTest, WaitsForAFirstLogAndReadsItFromItsEnd) {
  // Set by hand so that the follower's check of Waiting shows that opening the log cleared it.
  r_.logs->SetWaiting();
  r_.waitEvery = milliseconds(10);
  // Atomic because the creator thread polls it while Run's thread adds to it; zones needs no lock,
  // since opened is called on the test's own thread.
  std::atomic<int> waited = 0;
  std::vector<std::string> zones;
  r_.waiting = [&] { ++waited; };
  r_.opened = [&](const std::string& zone) { zones.push_back(zone); };
  std::jthread creator([&] {
    EXPECT_TRUE(testsupport::WaitUntil([&] { return waited.load() > 0; }));
    // Written whole under another name first, so the reader never finds it
    // half written.
    const std::string tmp = Write("logs/S/eq2log_Alice.tmp", L(0, "You have entered Antonica.") + Hit(1));
    fs::rename(tmp, Path("logs/S/eq2log_Alice.txt"));
  });
  r_.next = [&](const std::string& current, TailErrors&) -> core::Result<NextLog> {
    EXPECT_FALSE(r_.logs->Status().Waiting);
    // Run opened the log at its end, so this is the first hit to be seen and Hit(1) stays unread.
    Append(current, Hit(2));
    EXPECT_TRUE(WaitHits(1));
    return core::Fail("done");
  };
  auto st = Run();
  ASSERT_FALSE(st);
  EXPECT_EQ(waited.load(), 1);
  EXPECT_THAT(zones, ElementsAre("Antonica"));
  EXPECT_THAT(Hits(), ElementsAre(2));
}

TEST_F(LiveReaderTest, NamedLogIsReadUntilStopped) {
  const std::string alice = Write("logs/S/eq2log_Alice.txt", Hit(1));
  // r_.next is left unset, so Run takes the branch that waits for the tail's result instead of
  // calling a follower.
  ASSERT_TRUE(Open(alice));
  std::stop_source stop;
  std::jthread feeder([&] {
    // Lines appended before the reader reached the log's end are not
    // seen: append once it is there.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return testsupport::ReadToEnd(alice); }, milliseconds(1)));
    Append(alice, Hit(2));
    EXPECT_TRUE(WaitHits(1));
    // Fired from another thread while Run is blocked; the stop is relayed to the tail, whose clean
    // end makes Run return without error.
    stop.request_stop();
  });
  auto st = Run(stop.get_token());
  EXPECT_TRUE(st) << st.error().message();
  const std::vector<int> hits = Hits();
  ASSERT_FALSE(hits.empty());
  EXPECT_GT(hits.front(), 1);  // the line there before the start was not read
}

TEST_F(LiveReaderTest, OpenErrors) {
  const std::string missing = Path("logs/S/eq2log_Gone.txt");
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  // Both streams are captured because Open describes the log before opening it, so even a missing
  // file prints its lines and a zone warning.
  auto st = r_.Open(missing, 0, SEEK_END);
  ::testing::internal::GetCapturedStderr();
  ::testing::internal::GetCapturedStdout();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(),
            "Could not open the log file " + missing + ": No such file or directory");

  const std::string alice = Write("logs/S/eq2log_Alice.txt", Hit(1));
  ::testing::internal::CaptureStdout();
  // The file opens but a position before its start cannot be sought, which leads to the seek error
  // instead of the open error.
  st = r_.Open(alice, -100, SEEK_SET);
  ::testing::internal::GetCapturedStdout();
  ASSERT_FALSE(st);
  EXPECT_THAT(st.error().message(), HasSubstr("Could not read the log file: "));
  EXPECT_FALSE(r_.file.is_open());
  // The log state is set after a successful seek, so a failed Open leaves no log named there.
  EXPECT_EQ(r_.logs->Log().first, "");
}

}  // namespace
}  // namespace vantorel::app
