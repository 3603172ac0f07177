/*
 * Feeds a live story made-up events and raw lines and checks the entries that come back. Each test
 * starts its own story, and the order of its calls matters: earlier events decide which names are
 * known, how often a mob has been sighted and which ability runs are open. Event times are seconds
 * from the shared start.
 */
#include "story/live.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "story/testing/print.h"

namespace vantorel::story {

namespace {

using models::EventType;
using models::SwingType;

const core::Time kStart = core::Time::FromUnix(1700000000);

models::Event Ev(double at, std::string source, std::string target, std::string ability,
                 EventType type = EventType::Damage, SwingType swing = SwingType::Ability) {
  models::Event e;
  // The offset is cut to whole milliseconds, enough for the tenths used below.
  e.Timestamp = kStart + std::chrono::milliseconds(static_cast<int64_t>(at * 1000));
  e.Source = std::move(source);
  e.Target = std::move(target);
  e.Ability = std::move(ability);
  e.Type = type;
  e.Swing = swing;
  e.Amount = 100;
  return e;
}

// The tracker's view of the fight: Ann and her wolf are allies, Ann is
// proven.
std::unique_ptr<Live> NewTestLive() {
  // Being static, the set can be used by the lambda without a capture and is still there after
  // this function returns.
  static const std::set<std::string, std::less<>> allies = {"Ann", "Ann's wolf", "Bob", "YOU"};
  return NewLive(
      kStart, [](std::string_view n) { return allies.contains(n); }, [](std::string_view n) { return n == "Ann"; });
}

std::vector<std::string> Kinds(const std::vector<Entry>& entries) {
  std::vector<std::string> out;
  for (const Entry& e : entries) out.push_back(e.Kind);
  return out;
}

TEST(StoryLive, MobJoinsAtItsThirdSightingWithTheFirstTime) {
  auto live = NewTestLive();
  // Ann is an ally, so her Slash gives no ability entry and the results hold nothing but arrivals.
  EXPECT_TRUE(live->Event(Ev(1, "Ann", "a gnoll", "Slash")).empty());
  EXPECT_TRUE(live->Event(Ev(2, "Ann", "a gnoll", "Slash")).empty());
  // The third sighting reports the arrival with the time of the first, hence T = 1 and not 3.
  EXPECT_EQ(live->Event(Ev(3, "Ann", "a gnoll", "Slash")),
            (std::vector<Entry>{{.T = 1, .Kind = "joins", .Text = "a gnoll joins the fight", .Names = {"a gnoll"}}}));
  EXPECT_TRUE(live->Event(Ev(22.9, "Ann", "a gnoll", "Slash")).empty());  // 19.9 s later: still here
  // The gap is measured from the sighting at 22.9. The mob has long passed three sightings, so its
  // return is told without waiting.
  EXPECT_EQ(
      live->Event(Ev(42.9, "Ann", "a gnoll", "Slash")),  // 20 s later: back again
      (std::vector<Entry>{{.T = 42.9, .Kind = "joins", .Text = "a gnoll joins the fight", .Names = {"a gnoll"}}}));
}

TEST(StoryLive, AbilityRunsAreMarkedOnce) {
  auto live = NewTestLive();
  std::vector<Entry> all;
  // The gaps are 5, 5, 5, 8 and 17 s. Only the last exceeds 8 s and starts a new run, yet it is
  // below 20 s, so Gorak does not join a second time.
  for (double t : {0.0, 5.0, 10.0, 15.0, 23.0, 40.0}) {
    for (Entry& e : live->Event(Ev(t, "Gorak", "Ann", "Smash"))) all.push_back(e);
  }
  // The third sighting announces Gorak before the ability entry of its line.
  ASSERT_EQ(Kinds(all), (std::vector<std::string>{"ability", "joins", "ability"}));
  EXPECT_EQ(all[0], (Entry{.T = 0, .Kind = "ability", .Text = "Gorak uses Smash", .Names = {"Gorak"}}));
  // The entry is made at 10 s but carries the first sighting's time.
  EXPECT_EQ(all[1].T, 0);
  EXPECT_EQ(all[2].T, 40);  // 23 is exactly 8 s after 15: the same run
}

TEST(StoryLive, WhatIsNotAMobAbility) {
  auto live = NewTestLive();
  // An event without an ability name tells nothing, but it still counts as a sighting of Gorak.
  EXPECT_TRUE(live->Event(Ev(0, "Gorak", "Ann", "", EventType::Damage)).empty());
  EXPECT_TRUE(live->Event(Ev(1, "Gorak", "Ann", "Claw", EventType::Damage, SwingType::AutoAttack)).empty());
  // The ward is no ability use, yet it is the third sighting, so the arrival alone is told.
  EXPECT_EQ(Kinds(live->Event(Ev(2, "Gorak", "Ann", "Ward", EventType::WardAbsorb))),
            std::vector<std::string>{"joins"});
  EXPECT_TRUE(live->Event(Ev(3, "Ann", "Gorak", "Slash")).empty());  // an ally's ability
  EXPECT_EQ(Kinds(live->Event(Ev(4, "Gorak", "Ann", "Heal Self", EventType::Heal, SwingType::Heal))),
            std::vector<std::string>{"ability"});
  // A missed ability counts as a use. Smash has its own run, separate from the other abilities of
  // the same mob.
  EXPECT_EQ(Kinds(live->Event(Ev(5, "Gorak", "Ann", "Smash", EventType::Miss))), std::vector<std::string>{"ability"});
}

TEST(StoryLive, KillsGiveOnlyTheirEntry) {
  auto live = NewTestLive();
  // These two sightings leave Gorak one short of being announced.
  live->Event(Ev(0, "Gorak", "Ann", "Smash"));
  live->Event(Ev(1, "Gorak", "Ann", "Smash"));
  // A Kill is never a sighting: this would be Gorak's third.
  EXPECT_EQ(live->Event(Ev(2, "Gorak", "Ann", "", EventType::Kill)),
            (std::vector<Entry>{{.T = 2, .Kind = "death", .Text = "Ann was killed by Gorak", .Names = {"Gorak"}}}));
  EXPECT_EQ(live->Event(Ev(3, "Ann", "Gorak", "", EventType::Kill)),
            (std::vector<Entry>{{.T = 3, .Kind = "killed", .Text = "Gorak was killed by Ann", .Names = {"Gorak"}}}));
  // The wolf is a pet, not a player: its death is nobody's story.
  EXPECT_TRUE(live->Event(Ev(4, "Gorak", "Ann's wolf", "", EventType::Kill)).empty());
}

TEST(StoryLive, LinesUseTheFightsNamesAndClock) {
  auto live = NewTestLive();
  const std::string speech = R"((1699999990)[Tue Nov 14 22:13:10 2023] \aNPC 1 Gorak:Gorak\/a says, "Come!")";
  // The line's time is 10 s before the start, within the 15 s allowed. Speech needs no earlier
  // event: no enemy is known yet.
  std::optional<Entry> e = live->Line(speech);
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(*e, (Entry{.T = -10, .Kind = "says", .Text = R"(Gorak says, "Come!")", .Names = {"Gorak"}}));

  // Control needs the controller to be an enemy seen in the fight.
  const std::string control = "(1700000005)[Tue Nov 14 22:13:25 2023] Gorak gains control of Ann!";
  EXPECT_FALSE(live->Line(control).has_value());
  // This event makes Gorak a known enemy, after which the same line is told.
  live->Event(Ev(4, "Gorak", "Ann", "Smash"));
  ASSERT_TRUE(live->Line(control).has_value());
  EXPECT_EQ(live->Line(control)->T, 5);

  // Speech by a one-word ally seen in the fight is not told.
  const std::string bob = R"((1700000006)[Tue Nov 14 22:13:26 2023] \aNPC 2 Bob:Bob\/a says, "hi")";
  // Bob passes the ally test, but no event has named him yet, so he is not among the raid names.
  EXPECT_TRUE(live->Line(bob).has_value());
  live->Event(Ev(6, "Bob", "Gorak", "Strike"));
  EXPECT_FALSE(live->Line(bob).has_value());
}

TEST(StoryLive, FollowsAChangedAllyMark) {
  bool zed_ally = false;
  // The lambda holds the flag by reference, so the test can change its answer later. No proof test
  // is passed.
  auto live = NewLive(kStart, [&zed_ally](std::string_view n) { return n == "Zed" && zed_ally; });
  live->Event(Ev(0, "Zed", "YOU", "Bite"));
  EXPECT_TRUE(live->Line("(1700000001)[x] Zed gains control of YOU").has_value());
  zed_ally = true;
  // Lines do not ask the ally test themselves. It takes another event naming Zed to renew his mark
  // and drop him from the enemies.
  live->Event(Ev(1, "Zed", "Gorak", "Bite"));
  EXPECT_FALSE(live->Line("(1700000001)[x] Zed gains control of YOU").has_value());
}

}  // namespace
}  // namespace vantorel::story
