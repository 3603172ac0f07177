#include "storage/storage.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/rfc3339.h"
#include "storage/files.h"
#include "storage/lines_file.h"
#include "testsupport/log_recorder.h"
#include "testsupport/patience.h"
#include "storage/testing/fixture.h"
#include "testsupport/threads.h"
#include "totals/totals.h"

namespace vantorel::storage {
namespace {

namespace fs = std::filesystem;

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using testsupport::FightSpec;
using testsupport::Gunzip;
using testsupport::IDs;
using testsupport::kDay;
using testsupport::kID;
using testsupport::kNow;
using testsupport::MakeFight;
using testsupport::ReadAll;
using testsupport::ReadZip;
using testsupport::WriteAll;

// The records a reader finds in the index at p: index.json with the
// journal beside it folded in.
std::vector<Header> ReadIndex(const fs::path& p) {
  auto got = internal::readIndexFolder(p.parent_path().string());
  EXPECT_TRUE(got.has_value()) << p;
  return got.value_or(std::vector<Header>{});
}

void SetModTime(const fs::path& p, core::Time t) {
  struct timespec ts[2];
  ts[0].tv_sec = ts[1].tv_sec = static_cast<time_t>(t.Unix());
  ts[0].tv_nsec = ts[1].tv_nsec = 0;
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), ts, 0), 0) << p;
}

// --- Records and their JSON ---

TEST(StorageHeaderJSONTest, WritesTheIndexLayout) {
  Header h;
  h.ID = 7;
  h.SessionID = kID;
  h.Title = "Bob <&>";
  h.Zone = "Hall [Heroic]";
  h.Player = "Tester";
  h.StartTime = kNow;
  h.EndTime = kNow + 90500ms;
  h.DurationSec = 90.5;
  h.TimeoutSec = 6;
  h.Damage = 1234.5;
  h.Kills = 2;
  h.Lines = 3;
  h.Keeps = 1;
  h.File = "enc_007.log.gz";
  EXPECT_EQ(internal::encodeHeaders({h}),
            R"([
  {
    "id": 7,
    "sessionId": "session-20240315-200000",
    "title": "Bob \u003c\u0026\u003e",
    "zone": "Hall [Heroic]",
    "zoneEntered": "0001-01-01T00:00:00Z",
    "player": "Tester",
    "startTime": "2024-03-15T20:00:00Z",
    "endTime": "2024-03-15T20:01:30.5Z",
    "durationSec": 90.5,
    "timeoutSec": 6,
    "damage": 1234.5,
    "heal": 0,
    "kills": 2,
    "deaths": 0,
    "allies": null,
    "lines": 3,
    "keeps": 1,
    "file": "enc_007.log.gz"
  }
]
)");
  EXPECT_EQ(internal::encodeHeaders({}), "[]\n");
}

TEST(StorageHeaderJSONTest, RecordsWrittenAFewAtATimeMakeTheSameIndex) {
  // The index is written in pieces as its records are encoded; the text is
  // encodeHeaders' whatever the number of records, across the pieces' size.
  for (const int count : {0, 1, 2, 400}) {
    SCOPED_TRACE(count);
    std::vector<Header> records;
    std::vector<HeaderRef> refs;
    for (int i = 0; i < count; ++i) {
      Header h;
      h.ID = i + 1;
      h.SessionID = kID;
      h.Title = fmt::format("fight {}", i);
      h.Allies = {"Kaelin", "Tharn"};
      h.Classes = {{"Kaelin", "wizard"}, {"Tharn", "guardian"}};
      records.push_back(h);
      refs.push_back(std::make_shared<const Header>(h));
    }
    std::string written;
    int pieces = 0;
    internal::writeRecords(refs, [&](std::string_view text) {
      written += text;
      ++pieces;
    });
    EXPECT_EQ(written, internal::encodeHeaders(records));
    if (count == 400) {
      EXPECT_GT(pieces, 1);
    }
  }
}

TEST(StorageHeaderJSONTest, ReadsBackEveryFieldAndOlderRecords) {
  Header h;
  h.ID = 12;
  h.SessionID = kID;
  h.Title = "Vyemm";
  h.Kind = "named";
  h.Zone = "Hall [Raid]";
  h.ZoneEntered = kNow - 1h;
  h.Player = "Tester";
  h.Server = "Varsoon";
  h.StartTime = kNow;
  h.EndTime = kNow + 1min;
  h.DurationSec = 60;
  h.TimeoutSec = 6.5;
  h.Damage = 1e21;
  h.Heal = 0.25;
  h.Kills = 3;
  h.Deaths = 1;
  h.Allies = {"Bard", "YOU"};
  h.Players = {"YOU"};
  h.Classes = {{"Bard", "dirge"}};
  h.Enemies = {"Vyemm"};
  h.StatNames = {"Potency"};
  h.HasStats = true;
  h.StatMon = true;
  h.Insights = 4;
  h.Lines = 9;
  h.Keeps = 1;
  h.File = "enc_012.log.gz";
  h.Kept = true;
  h.Archived = true;
  h.ArchiveTag = "farm";
  h.ArchiveNotes = "notes";
  h.Note = "mine";
  auto back = internal::decodeHeaders(internal::encodeHeaders({h}));
  ASSERT_TRUE(back.has_value()) << back.error().message();
  ASSERT_EQ(back->size(), 1u);
  EXPECT_EQ((*back)[0], h);

  // An older record: local offsets, missing and unknown keys, nulls.
  auto old = internal::decodeHeaders(R"([{"id":1,"title":"x","startTime":"2024-03-15T21:00:00+01:00",
      "allies":null,"statMon":true,"later":{"a":[1]},"note":null}])");
  ASSERT_TRUE(old.has_value()) << old.error().message();
  EXPECT_EQ((*old)[0].StartTime, kNow);
  EXPECT_TRUE((*old)[0].EndTime.IsZero());
  EXPECT_TRUE((*old)[0].Allies.empty());
  EXPECT_EQ((*old)[0].Keeps, 0);
  EXPECT_TRUE((*old)[0].OwnerStats());
  EXPECT_TRUE((*old)[0].Classes.empty());
  EXPECT_THAT(internal::encodeHeaders({(*old)[0]}), ::testing::Not(HasSubstr("classes")));
  EXPECT_THAT(internal::encodeHeaders({h}), HasSubstr(R"("dirge")"));

  auto none = internal::decodeHeaders("null");
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
  for (const char* bad : {"{", R"({"id":1})", R"([{"id":"1"}])", R"([{"startTime":"yesterday"}])", "[null]"}) {
    EXPECT_FALSE(internal::decodeHeaders(bad).has_value()) << bad;
  }
}

// Records read together (an index, a journal folded into it) hold one
// copy of each class map and group that several of them carry.
TEST(StorageHeaderJSONTest, RecordsReadTogetherShareEqualParts) {
  const ClassMap::Value group = {{"Bard", "dirge"}, {"YOU", "templar"}};
  const ClassMap::Value fewer = {{"YOU", "templar"}};
  const auto rec = [](int64_t id, const ClassMap::Value& classes) {
    Header h;
    h.ID = id;
    h.Classes = classes;
    std::vector<std::string> allies;
    for (const auto& [name, cls] : classes) allies.push_back(name);
    h.Allies = std::move(allies);
    h.Players = h.Allies;
    return h;
  };
  const auto shares = [](const Header& a, const Header& b) {
    return a.Classes.Shares(b.Classes) && a.Allies.Shares(b.Allies) && a.Players.Shares(b.Players);
  };
  const std::vector<Header> written = {rec(1, group), rec(2, group), rec(3, fewer), rec(4, group), rec(5, {})};
  auto back = internal::decodeHeaders(internal::encodeHeaders(written));
  ASSERT_TRUE(back.has_value()) << back.error().message();
  EXPECT_EQ(*back, written);
  const std::vector<Header>& got = *back;
  EXPECT_TRUE(shares(got[0], got[1]));
  EXPECT_TRUE(shares(got[0], got[3]));
  EXPECT_FALSE(got[2].Classes.Shares(got[1].Classes));
  EXPECT_FALSE(got[2].Allies.Shares(got[1].Allies));
  EXPECT_TRUE(got[4].Classes.empty() && got[4].Allies.empty());

  std::vector<Header> folded = {got[0]};
  internal::foldJournal(internal::journalLine(rec(2, group)) + internal::journalLine(rec(3, fewer)) +
                            internal::journalLine(rec(4, fewer)),
                        &folded);
  ASSERT_EQ(folded.size(), 4u);
  EXPECT_EQ(folded[1], rec(2, group));
  EXPECT_EQ(folded[3], rec(4, fewer));
  EXPECT_TRUE(shares(folded[1], got[0]));
  EXPECT_FALSE(folded[2].Classes.Shares(folded[1].Classes));
  EXPECT_TRUE(shares(folded[3], folded[2]));
}

// The journal folds into the index: a record replaces the one of its
// fight, a new one goes in id order, a damaged or unfinished line is
// skipped. A journal left behind by a kill after index.json was written
// whole (stale) folds to that index.json's own list.
TEST(StorageJournalTest, FoldsIntoTheIndex) {
  const auto rec = [](int64_t id, std::string_view note = "") {
    Header h;
    h.ID = id;
    h.SessionID = kID;
    h.Title = fmt::format("fight {}", id);
    h.Note = note;
    h.File = internal::sessionStem(id) + ".log.gz";
    return h;
  };
  const auto lines = [](const std::vector<Header>& records) {
    std::string out;
    for (const auto& h : records) out += internal::journalLine(h);
    return out;
  };
  const std::vector<Header> fresh = {rec(1), rec(2, "kept"), rec(3)};
  struct Case {
    std::string name;
    std::vector<Header> index;
    std::string journal;
    std::vector<Header> want;
  } cases[] = {
      {"stale journal, fresh index", fresh, lines({rec(1), rec(3), rec(2), rec(2, "kept")}), fresh},
      {"journal alone, out of order", {}, lines({rec(3), rec(1), rec(2, "kept")}), fresh},
      {"new fight between, changed one", {rec(1), rec(3)}, lines({rec(2), rec(2, "kept")}), fresh},
      {"damaged and unfinished lines", {rec(1)},
       "{\"id\":\n" + lines({rec(3)}) + "not json\n" + lines({rec(2, "kept")}) + "{\"id\":4,\"ti", fresh},
      {"no journal", fresh, "", fresh},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Header> got = c.index;
    internal::foldJournal(c.journal, &got);
    EXPECT_EQ(got, c.want);
  }
  // Each journal line is one line.
  const std::string one = internal::journalLine(rec(2, "a\nb"));
  EXPECT_EQ(std::count(one.begin(), one.end(), '\n'), 1);
}

