#include "reader/logswitch.h"

#include <chrono>

#include <gtest/gtest.h>

namespace vantorel::reader {
namespace {

using namespace std::chrono_literals;

TEST(ReaderNames, DerivePlayerNameFromFilename) {
  struct Case {
    const char* path;
    const char* want;
  } cases[] = {
      {R"(C:\EQ2\logs\Halls\eq2log_Bob.txt)", "Bob"},
      {"/games/EverQuest II/logs/Halls/EQ2LOG_Bob.txt", "Bob"},
      {"logs/Halls/eq2log_Bob.2023-01-05.txt", "Bob"},
      {"eq2log_.txt", ""},
      {"logs/Halls/chat_Bob.txt", ""},
      {"eq2log", ""},
      {"eq2log_Bob", "Bob"},
  };
  for (const auto& c : cases) EXPECT_EQ(DerivePlayerNameFromFilename(c.path), c.want) << c.path;
}

TEST(ReaderNames, ServerFromPath) {
  struct Case {
    const char* path;
    const char* want;
  } cases[] = {
      {R"(C:\Games\EQ2\logs\Halls of Fate\eq2log_Bob.txt)", "Halls of Fate"},
      {"C:/Games/EQ2/logs/Halls/eq2log_Bob.txt", "Halls"},
      {R"(C:\Games/EQ2\LOGS/Halls\eq2log_Bob.txt)", "Halls"},
      {"/home/u/EverQuest II/Logs//Halls//eq2log_Bob.txt", "Halls"},
      {R"(C:\Games\EQ2\logs\eq2log_Bob.txt)", ""},  // directly in logs
      {"logs/Halls", ""},                           // too few parts
      {"x/logs/Halls/eq2log_Bob.txt", "Halls"},
  };
  for (const auto& c : cases) EXPECT_EQ(ServerFromPath(c.path), c.want) << c.path;
}

TEST(ReaderNames, ArchivedAndCharacterLogs) {
  struct Case {
    const char* path;
    bool character, archived;
  } cases[] = {
      {"logs/Halls/eq2log_Bob.txt", true, false},
      {"logs/Halls/eq2log_Bob.2023-01-05.txt", true, true},
      {"logs/Halls/EQ2LOG_Bob.old.TXT", true, true},
      {R"(logs\Halls\EQ2LOG_Bob.TXT)", true, false},
      {"logs/Halls/chat.2023.txt", false, false},
      {"logs/Halls/eq2log_Bob.log", false, false},
      {"logs/eq2log.dir/eq2log_Bob.txt", true, false},  // a dot in a folder name does not count
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsCharacterLog(c.path), c.character) << c.path;
    EXPECT_EQ(IsArchivedLog(c.path), c.archived) << c.path;
  }
}

// Paths of character logs on two servers.
const std::string kAlt = "/eq2/logs/Halls/eq2log_Alt.txt";
const std::string kMain = "/eq2/logs/Halls/eq2log_Main.txt";
const std::string kOther = "/eq2/logs/Halls/eq2log_Other.txt";
const std::string kFar = "/eq2/logs/Varsoon/eq2log_Far.txt";

core::Time At(int seconds) { return core::Time::FromUnix(1'700'000'000 + seconds); }

TEST(ReaderSwitch, WaitsUntilTheCurrentLogHasBeenQuietLongEnough) {
  auto s = NewLogSwitcher(kAlt, {{kAlt, 100}, {kOther, 100}}, At(0));
  EXPECT_EQ(s->IdleAfter, 10s);
  EXPECT_EQ(s->MainIdle, 30s);

  // Both grow: the current log is busy.
  EXPECT_FALSE(s->Check({{kAlt, 200}, {kOther, 200}}, At(2)).Switch);
  // Only the other grows, but the current log was quiet for 8 s only.
  EXPECT_FALSE(s->Check({{kAlt, 200}, {kOther, 300}}, At(10)).Switch);
  // Quiet for 10 s: follow the other log from where it stood when the
  // current log last grew.
  auto d = s->Check({{kAlt, 200}, {kOther, 400}}, At(12));
  ASSERT_TRUE(d.Switch);
  EXPECT_EQ(d.Path, kOther);
  EXPECT_EQ(d.Offset, 200);
  EXPECT_EQ(s->Current, kOther);

  // The log left behind growing again does not switch back at once.
  EXPECT_FALSE(s->Check({{kAlt, 300}, {kOther, 400}}, At(14)).Switch);
}

TEST(ReaderSwitch, MainCharacterOnTheSameServerIsTakenAtOnce) {
  auto s = NewLogSwitcher(kAlt, {{kAlt, 100}, {kMain, 500}, {kOther, 100}}, At(0));
  s->Mains = {{"Halls", "main"}};  // names match in any case
  EXPECT_TRUE(s->IsMain(kMain));
  EXPECT_FALSE(s->IsMain(kAlt));
  EXPECT_FALSE(s->IsMain(kFar));

  // The current log is still growing, another log grew more, yet the main
  // wins and starts where it was at the previous check.
  auto d = s->Check({{kAlt, 150}, {kMain, 600}, {kOther, 5000}}, At(1));
  ASSERT_TRUE(d.Switch);
  EXPECT_EQ(d.Path, kMain);
  EXPECT_EQ(d.Offset, 500);
}

TEST(ReaderSwitch, LeavingTheMainsLogNeedsMainIdle) {
  auto s = NewLogSwitcher(kMain, {{kMain, 100}, {kOther, 100}, {kFar, 100}}, At(0));
  s->Mains = {{"Halls", "Main"}};
  s->MainIdle = 20s;
  // The same server needs MainIdle, not IdleAfter.
  auto d = s->Check({{kMain, 100}, {kOther, 200}}, At(15));
  EXPECT_FALSE(d.Switch);
  d = s->Check({{kMain, 100}, {kOther, 300}}, At(20));
  ASSERT_TRUE(d.Switch);
  EXPECT_EQ(d.Path, kOther);
  EXPECT_EQ(d.Offset, 100);
}

TEST(ReaderSwitch, AnotherServersMainIsNoMain) {
  auto s = NewLogSwitcher(kAlt, {{kAlt, 100}, {kFar, 100}}, At(0));
  s->Mains = {{"Varsoon", "Far"}};
  EXPECT_FALSE(s->Check({{kAlt, 100}, {kFar, 200}}, At(5)).Switch);
  auto d = s->Check({{kAlt, 100}, {kFar, 300}}, At(10));
  ASSERT_TRUE(d.Switch);
  EXPECT_EQ(d.Path, kFar);
  EXPECT_EQ(d.Offset, 100);
}

TEST(ReaderSwitch, OffsetOfALogThatWasNotThere) {
  struct Case {
    int64_t size;
    int64_t want;
  } cases[] = {
      {200 * 1024, 200 * 1024},  // large: start at its end
      {65536 + 1, 65536 + 1},
      {65536, 0},  // small: read it whole
      {10 * 1024, 0},
  };
  for (const auto& c : cases) {
    auto s = NewLogSwitcher(kAlt, {{kAlt, 100}}, At(0));
    auto d = s->Check({{kAlt, 100}, {kOther, c.size}}, At(11));
    ASSERT_TRUE(d.Switch) << c.size;
    EXPECT_EQ(d.Offset, c.want) << c.size;
  }
}

TEST(ReaderSwitch, PicksTheLargestGrowthAndSkipsArchivedLogs) {
  const std::string archived = "/eq2/logs/Halls/eq2log_Big.2023.txt";
  auto s = NewLogSwitcher(kAlt, {{kAlt, 100}, {kOther, 100}, {kFar, 100}, {archived, 0}}, At(0));
  auto d = s->Check({{kAlt, 100}, {kOther, 150}, {kFar, 900}, {archived, 1 << 20}}, At(30));
  ASSERT_TRUE(d.Switch);
  EXPECT_EQ(d.Path, kFar);
}

TEST(ReaderSwitch, ShrunkLogStartsAtZero) {
  // The log was 5000 bytes when the current log went quiet; it was cut and
  // has grown since to 300.
  auto s = NewLogSwitcher(kAlt, {{kAlt, 100}, {kOther, 5000}}, At(0));
  EXPECT_FALSE(s->Check({{kAlt, 100}, {kOther, 0}}, At(5)).Switch);
  auto d = s->Check({{kAlt, 100}, {kOther, 300}}, At(11));
  ASSERT_TRUE(d.Switch);
  EXPECT_EQ(d.Offset, 0);
}

TEST(ReaderSwitch, NothingGrowsNothingChanges) {
  auto s = NewLogSwitcher(kAlt, {{kAlt, 100}, {kOther, 100}}, At(0));
  EXPECT_FALSE(s->Check({{kAlt, 100}, {kOther, 100}}, At(100)).Switch);
  EXPECT_FALSE(s->Check({{kAlt, 100}, {kOther, 90}}, At(101)).Switch);  // shrinking is no growth
  EXPECT_EQ(s->Current, kAlt);
  // A log that vanished and came back counts as grown from nothing.
  EXPECT_FALSE(s->Check({{kAlt, 100}}, At(102)).Switch);
  auto d = s->Check({{kAlt, 100}, {kOther, 40}}, At(103));
  ASSERT_TRUE(d.Switch);
  EXPECT_EQ(d.Offset, 0);
}

}  // namespace
}  // namespace vantorel::reader
