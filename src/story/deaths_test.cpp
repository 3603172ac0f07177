/*
 * Checks which hit becomes a death's killing blow, when a wipe's deaths count as scripted, and how
 * a recap groups its lines. The fights are built event by event with TestFight. The blow test
 * calls deathsOf with its own player test; the others go through Deaths, which takes the players
 * from the fight's roles. The recap tests then call Recap on a death with the fight that produced
 * it.
 */
#include "story/deaths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "story/testing/fights.h"

namespace vantorel::story {
namespace {

using namespace testing;

// BlowAmounts lists each death's blow amount, or -1 for none.
std::vector<double> BlowAmounts(const std::vector<Death>& deaths) {
  std::vector<double> out;
  for (const Death& d : deaths) out.push_back(d.Blow ? d.Blow->Amount : -1);
  return out;
}

// Covers the killer's own hit, a killer whose hit was for 0, a hit too old, and a death without a
// killer. At 6 s Brute has no recorded hit, and Gorak's 33 from 4 s is not used in its place.
TEST(StoryDeaths, KillingBlows) {
  TestFight f(60);
  f.Players({"Ann", "Bob", "Cal"}).Enemy("Gorak").Enemy("Brute").Add({
      Hit(1, "Gorak", "Ann", 11),
      Hit(2, "Brute", "Ann", 22),
      Kill(3, "Gorak", "Ann"),  // Gorak's own hit, though Brute's came later
      Hit(4, "Gorak", "Ann", 33),
      With(Hit(5, "Gorak", "Ann", 99), [](auto& e) { e.Fail = FailKind::Missed; }),  // not landed
      Hit(5.5, "Brute", "Ann", 0),  // nothing landed
      Kill(6, "Brute", "Ann"),      // a second death: hits before the first do not count
      Hit(10, "Gorak", "Bob", 44),
      Kill(13.5, "Gorak", "Bob"),  // 3.5 s after the hit: no blow
      Hit(20, "Gorak", "Cal", 55),
      Hit(21, "Brute", "Cal", 66),
      Kill(22, "", "Cal"),  // without a killer, anyone's last landed hit
      Kill(23, "Ann", "Gorak"),
  });
  // Gorak's own death at 23 s is in the ledger too, but this test does not call it a player, so
  // four deaths remain.
  std::vector<Death> got = deathsOf(f.Fight(), [](std::string_view n) { return n != "Gorak" && n != "Brute"; });
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(BlowAmounts(got), (std::vector<double>{11, -1, -1, 66}));
  EXPECT_EQ(got[0].Killer, "Gorak");
  // Indexes count from 0 over all events, so the Kill after two hits has index 2. Its blow has
  // index 0, which must not be mistaken for having none.
  EXPECT_EQ(got[0].Index, 2);
  EXPECT_EQ(got[0].Blow->Index, 0);
  EXPECT_EQ(got[1].T, 6);
  EXPECT_EQ(got[2].Player, "Bob");
  EXPECT_EQ(got[3].Killer, "");
}

// The two rounds stand on either side of the limit: twice 5 exceeds 8 players, twice 4 does not.
TEST(StoryDeaths, ScriptedDeathsInAWipe) {
  // Eight players; `late` of them die within the last 2 s of a wipe.
  for (const int late : {5, 4}) {
    TestFight f(60);
    std::vector<std::string> players;
    for (int i = 1; i <= 8; ++i) players.push_back("P" + std::to_string(i));
    f.Players(players).Enemy("Gorak", 1);
    for (int i = 0; i < 8; ++i) {
      // The early deaths come one second apart from 20 s on, and the rest fall together at 40 s.
      // With 5 late ones that is 20, 21, 22 and then five at 40.
      const double t = i < 8 - late ? 20 + i : 40;
      // The hit comes 1 s before its death, so each death has a blow to begin with and loses it
      // through the marking alone.
      f.Add({Hit(t - 1, "Gorak", players[i], 10), Kill(t, "Gorak", players[i])});
    }
    std::vector<Death> got = Deaths(f.Fight());
    ASSERT_EQ(got.size(), 8u);
    for (const Death& d : got) {
      // In the round with 5 late deaths, the three early ones keep their blows: marking reaches
      // back 2 s, not over the whole wipe.
      const bool scripted = late == 5 && d.T == 40;
      EXPECT_EQ(d.Scripted, scripted) << late << " " << d.Player;
      EXPECT_EQ(d.Blow.has_value(), !scripted) << late << " " << d.Player;
    }
  }
}

// Ann's hit lies 1 s before her death, and the blow found there must still be present after
// Deaths.
TEST(StoryDeaths, NoScriptedDeathsWithoutAWipe) {
  TestFight f(60);
  f.Players({"Ann", "Bob"}).Enemy("Gorak", 1).Add({
      Hit(40, "Gorak", "Ann", 10),
      Kill(41, "Gorak", "Ann"),
      Hit(55, "Bob", "Gorak", 10),  // Bob is still up
  });
  std::vector<Death> got = Deaths(f.Fight());
  ASSERT_EQ(got.size(), 1u);
  EXPECT_FALSE(got[0].Scripted);
  EXPECT_TRUE(got[0].Blow.has_value());
}

// The death at 18.5 s puts the window's start at 8.5 s, so the hit there is exactly 10 s back and
// still counts.
TEST(StoryRecap, LinesBySecondKindSourceAndAbility) {
  TestFight f(60);
  f.Players({"Ann", "Bob"}).Enemy("Gorak").Add({
      Hit(8, "Gorak", "Ann", 1000),  // more than 10 s before the death
      Hit(8.5, "Gorak", "Ann", 10, "Smash"),
      Ev(EventType::Miss, 9, "Gorak", "Ann", 0, "Smash"),
      With(Hit(9.4, "Gorak", "Ann", 0, "Smash"), [](auto& e) { e.Fail = FailKind::Avoided; }),
      Ev(EventType::Heal, 10, "Bob", "Ann", 40, "Mend"),
      Ward(11, "Bob", "Ann", 25),
      Hit(12, "Gorak", "Bob", 500),  // on someone else
      With(Hit(17.2, "Gorak", "Ann", 20, "Smash"), [](auto& e) { e.DamageType = "crushing"; }),
      With(Hit(17.7, "Gorak", "Ann", 30, "Smash"), [](auto& e) { e.DamageType = "heat"; }),
      Hit(17.8, "Gorak", "Ann", 5, "Claw"),
      Kill(18.5, "Gorak", "Ann"),
  });
  std::vector<Death> deaths = Deaths(f.Fight());
  ASSERT_EQ(deaths.size(), 1u);
  const Recap r = deaths[0].Recap(f.Fight());
  EXPECT_EQ(r.Seconds, 10);
  // 10 + 20 + 30 + 5. The hit on Bob lies inside the window but has another target.
  EXPECT_EQ(r.Taken, 65);
  EXPECT_EQ(r.Healed, 40);
  EXPECT_EQ(r.Warded, 25);
  // The Miss at 9 s and the avoided hit at 9.4 s are 9.5 and 9.1 s back, both cut to 9, and share
  // a line since both are "avoided". The Smash hits at 1.3 and 0.8 s back fall in different
  // seconds. Claw shares second 0 with the latter but is another ability, and as Gorak's last hit
  // it carries the blow.
  EXPECT_EQ(r.Lines, (std::vector<RecapLine>{
                         {.Back = 10, .Kind = "hit", .Source = "Gorak", .Ability = "Smash", .Count = 1, .Amount = 10},
                         {.Back = 9, .Kind = "avoided", .Source = "Gorak", .Ability = "Smash", .Count = 2},
                         {.Back = 8, .Kind = "heal", .Source = "Bob", .Ability = "Mend", .Count = 1, .Amount = 40},
                         {.Back = 7, .Kind = "ward", .Source = "Bob", .Ability = "Ward", .Count = 1, .Amount = 25},
                         {.Back = 1,
                          .Kind = "hit",
                          .Source = "Gorak",
                          .Ability = "Smash",
                          .DamageType = "crushing",
                          .Count = 1,
                          .Amount = 20},
                         {.Back = 0,
                          .Kind = "hit",
                          .Source = "Gorak",
                          .Ability = "Smash",
                          .DamageType = "heat",
                          .Count = 1,
                          .Amount = 30},
                         {.Back = 0,
                          .Kind = "hit",
                          .Source = "Gorak",
                          .Ability = "Claw",
                          .Count = 1,
                          .Amount = 5,
                          .Blow = true},
                     }));
}

// Seconds are cut, not rounded: 0.8 becomes 0 and joins 0.3, although it is nearer to 1.
TEST(StoryRecap, HitsOfOneSecondShareALine) {
  TestFight f(60);
  // Bob stays up, so the death is no wipe's and keeps its blow.
  f.Players({"Ann", "Bob"}).Enemy("Gorak").Add({
      Hit(55, "Bob", "Gorak", 1),
      Hit(8.8, "Gorak", "Ann", 1),  // 1.2 s back
      Hit(9.2, "Gorak", "Ann", 2),  // 0.8 s back
      Hit(9.7, "Gorak", "Ann", 3),  // 0.3 s back
      Kill(10, "Gorak", "Ann"),
  });
  const Recap r = Deaths(f.Fight())[0].Recap(f.Fight());
  ASSERT_EQ(r.Lines.size(), 2u);
  EXPECT_EQ(r.Lines[0].Back, 1);
  EXPECT_EQ(r.Lines[1].Back, 0);
  EXPECT_EQ(r.Lines[1].Count, 2);
  EXPECT_EQ(r.Lines[1].Amount, 5);
  // The blow is the second of the two hits on this line; one matching event is enough to flag it.
  EXPECT_TRUE(r.Lines[1].Blow);
}

TEST(StoryRecap, StopsAtTheEarlierDeathAndOutsideTheLedger) {
  TestFight f(60);
  f.Players({"Ann"}).Enemy("Gorak").Add({
      Hit(1, "Gorak", "Ann", 1),
      Kill(2, "Gorak", "Ann"),
      Hit(3, "Gorak", "Ann", 2),
      Kill(4, "Gorak", "Ann"),
  });
  std::vector<Death> deaths = Deaths(f.Fight());
  ASSERT_EQ(deaths.size(), 2u);
  const Recap second = deaths[1].Recap(f.Fight());
  // The hit at 1 s is just 3 s before the second death, but the Kill at 2 s ends the walk before
  // reaching it.
  ASSERT_EQ(second.Lines.size(), 1u);
  EXPECT_EQ(second.Taken, 2);

  // Four events have indexes 0 to 3, so 4 is the first one past the end. Such an index gives an
  // empty recap that still states its 10 seconds.
  for (const int64_t index : {-1, 4, 99}) {
    Death d = deaths[0];
    d.Index = index;
    const Recap r = d.Recap(f.Fight());
    EXPECT_EQ(r.Seconds, 10) << index;
    EXPECT_TRUE(r.Lines.empty()) << index;
  }
}

}  // namespace
}  // namespace vantorel::story
