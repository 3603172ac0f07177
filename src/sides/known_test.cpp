/*
 * Runs Known stores against files under the fixture's paths: sightings are added and saved, then
 * judged by the bytes on disk or by the names a store gives back. Together the tests pin the
 * file's format, dates that only move forward, the write skipped when nothing changed, the retry
 * after a failed write, the moving aside of files that do not decode, and that Add can finish
 * while Save is writing. The sightings use fixed times rather than the clock, so the stored days
 * do not depend on when the tests run.
 */
#include "sides/known.h"

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testsupport/scratch_dir.h"

namespace vantorel::sides {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testsupport::ReadAll;
using testsupport::WriteAll;

std::string Fixture(std::string_view name) { return ReadAll(testsupport::TestData("sides") / name); }

// Noon UTC, so the day is the same in any zone within eleven hours.
constexpr core::Time kDec31 = core::Time::FromUnix(1767182400);  // 2025-12-31
constexpr core::Time kMar9 = core::Time::FromUnix(1773057600);   // 2026-03-09
constexpr core::Time kMar10 = core::Time::FromUnix(1773144000);  // 2026-03-10

class KnownTest : public testsupport::StoreTest {};

TEST_F(KnownTest, FileBytesAfterKnownCalls) {
  Known k = LoadKnown(Path("players.json"));
  k.Add("Maj'Dul", "Zed", kMar9);
  k.Add("Maj'Dul", "Ann", kMar10);
  k.Add("Maj'Dul", "Ann", kMar9);  // dates only move forward
  k.Add("Maj'Dul", "ann", kMar9);
  k.Add("Maj'Dul", "Ëlf", kMar9);
  k.Add("Maj'Dul", "YOU", kMar9);
  k.Add("Maj'Dul", "", kMar9);
  k.Add("Test & Co", "Bob", kMar9);
  k.Add("", "Cyd", kDec31);
  ASSERT_TRUE(k.Save());
  EXPECT_EQ(ReadAll(Path("players.json")), Fixture("players.json"));
  EXPECT_EQ(fs::status(Path("players.json")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);

  // It reads back whole, and saving it again changes no byte.
  Known again = LoadKnown(Path("players.json"));
  // Byte order puts capitals before small letters, so "Zed" (0x5A) comes before "ann" (0x61), and
  // the UTF-8 lead byte of "Ë" (0xC3) comes last. "Ann" and "ann" are two players, since names are
  // compared exactly.
  EXPECT_THAT(again.Names("Maj'Dul"), ElementsAre("Ann", "Zed", "ann", "Ëlf"));
  EXPECT_THAT(again.Names(""), ElementsAre("Cyd"));
  again.Add("", "Cyd", kMar9);
  // The loaded day is 2025-12-31; the first Add moves it to 2026-03-09, and this earlier one must
  // not take it back.
  again.Add("", "Cyd", kDec31);
  ASSERT_TRUE(again.Save());
  EXPECT_THAT(ReadAll(Path("players.json")), HasSubstr(R"("Cyd": "2026-03-09")"));
}

TEST_F(KnownTest, Names) {
  Known k = LoadKnown("");
  EXPECT_THAT(k.Names("Nowhere"), IsEmpty());
  k.Add("S", "Bea", kMar9);
  k.Add("S", "Abe", kMar9);
  k.Add("T", "Cal", kMar9);
  EXPECT_THAT(k.Names("S"), ElementsAre("Abe", "Bea"));
  EXPECT_THAT(k.Names("s"), IsEmpty());

  Known absent;
  absent.Add("S", "Abe", kMar9);
  EXPECT_THAT(absent.Names("S"), IsEmpty());
  EXPECT_TRUE(absent.Save());
  EXPECT_TRUE(k.Save());  // no path: never written
}

TEST_F(KnownTest, SaveWritesOnlyAfterAChange) {
  Known k = LoadKnown(Path("players.json"));
  ASSERT_TRUE(k.Save());
  EXPECT_FALSE(fs::exists(Path("players.json")));

  k.Add("S", "Ann", kMar9);
  ASSERT_TRUE(k.Save());
  ASSERT_TRUE(fs::exists(Path("players.json")));
  // With the file gone, its presence after a later Save tells whether that Save wrote.
  fs::remove(Path("players.json"));

  struct Step {
    std::string player;
    core::Time at;
    bool writes;
  };
  const std::vector<Step> steps = {
      {"Ann", kMar9, false},  // the same day again
      {"Ann", kDec31, false},  // an earlier day
      {"YOU", kMar10, false},
      {"", kMar10, false},
      {"Ann", kMar10, true},
      {"Bob", kMar9, true},
  };
  for (const Step& st : steps) {
    k.Add("S", st.player, st.at);
    ASSERT_TRUE(k.Save());
    EXPECT_EQ(fs::exists(Path("players.json")), st.writes) << st.player;
    // Each step starts without a file again; remove does not mind when there was none to delete.
    fs::remove(Path("players.json"));
  }
}

TEST_F(KnownTest, AFailedSaveIsTriedAgain) {
  Known k = LoadKnown(Path("missing/players.json"));
  k.Add("S", "Ann", kMar9);
  // The directory does not exist yet, so the write fails. No Add follows before the second Save,
  // which therefore writes only if the failure left the store marked as changed.
  EXPECT_FALSE(k.Save());
  fs::create_directory(Path("missing"));
  ASSERT_TRUE(k.Save());
  EXPECT_THAT(ReadAll(Path("missing/players.json")), HasSubstr("Ann"));
}

TEST_F(KnownTest, ADamagedFileIsMovedAside) {
  // In turn: cut-off JSON, an empty file (damage, unlike a missing one), an array at the top, an
  // array for a server, a number for a day, and a bare text.
  const std::vector<std::string> damaged = {
      "{", "", R"(["Ann"])", R"({"S": ["Ann"]})", R"({"S": {"Ann": 20260309}})", "\"text\"",
  };
  for (const std::string& content : damaged) {
    // A .bad file left from before must give way to the newly damaged one.
    WriteAll(Path("players.json.bad"), "an older damaged file");
    WriteAll(Path("players.json"), content);
    Known k = LoadKnown(Path("players.json"));
    EXPECT_FALSE(fs::exists(Path("players.json"))) << content;
    EXPECT_EQ(ReadAll(Path("players.json.bad")), content);
    EXPECT_THAT(k.Names("S"), IsEmpty());
    k.Add("S", "Bob", kMar9);
    ASSERT_TRUE(k.Save());
    EXPECT_EQ(ReadAll(Path("players.json")), "{\n \"S\": {\n  \"Bob\": \"2026-03-09\"\n }\n}");
    EXPECT_EQ(ReadAll(Path("players.json.bad")), content);
    fs::remove(Path("players.json"));
  }

  // null and null members read as empty; that is not damage.
  fs::remove(Path("players.json.bad"));
  WriteAll(Path("players.json"), R"({"S": null, "T": {"Ann": "2026-03-09"}})");
  Known k = LoadKnown(Path("players.json"));
  EXPECT_FALSE(fs::exists(Path("players.json.bad")));
  EXPECT_THAT(k.Names("T"), ElementsAre("Ann"));
  WriteAll(Path("players.json"), "null");
  EXPECT_THAT(LoadKnown(Path("players.json")).Names("T"), IsEmpty());
  EXPECT_FALSE(fs::exists(Path("players.json.bad")));
}

TEST_F(KnownTest, SaveDoesNotHoldTheStoreWhileWriting) {
  Known k = LoadKnown(Path("players.json"));
  k.Add("S", "First", kMar9);
  bool blocked = false;
  // The future lives outside the callback because the destructor of one made by std::async waits
  // for its task. Inside, it would hang the test if Save held the mutex; here the wait ends after
  // five seconds and blocked reports it.
  std::future<void> added;
  RunDuringRename([&] {
    added = std::async(std::launch::async, [&] { k.Add("S", "Second", kMar9); });
    blocked = added.wait_for(std::chrono::seconds(5)) != std::future_status::ready;
  });
  ASSERT_TRUE(k.Save());
  EXPECT_FALSE(blocked) << "a sighting had to wait for the save to finish";
  added.get();
  // Save had encoded its text before the rename, so the late sighting is absent from this file. It
  // must still count as a change afterwards, or the next Save would skip it.
  EXPECT_THAT(ReadAll(Path("players.json")), Not(HasSubstr("Second")));
  ASSERT_TRUE(k.Save());
  EXPECT_THAT(ReadAll(Path("players.json")), HasSubstr("Second"));
}

}  // namespace
}  // namespace vantorel::sides
