/*
 * Checks the month files and the tags file against real files in a scratch folder, by exact bytes
 * where the format matters and by reading rows back. Each test gets a new fixture, whose ledger
 * points at a folder named "loot". Some tests append through the ledger and read the files raw;
 * others plant damaged files first and then load. Skipped lines show up only as log messages,
 * while read errors come back in the result, so the tests look at both.
 */
#include "loot/ledger.h"

#include <filesystem>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testsupport/log_recorder.h"
#include "loot/testing/rows.h"
#include "testsupport/scratch_dir.h"
#include "testsupport/zone_guard.h"

namespace vantorel::loot {
namespace {

using testsupport::BobsPants;
using testsupport::LogRecorder;
using testsupport::LootRow;
using testsupport::ReadAll;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The exact bytes BobsPants() must be saved as, without the line feed, so field order counts.
// Other tests plant it as a known readable row.
constexpr std::string_view kBobsLine =
    R"({"t":1700000000,"zone":"Halls of Fate [Heroic]","run":1699999000,"who":"Bob","by":"Bob",)"
    R"("item":"Mordant Pants of the Warpwolf","id1":3338447,"id2":-12345,"qty":1,)"
    R"("src":"chest of the Warpwolf","how":"Looted","lo":"treasured"})";

// Members are initialised in the order declared, so dir_ and log_ must stay above ledger_, which
// is built from both.
class LedgerTest : public testsupport::ScratchDir {
 protected:
  std::string dir_ = Path("loot");
  LogRecorder log_;
  std::shared_ptr<Ledger> ledger_ = OpenLedger(dir_, log_.Log());

