/*
 * Checks the side files that cache a fight's totals: where they lie, the exact bytes of the zip,
 * which stamps are accepted, and what a missing or damaged file leads to. Totals answers null for
 * every kind of miss, so tests that need the reason call internal::readSide or decodeStamp and
 * look at the error. The Made hook supplies the stamp's version and options, and setting it
 * differently for a save and a read is how a mismatch is made. The last two tests go through Save,
 * whose workers write the side file after the call has returned.
 */
#include "storage/side.h"

#include <cerrno>
#include <string>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "storage/files.h"
#include "storage/lines_file.h"
#include "storage/storage.h"
#include "storage/testing/fixture.h"
#include "totals/totals.h"

namespace vantorel::storage {
namespace {

namespace fs = std::filesystem;

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using testsupport::kID;
using testsupport::kNow;
using testsupport::MakeFight;
using testsupport::ReadAll;
using testsupport::ReadZip;
using testsupport::WriteAll;

constexpr const char* kOther = "session-20240301-100000";

// Fills in what picks a side file's path: session, id and archive flag. File is derived from the
// id, so a test that wants a mismatch must overwrite it.
Header Rec(std::string_view session, int64_t id, bool archived = false) {
  Header h;
  h.ID = id;
  h.SessionID = session;
  h.File = internal::sessionStem(id) + ".log.gz";
  h.Archived = archived;
  return h;
}

// The default for o is a present Options with its default values, not an absent one. A stamp made
// from it therefore differs from one made without a hook, whose options text is empty.
MadeWith Version(std::string app, regex::Options o = {}) { return MadeWith{std::move(app), o}; }

class StorageSideTest : public testsupport::StorageTest {};

TEST_F(StorageSideTest, PathsFollowTheFightsFolder) {
  EXPECT_EQ(internal::sidePath("data", Rec(kOther, 12)).value(),
            "data/sessions/session-20240301-100000/enc_012.side.zip");
  EXPECT_EQ(internal::sidePath("data", Rec(kOther, 1234)).value(),
            "data/sessions/session-20240301-100000/enc_1234.side.zip");
  // For an archived fight the session id moves from the folder into the file name, since fights of
  // many sessions share the one archive folder and their ids repeat.
  EXPECT_EQ(internal::sidePath("data", Rec(kOther, 12, true)).value(),
            "data/archive/session-20240301-100000_enc_012.side.zip");
  // The record's own file name never becomes a path.
  Header odd = Rec(kOther, 3);
  odd.File = "../../elsewhere.log.gz";
  EXPECT_EQ(internal::sidePath("data", odd).value(), "data/sessions/session-20240301-100000/enc_003.side.zip");
  // The session id, unlike File, does become part of the path, so an id that could climb out of
  // the sessions folder is refused.
  EXPECT_EQ(internal::sidePath("data", Rec("../x", 1)).error().message(), "invalid session id \"../x\"");
}

TEST_F(StorageSideTest, WritesTheZipAndReadsItBack) {
  auto store = Open();
  store->Made = [] { return Version("1.2.3"); };
  const auto fight = MakeFight(1);
  const totals::Fight sums = totals::Of(*fight);
  const Header h = Rec(kOther, 7);
  ASSERT_TRUE(store->SaveTotals(h, sums).has_value());
  const fs::path path = SessionDir(kOther) / "enc_007.side.zip";
  auto entries = ReadZip(path);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "stamp.json");
  // The options' text is compared byte for byte when the file is read back, so the order of its
  // keys counts.
  EXPECT_EQ(entries[0].body,
            R"({"format":1,"totals":3,"app":"1.2.3","options":{"MultiDamageAsOne":true,"RecalcWardedHits":true,)"
            R"("IncludeInterceptFocus":false,"ACTChannelerPets":true,"PowerWardsAsReplenish":false}})"
            "\n");
  EXPECT_EQ(entries[1].name, "totals.json");
  EXPECT_EQ(entries[1].body, sums.ToJSON() + "\n");
  for (const auto& e : entries) EXPECT_EQ(e.method, ZIP_CM_DEFLATE) << e.name;
  // No modification time: the first local header holds the format's
  // earliest, 1980-01-01 00:00, and no extra fields.
  const std::string bytes = ReadAll(path);
  // The fixed part of a zip local header is 30 bytes. Offset 10 holds time and date, two
  // little-endian bytes each: time 0 and date 0x0021, which is year 0 (1980), month 1, day 1.
  // Offset 28 holds the length of the extra field. The explicit string lengths keep the zero
  // bytes.
  ASSERT_GT(bytes.size(), 30u);
  EXPECT_EQ(bytes.substr(0, 4), std::string("PK\x03\x04", 4));
  EXPECT_EQ(bytes.substr(10, 4), std::string("\0\0\x21\0", 4));
  EXPECT_EQ(bytes.substr(28, 2), std::string(2, '\0'));
  // Mode 0644 exactly: a permission too many fails the test as much as a missing one.
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);