TEST(StorageHeaderTest, Methods) {
  Header h;
  h.Title = "Vyemm";
  EXPECT_EQ(h.FightKind(), "named");
  h.Title = "a rat";
  EXPECT_EQ(h.FightKind(), "trash");
  h.Kind = "named";
  EXPECT_EQ(h.FightKind(), "named");
  EXPECT_EQ(h.DPS(), 0);
  h.Damage = 100;
  h.DurationSec = 4;
  EXPECT_EQ(h.DPS(), 25);
  h.ArchiveNotes = "archive";
  EXPECT_EQ(h.UserNote(), "archive");
  h.Note = "own";
  EXPECT_EQ(h.UserNote(), "own");
  EXPECT_FALSE(h.IsKept());
  h.Archived = true;
  EXPECT_TRUE(h.IsKept());
  h.HasStats = true;
  EXPECT_TRUE(h.OwnerStats());
  h.StatNames = {"Potency"};
  EXPECT_FALSE(h.OwnerStats());
}

TEST(StorageHeaderTest, NewHeaderSumsAlliesAndPicksEnemies) {
  FightSpec s;
  s.id = 4;
  s.allies = {{"YOU", 100}, {"Bard", 50}};
  s.enemies = {"a rat"};
  for (char c = 'A'; c <= 'N'; ++c) s.enemies.push_back(std::string("Mob ") + c);
  s.bosses = {"Mob C", "Vex"};
  s.proven = {"YOU", "Ghost"};
  s.stats = true;
  s.lines = {"one", "two", "three"};
  auto made = std::make_shared<models::Encounter>(*MakeFight(s));
  made->Classes = {{"Bard", "dirge"}};
  std::shared_ptr<const models::Encounter> fight = made;
  Header h = internal::newHeader(*fight, "Tester", 6500ms, kID);
  EXPECT_EQ(h.ID, 4);
  EXPECT_EQ(h.SessionID, kID);
  EXPECT_EQ(h.File, "enc_004.log.gz");
  EXPECT_EQ(h.Player, "Tester");
  EXPECT_EQ(h.TimeoutSec, 6.5);
  EXPECT_EQ(h.DurationSec, 30);
  EXPECT_EQ(h.Lines, 3);
  EXPECT_EQ(h.Keeps, 1);
  EXPECT_TRUE(h.HasStats);
  EXPECT_THAT(h.Allies, ElementsAre("Bard", "YOU"));
  EXPECT_EQ(h.Damage, 150);
  EXPECT_EQ(h.Heal, 75);
  EXPECT_EQ(h.Kills, 2);
  EXPECT_THAT(h.Players, ElementsAre("YOU"));
  EXPECT_EQ(h.Classes, (std::map<std::string, std::string, std::less<>>{{"Bard", "dirge"}}));
  // Twelve named mobs that are not bosses, then every boss, sorted.
  EXPECT_THAT(h.Enemies, ElementsAre("Mob A", "Mob B", "Mob C", "Mob D", "Mob E", "Mob F", "Mob G", "Mob H", "Mob I",
                                     "Mob J", "Mob K", "Mob L", "Mob M", "Vex"));
  // Kept for the whole session: no room beyond the names.
  EXPECT_EQ(h.Allies.Get().capacity(), h.Allies.size());
  EXPECT_EQ(h.Players.Get().capacity(), h.Players.size());
  EXPECT_EQ(h.Enemies.Get().capacity(), h.Enemies.size());
}

// --- Lines files ---

class StorageLinesTest : public testsupport::StorageTest {};

TEST_F(StorageLinesTest, ReadsWhatWasWrittenAndOtherShapes) {
  core::TextList lines;
  lines.push_back("first");
  lines.push_back("");
  lines.push_back("third \xff");
  const std::string path = (root_ / "a" / "b.log.gz").string();
  ASSERT_TRUE(internal::writeLines(path, lines).has_value());
  EXPECT_EQ(Gunzip(path), std::string("first\n\nthird \xff\n"));
  std::vector<std::string> got;
  ASSERT_TRUE(internal::readLines(path, &got).has_value());
  EXPECT_THAT(got, ElementsAre("first", "", "third \xff"));

  struct Case {
    std::string text;
    std::vector<std::string> want;
  } cases[] = {
      {"a\r\nb\nc\r", {"a", "b", "c"}},
      {"a\nb", {"a", "b"}},
      {"", {}},
      {"\n", {""}},
  };
  for (const auto& c : cases) {
    gzFile f = gzopen((root_ / "c.gz").c_str(), "wb");
    gzwrite(f, c.text.data(), static_cast<unsigned>(c.text.size()));
    gzclose(f);
    ASSERT_TRUE(internal::readLines((root_ / "c.gz").string(), &got).has_value()) << c.text;
    EXPECT_EQ(got, c.want) << c.text;
  }

  // Two gzip members one after the other read as one stream.
  const std::string two = ReadAll(path) + ReadAll(path);
  WriteAll(root_ / "two.gz", two);
  ASSERT_TRUE(internal::readLines((root_ / "two.gz").string(), &got).has_value());
  EXPECT_EQ(got.size(), 6u);

  // No lines still make a valid (empty) gzip file.
  const std::string none = (root_ / "none.log.gz").string();
  ASSERT_TRUE(internal::writeLines(none, core::TextList{}).has_value());
  EXPECT_EQ(Gunzip(none), "");
  ASSERT_TRUE(internal::readLines(none, &got).has_value());
  EXPECT_TRUE(got.empty());
}

// A long fight is written in several gzip members; zlib and our reader see
// one stream with every line in order.
TEST_F(StorageLinesTest, LongFightsSpanSeveralMembers) {
  core::TextList lines;
  std::string want;
  for (int i = 0; i < 60000; ++i) {
    lines.push_back(fmt::format("({}) Kaelis's Fireball hits a gnoll for {} heat damage.", 1710532800 + i, i));
    want += std::string(lines.back()) + "\n";
  }
  lines.push_back(std::string(3 << 20, 'x'));  // a line longer than a slice
  want += std::string(lines.back()) + "\n";
  lines.push_back("last");
  want += "last\n";
  const std::string path = (root_ / "long.log.gz").string();
  ASSERT_TRUE(internal::writeLines(path, lines).has_value());
  EXPECT_EQ(Gunzip(path), want);
  std::vector<std::string> got;
  auto st = internal::readLines(path, &got);
  // The 3 MiB line is over the reader's line limit: every line before it
  // is read.
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().message(), "line too long");
  ASSERT_EQ(got.size(), 60000u);
  EXPECT_EQ(got.back(), lines[59999]);
}

// A writer that goes on to the next file writes it whole and alone: the
// same bytes as a writer of its own, whatever the file before it held, and
// whether helper threads compress a long fight beside it or not (from the
// start, or only once asked a few times).
TEST_F(StorageLinesTest, AWriterWritesEachFileAsAFreshOneWould) {
  core::TextList longer;
  for (int i = 0; i < 60000; ++i) longer.push_back(fmt::format("({}) a line of a long fight {}", 1710532800 + i, i));
  core::TextList shorter;
  shorter.push_back("only line");
  internal::LinesWriter writer;
  int asked = 0;
  const std::function<int()> helpers[] = {{}, [] { return 3; }, [&asked] { return ++asked > 2 ? 1 : 0; }};
  for (const auto& helping : helpers) {
    for (const auto* lines : {&longer, &shorter, &longer}) {
      ASSERT_TRUE(writer.Write((root_ / "reused.gz").string(), *lines, helping).has_value());
      ASSERT_TRUE(internal::writeLines((root_ / "fresh.gz").string(), *lines).has_value());
      EXPECT_EQ(ReadAll(root_ / "reused.gz"), ReadAll(root_ / "fresh.gz")) << lines->size();
    }
  }
  EXPECT_GT(asked, 2);
}

// A long run of lines is written in members of at most 256 KiB, cut only
// at line ends: whatever the lengths of the lines around a cut (one longer
// than a member, one that ends right at the limit or right at the end of a
// block), every line reads back once and whole.
TEST_F(StorageLinesTest, LongRunsReadBackWholeAcrossTheirMembers) {
  constexpr size_t kMember = 256 * 1024;
  const std::string filler(99, 'x');  // a line of 100 bytes with its line feed
  struct Case {
    std::string name;
    std::vector<std::string> lines;
  };
  std::vector<Case> cases;
  {
    Case c{"short lines over several members", {}};
    for (int i = 0; i < 30000; ++i) c.lines.push_back(fmt::format("({}) {} {}", 1710532800 + i, i, filler));
    cases.push_back(std::move(c));
  }
  {
    Case c{"a line longer than a member between short ones", {}};
    for (int i = 0; i < 3000; ++i) c.lines.push_back(filler);
    c.lines.push_back(std::string(kMember + 5000, 'L'));
    for (int i = 0; i < 3000; ++i) c.lines.push_back(filler);
    cases.push_back(std::move(c));
  }
  {
    // Lines of 128 bytes fill a member to the byte.
    Case c{"lines that end exactly at the limit", {}};
    for (size_t i = 0; i < 3 * kMember / 128 + 7; ++i) c.lines.push_back(std::string(127, 'e'));
    cases.push_back(std::move(c));
  }
  {
    Case c{"a first line that fills a member alone", {std::string(kMember - 1, 'F'), "next"}};
    cases.push_back(std::move(c));
  }
  for (const Case& c : cases) {
    core::TextList lines;
    for (const auto& l : c.lines) lines.push_back(l);
    const std::string path = (root_ / "enc_001.log.gz").string();
    ASSERT_TRUE(internal::writeLines(path, lines).has_value()) << c.name;
    std::vector<std::string> got;
    ASSERT_TRUE(internal::readLines(path, &got).has_value()) << c.name;
    EXPECT_TRUE(got == c.lines) << c.name << ": " << got.size() << " lines read of " << c.lines.size();
  }
}

