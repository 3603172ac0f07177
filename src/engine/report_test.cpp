#include "engine/report.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <latch>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/fights.h"
#include "totals/totals.h"

namespace vantorel::engine {
namespace {

using testsupport::FightBuilder;
using testsupport::kStartUnix;

std::string Golden(const std::string& name) {
  std::ifstream in(std::string(VANTOREL_TESTDATA) + "/engine/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The three fights of the report goldens: Gorak; a long fight with a
// 32-byte zone and a 30-byte title, which are cut; a fight with a 31-byte
// zone and a 29-byte title, shown whole, in which the allies did nothing.
std::vector<std::shared_ptr<const models::Encounter>> ReportFights() {
  std::vector<std::shared_ptr<const models::Encounter>> fights = {testsupport::GorakFight()};

  FightBuilder long_fight("Captain Arrrgh the Unyielding!", "Sanctum of the Scaleborn [Event]", kStartUnix + 3725,
                          3725);
  long_fight.Combatant("Ann", true).Damage = 7450000;
  long_fight.Fight().TotalDamage = 7450000;
  fights.push_back(long_fight.Done());

  FightBuilder idle("Lord Rattington the Eleventh!", "The Forsaken City Sewers: Rats!", kStartUnix + 7200, 0);
  idle.Combatant("Eve", true);
  idle.Combatant("a rat", false).Damage = 10;
  idle.Fight().TotalDamage = 10;
  fights.push_back(idle.Done());
  return fights;
}

TEST(Report, FormatDuration) {
  struct Case {
    double secs;
    const char* want;
  } cases[] = {
      {0, "0s"}, {42, "42s"}, {59.9, "59s"}, {60, "1m 00s"}, {125, "2m 05s"}, {3725, "62m 05s"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatDuration(c.secs), c.want) << c.secs;
}

TEST(Report, FightLine) {
  auto fight = testsupport::GorakFight();
  EXPECT_EQ(FightLine(*fight, 3), "[22:13:20] Fight #3: Gorak | Zone: Test Zone | 1m 15s | DPS: 2K/s");
  auto fights = ReportFights();
  EXPECT_EQ(
      FightLine(*fights[2], 1),
      "[00:13:20] Fight #1: Lord Rattington the Eleventh! | Zone: The Forsaken City Sewers: Rats! | 1s | DPS: 0/s");
}

TEST(Report, EncounterIndex) {
  auto fights = ReportFights();
  EXPECT_EQ(FormatEncounterIndex(fights), Golden("encounter_index.txt"));
  EXPECT_EQ(FormatEncounterIndex({}), "No combat encounters recorded.\n");
}

TEST(Report, AllEncounters) {
  auto fights = ReportFights();
  EXPECT_EQ(FormatAllEncounters(fights), Golden("all_encounters.txt"));
  EXPECT_EQ(FormatAllEncounters({}), "No combat encounters recorded.\n");
  EXPECT_EQ(FormatEncounterSummary(nullptr), "");
}

TEST(Report, LongNamesAreCutAtACharacterBoundary) {
  // "é" takes bytes 27 and 28 (from 0): cutting at 28 bytes would split it.
  FightBuilder b("T", "Sanctum of the Scaleborn RRé Hall", kStartUnix, 1);
  ASSERT_EQ(b.Fight().Zone.size(), 34u);
  std::vector<std::shared_ptr<const models::Encounter>> fights = {b.Done()};
  const std::string index = FormatEncounterIndex(fights);
  EXPECT_NE(index.find(" Sanctum of the Scaleborn RR...   "), std::string::npos) << index;
}

// The book keeps its detailed blocks packed: a report far longer than one
// packing buffer reads back whole, also while fights are still being added.
// Given each fight's totals, the book reads the top abilities from them:
// the same text as from the fights' events.
TEST(Report, BookGivenTheTotalsWritesTheSameText) {
  ReportBook fromEvents;
  ReportBook fromTotals;
  for (const auto& f : ReportFights()) {
    fromEvents.Add(*f);
    const totals::Fight sums = totals::Of(*f);
    fromTotals.Add(*f, &sums);
  }
  const std::string all = fromEvents.All();
  EXPECT_NE(all.find("     * "), std::string::npos) << "no ability listed";
  EXPECT_EQ(fromTotals.All(), all);
}

// Three hundred fights: their detailed blocks are far longer than one
// packing buffer.
std::vector<std::shared_ptr<const models::Encounter>> ManyFights() {
  const auto three = ReportFights();
  std::vector<std::shared_ptr<const models::Encounter>> fights;
  for (int i = 0; i < 100; ++i) fights.insert(fights.end(), three.begin(), three.end());
  return fights;
}

// A book whose temporary file takes only its first bytes: the piece that
// passes them is written in part, as on a full disk.
constexpr ReportBookOptions kFileFillsUp = {.FileLimit = 1000};

// Whether the blocks are in the temporary file, in memory, or in the file
// until it fills up and in memory after, the report reads back whole, also
// while fights are still being added.
TEST(Report, BookReadsBackEveryBlockAsItGrows) {
  struct Case {
    const char* name;
    ReportBookOptions options;
  } cases[] = {
      {"file", {}},
      {"memory", {.InMemory = true}},
      {"file fills up", kFileFillsUp},
  };
  const auto fights = ManyFights();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReportBook book(c.options);
    std::string blocks;
    for (size_t i = 0; i < fights.size(); ++i) {
      const models::Encounter& f = *fights[i];
      book.Add(f);
      blocks += fmt::format("\n--- [Encounter #{}: {} | {} | {}] ---\n", i + 1, f.Title, f.Zone,
                            f.StartTime.Format("%H:%M:%S")) +
                FormatEncounterSummary(&f);
      if (i == 0 || i + 1 == fights.size() / 2 || i + 1 == fights.size()) {
        const std::string all = book.All();
        ASSERT_TRUE(all.ends_with(blocks)) << i;
        EXPECT_EQ(all, FormatAllEncounters(std::span(fights).first(i + 1))) << i;
        EXPECT_EQ(book.Index(), FormatEncounterIndex(std::span(fights).first(i + 1))) << i;
      }
    }
    EXPECT_GT(blocks.size(), 64u * 1024);
    EXPECT_EQ(book.Count(), 300);
    if (c.options.InMemory) {
      EXPECT_EQ(book.FileBytes(), 0u);
    } else {
      EXPECT_GT(book.FileBytes(), 0u);
      EXPECT_LE(book.FileBytes(), c.options.FileLimit);
    }
    // Written piece by piece, the report is the same text, never handed
    // over in one piece.
    std::string written;
    int pieces = 0;
    EXPECT_TRUE(book.WriteAll([&](std::string_view text) {
      written += text;
      ++pieces;
    }));
    EXPECT_EQ(written, FormatAllEncounters(fights));
    EXPECT_GT(pieces, 2);
    EXPECT_EQ(ReportBook(c.options).All(), "No combat encounters recorded.\n");
  }
}

// A batch run writes the report on one thread while another prints the
// index: neither disturbs the other's reading, from the file or memory.
TEST(Report, BookIsReadFromSeveralThreadsAtOnce) {
  const auto fights = ManyFights();
  ReportBook book(kFileFillsUp);
  for (const auto& f : fights) book.Add(*f);
  const std::string wantAll = FormatAllEncounters(fights);
  const std::string wantIndex = FormatEncounterIndex(fights);

  constexpr int kWriters = 2;
  std::latch start(kWriters + 1);
  std::vector<std::string> written(kWriters);
  {
    std::vector<std::jthread> writers;
    for (std::string& out : written) {
      writers.emplace_back([&] {
        start.arrive_and_wait();
        EXPECT_TRUE(book.WriteAll([&out](std::string_view text) { out += text; }));
      });
    }
    start.arrive_and_wait();
    for (int i = 0; i < 20; ++i) EXPECT_EQ(book.Index(), wantIndex);
  }
  for (const std::string& out : written) EXPECT_EQ(out, wantAll);
}

}  // namespace
}  // namespace vantorel::engine
