#include "storage/marks.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "storage/files.h"
#include "storage/testing/fixture.h"

// The fixture testdata/storage/older holds what older versions left:
//   archive/index.json with five records:
//     (G, 3)  archived, its session folder gone; tag "Farm", notes
//     (S, 2)  a keep mark of a fight still in S; tag "prog", notes
//     (S, 5)  archived, in S's name but no longer in S's index; tag "PROG"
//     (S, 4)  a keep mark; zone "Keep [Heroic]", tag "t4", notes
//     (S, 6)  archived copy of a fight still in S; tag "six"
//   sessions/S with fights 1 (stat-monitor, no end time), 2, 4 (own
//   note) and 6, records without "keeps";
//   sessions/F, a foreign index whose records name S's fight 1 with a
//   path into S, and G's archived fight 3.
namespace vantorel::storage {
namespace {

namespace fs = std::filesystem;

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testsupport::Gunzip;
using testsupport::IDs;
using testsupport::kID;
using testsupport::ReadAll;
using testsupport::WriteAll;

constexpr const char* S = "session-20240301-190000";
constexpr const char* G = "session-20240110-200000";
constexpr const char* F = "session-20240305-190000";

class StorageArchiveTest : public testsupport::StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    CopyFixture("older");
    store_ = Open();
    ASSERT_EQ(store_->SessionID(), kID);
  }
  void TearDown() override {
    store_.reset();
    StorageTest::TearDown();
  }

  std::vector<Header> ArchiveRecords() const {
    auto got = internal::readArchive(Base());
    EXPECT_TRUE(got.has_value());
    return got.value_or(std::vector<Header>{});
  }
  const Header* ArchiveRecord(const std::vector<Header>& all, std::string_view session, int64_t id) const {
    for (const auto& h : all) {
      if (h.SessionID == session && h.ID == id) return &h;
    }
    return nullptr;
  }
  std::vector<Header> SessionRecords(std::string_view session) const {
    auto got = internal::decodeHeaders(ReadAll(SessionDir(session) / "index.json"));
    EXPECT_TRUE(got.has_value());
    return got.value_or(std::vector<Header>{});
  }
  HeaderRef Shown(std::string_view session, int64_t id) const {
    auto h = store_->Header(session, id);
    EXPECT_TRUE(h.has_value()) << session << "/" << id;
    return h.value_or(nullptr);
  }

  std::unique_ptr<Manager> store_;
};

TEST_F(StorageArchiveTest, ReadsTheOlderArchive) {
  auto archived = store_->Archived("", "");
  ASSERT_TRUE(archived.has_value()) << archived.error().message();
  EXPECT_THAT(IDs(*archived), ElementsAre(6, 5, 4, 2, 3));  // later starts first
  const Header& a = *archived->back();
  EXPECT_EQ(a.SessionID, G);
  EXPECT_TRUE(a.IsKept());
  EXPECT_FALSE(a.OwnerStats());  // another player's stat columns
  EXPECT_EQ(a.StartTime, core::Time::FromUnix(1704916800));
  std::vector<std::string> lines;
  ASSERT_TRUE(store_->Lines(a, &lines).has_value());
  EXPECT_THAT(lines, ElementsAre("(1704916800)[Wed Jan 10 21:00:00 2024] YOU hit Vyemm for 10 damage.",
                                 "archived line two"));

  auto all = store_->AllSaved();
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0].ID, S);
  EXPECT_THAT(IDs(all[0].Headers), ElementsAre(1, 2, 4, 6));  // the archive-only 5 is not added
  EXPECT_EQ(all[1].ID, F);
  EXPECT_EQ(all[2].ID, kID);
  EXPECT_EQ(all[3].ID, G);
  EXPECT_TRUE(all[3].Gone);
  EXPECT_THAT(IDs(all[3].Headers), ElementsAre(3));
  auto sessions = store_->Sessions();
  ASSERT_EQ(sessions.size(), 3u);
  EXPECT_EQ(sessions[0].ID, kID);
  EXPECT_EQ(sessions[1].ID, F);
  EXPECT_EQ(sessions[2].ID, S);

  auto first = Shown(S, 1);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->Keeps, 0);
  EXPECT_TRUE(first->EndTime.IsZero());
  EXPECT_TRUE(first->OwnerStats());
  EXPECT_THAT(IDs(store_->StatFights()), ElementsAre(1));
  ASSERT_TRUE(store_->Lines(*first, &lines).has_value());
  EXPECT_THAT(lines, ElementsAre("session session-20240301-190000 line 1"));

  EXPECT_EQ(store_->Header(S, 5).error().message(), "encounter 5 not found in session \"session-20240301-190000\"");
  auto five = store_->ArchivedHeader(S, 5);
  ASSERT_TRUE(five.has_value());
  EXPECT_EQ((*five)->Title, "Mob Five");
  EXPECT_EQ(store_->ArchivedHeader(S, 9).error().message(),
            "archived encounter session-20240301-190000/9 not found");
}