TEST_F(StorageLinesTest, TruncatedStreamGivesTheCompleteLinesBeforeTheCut) {
  core::TextList lines;
  std::vector<std::string> want;
  for (int i = 0; i < 4000; ++i) {
    want.push_back(fmt::format("({}) line {} hit {} for {} damage", 1710532800 + i, i, i * 7919 % 1000, i * i));
    lines.push_back(want.back());
  }
  const std::string path = (root_ / "enc_001.log.gz").string();
  ASSERT_TRUE(internal::writeLines(path, lines).has_value());
  const std::string whole = ReadAll(path);
  // Cut inside the data, and just before the trailer (all lines there, but
  // the stream never ends).
  for (size_t cut : {whole.size() / 2, whole.size() - 8}) {
    WriteAll(root_ / "cut.gz", whole.substr(0, cut));
    std::vector<std::string> got;
    auto st = internal::readLines((root_ / "cut.gz").string(), &got);
    ASSERT_FALSE(st.has_value()) << cut;
    EXPECT_EQ(st.error().message(), "unexpected EOF");
    ASSERT_FALSE(got.empty());
    ASSERT_LE(got.size(), want.size());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), want.begin())) << cut;
    if (cut == whole.size() - 8) {
      EXPECT_EQ(got.size(), want.size());
    }
  }
}

TEST_F(StorageLinesTest, Errors) {
  std::vector<std::string> got;
  auto missing = internal::readLines((root_ / "none.gz").string(), &got);
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().Is(std::errc::no_such_file_or_directory)) << missing.error().message();

  WriteAll(root_ / "plain.gz", "plain text\n");
  EXPECT_EQ(internal::readLines((root_ / "plain.gz").string(), &got).error().message(), "gzip: invalid header");

  // A damaged byte in the middle of the compressed data.
  core::TextList lines;
  for (int i = 0; i < 100; ++i) lines.push_back(fmt::format("line {}", i));
  ASSERT_TRUE(internal::writeLines((root_ / "ok.gz").string(), lines).has_value());
  std::string bytes = ReadAll(root_ / "ok.gz");
  bytes[bytes.size() - 6] ^= 0x55;  // inside the stored length
  WriteAll(root_ / "bad.gz", bytes);
  auto bad = internal::readLines((root_ / "bad.gz").string(), &got);
  ASSERT_FALSE(bad.has_value());
  EXPECT_THAT(bad.error().message(), StartsWith("gzip: "));
  EXPECT_EQ(got.size(), 100u);

  // A line over 1 MiB ends the reading; the lines before it stay.
  core::TextList longLines;
  longLines.push_back("before");
  longLines.push_back(std::string((1 << 20) + 1, 'x'));
  longLines.push_back("after");
  ASSERT_TRUE(internal::writeLines((root_ / "long.gz").string(), longLines).has_value());
  auto tooLong = internal::readLines((root_ / "long.gz").string(), &got);
  ASSERT_FALSE(tooLong.has_value());
  EXPECT_EQ(tooLong.error().message(), "line too long");
  EXPECT_THAT(got, ElementsAre("before"));
}

// --- Saving ---

class StorageSaveTest : public testsupport::StorageTest {
 protected:
  std::unique_ptr<Manager> OpenWith(SaveLimits limits) { return NewManager(Base(), clock_, limits); }

  // FailLinesOf makes the lines file of every fight whose id fails picks
  // fail to land, with an I/O error.
  static void FailLinesOf(std::function<bool(int64_t)> fails) {
    SetRenameHook([fails = std::move(fails)](const char* from, const char* to) {
      const std::string_view target(to);
      if (target.ends_with(".log.gz") && fails(std::stoll(std::string(target.substr(target.size() - 10, 3))))) {
        errno = EIO;
        return -1;
      }
      return std::rename(from, to);
    });
  }
};

// Gate holds the threads that reach Wait until Open.
class Gate {
 public:
  void Wait() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return open_; });
  }
  void Open() {
    {
      std::lock_guard lock(mu_);
      open_ = true;
    }
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

TEST_F(StorageSaveTest, SaveFlushAndReadBack) {
  auto store = Open();
  ASSERT_EQ(store->SessionID(), kID);
  EXPECT_EQ(store->BaseDir(), Base());
  EXPECT_TRUE(fs::is_directory(SessionDir(kID)));

  FightSpec s1;
  s1.id = 1;
  s1.lines = {"line one", "line two"};
  FightSpec s2;
  s2.id = 2;
  s2.title = "Vyemm";
  s2.zone = "Keep";
  auto f1 = MakeFight(s1);
  auto h1 = store->Save(f1, "Tester", 6s);
  ASSERT_TRUE(h1);
  EXPECT_EQ(h1->SessionID, kID);
  EXPECT_EQ(h1->File, "enc_001.log.gz");
  auto h2 = store->Save(MakeFight(s2), "Tester", 6s);
  ASSERT_TRUE(h2);
  // Listed from the moment Save returns.
  EXPECT_THAT(IDs(store->Headers("").value()), ElementsAre(1, 2));
  EXPECT_THAT(IDs(store->Headers(kID).value()), ElementsAre(1, 2));

  std::vector<std::string> lines;
  ASSERT_TRUE(store->Lines(*h1, &lines).has_value());  // waits for the save
  EXPECT_THAT(lines, ElementsAre("line one", "line two"));
  EXPECT_EQ(Gunzip(SessionDir(kID) / "enc_001.log.gz"), "line one\nline two\n");
  auto index = ReadIndex(SessionDir(kID) / "index.json");
  ASSERT_EQ(index.size(), 2u);
  EXPECT_EQ(index[0], *h1);
  EXPECT_EQ(index[1], *h2);
  EXPECT_EQ(fs::status(SessionDir(kID) / "index.json").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);

  auto zip = ReadZip(SessionDir(kID) / "enc_001.side.zip");
  ASSERT_EQ(zip.size(), 2u);
  EXPECT_EQ(zip[0].name, "stamp.json");
  EXPECT_EQ(zip[1].name, "totals.json");
  EXPECT_EQ(zip[1].body, totals::Of(*f1).ToJSON() + "\n");
  auto cached = store->Totals(*h1);
  ASSERT_TRUE(cached);
  EXPECT_EQ(*cached, totals::Of(*f1));
  store->Close();
  EXPECT_EQ(store->SaveFailures().Failed, 0);

  // Another run reads the session from disk.
  clock_.Set(kNow + 1h);
  auto next = Open();
  EXPECT_NE(next->SessionID(), kID);
  auto back = next->Headers(kID);
  ASSERT_TRUE(back.has_value()) << back.error().message();
  ASSERT_EQ(back->size(), 2u);
  EXPECT_EQ(*(*back)[0], *h1);
  ASSERT_TRUE(next->Lines(*(*back)[0], &lines).has_value());
  EXPECT_THAT(lines, ElementsAre("line one", "line two"));
  auto one = next->Header(kID, 2);
  ASSERT_TRUE(one.has_value());
  EXPECT_EQ((*one)->Title, "Vyemm");
}

// A session's fights mostly carry the same class map and group: the
// records the store keeps share them, whichever fights without them come
// between, and a map that differs stays its own.
TEST_F(StorageSaveTest, RecordsShareEqualParts) {
  const ClassMap::Value group = {{"Bard", "dirge"}, {"YOU", "templar"}};
  const ClassMap::Value fewer = {{"YOU", "templar"}};
  auto store = Open();
  const std::vector<ClassMap::Value> maps = {group, group, fewer, group, {}, group};
  std::vector<HeaderRef> saved;
  for (size_t i = 0; i < maps.size(); ++i) {
    auto fight = std::make_shared<models::Encounter>(*MakeFight(static_cast<int64_t>(i) + 1));
    fight->Classes = maps[i];
    saved.push_back(store->Save(std::move(fight), "Tester", 6s));
    ASSERT_TRUE(saved.back());
    EXPECT_EQ(saved.back()->Classes, maps[i]) << i;
  }
  EXPECT_TRUE(saved[1]->Classes.Shares(saved[0]->Classes));
  for (size_t i = 1; i < saved.size(); ++i) {
    EXPECT_TRUE(saved[i]->Allies.Shares(saved[0]->Allies)) << i;
    EXPECT_TRUE(saved[i]->Players.Shares(saved[0]->Players)) << i;
  }
  EXPECT_FALSE(saved[2]->Classes.Shares(saved[1]->Classes));
  EXPECT_TRUE(saved[3]->Classes.Shares(saved[0]->Classes));
  EXPECT_TRUE(saved[4]->Classes.empty());
  EXPECT_TRUE(saved[5]->Classes.Shares(saved[0]->Classes));

  // A replaced fight with the same map keeps sharing it.
  auto again = std::make_shared<models::Encounter>(*MakeFight(2));
  again->Classes = group;
  auto replaced = store->Replace(kID, 2, std::move(again), "Tester", 6s);
  ASSERT_TRUE(replaced.has_value()) << replaced.error().message();
  EXPECT_TRUE((*replaced)->Classes.Shares(saved[0]->Classes));
  store->Close();

  clock_.Set(kNow + 1h);
  auto next = Open();
  auto back = next->Headers(kID);
  ASSERT_TRUE(back.has_value()) << back.error().message();
  ASSERT_EQ(back->size(), maps.size());
  for (size_t i = 0; i < maps.size(); ++i) EXPECT_EQ((*back)[i]->Classes, maps[i]) << i;
  EXPECT_TRUE((*back)[5]->Classes.Shares((*back)[0]->Classes));
  EXPECT_TRUE((*back)[5]->Allies.Shares((*back)[0]->Allies));
}

// A long fight's side file is made beside the compression of its lines, a
// short one's after them; either way each fight gets its own totals, summed
// by the worker or handed in, and its whole lines, also once the run
// hurries (helpers compress the long ones).
TEST_F(StorageSaveTest, EveryFightGetsItsOwnSideFileLongOrShort) {
  auto store = OpenWith({.Workers = 2});
  std::vector<std::string> longLines;
  for (int i = 0; i < 30000; ++i) {
    longLines.push_back(fmt::format("(1710532200)[Fri Mar 15 19:50:00 2024] YOU hit a Ravasect for {} damage.", i));
  }
  struct Case {
    bool longFight;
    bool sumsGiven;
    bool hurried;
  };
  const Case cases[] = {{false, false, false}, {false, true, false}, {true, false, false},
                        {true, true, false},   {true, true, true},   {false, false, true}};
  std::vector<std::pair<HeaderRef, std::shared_ptr<const models::Encounter>>> saved;
  int64_t id = 0;
  for (const Case& c : cases) {
    if (c.hurried) store->Hurry();
    FightSpec spec;
    spec.id = ++id;
    spec.allies = {{"YOU", 10.0 * static_cast<double>(id)}, {"Bob", 7.0 * static_cast<double>(id)}};
    if (c.longFight) spec.lines = longLines;
    auto fight = MakeFight(spec);
    auto sums = c.sumsGiven ? std::make_shared<const totals::Fight>(totals::Of(*fight)) : nullptr;
    auto h = store->Save(fight, "Tester", 6s, sums);
    ASSERT_TRUE(h);
    saved.emplace_back(h, fight);
  }
  store->Flush();
  for (const auto& [h, fight] : saved) {
    SCOPED_TRACE(h->ID);
    auto cached = store->Totals(*h);
    ASSERT_TRUE(cached);
    EXPECT_EQ(*cached, totals::Of(*fight));
    std::vector<std::string> lines;
    ASSERT_TRUE(store->Lines(*h, &lines).has_value());
    EXPECT_EQ(lines, testsupport::RawLines(*fight));
  }
  store->Close();
  EXPECT_EQ(store->SaveFailures().Failed, 0);
}

TEST_F(StorageSaveTest, ImportWritesSessionInfoFirst) {
  SessionInfo info;
  info.Source = "eq2log_Tester.txt";
  info.Player = "Tester";
  info.Server = "Varsoon";
  auto store = NewImport(Base(), info, clock_);
  EXPECT_EQ(store->SessionID(), "import-20240315-200000");
  ASSERT_TRUE(store->Save(MakeFight(1), "Tester", 6s));
  store->Flush();
  EXPECT_EQ(ReadAll(SessionDir("import-20240315-200000") / "session.json"), R"({
  "imported": true,
  "source": "eq2log_Tester.txt",
  "player": "Tester",
  "server": "Varsoon",
  "importedAt": "2024-03-15T20:00:00Z"
}
)");
  store->Close();
  auto main = Open();
  auto all = main->AllSaved();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].ID, "import-20240315-200000");
  EXPECT_TRUE(all[0].Imported);
  EXPECT_EQ(all[0].Source, "eq2log_Tester.txt");
  EXPECT_EQ(all[0].Server, "Varsoon");
}