  auto cached = store->Totals(h);
  ASSERT_TRUE(cached);
  EXPECT_EQ(*cached, sums);
}

TEST_F(StorageSideTest, AStampThatDiffersMisses) {
  auto store = Open();
  const Header h = Rec(kOther, 1);
  const totals::Fight sums = totals::Of(*MakeFight(1));
  regex::Options focus;
  focus.IncludeInterceptFocus = true;
  struct Case {
    const char* name;
    Manager::MadeFunc writer;
    Manager::MadeFunc reader;
    bool hit;
  } cases[] = {
      {"same", [] { return Version("1.2.3"); }, [] { return Version("1.2.3"); }, true},
      {"other option", [] { return Version("1.2.3"); }, [=] { return Version("1.2.3", focus); }, false},
      {"other version", [] { return Version("1.2.3"); }, [] { return Version("1.2.4"); }, false},
      {"no hook on reading", [] { return Version("1.2.3"); }, nullptr, false},
      {"no hook either side", nullptr, nullptr, true},
      {"no options either side", [] { return MadeWith{"1.2.3", std::nullopt}; },
       [] { return MadeWith{"1.2.3", std::nullopt}; }, true},
  };
  // Each case writes the same path again with its own writer hook before reading. A null hook on
  // both sides hits because both stamps then have an empty version and no options.
  for (const auto& c : cases) {
    store->Made = c.writer;
    ASSERT_TRUE(store->SaveTotals(h, sums).has_value()) << c.name;
    store->Made = c.reader;
    EXPECT_EQ(store->Totals(h) != nullptr, c.hit) << c.name;
  }

  // An older totals format misses too.
  store->Made = nullptr;
  // Only the totals format differs from the current stamp, 2 against 3, so the miss must come from
  // that field. writeSide is called directly because SaveTotals writes the current stamp.
  Stamp older = internal::currentStamp(nullptr);
  older.Totals = 2;
  ASSERT_TRUE(internal::writeSide(*internal::sidePath(Base(), h), older, {{"totals.json", sums.ToJSON()}}));
  EXPECT_FALSE(store->Totals(h));
}

// A stamp number that is not an integer in range makes the side file
// unusable, as other damage does: never cut to an integer (1.5 is not 1).
TEST_F(StorageSideTest, StampNumbersMustBeIntegersInRange) {
  // An absent options key decodes to the same empty text that a stamp without a hook has.
  EXPECT_EQ(internal::decodeStamp(R"({"format":1,"totals":3,"app":""})").value(), internal::currentStamp(nullptr));
  // 1.0 is refused for its form although its value is whole, 9223372036854775808 is one more than
  // int64_t holds, and 1e400 is too large even for a double. The last two are not numbers at all.
  for (const char* number : {"1.5", "1.0", "1e30", "-1e30", "9223372036854775808", "1e400", "\"1\"", "true"}) {
    for (const char* key : {"format", "totals"}) {
      const std::string json = std::string(key) == "format" ? fmt::format(R"({{"format":{},"totals":3}})", number)
                                                           : fmt::format(R"({{"format":1,"totals":{}}})", number);
      auto got = internal::decodeStamp(json);
      EXPECT_FALSE(got.has_value()) << json << " read as " << got.value_or(Stamp{}).Format << "/" << got.value_or(Stamp{}).Totals;
    }
  }

  // A side file holding such a stamp is not used.
  auto store = Open();
  const Header h = Rec(kOther, 1);
  const std::string path = *internal::sidePath(Base(), h);
  ASSERT_TRUE(store->SaveTotals(h, totals::Of(*MakeFight(1))).has_value());
  // Shows that the file is usable before it is altered, so that the miss at the end is due to the
  // new stamp.
  ASSERT_TRUE(store->Totals(h));
  int code = 0;
  zip_t* za = zip_open(path.c_str(), 0, &code);
  ASSERT_NE(za, nullptr);
  static const char kStamp[] = R"({"format":1.5,"totals":3,"app":""})";
  // The length leaves out the terminating zero. The final 0 tells libzip not to free the buffer,
  // which must stay valid until zip_close, where it is read.
  zip_source_t* src = zip_source_buffer(za, kStamp, sizeof kStamp - 1, 0);
  ASSERT_GE(zip_file_replace(za, zip_name_locate(za, "stamp.json", 0), src, 0), 0);
  ASSERT_EQ(zip_close(za), 0);
  EXPECT_FALSE(store->Totals(h));
}

