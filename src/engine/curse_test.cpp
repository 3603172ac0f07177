/*
 * Checks the curse tracker's store, the recognition of the user's own reset lines, and the order
 * and content of the rows. Times are set relative to one fixed moment, so the remaining seconds
 * are exact and no test waits on a real clock.
 */
#include "engine/curse.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace vantorel::engine {
namespace {

using std::chrono::seconds;

const core::Time kNow = core::Time::FromUnix(1700000000);

// Tem's shorter recast shows that the lookup is asked for each healer separately.
core::Duration Recast(std::string_view healer) { return healer == "Tem" ? seconds(50) : seconds(60); }

TEST(CurseTracker, RecordsResetsAndClears) {
  auto t = NewCurseTracker();
  t->Cured("Ann", "Bob", "Curse of Ruin", kNow);
  t->Cured("Cid", "Ann", "Hex", kNow);
  t->Cured("Ann", "Cid", "Doom", kNow + seconds(5));  // replaces Ann's first cast
  CurseCasts casts = t->Casts();
  ASSERT_EQ(casts.size(), 2u);
  EXPECT_EQ(casts.at("Ann"), (CurseCast{kNow + seconds(5), "Cid", "Doom"}));

  t->Reset("Ann");
  // Resetting a healer without a cast changes nothing.
  t->Reset("Nobody");
  EXPECT_FALSE(t->Casts().contains("Ann"));
  EXPECT_EQ(casts.size(), 2u);  // a copy, untouched
  t->Clear();
  EXPECT_TRUE(t->Casts().empty());
}

// The refused lines are another healer's reset, a line about readiness that tells of no reset, and
// the second phrase in lower case.
TEST(CurseTracker, OwnResetLines) {
  struct Case {
    const char* line;
    bool reset;
  } cases[] = {
      {"(1700000000)[Tue Nov 14 22:13:20 2023] Your Cure Curse resets!", true},
      {"(1700000000)[Tue Nov 14 22:13:20 2023] Divine Recovery: your Cure Curse recast has been reset.", true},
      {"(1700000000)[Tue Nov 14 22:13:20 2023] Ann's Cure Curse resets!", false},
      {"(1700000000)[Tue Nov 14 22:13:20 2023] Your Cure Curse is ready.", false},
      {"(1700000000)[Tue Nov 14 22:13:20 2023] your cure curse recast has been reset", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsOwnCureCurseReset(c.line), c.reset) << c.line;
}

TEST(CurseRows, ReadyCoolingAndOrder) {
  const CurseCasts casts = {
      {"Ann", {kNow + seconds(-20), "Bob", "Hex"}},     // 40 s left
      {"Tem", {kNow + seconds(-50), "Cid", "Doom"}},    // 50 s recast: ready exactly now
      {"Zed", {kNow + seconds(-50), "Ann", "Rot"}},     // unlisted, 10 s left
      {"Old", {kNow + seconds(-90), "Ann", "Rot"}},     // unlisted and cooled down
      {"Kay", {kNow + seconds(-30), "Ann", "Blight"}},  // unlisted, 30 s left
  };
  // Ann stands here twice but gets one row. Zed and Kay are added because they still cool, while
  // Old's 60 s ended 30 s ago and gives no row.
  const std::vector<std::string> healers = {"Tem", "Ann", "Moe", "Ann", "Bea"};
  std::vector<CurseRow> rows = CurseRows(healers, casts, kNow, Recast);

  const std::vector<CurseRow> want = {
      {"Bea", true, {}, seconds(60), "", ""},  // listed, never seen casting
      {"Moe", true, {}, seconds(60), "", ""},
      {"Tem", true, {}, seconds(50), "", ""},
      {"Zed", false, seconds(10), seconds(60), "Ann", "Rot"},
      {"Kay", false, seconds(30), seconds(60), "Ann", "Blight"},
      {"Ann", false, seconds(40), seconds(60), "Bob", "Hex"},
  };
  ASSERT_EQ(rows.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(rows[i], want[i]) << i << " " << rows[i].Healer;
}

// Both have 60 s left. Abe is unlisted and its row is made second, yet it comes first: with equal
// time only the name decides, not being listed.
TEST(CurseRows, CoolingRowsOfEqualTimeGoByName) {
  const CurseCasts casts = {{"Yan", {kNow, "a", "x"}}, {"Abe", {kNow, "b", "y"}}};
  std::vector<CurseRow> rows = CurseRows({"Yan"}, casts, kNow, Recast);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].Healer, "Abe");
  EXPECT_EQ(rows[1].Healer, "Yan");
}

}  // namespace
}  // namespace vantorel::engine