TEST_F(StorageSaveTest, NothingAndAfterClose) {
  auto store = Open();
  EXPECT_EQ(store->Save(nullptr, "Tester", 6s), nullptr);
  store->Close();
  EXPECT_EQ(store->Save(MakeFight(1), "Tester", 6s), nullptr);
  EXPECT_TRUE(store->Headers("").value().empty());
  // Nothing was saved: the empty folder went; a second Close does nothing.
  EXPECT_FALSE(fs::exists(SessionDir(kID)));
  store->Close();
}

TEST_F(StorageSaveTest, SessionIDsOfTheSameSecond) {
  auto a = Open();
  auto b = Open();
  EXPECT_EQ(a->SessionID(), kID);
  EXPECT_EQ(b->SessionID(), std::string(kID) + "-2");
  ASSERT_TRUE(b->Save(MakeFight(1), "Tester", 6s));
  a->Close();
  b->Close();
  EXPECT_FALSE(fs::exists(SessionDir(kID)));
  EXPECT_TRUE(fs::exists(SessionDir(std::string(kID) + "-2") / "index.json"));
}

// Reserving an id never takes a folder that exists; without a folder of
// its own the store fails every save loudly and writes nowhere.
TEST_F(StorageSaveTest, NoFreeSessionIDFailsSavesLoudly) {
  fs::create_directories(SessionDir(kID));
  for (int i = 2; i <= 999; ++i) fs::create_directories(SessionDir(fmt::format("{}-{}", kID, i)));
  WriteAll(SessionDir(std::string(kID) + "-999") / "index.json", "[]\n");
  // The failure is told to the store's log, as the standard output's line
  // it has always been.
  testsupport::LogRecorder log;
  auto store = NewManager(Base(), clock_, {}, log.Log());
  ASSERT_TRUE(store->Save(MakeFight(1), "Tester", 6s));
  store->Flush();
  EXPECT_THAT(log.Messages(),
              ElementsAre(testsupport::LogRecorder::Message{
                  core::LogLevel::Info,
                  "[Storage] could not save encounter 1: no free session folder for \"session-20240315-200000\""}));
  EXPECT_EQ(store->SaveFailures().Waiting, 1);
  EXPECT_THAT(store->SaveFailures().Reason, HasSubstr("no free session folder"));
  store->Close();
  EXPECT_EQ(store->SaveFailures().Failed, 1);
  EXPECT_EQ(store->SaveFailures().Waiting, 0);
  EXPECT_THAT(store->SaveFailures().LastError, HasSubstr("no free session folder"));
  EXPECT_TRUE(store->Headers("").value().empty());
  EXPECT_EQ(log.Messages().back().Text,
            "[Storage] could not save encounter 1 before closing: no free session folder for "
            "\"session-20240315-200000\"");
  EXPECT_EQ(ReadAll(SessionDir(std::string(kID) + "-999") / "index.json"), "[]\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(SessionDir(std::string(kID) + "-999")), fs::directory_iterator()), 1);
  EXPECT_TRUE(fs::exists(SessionDir(kID)));

  // A folder that cannot be made for another reason fails the same way.
  fs::remove_all(Data("sessions"));
  WriteAll(Data("sessions"), "not a folder");
  auto blocked = Open();
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(blocked->Save(MakeFight(1), "Tester", 6s));
  blocked->Close();
  EXPECT_THAT(::testing::internal::GetCapturedStdout(),
              HasSubstr("could not save encounter 1: mkdir " + Data("sessions").string()));
  EXPECT_EQ(blocked->SaveFailures().Failed, 1);
}

// A fight whose lines cannot be written is reported and stays listed while
// it waits to be tried again; given up at closing, it is named on the
// console and taken off the list. The index names only fights whose files
// exist.
TEST_F(StorageSaveTest, FailedSaveIsReportedAndNeverIndexed) {
  auto store = Open();
  FailLinesOf([](int64_t id) { return id == 2; });
  ::testing::internal::CaptureStdout();
  for (int id = 1; id <= 3; ++id) ASSERT_TRUE(store->Save(MakeFight(id), "Tester", 6s));
  store->Flush();
  EXPECT_EQ(store->SaveFailures().Failed, 0);
  EXPECT_EQ(store->SaveFailures().Waiting, 1);
  EXPECT_THAT(IDs(store->Headers("").value()), ElementsAre(1, 2, 3));
  store->Close();
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_THAT(out, StartsWith("[Storage] could not save encounter 2: rename "));
  EXPECT_THAT(out, HasSubstr("Input/output error"));
  EXPECT_THAT(out, HasSubstr("[Storage] could not save encounter 2 before closing: rename "));
  EXPECT_EQ(store->SaveFailures().Failed, 1);
  EXPECT_THAT(IDs(store->Headers("").value()), ElementsAre(1, 3));
  std::vector<int64_t> onDisk;
  for (const auto& h : ReadIndex(SessionDir(kID) / "index.json")) onDisk.push_back(h.ID);
  EXPECT_THAT(onDisk, ElementsAre(1, 3));
  EXPECT_FALSE(fs::exists(SessionDir(kID) / "enc_002.log.gz"));
  EXPECT_FALSE(fs::exists(SessionDir(kID) / "enc_002.side.zip"));
}

// The failure count is the fights really not saved, each once: an index
// write that fails and is made good by the next does not count; fights the
// index still misses at the end do, once each.
TEST_F(StorageSaveTest, FailuresCountFightsNotSaved) {
  auto store = OpenWith({.IndexEvery = core::Duration::zero()});
  std::atomic<bool> failIndex{false};
  SetRenameHook([&](const char* from, const char* to) {
    if (failIndex && std::string_view(to).ends_with("index.json")) {
      errno = ENOSPC;
      return -1;
    }
    return std::rename(from, to);
  });
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(store->Save(MakeFight(1), "Tester", 6s));
  store->Flush();
  failIndex = true;
  ASSERT_TRUE(store->Save(MakeFight(2), "Tester", 6s));
  store->Flush();
  failIndex = false;
  ASSERT_TRUE(store->Save(MakeFight(3), "Tester", 6s));
  store->Flush();
  EXPECT_EQ(store->SaveFailures().Failed, 0);
  EXPECT_EQ(ReadIndex(SessionDir(kID) / "index.json").size(), 3u);

  failIndex = true;
  ASSERT_TRUE(store->Save(MakeFight(4), "Tester", 6s));
  ASSERT_TRUE(store->Save(MakeFight(5), "Tester", 6s));
  store->Close();
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_THAT(out, HasSubstr("No space left on device"));
  EXPECT_EQ(store->SaveFailures().Failed, 2);
  EXPECT_EQ(ReadIndex(SessionDir(kID) / "index.json").size(), 3u);
  SetRenameHook(nullptr);
}

// WaitFor waits until cond holds, at most the tests' patience; it tells
// whether it held.
bool WaitFor(const std::function<bool()>& cond) { return testsupport::WaitUntil(cond, 1ms); }

// A fight whose save fails (a full disk here) stays queued and listed, the
// status tells it, and it lands once writes work again; the closing store
// tries each waiting fight once more and names those it could not save.
TEST_F(StorageSaveTest, AFailedSaveWaitsAndLandsOnceWritesWork) {
  std::atomic<bool> full{true};
  SetRenameHook([&](const char* from, const char* to) {
    if (full && std::string_view(to).ends_with(".log.gz")) {
      errno = ENOSPC;
      return -1;
    }
    return std::rename(from, to);
  });
  testsupport::LogRecorder log;
  std::atomic<int> told{0};
  {
    auto store = NewManager(Base(), clock_, {.Workers = 2, .RetryDelay = 1ms, .RetryMax = 4ms}, log.Log());
    store->OnSaveState = [&] { ++told; };
    ASSERT_TRUE(store->Save(MakeFight(1), "Tester", 6s));
    ASSERT_TRUE(WaitFor([&] { return store->SaveFailures().Waiting == 1; }));
    const SaveStatus st = store->SaveFailures();
    EXPECT_EQ(st.Failed, 0);
    EXPECT_THAT(st.Unsaved(), StartsWith("1 fight not saved yet: rename "));
    EXPECT_THAT(st.Unsaved(), HasSubstr("No space left on device"));
    EXPECT_TRUE(WaitFor([&] { return told.load() >= 1; }));  // told after the status changed
    EXPECT_THAT(IDs(store->Headers("").value()), ElementsAre(1));
    EXPECT_FALSE(fs::exists(SessionDir(kID) / "enc_001.log.gz"));

    full = false;
    ASSERT_TRUE(WaitFor([&] { return store->SaveFailures().Waiting == 0; }));
    EXPECT_EQ(store->SaveFailures().Unsaved(), "");
    EXPECT_EQ(store->SaveFailures().Failed, 0);
    EXPECT_TRUE(fs::exists(SessionDir(kID) / "enc_001.log.gz"));
    EXPECT_THAT(IDs(store->Headers("").value()), ElementsAre(1));
    ASSERT_EQ(ReadIndex(SessionDir(kID) / "index.json").size(), 1u);

    // Closing with fights that still cannot be written: each is named.
    full = true;
    ASSERT_TRUE(store->Save(MakeFight(2), "Tester", 6s));
    ASSERT_TRUE(store->Save(MakeFight(3), "Tester", 6s));
    ASSERT_TRUE(WaitFor([&] { return store->SaveFailures().Waiting == 2; }));
    EXPECT_THAT(store->SaveFailures().Unsaved(), StartsWith("2 fights not saved yet: "));
    store->Close();
    EXPECT_EQ(store->SaveFailures().Failed, 2);
    EXPECT_EQ(store->SaveFailures().Waiting, 0);
    EXPECT_THAT(IDs(store->Headers("").value()), ElementsAre(1));
  }
  std::vector<std::string> texts;
  for (const auto& m : log.Messages()) texts.push_back(m.Text);
  EXPECT_THAT(texts, ::testing::Contains("[Storage] saved encounter 1 after all"));
  for (int id : {2, 3}) {
    EXPECT_THAT(texts, ::testing::Contains(StartsWith(
                           fmt::format("[Storage] could not save encounter {} before closing: rename ", id))));
  }

  // The last try at closing saves what writes allow by then.
  full = true;
  auto again = NewManager(Base(), clock_, {.RetryDelay = 1h}, log.Log());
  ASSERT_TRUE(again->Save(MakeFight(4), "Tester", 6s));
  again->Flush();
  EXPECT_EQ(again->SaveFailures().Waiting, 1);
  full = false;
  again->Close();
  EXPECT_EQ(again->SaveFailures().Failed, 0);
  EXPECT_EQ(again->SaveFailures().Waiting, 0);
  EXPECT_TRUE(fs::exists(SessionDir(again->SessionID()) / "enc_004.log.gz"));
  EXPECT_EQ(ReadIndex(SessionDir(again->SessionID()) / "index.json").size(), 1u);
  SetRenameHook(nullptr);
}

// Fights waiting to be tried again hold their room in the save queue: a
// new fight that finds no room takes the oldest one's, which is named on
// the console, rather than wait for a disk that may stay full.
TEST_F(StorageSaveTest, WaitingFightsGiveUpTheirRoomToNewOnes) {
  FailLinesOf([](int64_t) { return true; });
  testsupport::LogRecorder log;
  auto store = NewManager(Base(), clock_, {.Workers = 1, .Queued = 1, .RetryDelay = 1h}, log.Log());
  ASSERT_TRUE(store->Save(MakeFight(1), "Tester", 6s));
  store->Flush();
  ASSERT_TRUE(store->Save(MakeFight(2), "Tester", 6s));
  store->Flush();
  EXPECT_EQ(store->SaveFailures().Waiting, 1);
  EXPECT_EQ(store->SaveFailures().Failed, 1);
  EXPECT_THAT(IDs(store->Headers("").value()), ElementsAre(2));
  std::vector<std::string> texts;
  for (const auto& m : log.Messages()) texts.push_back(m.Text);
  EXPECT_THAT(texts, ::testing::Contains(StartsWith(
                         "[Storage] could not save encounter 1 for room in the save queue: rename ")));
  store->Close();
  SetRenameHook(nullptr);
}

// Save waits while the queue is full, by count (64 jobs, or fewer when
// asked) or by the size of the fights queued and being written, and drops
// none; only with nothing queued or written does a fight above the size
// bound go in. The index follows every saved fight, even while more saves
// wait (written whole each time here, as asked).
TEST_F(StorageSaveTest, FullQueueWaitsAndIndexFollowsEverySave) {
  struct Case {
    SaveLimits limits;
    int fill;  // the jobs that fill the queue
  } cases[] = {
      {{.Workers = 1, .IndexEvery = core::Duration::zero()}, 64},
      {{.Workers = 1, .Queued = 1, .IndexEvery = core::Duration::zero()}, 1},
      // The fight the worker holds fills the room by itself.
      {{.Workers = 1, .QueuedBytes = 1, .IndexEvery = core::Duration::zero()}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("queued {}, bytes {}", c.limits.Queued, c.limits.QueuedBytes));
    fs::remove_all(Data("sessions"));
    auto store = OpenWith(c.limits);
    Gate first;
    std::atomic<int> indexWrites{0};
    SetRenameHook([&](const char* from, const char* to) {
      const std::string_view target(to);
      if (target.ends_with("enc_001.log.gz")) first.Wait();
      if (target.ends_with("index.json")) ++indexWrites;
      return std::rename(from, to);
    });
    ASSERT_TRUE(store->Save(MakeFight(1), "Tester", 6s));  // the worker holds it
    for (int id = 2; id <= c.fill + 1; ++id) ASSERT_TRUE(store->Save(MakeFight(id), "Tester", 6s));
    std::atomic<bool> returned{false};
    std::atomic<pid_t> lateID{0};
    std::thread late([&] {
      lateID = testsupport::ThreadID();
      store->Save(MakeFight(c.fill + 2), "Tester", 6s);
      returned = true;
    });
    // The late save waits (asleep) for room, or has wrongly returned.
    EXPECT_TRUE(testsupport::WaitUntil([&] {
      const pid_t id = lateID.load();
      return returned.load() || (id != 0 && testsupport::Asleep(id));
    }, 1ms));
    EXPECT_FALSE(returned.load());
    first.Open();
    late.join();
    store->Flush();
    EXPECT_EQ(ReadIndex(SessionDir(kID) / "index.json").size(), static_cast<size_t>(c.fill + 2));
    EXPECT_EQ(indexWrites.load(), c.fill + 2);
    EXPECT_EQ(store->SaveFailures().Failed, 0);
    store->Close();
    SetRenameHook(nullptr);
  }
}

// Opening the store removes the temporary files interrupted atomic writes
// left in its folders, and nothing else.
TEST_F(StorageSaveTest, OpeningRemovesLeftoverTempFiles) {
  CopyFixture("leftovers");
  const fs::path old = SessionDir("session-20240301-190000");
  auto store = Open();
  for (const fs::path& gone : {old / "index.json.4821.tmp", old / "enc_001.log.gz.1234567890.tmp",
                              Data("archive/index.json.77.tmp")}) {
    EXPECT_FALSE(fs::exists(gone)) << gone;
  }
  for (const fs::path& kept : {old / "index.json", old / "notes.tmp", old / "draft.12a.tmp", old / ".5.tmp",
                              Data("archive/readme.tmp"), Data("settings.json.55.tmp")}) {
    EXPECT_TRUE(fs::exists(kept)) << kept;
  }
}

// A run killed at any moment leaves every fight whose lines file is whole
// listed: with one worker, when a fight's file lands, the index already
// names each earlier fight, though the queue never drained in between.
TEST_F(StorageSaveTest, IndexListsEachFightBeforeTheNextLands) {
  auto store = OpenWith({.Workers = 1});
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  std::vector<std::string> problems;
  SetRenameHook([&](const char* from, const char* to) {
    const std::string_view target(to);
    if (target.ends_with("enc_001.log.gz")) {
      std::unique_lock lock(mu);
      cv.wait(lock, [&] { return release; });
    }
    if (target.ends_with(".log.gz")) {
      const int id = std::stoi(std::string(target.substr(target.size() - 10, 3)));
      std::vector<int64_t> listed;
      if (fs::exists(SessionDir(kID) / "index.json") || fs::exists(SessionDir(kID) / internal::kJournal)) {
        for (const auto& h : ReadIndex(SessionDir(kID) / "index.json")) listed.push_back(h.ID);
      }
      std::vector<int64_t> want;
      for (int64_t i = 1; i < id; ++i) want.push_back(i);
      if (listed != want) problems.push_back(fmt::format("fight {}: index lists {}", id, listed.size()));
    }
    return std::rename(from, to);
  });
  for (int id = 1; id <= 10; ++id) ASSERT_TRUE(store->Save(MakeFight(id), "Tester", 6s));
  {
    std::lock_guard lock(mu);
    release = true;
  }
  cv.notify_all();
  store->Flush();
  SetRenameHook(nullptr);
  EXPECT_THAT(problems, ::testing::IsEmpty());
  // The index written at closing, from each record's kept text, reads as
  // the records encoded whole; a note on a saved fight reaches it.
  ASSERT_TRUE(store->SetNote(kID, 4, "changed").has_value());
  store->Close();
  const std::string text = ReadAll(SessionDir(kID) / "index.json");
  const auto records = ReadIndex(SessionDir(kID) / "index.json");
  ASSERT_EQ(records.size(), 10u);
  EXPECT_EQ(records[3].Note, "changed");
  EXPECT_EQ(text, internal::encodeHeaders(records));
}

// With several workers, fights are written side by side: while an early
// fight is still being written, later ones are listed. The index names
// fights in id order and only those whose lines and side files are whole;
// a Replace of a fight still being written waits for that write.
TEST_F(StorageSaveTest, SeveralWorkersListOnlyWholeFightsInIdOrder) {
  auto store = OpenWith({.Workers = 3, .IndexEvery = core::Duration::zero()});
  Gate first;
  std::mutex mu;
  std::condition_variable listedCV;
  std::vector<int64_t> listed;
  std::vector<std::string> problems;
  int writingFirst = 0;
  SetRenameHook([&](const char* from, const char* to) {
    const std::string_view target(to);
    if (target.ends_with("enc_001.log.gz")) {
      {
        std::lock_guard lock(mu);
        if (++writingFirst > 1) problems.push_back("fight 1 written twice at once");
      }
      first.Wait();
      const int ret = std::rename(from, to);
      std::lock_guard lock(mu);
      --writingFirst;
      return ret;
    }
    if (target.ends_with("index.json")) {
      std::vector<int64_t> ids;
      const auto records = internal::decodeHeaders(ReadAll(from));
      for (const auto& h : records.value()) {
        ids.push_back(h.ID);
        const fs::path stem = SessionDir(kID) / internal::sessionStem(h.ID);
        // The side file is a cache and may come after the listing.
        if (!fs::exists(stem.string() + ".log.gz")) {
          std::lock_guard lock(mu);
          problems.push_back(fmt::format("fight {} listed before its lines file is whole", h.ID));
        }
      }
      std::lock_guard lock(mu);
      if (!std::is_sorted(ids.begin(), ids.end())) problems.push_back("index out of id order");
      listed = ids;
      listedCV.notify_all();
    }
    return std::rename(from, to);
  });
  for (int id = 1; id <= 6; ++id) ASSERT_TRUE(store->Save(MakeFight(id), "Tester", 6s));
  FightSpec again;
  again.lines = {"replaced"};
  ASSERT_TRUE(store->Replace(kID, 1, MakeFight(again), "Tester", 6s).has_value());
  ASSERT_TRUE(store->Save(MakeFight(7), "Tester", 6s));
  {
    std::unique_lock lock(mu);
    EXPECT_TRUE(listedCV.wait_for(lock, testsupport::Patience(),
                                  [&] { return listed == std::vector<int64_t>{2, 3, 4, 5, 6, 7}; }));
  }
  first.Open();
  store->Flush();
  SetRenameHook(nullptr);
  EXPECT_THAT(problems, ::testing::IsEmpty());
  std::vector<int64_t> onDisk;
  for (const auto& h : ReadIndex(SessionDir(kID) / "index.json")) onDisk.push_back(h.ID);
  EXPECT_THAT(onDisk, ElementsAre(1, 2, 3, 4, 5, 6, 7));
  EXPECT_EQ(Gunzip(SessionDir(kID) / "enc_001.log.gz"), "replaced\n");
  EXPECT_EQ(store->SaveFailures().Failed, 0);
}

// Failures in workers that run side by side are each counted once, and
// the index names exactly the fights that were saved.
TEST_F(StorageSaveTest, FailuresOfSeveralWorkersCountExactly) {
  auto store = OpenWith({.Workers = 4});
  FailLinesOf([](int64_t id) { return id % 2 == 0; });
  ::testing::internal::CaptureStdout();
  for (int id = 1; id <= 8; ++id) ASSERT_TRUE(store->Save(MakeFight(id), "Tester", 6s));
  store->Close();
  const std::string out = ::testing::internal::GetCapturedStdout();
  SetRenameHook(nullptr);
  EXPECT_EQ(store->SaveFailures().Failed, 4);
  for (int id : {2, 4, 6, 8}) EXPECT_THAT(out, HasSubstr(fmt::format("could not save encounter {}: rename", id)));
  EXPECT_THAT(IDs(store->Headers("").value()), ElementsAre(1, 3, 5, 7));
  std::vector<int64_t> onDisk;
  for (const auto& h : ReadIndex(SessionDir(kID) / "index.json")) onDisk.push_back(h.ID);
  EXPECT_THAT(onDisk, ElementsAre(1, 3, 5, 7));
}

// Between index rewrites, saved fights and changed records go to the
// journal: index.json is written at the first fight and at closing only,
// which leaves it whole and removes the journal; a reader meanwhile folds
// the journal in.
TEST_F(StorageSaveTest, JournalHoldsTheFightsBetweenIndexWrites) {
  auto store = OpenWith({.Workers = 2, .IndexEvery = 1h});
  std::atomic<int> indexWrites{0};
  SetRenameHook([&](const char* from, const char* to) {
    if (std::string_view(to).ends_with("index.json")) ++indexWrites;
    return std::rename(from, to);
  });
  for (int id = 1; id <= 10; ++id) ASSERT_TRUE(store->Save(MakeFight(id), "Tester", 6s));
  store->Flush();
  EXPECT_EQ(indexWrites.load(), 1);
  // The journal holds a line for each fight after the first and nothing
  // else, whatever room it took on the disk ahead.
  const std::string journal = ReadAll(SessionDir(kID) / internal::kJournal);
  EXPECT_EQ(std::count(journal.begin(), journal.end(), '\n'), 9);
  EXPECT_TRUE(journal.ends_with('\n'));
  EXPECT_EQ(journal.find('\0'), std::string::npos);
  ASSERT_TRUE(store->SetNote(kID, 4, "changed").has_value());
  EXPECT_EQ(indexWrites.load(), 1);
  auto folded = ReadIndex(SessionDir(kID) / "index.json");
  ASSERT_EQ(folded.size(), 10u);
  std::vector<int64_t> ids;
  for (const auto& h : folded) ids.push_back(h.ID);
  EXPECT_THAT(ids, ElementsAre(1, 2, 3, 4, 5, 6, 7, 8, 9, 10));
  EXPECT_EQ(folded[3].Note, "changed");
  store->Close();
  SetRenameHook(nullptr);
  EXPECT_EQ(indexWrites.load(), 2);
  EXPECT_FALSE(fs::exists(SessionDir(kID) / internal::kJournal));
  const auto records = internal::decodeHeaders(ReadAll(SessionDir(kID) / "index.json"));
  ASSERT_TRUE(records.has_value());
  EXPECT_EQ(*records, folded);
  EXPECT_EQ(store->SaveFailures().Failed, 0);
}

// A run killed (kill -9) in the middle of a night loses no saved fight:
// the next start lists every fight whose save finished before the kill,
// and folds the journal into the session's index.json.
TEST_F(StorageSaveTest, AKilledRunKeepsEveryFightSavedBeforeTheKill) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto store = OpenWith({.Workers = 3, .IndexEvery = 1h});
    for (int id = 1; id <= 12; ++id) store->Save(MakeFight(id), "Tester", 6s);
    store->Flush();
    ::kill(::getpid(), SIGKILL);
    ::_exit(1);  // not reached
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  ASSERT_TRUE(fs::exists(SessionDir(kID) / internal::kJournal));

  clock_.Set(kNow + 1h);
  auto next = Open();
  auto back = next->Headers(kID);
  ASSERT_TRUE(back.has_value()) << back.error().message();
  EXPECT_THAT(IDs(*back), ElementsAre(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12));
  EXPECT_FALSE(fs::exists(SessionDir(kID) / internal::kJournal));
  const auto records = internal::decodeHeaders(ReadAll(SessionDir(kID) / "index.json"));
  ASSERT_TRUE(records.has_value());
  EXPECT_EQ(records->size(), 12u);
}