TEST_F(StorageArchiveTest, ArchiveRecordsMarkTheirFightsForDisplayOnly) {
  const std::string before = ReadAll(SessionDir(S) / "index.json");
  auto two = Shown(S, 2);
  EXPECT_TRUE(two->Kept);
  EXPECT_EQ(two->ArchiveTag, "prog");
  EXPECT_EQ(two->UserNote(), "archive note");
  auto four = Shown(S, 4);
  EXPECT_TRUE(four->Kept);
  EXPECT_EQ(four->ArchiveTag, "t4");
  EXPECT_EQ(four->ArchiveNotes, "");
  EXPECT_EQ(four->UserNote(), "own note");
  EXPECT_TRUE(Shown(S, 6)->Kept);
  EXPECT_FALSE(Shown(S, 1)->Kept);
  EXPECT_EQ(ReadAll(SessionDir(S) / "index.json"), before);
}

TEST_F(StorageArchiveTest, ArchivedFiltersIgnoreLetterCase) {
  EXPECT_THAT(IDs(store_->Archived("KEEP", "").value()), ElementsAre(6, 5, 2));
  EXPECT_THAT(IDs(store_->Archived("", "prog").value()), ElementsAre(5, 2));
  EXPECT_THAT(IDs(store_->Archived("keep [heroic]", "T4").value()), ElementsAre(4));
  EXPECT_TRUE(store_->Archived("Hall", "").value().empty());
}

TEST_F(StorageArchiveTest, KeepUpdatesTheSessionAndTheArchive) {
  ASSERT_TRUE(store_->SetMark(S, 2, true, "newtag", "newnote").has_value());
  const auto session = SessionRecords(S);
  EXPECT_TRUE(session[1].Kept);
  EXPECT_EQ(session[1].ArchiveTag, "newtag");
  EXPECT_EQ(session[1].Note, "newnote");
  const auto archive = ArchiveRecords();
  const Header* b = ArchiveRecord(archive, S, 2);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->ArchiveTag, "newtag");
  EXPECT_EQ(b->ArchiveNotes, "newnote");
  EXPECT_EQ(Shown(S, 2)->UserNote(), "newnote");
  EXPECT_EQ(ArchiveRecord(archive, S, 4)->ArchiveTag, "t4");
}

// Unkeeping drops the archive record and the archive's own copy of the
// files, never the files of the session.
TEST_F(StorageArchiveTest, UnkeepRemovesOnlyTheArchiveCopy) {
  ASSERT_TRUE(store_->SetMark(S, 2, false, "ignored", "keep this note").has_value());
  auto session = SessionRecords(S);
  EXPECT_FALSE(session[1].Kept);
  EXPECT_EQ(session[1].ArchiveTag, "");
  EXPECT_EQ(session[1].Note, "keep this note");
  EXPECT_EQ(ArchiveRecord(ArchiveRecords(), S, 2), nullptr);
  EXPECT_EQ(Gunzip(SessionDir(S) / "enc_002.log.gz"), "session session-20240301-190000 line 2\n");
  EXPECT_FALSE(Shown(S, 2)->Kept);

  ASSERT_TRUE(store_->SetMark(S, 6, false, "", "").has_value());
  EXPECT_EQ(ArchiveRecord(ArchiveRecords(), S, 6), nullptr);
  EXPECT_FALSE(fs::exists(Data("archive/session-20240301-190000_enc_006.log.gz")));
  EXPECT_TRUE(fs::exists(SessionDir(S) / "enc_006.log.gz"));
  EXPECT_FALSE(Shown(S, 6)->Kept);
}