TEST_F(StorageSideTest, MissingOrDamagedEntriesMiss) {
  auto store = Open();
  const Header h = Rec(kOther, 1);
  const std::string path = *internal::sidePath(Base(), h);
  ASSERT_TRUE(internal::writeSide(path, internal::currentStamp(nullptr), {}).has_value());
  EXPECT_FALSE(store->Totals(h));
  Stamp st;
  auto missing = internal::readSide(path, "totals.json", &st);
  ASSERT_FALSE(missing.has_value());
  EXPECT_THAT(missing.error().message(), HasSubstr("totals.json"));
  EXPECT_EQ(st.Format, 1);  // the stamp read so far

  // The zip and the stamp are good here, and the totals are JSON cut off after a key, so it is
  // their parsing that fails.
  ASSERT_TRUE(internal::writeSide(path, internal::currentStamp(nullptr), {{"totals.json", "{\"combatants\":"}}));
  EXPECT_FALSE(store->Totals(h));
  WriteAll(path, "not a zip");
  EXPECT_FALSE(store->Totals(h));
  EXPECT_FALSE(store->Totals(Rec(kOther, 2)));  // no file

  // An invalid session id touches nothing.
  const Header bad = Rec("../../x", 1);
  EXPECT_FALSE(store->Totals(bad));
  EXPECT_EQ(store->SaveTotals(bad, totals::Fight{}).error().message(), "invalid session id \"../../x\"");
  // Joined to the sessions folder, this id would climb two levels and leave the store.
  EXPECT_FALSE(fs::exists(root_ / "x"));
}

TEST_F(StorageSideTest, ArchivedRecordsUseTheArchiveFolder) {
  auto store = Open();
  const Header h = Rec(kOther, 4, true);
  const totals::Fight sums = totals::Of(*MakeFight(4));
  ASSERT_TRUE(store->SaveTotals(h, sums).has_value());
  EXPECT_TRUE(fs::exists(Data("archive/session-20240301-100000_enc_004.side.zip")));
  ASSERT_TRUE(store->Totals(h));
  // The same session and id without the archive flag is looked up in the session's folder, where
  // nothing was written.
  EXPECT_FALSE(store->Totals(Rec(kOther, 4)));

  // A side file that cannot be written fails SaveTotals quickly.
  WriteAll(root_ / "blocked" / "archive", "a file");
  // A plain file sits where the archive folder should go, so making the folder fails whichever
  // user runs the test.
  auto blocked = NewManager((root_ / "blocked").string(), clock_);
  auto st = blocked->SaveTotals(h, sums);
  ASSERT_FALSE(st.has_value());
  EXPECT_THAT(st.error().message(), HasSubstr("mkdir"));
}

TEST_F(StorageSideTest, ARunningSessionsFightIsFoundRightAfterSave) {
  auto store = Open();
  store->Made = [] { return Version("dev"); };
  auto fight = MakeFight(3);
  auto h = store->Save(fight, "Tester", 6s);
  ASSERT_TRUE(h);
  auto cached = store->Totals(*h);  // waits for the queued save
  ASSERT_TRUE(cached);
  EXPECT_EQ(*cached, totals::Of(*fight));
}

// A side file that cannot be written is logged; the fight stays saved.
TEST_F(StorageSideTest, FailedSideFileNeverFailsTheSave) {
  auto store = Open();
  // Takes the place of rename(2), hence -1 with errno set. Only side files are hit, so the lines
  // and the index are still written.
  SetRenameHook([](const char* from, const char* to) {
    if (std::string_view(to).ends_with(".side.zip")) {
      errno = EIO;
      return -1;
    }
    return std::rename(from, to);
  });
  ::testing::internal::CaptureStdout();
  auto h = store->Save(MakeFight(2), "Tester", 6s);
  // The worker must have tried the save before the captured output is read, or the log line might
  // not be there yet.
  store->Flush();
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_THAT(out, HasSubstr("[Storage] could not save encounter 2's side file: rename "));
  EXPECT_EQ(store->SaveFailures().Failed, 0);
  EXPECT_EQ(internal::decodeHeaders(ReadAll(SessionDir(kID) / "index.json"))->size(), 1u);
  EXPECT_FALSE(store->Totals(*h));
}

}  // namespace
}  // namespace vantorel::storage