TEST_F(StorageSaveTest, ReplaceKeepsIdentityAndMarks) {
  auto store = Open();
  ASSERT_TRUE(store->Save(MakeFight(1), "Tester", 6s));
  ASSERT_TRUE(store->SetNote(kID, 1, "my note").has_value());
  ASSERT_TRUE(store->SetMark(kID, 1, true, "farm", "kept note").has_value());
  FightSpec better;
  better.id = 99;
  better.title = "Vyemm";
  better.zone = "Elsewhere";
  better.lines = {"a", "b", "c"};
  better.seconds = 45;
  auto replaced = store->Replace(kID, 1, MakeFight(better), "Other", 7s);
  ASSERT_TRUE(replaced.has_value()) << replaced.error().message();
  const Header& r = **replaced;
  EXPECT_EQ(r.ID, 1);
  EXPECT_EQ(r.File, "enc_001.log.gz");
  EXPECT_EQ(r.Zone, "Hall [Heroic]");
  EXPECT_EQ(r.Note, "kept note");
  EXPECT_TRUE(r.Kept);
  EXPECT_EQ(r.ArchiveTag, "farm");
  EXPECT_EQ(r.Title, "Vyemm");
  EXPECT_EQ(r.Player, "Other");
  EXPECT_EQ(r.Lines, 3);
  EXPECT_EQ(r.DurationSec, 45);
  std::vector<std::string> lines;
  ASSERT_TRUE(store->Lines(r, &lines).has_value());
  EXPECT_THAT(lines, ElementsAre("a", "b", "c"));
  EXPECT_EQ(ReadIndex(SessionDir(kID) / "index.json")[0], r);
  EXPECT_EQ(store->Replace(kID, 9, MakeFight(1), "Tester", 6s).error().message(), "encounter 9 not found");
  EXPECT_EQ(store->Replace(kID, 1, nullptr, "Tester", 6s).error().message(), "nothing to save");
  store->Close();
  EXPECT_EQ(store->Replace(kID, 1, MakeFight(1), "Tester", 6s).error().message(), "encounter 1 not found");

  // In another session the index is rewritten in place.
  clock_.Set(kNow + 1h);
  auto next = Open();
  auto other = next->Replace(kID, 1, MakeFight(2), "Tester", 6s);
  ASSERT_TRUE(other.has_value()) << other.error().message();
  EXPECT_EQ((*other)->ID, 1);
  EXPECT_EQ((*other)->Note, "kept note");
  EXPECT_EQ((*other)->Lines, 1);
  EXPECT_EQ(ReadIndex(SessionDir(kID) / "index.json")[0], **other);
  EXPECT_EQ(Gunzip(SessionDir(kID) / "enc_001.log.gz"), std::string(MakeFight(2)->RawLines[0]) + "\n");
  EXPECT_TRUE(next->Totals(**other));
  EXPECT_EQ(next->Replace(kID, 9, MakeFight(1), "Tester", 6s).error().message(),
            "encounter 9 not found in session \"session-20240315-200000\"");
  EXPECT_EQ(next->Replace("../x", 1, MakeFight(1), "Tester", 6s).error().message(),
            "invalid session id \"../x\"");
}

