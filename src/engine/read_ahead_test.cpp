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

// Runs reads the file at path both ways: line by line into one_by_one,
// and read ahead into ahead; each finished.
struct Runs {
  Road one_by_one;
  Road ahead;
  core::Result<reader::ReadStats> want = core::Fail("not read");
  core::Result<reader::ReadStats> got = core::Fail("not read");

  explicit Runs(const std::string& path) {
    if (auto f = core::File::Open(path)) {
      want = reader::ParseFile(*f, [&](std::string_view line) { one_by_one.parser->ProcessLine(line); });
    }
    one_by_one.parser->Finish();
    if (auto f = core::File::Open(path)) got = ReadAhead(*f, *ahead.parser);
    ahead.parser->Finish();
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

  const Runs runs(path);
  ASSERT_TRUE(runs.want.has_value()) << runs.want.error().message();
  ASSERT_TRUE(runs.got.has_value()) << runs.got.error().message();
  EXPECT_GT(runs.got->Lines, 6000);
  EXPECT_EQ(runs.got->Lines, runs.want->Lines);
  EXPECT_EQ(runs.got->Skipped, 1);
  EXPECT_GT(runs.one_by_one.seen.size(), 1000u);
  EXPECT_EQ(runs.ahead.seen, runs.one_by_one.seen);
  EXPECT_THAT(runs.ahead.seen.back(), testing::HasSubstr("insights 1 stats 1"));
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
    const Runs runs(path);
    ASSERT_TRUE(runs.want.has_value()) << runs.want.error().message();
    ASSERT_TRUE(runs.got.has_value()) << runs.got.error().message();
    EXPECT_EQ(runs.got->Lines, lines);
    EXPECT_EQ(runs.got->Lines, runs.want->Lines);
    EXPECT_EQ(runs.ahead.seen, runs.one_by_one.seen);
    EXPECT_GE(runs.ahead.seen.size(), static_cast<size_t>(lines));
  }
}

}  // namespace
}  // namespace vantorel::engine
