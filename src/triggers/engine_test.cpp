/*
 * Tests of the engine through its Timelines and Shares faces, and of two text helpers. Each engine
 * is built with no folder and the same fixed clock, so timer rows start and are read at one
 * instant and no test waits. The first two tests watch results from outside, through bar listeners
 * and a timer manager handed to the engine; the helper tests compare plain strings.
 */
#include "triggers/engine.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vantorel::triggers {
namespace {

const core::ManualClock kWall(core::Time::FromUnix(1800000000));

// The SetOnBar listener stands for the desktop bar and gets only the text without a card, while
// both AlsoOnBar listeners get both texts, in the order they were added.
TEST(EngineTest, ShowBarSendsCardsOnlyToTheExtraListeners) {
  auto e = NewEngine("", nullptr, kWall);
  std::vector<std::string> bar;
  std::vector<std::string> too;
  e->Timelines().SetOnBar([&](const BarMessage& m) { bar.push_back(m.Text); });
  e->Timelines().AlsoOnBar([&](const BarMessage& m) { too.push_back("1:" + m.Text); });
  e->Timelines().AlsoOnBar([&](const BarMessage& m) { too.push_back("2:" + m.Text); });
  e->ShowBar(BarMessage{.Text = "", .Seconds = 3});
  e->ShowBar(BarMessage{.Text = "plain", .Seconds = 3});
  e->ShowBar(BarMessage{.Text = "carded", .Seconds = 3, .Card = "Adds"});
  EXPECT_EQ(bar, (std::vector<std::string>{"plain"}));
  EXPECT_EQ(too, (std::vector<std::string>{"1:plain", "2:plain", "1:carded", "2:carded"}));
}

TEST(EngineTest, TestTimerStartsTheTriggersTimer) {
  auto e = NewEngine("", nullptr, kWall);
  e->Timelines().TestTimer(Trigger{.ID = "t1", .Name = "Adds", .TimerDuration = 10});  // no manager yet: nothing
  auto m = std::make_shared<timers::Manager>();
  e->Timelines().SetTimers(m);
  e->Timelines().TestTimer(Trigger{.ID = "t0", .Name = "None", .TimerDuration = 0});
  EXPECT_TRUE(m->Active(kWall.Now()).empty());

  // A per-target test gets its own row beside the trigger's running one.
  m->Start("t1", "Adds", timers::Spec{.Duration = std::chrono::seconds(5)}, "", kWall.Now());
  // The trigger shares the running timer's ID, so a second row shows the test replaced nothing.
  e->Timelines().TestTimer(Trigger{.ID = "t1",
                       .Name = "Adds",
                       .TimerName = "Add wave",
                       .TimerDuration = 10.5,
                       .TimerPerTarget = true,
                       .TimerWarningSound = "none"});
  const std::vector<timers::Timer> rows = m->Active(kWall.Now());
  ASSERT_EQ(rows.size(), 2u);
  const timers::Timer& test = rows[1];
  EXPECT_EQ(test.Name, "Add wave");
  EXPECT_EQ(test.Target, "test target");
  // The half second must survive: 10.5 s is 10500 ms, not 10000.
  EXPECT_EQ(test.End - test.Start, std::chrono::milliseconds(10500));
  EXPECT_EQ(test.WarningSound, "");
}

TEST(EngineTest, CleanZoneName) {
  // A colour code goes only when six hex digits follow its letter or sign: five in "\#12345 short"
  // leave the text alone.
  const struct {
    std::string in, want;
  } cases[] = {
      {"#\\#FF00aaThe Vault of Ice ", "The Vault of Ice"},
      {"Castle \\a12abCDMistmoore", "Castle Mistmoore"},
      {"##Zone", "#Zone"},
      {"\\#12345 short code", "\\#12345 short code"},
      {"  General", "General"},
  };
  for (const auto& c : cases) EXPECT_EQ(CleanZoneName(c.in), c.want) << c.in;
}

TEST(EngineTest, ShareLines) {
  // The tag name must end where it is expected, so "<Triggers>" doesn't pass for "<Trigger ".
  EXPECT_TRUE(IsShareLine("Kaelis tells you, \"<Trigger R=\"x\"/>\""));
  EXPECT_TRUE(IsShareLine("x <spell y"));
  EXPECT_FALSE(IsShareLine("x <Triggers>"));
}

TEST(EngineTest, SettingsAreKeptAsSet) {
  auto e = NewEngine("", nullptr, kWall);
  EXPECT_EQ(e->Shares().InboxCount(), 0);
  e->Timelines().SetQuickTimers(QuickTimerSettings{.Set = true, .Channel = "raid"});
  EXPECT_EQ(e->Timelines().QuickTimers(), (QuickTimerSettings{.Set = true, .Channel = "raid"}));
}

}  // namespace
}  // namespace vantorel::triggers