TEST_F(StorageSaveTest, ChangeOfAMissingIndexWritesNothing) {
  auto store = Open();
  auto st = store->SetNote("session-20240101-000000", 1, "x");
  ASSERT_FALSE(st.has_value());
  EXPECT_THAT(st.error().message(), StartsWith("session \"session-20240101-000000\": open "));
  EXPECT_FALSE(fs::exists(SessionDir("session-20240101-000000")));
  EXPECT_EQ(store->SetNote(kID, 4, "x").error().message(), "encounter 4 not found");
}

// --- Listing ---

class StorageListTest : public testsupport::StorageTest {
 protected:
  static Header Rec(std::string_view session, int64_t id, std::string_view zone, core::Time start) {
    Header h;
    h.ID = id;
    h.SessionID = session;
    h.Title = "a Ravasect";
    h.Zone = zone;
    h.StartTime = start;
    h.EndTime = start + 1min;
    h.DurationSec = 60;
    h.File = internal::sessionStem(id) + ".log.gz";
    return h;
  }
  void WriteSession(std::string_view id, const std::vector<Header>& records) {
    WriteAll(SessionDir(id) / "index.json", internal::encodeHeaders(records));
  }
};

TEST_F(StorageListTest, SessionsAndTheirOrder) {
  const std::string s1 = "session-20240301-100000";
  const std::string s2 = "session-20240302-100000";
  WriteSession(s1, {Rec(s1, 1, "Hall [Heroic]", kNow - 14 * kDay), Rec(s1, 2, "Hall [Solo]", kNow - 14 * kDay - 1h),
                    Rec(s1, 3, "Keep", kNow - 14 * kDay + 1h), Rec(s1, 4, "", kNow - 14 * kDay)});
  WriteSession(s2, {});
  SetModTime(SessionDir(s2), kNow - 5 * kDay);
  fs::create_directories(SessionDir("session-20240303-100000"));  // no index: not listed
  WriteSession("bad.id", {Rec("bad.id", 1, "Keep", kNow)});
  Header gone = Rec("session-20240201-000000", 3, "Keep", kNow - 40 * kDay);
  gone.Archived = true;
  WriteAll(Data("archive/index.json"), internal::encodeHeaders({gone}));

  auto store = Open();
  auto all = store->AllSaved();
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0].ID, s1);
  EXPECT_EQ(all[0].Encounters, 4);
  EXPECT_EQ(all[0].Start, kNow - 14 * kDay - 1h);
  EXPECT_EQ(all[0].End, kNow - 14 * kDay + 1h + 1min);
  EXPECT_THAT(all[0].Zones, ElementsAre("Hall [Heroic]", "Hall [Solo]", "Keep"));
  EXPECT_EQ(all[0].ZoneLabel(), "Hall, Keep");
  EXPECT_EQ(all[1].ID, s2);
  EXPECT_EQ(all[1].Encounters, 0);
  EXPECT_EQ(all[1].ModTime, kNow - 5 * kDay);
  EXPECT_EQ(all[2].ID, kID);
  EXPECT_EQ(all[2].ModTime, kNow);
  EXPECT_EQ(all[3].ID, "session-20240201-000000");
  EXPECT_TRUE(all[3].Gone);
  EXPECT_THAT(IDs(all[3].Headers), ElementsAre(3));

  auto sessions = store->Sessions();
  ASSERT_EQ(sessions.size(), 3u);
  EXPECT_EQ(sessions[0].ID, kID);  // the running one first, even empty
  EXPECT_EQ(sessions[1].ID, s2);   // by folder time: later than s1's start
  EXPECT_EQ(sessions[2].ID, s1);
  EXPECT_EQ(store->AllHeaders().size(), 5u);
  auto spans = store->FightSpans();
  ASSERT_EQ(spans.size(), 4u);  // the Gone group is left out
  EXPECT_EQ(spans[0].SessionID, s1);
  EXPECT_EQ(spans[0].Start, kNow - 14 * kDay);
}

