#include "engine/read_ahead.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/report.h"
#include "testsupport/temp_dir.h"

namespace vantorel::engine {
namespace {

// Road records what a dispatcher hands on: every event and every fight,
// in order.
struct Road {
  std::vector<std::string> seen;
  std::unique_ptr<Parser> parser = New({}, {.EventCallback = [this](const models::CombatEvent& e) {
                                          seen.push_back(std::to_string(e.Timestamp.UnixNano()) + " " +
                                                         FormatEvent(e));
                                        }});
  Road() {
    parser->SetPlayerName("Kaelis");
    parser->Fights().OnFightEnd([this](const FightPtr& f) {
      seen.push_back(FightLine(*f, f->ID) + " lines " + std::to_string(f->RawLines.size()) + " insights " +
                     std::to_string(f->Insights.size()) + " stats " + std::to_string(f->Stats.size()));
    });
  }
};

// Reading ahead hands on the very lines, in the same order, as reading
// line by line: over many blocks, with an overlong line skipped, readings
// and a curse reset in a fight, and a last line without a line feed.
TEST(ReadAhead, HandsOnWhatReadingLineByLineDoes) {
  std::ifstream in(VANTOREL_TESTDATA "/app/sample.txt", std::ios::binary);
  std::stringstream sample;
  sample << in.rdbuf();
  const std::string at = "(1700000000)[Tue Nov 14 22:13:20 2023] ";
  const std::string text = sample.str() + std::string((1 << 20) + 10, 'x') + "\n" + sample.str() + at +
                           "YOU hit a rat for 10 cold damage.\n" + at +
                           "Your insight to a rat reveals the following:\n" + at + "* Combat Mitigation: 1,234\n" + at +
                           R"(You tell Darq (3), "DarqUI_StatMon:Potency:1,234.5%")" + "\n" + at +
                           "Your Cure Curse resets.\n" + at + "YOU hit a rat for 10 cold damage.";
  testsupport::TempDir dir("vantorel_read_ahead");
  const std::string path = (dir.path() / "log.txt").string();
  std::ofstream(path, std::ios::binary) << text;

  Road one_by_one;
  auto f1 = core::File::Open(path);
  ASSERT_TRUE(f1.has_value());
  auto want = reader::ParseFile(*f1, [&](std::string_view line) { one_by_one.parser->ProcessLine(line); });
  one_by_one.parser->Finish();

  Road ahead;
  auto f2 = core::File::Open(path);
  ASSERT_TRUE(f2.has_value());
  auto got = ReadAhead(*f2, *ahead.parser);
  ahead.parser->Finish();

  ASSERT_TRUE(want.has_value());
  ASSERT_TRUE(got.has_value());
  EXPECT_GT(got->Lines, 6000);
  EXPECT_EQ(got->Lines, want->Lines);
  EXPECT_EQ(got->Skipped, 1);
  EXPECT_GT(one_by_one.seen.size(), 1000u);
  EXPECT_EQ(ahead.seen, one_by_one.seen);
  EXPECT_THAT(ahead.seen.back(), testing::HasSubstr("insights 1 stats 1"));
}

// Logs whose length falls on either side of a block's lines and of the
// blocks that may wait are handed on whole and in order: none lost at the
// end, none handed twice when the reader has to wait.
TEST(ReadAhead, HandsOnEveryLineAroundTheBlocksEdges) {
  testsupport::TempDir dir("vantorel_read_ahead_edges");
  const std::string path = (dir.path() / "log.txt").string();
  const std::string at = "(1700000000)[Tue Nov 14 22:13:20 2023] ";
  for (const int lines : {0, 1, 511, 512, 513, 4095, 4096, 4097, 6145}) {
    SCOPED_TRACE(lines);
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      for (int i = 0; i < lines; ++i) out << at << "YOU hit a rat for " << i + 1 << " cold damage.\n";
    }
    Road one_by_one;
    auto f1 = core::File::Open(path);
    ASSERT_TRUE(f1.has_value());
    auto want = reader::ParseFile(*f1, [&](std::string_view line) { one_by_one.parser->ProcessLine(line); });
    one_by_one.parser->Finish();

    Road ahead;
    auto f2 = core::File::Open(path);
    ASSERT_TRUE(f2.has_value());
    auto got = ReadAhead(*f2, *ahead.parser);
    ahead.parser->Finish();

    ASSERT_TRUE(want.has_value());
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->Lines, lines);
    EXPECT_EQ(got->Lines, want->Lines);
    EXPECT_EQ(ahead.seen, one_by_one.seen);
    EXPECT_GE(ahead.seen.size(), static_cast<size_t>(lines));
  }
}

}  // namespace
}  // namespace vantorel::engine