TEST_F(StorageArchiveTest, ArchiveOnlyFights) {
  const std::string archiveBefore = ReadAll(Data("archive/index.json"));
  const std::string sessionBefore = ReadAll(SessionDir(S) / "index.json");
  EXPECT_EQ(store_->SetMark(S, 5, false, "", "").error().message(),
            "this fight is only in the archive: delete it instead");
  EXPECT_EQ(store_->SetMark(G, 3, false, "", "").error().message(),
            "this fight is only in the archive: delete it instead");
  EXPECT_EQ(ReadAll(Data("archive/index.json")), archiveBefore);
  EXPECT_TRUE(fs::exists(Data("archive/session-20240301-190000_enc_005.log.gz")));

  ASSERT_TRUE(store_->SetMark(S, 5, true, "x", "y").has_value());
  ASSERT_TRUE(store_->SetMark(G, 3, true, "gone", "still here").has_value());
  const auto archive = ArchiveRecords();
  EXPECT_EQ(ArchiveRecord(archive, S, 5)->ArchiveTag, "x");
  EXPECT_EQ(ArchiveRecord(archive, S, 5)->ArchiveNotes, "y");
  EXPECT_EQ(ArchiveRecord(archive, G, 3)->ArchiveNotes, "still here");
  EXPECT_EQ(ReadAll(SessionDir(S) / "index.json"), sessionBefore);
  EXPECT_FALSE(fs::exists(SessionDir(G)));

  EXPECT_EQ(store_->SetMark(S, 9, true, "", "").error().message(),
            "encounter 9 not found in session \"session-20240301-190000\"");
  EXPECT_EQ(store_->SetMark("../S", 1, true, "", "").error().message(), "invalid session id \"../S\"");
}

TEST_F(StorageArchiveTest, DeleteFights) {
  ASSERT_TRUE(store_->DeleteFight(S, 1).has_value());
  EXPECT_FALSE(fs::exists(SessionDir(S) / "enc_001.log.gz"));
  EXPECT_EQ(SessionRecords(S).size(), 3u);

  // A fight of a session that is gone, found only in the archive.
  ASSERT_TRUE(store_->DeleteFight(G, 3).has_value());
  EXPECT_EQ(ArchiveRecord(ArchiveRecords(), G, 3), nullptr);
  EXPECT_FALSE(fs::exists(Data("archive/session-20240110-200000_enc_003.log.gz")));

  EXPECT_EQ(store_->DeleteFight(S, 9).error().message(),
            "encounter 9 not found in session \"session-20240301-190000\"");
  EXPECT_EQ(store_->DeleteFight(kID, 1).error().message(), "can't delete a fight of the session in progress");
  EXPECT_EQ(store_->DeleteFight("a/b", 1).error().message(), "invalid session id \"a/b\"");

  ASSERT_TRUE(store_->DeleteFight(S, 5).has_value());
  EXPECT_FALSE(fs::exists(Data("archive/session-20240301-190000_enc_005.log.gz")));
  for (int64_t id : {2, 4, 6}) ASSERT_TRUE(store_->DeleteFight(S, id).has_value()) << id;
  // The last fight took the folder with it; the archive is an empty list.
  EXPECT_FALSE(fs::exists(SessionDir(S)));
  EXPECT_FALSE(fs::exists(Data("archive/session-20240301-190000_enc_006.log.gz")));
  EXPECT_EQ(ReadAll(Data("archive/index.json")), "[]\n");
  EXPECT_TRUE(store_->Archived("", "").value().empty());
}

// Records of a damaged or foreign index only ever lead to the files of
// their own folder, named by the fight id.
TEST_F(StorageArchiveTest, ForeignIndexReachesOnlyItsOwnFolder) {
  auto foreign = store_->Headers(F);
  ASSERT_TRUE(foreign.has_value());
  ASSERT_EQ(foreign->size(), 2u);
  EXPECT_EQ((*foreign)[0]->SessionID, F);
  std::vector<std::string> lines;
  ASSERT_TRUE(store_->Lines(*(*foreign)[0], &lines).has_value());
  EXPECT_THAT(lines, ElementsAre("foreign line 1"));
  auto st = store_->Lines(*(*foreign)[1], &lines);  // "archived", but not under this session's name
  ASSERT_FALSE(st.has_value());
  EXPECT_TRUE(st.error().Is(std::errc::no_such_file_or_directory));

  ASSERT_TRUE(store_->DeleteFight(F, 1).has_value());
  ASSERT_TRUE(store_->DeleteFight(F, 3).has_value());
  EXPECT_FALSE(fs::exists(SessionDir(F)));
  EXPECT_TRUE(fs::exists(SessionDir(S) / "enc_001.log.gz"));
  EXPECT_TRUE(fs::exists(Data("archive/session-20240110-200000_enc_003.log.gz")));
  EXPECT_NE(ArchiveRecord(ArchiveRecords(), G, 3), nullptr);
}