  std::vector<std::string> Messages() const {
    std::vector<std::string> out;
    for (const auto& m : log_.Messages()) out.push_back(m.Text);
    return out;
  }
};

TEST_F(LedgerTest, SavesRowsToTheirMonthAndReadsThemBack) {
  testsupport::ZoneGuard zone("CET-1");
  LootEntry adorned = testsupport::Adorned(LootRow(1700000100, "Al", -5, "Ring", "a corpse", 3), 4294967297);
  adorned.SeenBy.clear();
  // Emptied fields must vanish from the saved line: the expected text for Al has no "by" and no
  // "zone" key, where Bob's has both.
  adorned.Zone.clear();
  adorned.Action = LootAction(kWonLotto);
  adorned.Loc = {1.5, -2, 30};
  adorned.Tier = "FABLED";  // item data and tags are not saved
  adorned.Note = "mine";
  ASSERT_TRUE(ledger_->Append(BobsPants()));
  ASSERT_TRUE(ledger_->Append(adorned));
  ASSERT_TRUE(ledger_->Close());

  EXPECT_EQ(ReadAll(dir_ + "/2023-11.jsonl"),
            std::string(kBobsLine) + "\n" +
                R"({"t":1700000100,"who":"Al","item":"Ring","id1":-5,"id2":-12345,"qty":3,"src":"a corpse",)"
                R"("how":"WonLotto","adorn":[4294967297],"loc":[1.5,-2,30]})" + "\n");

  // A second ledger on the same folder shows that the rows come from disk and not from anything
  // the first one holds.
  LoadedRows got = OpenLedger(dir_)->Load();
  ASSERT_FALSE(got.Err) << got.Err->message();
  ASSERT_EQ(got.Entries.size(), 2u);
  const LootEntry& bob = got.Entries[0];
  EXPECT_EQ(bob.Timestamp, core::Time::FromUnix(1700000000));
  // Unix time 1700000000 is 22:13:20 UTC. The offset in a POSIX zone string counts westward, so
  // "CET-1" lies one hour east and the time shown is 23:13:20.
  EXPECT_EQ(bob.FormattedTime, "23:13:20");
  EXPECT_EQ(bob.ZoneEntered, core::Time::FromUnix(1699999000));
  EXPECT_EQ(bob.Zone, "Halls of Fate [Heroic]");
  EXPECT_EQ(bob.SeenBy, "Bob");
  EXPECT_EQ(bob.LeaderOnly, "treasured");
  EXPECT_EQ(bob.CensusID, 3338447u);
  EXPECT_EQ(bob.ID, "");  // the engine's to set
  const LootEntry& al = got.Entries[1];
  EXPECT_TRUE(al.ZoneEntered.IsZero());
  EXPECT_EQ(al.Player, "Al");
  EXPECT_EQ(al.RawID1, -5);
  // The raw id wraps into 32 unsigned bits: -5 + 4294967296 = 4294967291. The adornment below
  // wraps the same way, 4294967297 becoming 1.
  EXPECT_EQ(al.CensusID, 4294967291u);
  EXPECT_EQ(al.Quantity, 3);
  EXPECT_EQ(al.Action, kWonLotto);
  EXPECT_THAT(al.Adorns, ElementsAre(Adornment{4294967297, 1, {}, {}}));
  EXPECT_THAT(al.Loc, ElementsAre(1.5, -2, 30));
  EXPECT_EQ(al.Tier, "");
  EXPECT_EQ(al.Note, "");
}

TEST_F(LedgerTest, TheMonthIsTakenInUTC) {
  testsupport::ZoneGuard zone("XYZ-2");
  // 00:30 and 02:30 local time on 1 March 2024, two hours east of UTC.
  ASSERT_TRUE(ledger_->Append(LootRow(1709245800, "Bob", 1, "Early")));
  // In UTC the two rows fall at 22:30 on 29 February and 00:30 on 1 March, so they must part into
  // two files although they share a local date.
  ASSERT_TRUE(ledger_->Append(LootRow(1709253000, "Bob", 2, "Later")));
  EXPECT_THAT(ReadAll(dir_ + "/2024-02.jsonl"), HasSubstr("Early"));
  EXPECT_THAT(ReadAll(dir_ + "/2024-03.jsonl"), HasSubstr("Later"));
  EXPECT_THAT(ReadAll(dir_ + "/2024-02.jsonl"), Not(HasSubstr("Later")));

  // A row without a time has the zero time's month and comes back with it.
  LootEntry timeless = LootRow(0, "Bob", 3, "Timeless");
  timeless.Timestamp = core::Time();
  ASSERT_TRUE(ledger_->Append(timeless));
  EXPECT_THAT(ReadAll(dir_ + "/0001-01.jsonl"), StartsWith(R"({"t":0,)"));
  LoadedRows got = ledger_->Load();
  ASSERT_EQ(got.Entries.size(), 3u);
  // Appended last but read first, because month files load in order and "0001-01" sorts before
  // "2024-02".
  EXPECT_EQ(got.Entries[0].ItemName, "Timeless");
  EXPECT_TRUE(got.Entries[0].Timestamp.IsZero());
  EXPECT_EQ(got.Entries[0].FormattedTime, "00:00:00");
}

TEST_F(LedgerTest, ACutLastLineIsClosedOffAndCountedAtTheNextLoad) {
  // The planted file ends in the middle of a row with no line feed. Only the first append may add
  // one; the second finds the file already open.
  Write("loot/2023-11.jsonl", std::string(kBobsLine) + "\n" + R"({"t":1700000050,"who":"Al","it)");
  ASSERT_TRUE(ledger_->Append(LootRow(1700000100, "Cy", 9, "Boots")));
  ASSERT_TRUE(ledger_->Append(LootRow(1700000200, "Cy", 10, "Gloves")));
  EXPECT_THAT(ReadAll(dir_ + "/2023-11.jsonl"),
              HasSubstr("\"who\":\"Al\",\"it\n{\"t\":1700000100,"));

  LoadedRows got = ledger_->Load();
  EXPECT_FALSE(got.Err);
  ASSERT_EQ(got.Entries.size(), 3u);
  EXPECT_EQ(got.Entries[1].ItemName, "Boots");
  EXPECT_EQ(got.Entries[2].ItemName, "Gloves");
  EXPECT_THAT(Messages(), ElementsAre("[Loot] 2023-11.jsonl: skipped 1 unreadable lines"));
}

TEST_F(LedgerTest, UnreadableLinesAreSkippedAndCounted) {
  // Four lines count as unreadable: the plain text, the time "noon", the array and the time out of
  // range. The empty and the blank line are passed over uncounted, and the carriage return before
  // the last line feed does no harm.
  Write("loot/2023-11.jsonl", std::string("not json\n\n  \n") + std::string(kBobsLine) +
                                  "\n{\"t\":\"noon\",\"who\":\"Al\"}\n[1,2]\n{\"t\":99999999999999999}\n"
                                  "{\"t\":1700000300,\"who\":\"Cy\",\"item\":\"Boots\"}\r\n");
  LoadedRows got = ledger_->Load();
  EXPECT_FALSE(got.Err);
  ASSERT_EQ(got.Entries.size(), 2u);
  EXPECT_EQ(got.Entries[0].Player, "Bob");
  EXPECT_EQ(got.Entries[1].ItemName, "Boots");
  EXPECT_THAT(Messages(), ElementsAre("[Loot] 2023-11.jsonl: skipped 4 unreadable lines"));
}

TEST_F(LedgerTest, ALineOverOneMebibyteEndsItsFileOnly) {
  const std::string row = std::string(kBobsLine) + "\n";
  // The long line is 1048577 bytes, one over the limit. Bob's row before it is kept, and "Lost"
  // after it is never reached. Bob's time lies in November, so this also shows that Load takes
  // rows from a file whatever month they belong to.
  Write("loot/2023-10.jsonl", row + std::string((1 << 20) + 1, 'x') + "\n" +
                                  R"({"t":1700000300,"who":"Cy","item":"Lost"})" + "\n");
  Write("loot/2023-11.jsonl", R"({"t":1700000400,"who":"Cy","item":"Kept"})" "\n");
  Write("loot/notes.txt", "not a month");
  LoadedRows got = ledger_->Load();
  ASSERT_TRUE(got.Err);
  EXPECT_EQ(got.Err->message(), "2023-10.jsonl: line too long");
  ASSERT_EQ(got.Entries.size(), 2u);
  EXPECT_EQ(got.Entries[0].Player, "Bob");
  EXPECT_EQ(got.Entries[1].ItemName, "Kept");
}

TEST_F(LedgerTest, NoFolderIsNoRows) {
  LoadedRows got = ledger_->Load();
  EXPECT_FALSE(got.Err);
  EXPECT_TRUE(got.Entries.empty());
  auto tags = ledger_->LoadTags();
  ASSERT_TRUE(tags);
  EXPECT_TRUE(tags->empty());
}

TEST_F(LedgerTest, AnAppendThatCannotWriteSaysWhy) {
  // A plain file where the folder should be makes the append fail.
  Write("loot", "a file in the folder's place");
  auto saved = ledger_->Append(BobsPants());
  ASSERT_FALSE(saved);
  EXPECT_THAT(saved.error().message(), HasSubstr("loot"));
}

TEST_F(LedgerTest, TagsAreWrittenSortedWithOnlyWhatTheyHold) {
  // Covers each way a tag can be partly filled: no points, points of zero, and an empty note. Zero
  // points must be written, since they differ from none.
  const Tags tags{{"b|Bob", Tag{std::nullopt, "a note"}}, {"a|Al", Tag{0.0, ""}}, {"c|Cy", Tag{2.5, "<both>"}}};
  ASSERT_TRUE(ledger_->SaveTags(tags));
  EXPECT_EQ(ReadAll(dir_ + "/tags.json"),
            "{\n"
            " \"a|Al\": {\n"
            "  \"pts\": 0\n"
            " },\n"
            " \"b|Bob\": {\n"
            "  \"note\": \"a note\"\n"
            " },\n"
            " \"c|Cy\": {\n"
            "  \"pts\": 2.5,\n"
            "  \"note\": \"\\u003cboth\\u003e\"\n"
            " }\n"
            "}");
  auto back = ledger_->LoadTags();
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, tags);
}

TEST_F(LedgerTest, ADamagedTagsFileIsMovedAside) {
  struct Case {
    std::string_view text, cause;
  } cases[] = {
      {"{\"a\": {\"pts\": 1", "parse error"},
      {"{\"a\": {\"pts\": \"one\"}}", "\"a.pts\" must be a number"},
      {"[1]", "must be an object"},
  };
  for (const Case& c : cases) {
    // An older .bad file is already there in every round, so the move has to replace it.
    Write("loot/tags.json.bad", "older");
    Write("loot/tags.json", c.text);
    auto tags = ledger_->LoadTags();
    ASSERT_FALSE(tags) << c.text;
    EXPECT_THAT(tags.error().message(), StartsWith("tags.json (moved to tags.json.bad): "));
    EXPECT_THAT(tags.error().message(), HasSubstr(c.cause));
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/tags.json"));
    EXPECT_EQ(ReadAll(dir_ + "/tags.json.bad"), c.text);
  }
}

}  // namespace
}  // namespace vantorel::loot
