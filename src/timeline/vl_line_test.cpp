/*
 * Tests the vl line in both directions: what VLLine writes for given values, that readVL gets the
 * same values back, and which comments and pairs readVL takes.
 */
#include "timeline/vl_line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vantorel::timeline {
namespace {

using internal::readVL;
using ::testing::IsEmpty;

TEST(VLLineTest, WritesSortedKeysQuotingWhereNeeded) {
  EXPECT_EQ(VLLine({{"id", "1a2b3c4d"}, {"from", "Bob Smith"}}), R"(<!-- vl from="Bob Smith" id=1a2b3c4d -->)");
  EXPECT_EQ(VLLine({{"theirs", ""}, {"fp", ""}}), "<!-- vl -->");
  EXPECT_EQ(VLLine({}), "<!-- vl -->");
  EXPECT_EQ(VLLine({{"fp", "a--b"}}), R"(<!-- vl fp="a-\x2db" -->)");
  EXPECT_EQ(VLLine({{"from", "x-->"}}), R"(<!-- vl from="x-\x2d>" -->)");
  EXPECT_EQ(VLLine({{"from", "tab\there"}, {"fp", R"(a"b\c)"}}), R"(<!-- vl fp="a\"b\\c" from="tab\there" -->)");
}

// The values hold what needs care: spaces, quotes, a backslash and an odd run of dashes.
TEST(VLLineTest, WrittenValuesReadBack) {
  const VLValues values = {{"from", "Ann -- \"the\\ Bold\""}, {"fp", "---"}, {"id", "0badf00d"}, {"theirs", "x y"}};
  const std::string line = VLLine(values);
  // Searching from 4 skips the dashes of the opening "<!--".
  EXPECT_EQ(line.find("--", 4), line.size() - 3) << line;  // only the closing marker
  // Cuts the 5 characters of "<!-- " and the 4 of " -->", as readVL expects the markers gone.
  const std::string inner = line.substr(5, line.size() - 9);
  EXPECT_EQ(readVL(inner), values);
}

TEST(VLLineTest, ReadingRules) {
  struct Case {
    std::string inner;
    std::optional<VLValues> want;
  };
  // An empty map and nullopt differ: "vl" alone is a vl line without values, while "vlx" is none
  // at all.
  const std::vector<Case> cases = {
      {"vl", VLValues{}},
      {"vl\tid=1", VLValues{{"id", "1"}}},
      {"vlx id=1", std::nullopt},
      {"vl-id=1", std::nullopt},
      {"VL id=1", std::nullopt},
      {"note id=1", std::nullopt},
      {"vl ID=7 id=8", VLValues{{"id", "8"}}},
      // A key begins at a letter, wherever the letter is.
      {"vl junk a.b-c_1=v =x 9k=y from=\"A B\"tail", VLValues{{"a.b-c_1", "v"}, {"k", "y"}, {"from", "A B"}}},
      // A quoted value that does not unquote keeps its inner text.
      {R"(vl from="bad \q")", VLValues{{"from", R"(bad \q)"}}},
      {R"(vl from="a\"b")", VLValues{{"from", R"(a"b)"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(readVL(c.inner), c.want) << c.inner;
  EXPECT_THAT(readVL("vl  nothing here").value(), IsEmpty());
}

}  // namespace
}  // namespace vantorel::timeline