TEST_F(StorageArchiveTest, DeleteSessionLeavesItsArchivedFightsAsAGoneGroup) {
  EXPECT_EQ(store_->DeleteSession(kID).error().message(), "can't delete the session in progress");
  EXPECT_EQ(store_->DeleteSession("..").error().message(), "invalid session id \"..\"");
  ASSERT_TRUE(store_->DeleteSession(S).has_value());
  EXPECT_FALSE(fs::exists(SessionDir(S)));
  EXPECT_EQ(store_->DeleteSession(S).error().message(), "session \"session-20240301-190000\" not found");
  auto all = store_->AllSaved();
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0].ID, F);
  EXPECT_EQ(all[1].ID, kID);
  EXPECT_EQ(all[2].ID, S);
  EXPECT_TRUE(all[2].Gone);
  EXPECT_THAT(IDs(all[2].Headers), ElementsAre(6, 5, 4, 2));
  EXPECT_EQ(all[3].ID, G);
  EXPECT_EQ(store_->Sessions().size(), 2u);
  EXPECT_EQ(store_->FightSpans().size(), 2u);
}

// A session path that is a symbolic link leads nowhere: the store neither
// reads nor changes the folder it points to, whose archive record (S, 2)
// would otherwise name files in it.
TEST_F(StorageArchiveTest, ALinkedSessionFolderIsRefused) {
  const fs::path elsewhere = Data("../elsewhere");
  fs::rename(SessionDir(S), elsewhere);
  fs::create_directory_symlink(elsewhere, SessionDir(S));
  const std::string index = ReadAll(elsewhere / "index.json");
  const std::string refused = "session \"session-20240301-190000\" is not a folder of its own";

  EXPECT_EQ(store_->DeleteFight(S, 2).error().message(), refused);
  EXPECT_EQ(store_->DeleteFight(S, 1).error().message(), refused);
  EXPECT_THAT(store_->Header(S, 1).error().message(), HasSubstr("not a folder of its own"));
  EXPECT_THAT(store_->Headers(S).error().message(), HasSubstr("not a folder of its own"));
  EXPECT_FALSE(store_->SetMark(S, 1, true, "t", "n").has_value());
  EXPECT_FALSE(store_->SetNote(S, 1, "n").has_value());
  EXPECT_EQ(store_->DeleteSession(S).error().message(), refused);
  Header h;
  h.SessionID = S;
  h.ID = 1;
  std::vector<std::string> lines;
  EXPECT_EQ(store_->Lines(h, &lines).error().message(), refused);
  EXPECT_EQ(store_->Totals(h), nullptr);

  EXPECT_EQ(ReadAll(elsewhere / "index.json"), index);
  for (const char* f : {"enc_001.log.gz", "enc_002.log.gz", "enc_004.log.gz", "enc_006.log.gz"}) {
    EXPECT_TRUE(fs::exists(elsewhere / f)) << f;
  }
  EXPECT_TRUE(fs::is_symlink(SessionDir(S)));
  // The archive's own copy of a fight is no path into the session folder.
  EXPECT_NE(ArchiveRecord(ArchiveRecords(), S, 2), nullptr);
}

TEST_F(StorageArchiveTest, DamagedArchive) {
  WriteAll(Data("archive/index.json"), "[{");
  EXPECT_FALSE(store_->Archived("", "").has_value());
  EXPECT_FALSE(store_->ArchivedHeader(G, 3).has_value());
  auto all = store_->AllSaved();
  ASSERT_EQ(all.size(), 3u);  // no Gone groups
  EXPECT_FALSE(all.back().Gone);
  EXPECT_FALSE(Shown(S, 2)->Kept);  // no marks
}

}  // namespace
}  // namespace vantorel::storage