TEST_F(StorageListTest, ZoneLabel) {
  struct Case {
    std::vector<std::string> zones;
    std::string want;
  } cases[] = {
      {{}, ""},
      {{"Keep"}, "Keep"},
      {{"Hall [Heroic]", "Hall [Solo]", "Keep"}, "Hall, Keep"},
      {{"A", "B", "C"}, "A, B +1 more"},
      {{"A [x]", "B", "C", "D [y]", "A"}, "A, B +2 more"},
  };
  for (const auto& c : cases) {
    Session s;
    s.Zones = c.zones;
    EXPECT_EQ(s.ZoneLabel(), c.want);
  }
}

TEST_F(StorageListTest, ReadErrorsAndJudge) {
  const std::string s1 = "session-20240301-100000";
  WriteSession(s1, {Rec(s1, 1, "Keep", kNow - kDay)});
  WriteAll(SessionDir("session-20240302-100000") / "index.json", "{ damaged");
  auto store = Open();
  store->Judge = [](std::string_view, std::string_view title, std::string_view kind, const std::vector<std::string>&) {
    if (title == "a Ravasect") return sides::FightTitle{"Ravasect Queen", "named"};
    return sides::FightTitle{std::string(title), std::string(kind)};
  };
  auto headers = store->Headers(s1);
  ASSERT_TRUE(headers.has_value());
  EXPECT_EQ((*headers)[0]->Title, "Ravasect Queen");
  EXPECT_EQ((*headers)[0]->Kind, "named");
  EXPECT_EQ(ReadIndex(SessionDir(s1) / "index.json")[0].Title, "a Ravasect");  // display only

  EXPECT_EQ(store->Headers("../etc").error().message(), "invalid session id \"../etc\"");
  EXPECT_THAT(store->Headers("session-20240302-100000").error().message(),
              StartsWith("session \"session-20240302-100000\": "));
  EXPECT_THAT(store->Headers("session-20240303-100000").error().message(),
              StartsWith("session \"session-20240303-100000\": open "));
  EXPECT_EQ(store->Header(s1, 5).error().message(),
            "encounter 5 not found in session \"session-20240301-100000\"");
  EXPECT_EQ(store->AllSaved().size(), 2u);  // the damaged one is left out

  std::vector<std::string> lines;
  Header bad = Rec("../x", 1, "Keep", kNow);
  EXPECT_EQ(store->Lines(bad, &lines).error().message(), "invalid session id \"../x\"");
}

TEST_F(StorageListTest, StatFightsNewestFirst) {
  const std::string s1 = "session-20240301-100000";
  auto a = Rec(s1, 1, "Keep", kNow - 3h);
  a.HasStats = true;
  auto b = Rec(s1, 2, "Keep", kNow - 1h);
  b.StatMon = true;
  auto c = Rec(s1, 3, "Keep", kNow - 2h);
  c.HasStats = true;
  c.StatNames = {"Potency"};  // another player's stats
  auto d = Rec(s1, 4, "Keep", kNow - 3h);
  d.HasStats = true;
  WriteSession(s1, {a, b, c, d});
  auto store = Open();
  EXPECT_THAT(IDs(store->StatFights()), ElementsAre(2, 1, 4));
}

// --- Retention ---

class StorageCleanupTest : public StorageListTest {
 protected:
  // Files writes a fight's files as saved at `saved` (long ago unless
  // told).
  void Files(std::string_view session, int64_t id, core::Time saved = kNow - 40 * kDay) {
    const fs::path lines = SessionDir(session) / (internal::sessionStem(id) + ".log.gz");
    WriteAll(lines, "x");
    WriteAll(SessionDir(session) / (internal::sessionStem(id) + ".side.zip"), "x");
    SetModTime(lines, saved);
  }
  bool HasFiles(std::string_view session, int64_t id) const {
    return fs::exists(SessionDir(session) / (internal::sessionStem(id) + ".log.gz")) &&
           fs::exists(SessionDir(session) / (internal::sessionStem(id) + ".side.zip"));
  }
};

TEST_F(StorageCleanupTest, RemovesWhatIsPastRetention) {
  const core::Time old = kNow - 40 * kDay;
  // Mixed: one old fight, one old but kept.
  const std::string mixed = "session-20240201-100000";
  auto kept = Rec(mixed, 2, "Keep", old);
  kept.Kept = true;
  WriteSession(mixed, {Rec(mixed, 1, "Keep", old), kept});
  Files(mixed, 1);
  Files(mixed, 2);
  // Every fight old: the folder goes.
  const std::string allOld = "session-20240202-100000";
  WriteSession(allOld, {Rec(allOld, 1, "Keep", old), Rec(allOld, 2, "Keep", old)});
  Files(allOld, 1);
  // Imported: never touched.
  const std::string imported = "import-20240101-100000";
  WriteSession(imported, {Rec(imported, 1, "Keep", old)});
  WriteAll(SessionDir(imported) / "session.json", R"({"imported": true})");
  // No end time: aged by start plus duration; nothing set: never old.
  const std::string noEnd = "session-20240203-100000";
  auto byStart = Rec(noEnd, 1, "Keep", old);
  byStart.EndTime = core::Time();
  Header unset;
  unset.ID = 2;
  unset.SessionID = noEnd;
  WriteSession(noEnd, {byStart, unset});
  Files(noEnd, 1);
  Files(noEnd, 2);
  // Damaged files leave a session alone.
  const std::string badIndex = "session-20240205-100000";
  WriteAll(SessionDir(badIndex) / "index.json", "{");
  const std::string badInfo = "session-20240206-100000";
  WriteSession(badInfo, {Rec(badInfo, 1, "Keep", old)});
  WriteAll(SessionDir(badInfo) / "session.json", "[1,");
  // A fight kept only through the archive loses its session copy.
  const std::string archKept = "session-20240207-100000";
  WriteSession(archKept, {Rec(archKept, 1, "Keep", old)});
  Files(archKept, 1);
  auto archived = Rec(archKept, 1, "Keep", old);
  archived.Archived = true;
  WriteAll(Data("archive/index.json"), internal::encodeHeaders({archived}));
  WriteAll(Data("archive") / (internal::archiveStem(archKept, 1) + ".log.gz"), "x");
  // Folders without an index go by their time.
  const std::string emptyOld = "session-20240208-100000";
  const std::string emptyNew = "session-20240314-100000";
  fs::create_directories(SessionDir(emptyOld));
  fs::create_directories(SessionDir(emptyNew));
  SetModTime(SessionDir(emptyOld), old);
  SetModTime(SessionDir(emptyNew), kNow - kDay);

  auto store = Open();
  SetModTime(SessionDir(kID), old);  // the running session is never touched
  ASSERT_TRUE(store->Cleanup(0).has_value());
  EXPECT_TRUE(fs::exists(SessionDir(allOld)));
  EXPECT_TRUE(fs::exists(SessionDir(emptyOld)));

  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(store->Cleanup(30).has_value());
  const std::string out = ::testing::internal::GetCapturedStdout();

  auto left = ReadIndex(SessionDir(mixed) / "index.json");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0], kept);
  EXPECT_FALSE(fs::exists(SessionDir(mixed) / "enc_001.log.gz"));
  EXPECT_FALSE(fs::exists(SessionDir(mixed) / "enc_001.side.zip"));
  EXPECT_TRUE(HasFiles(mixed, 2));
  EXPECT_FALSE(fs::exists(SessionDir(allOld)));
  EXPECT_EQ(ReadIndex(SessionDir(imported) / "index.json").size(), 1u);
  auto noEndLeft = ReadIndex(SessionDir(noEnd) / "index.json");
  ASSERT_EQ(noEndLeft.size(), 1u);
  EXPECT_EQ(noEndLeft[0].ID, 2);
  EXPECT_FALSE(fs::exists(SessionDir(noEnd) / "enc_001.log.gz"));
  EXPECT_TRUE(HasFiles(noEnd, 2));
  EXPECT_EQ(ReadAll(SessionDir(badIndex) / "index.json"), "{");
  EXPECT_EQ(ReadIndex(SessionDir(badInfo) / "index.json").size(), 1u);
  EXPECT_THAT(out, HasSubstr("[Storage] left old session session-20240205-100000 alone, could not read its index: "));
  EXPECT_THAT(out, HasSubstr("[Storage] left old session session-20240206-100000 alone, could not read its "
                             "session.json: "));
  EXPECT_FALSE(fs::exists(SessionDir(archKept)));
  EXPECT_TRUE(fs::exists(Data("archive") / (internal::archiveStem(archKept, 1) + ".log.gz")));
  EXPECT_FALSE(fs::exists(SessionDir(emptyOld)));
  EXPECT_TRUE(fs::exists(SessionDir(emptyNew)));
  EXPECT_TRUE(fs::exists(SessionDir(kID)));

  auto all = store->AllSaved();
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.back().ID, archKept);
  EXPECT_TRUE(all.back().Gone);
  auto archivedNow = store->Archived("", "");
  ASSERT_TRUE(archivedNow.has_value());
  EXPECT_EQ(archivedNow->size(), 1u);
}

// A fight counts as old only when both its log time and its save lie past
// the retention, and what goes is named on the console.
TEST_F(StorageCleanupTest, AFightIsAgedByTheLaterOfItsLogAndItsSave) {
  const core::Time yearOld = kNow - 365 * kDay;
  // A year-old log replayed twenty minutes ago.
  const std::string replayed = "session-20240315-193000";
  WriteSession(replayed, {Rec(replayed, 1, "Keep", yearOld), Rec(replayed, 2, "Keep", yearOld + 1h)});
  Files(replayed, 1, kNow - 20min);
  Files(replayed, 2, kNow - 20min);
  // Old in both: the whole session goes.
  const std::string gone = "session-20240201-100000";
  WriteSession(gone, {Rec(gone, 1, "Keep", yearOld)});
  Files(gone, 1);
  // One fight saved long ago, one saved lately: only the first goes.
  const std::string mixed = "session-20240202-100000";
  WriteSession(mixed, {Rec(mixed, 1, "Keep", yearOld), Rec(mixed, 2, "Keep", yearOld), Rec(mixed, 3, "Keep", kNow)});
  Files(mixed, 1);
  Files(mixed, 2, kNow - 2 * kDay);
  Files(mixed, 3);
  const std::string empty = "session-20240203-100000";
  fs::create_directories(SessionDir(empty));
  SetModTime(SessionDir(empty), kNow - 40 * kDay);

  auto store = Open();
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(store->Cleanup(30).has_value());
  const std::string out = ::testing::internal::GetCapturedStdout();

  EXPECT_EQ(ReadIndex(SessionDir(replayed) / "index.json").size(), 2u);
  EXPECT_TRUE(HasFiles(replayed, 1));
  EXPECT_FALSE(fs::exists(SessionDir(gone)));
  std::vector<int64_t> left;
  for (const Header& h : ReadIndex(SessionDir(mixed) / "index.json")) left.push_back(h.ID);
  EXPECT_THAT(left, ElementsAre(2, 3));
  EXPECT_FALSE(fs::exists(SessionDir(empty)));
  EXPECT_THAT(out, Not(HasSubstr(replayed)));
  EXPECT_THAT(out, HasSubstr("[Storage] removed old session session-20240201-100000 (1 fight older than 30 days)\n"));
  EXPECT_THAT(out, HasSubstr("[Storage] removed 1 fight older than 30 days from session session-20240202-100000, "
                             "kept 2 fights\n"));
  EXPECT_THAT(out, HasSubstr("[Storage] removed old session session-20240203-100000 (no fights)\n"));
}

// A damaged or foreign index can only ever make the clean-up remove files
// of the folder being cleaned, named by the fight id.
TEST_F(StorageCleanupTest, ForeignRecordsNeverReachOtherFolders) {
  const core::Time old = kNow - 40 * kDay;
  const std::string other = "session-20240301-100000";
  auto keep = Rec(other, 1, "Keep", old);
  keep.Kept = true;
  WriteSession(other, {keep});
  Files(other, 1);
  auto archived = Rec(other, 1, "Keep", old);
  archived.Archived = true;
  WriteAll(Data("archive/index.json"), internal::encodeHeaders({archived}));
  const fs::path archiveFile = Data("archive") / (internal::archiveStem(other, 1) + ".log.gz");
  WriteAll(archiveFile, "x");
  WriteAll(Data("archive/enc_001.log.gz"), "x");

  const std::string foreign = "session-20240201-100000";
  auto a = Rec(other, 1, "Keep", old);  // names another session's kept fight
  a.File = "../" + other + "/enc_001.log.gz";
  auto b = Rec(other, 1, "Keep", old);  // claims its files lie in the archive
  b.Archived = true;
  b.File = internal::archiveStem(other, 1) + ".log.gz";
  auto c = Rec(foreign, 2, "Keep", kNow);     // recent: stays
  auto d = Rec(foreign, 2, "Keep", old);      // old, but shares c's id
  WriteSession(foreign, {a, b, c, d});
  Files(foreign, 1);
  Files(foreign, 2);

  auto store = Open();
  ASSERT_TRUE(store->Cleanup(30).has_value());
  EXPECT_TRUE(HasFiles(other, 1));
  EXPECT_TRUE(fs::exists(archiveFile));
  EXPECT_TRUE(fs::exists(Data("archive/enc_001.log.gz")));
  EXPECT_FALSE(fs::exists(SessionDir(foreign) / "enc_001.log.gz"));  // its own old fight's files
  EXPECT_TRUE(HasFiles(foreign, 2));
  auto left = ReadIndex(SessionDir(foreign) / "index.json");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].StartTime, kNow);
  EXPECT_EQ(left[0].SessionID, foreign);
}

TEST_F(StorageCleanupTest, SessionsFolderThatCannotBeRead) {
  auto store = Open();
  fs::remove_all(Data("sessions"));
  EXPECT_TRUE(store->Cleanup(30).has_value());  // missing: nothing to do
  WriteAll(Data("sessions"), "a file");
  EXPECT_FALSE(store->Cleanup(30).has_value());
}

}  // namespace
}  // namespace vantorel::storage
