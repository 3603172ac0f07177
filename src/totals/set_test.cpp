/*
 * Checks how a Set sums hand-written Fight values, without going through Of or any events. Each
 * test starts from NewSet, finishes its Add calls, if it has any, and then queries the sums.
 * Fights are built from literals holding just the fields that matter, so the rest keep their zero
 * defaults. The amounts and seconds are chosen so that sums and rates are exact in binary, which
 * is why doubles are compared with EXPECT_EQ.
 */
#include "totals/set.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantorel::totals {
namespace {

// Builds an outgoing row in which every swing landed. Ability stays empty, so such a row adds
// nothing to Used, and Marks stays 0, so its Min and Max count when rows merge.
Row Melee(const char* name, double total, int64_t hits, double min, double max) {
  return Row{.Name = name,
             .Swing = "melee",
             .Out = true,
             .Total = total,
             .Hits = hits,
             .Swings = hits,
             .Min = min,
             .Max = max};
}

// Looks a category up by its key, not by the label that a Stat carries as its Name. The result
// refers into the list that Categories() gives, so nothing is copied.
const drilldown::Category& Cat(std::string_view key) {
  for (const drilldown::Category& c : drilldown::Categories()) {
    if (c.Key == key) return c;
  }
  // ADD_FAILURE marks the test failed without returning, which FAIL could not do in a function
  // with a return value. The first category is then returned just so the caller has something to
  // refer to.
  ADD_FAILURE() << "no category " << key;
  return drilldown::Categories()[0];
}

TEST(FightSet, EmptySet) {
  Set s = NewSet();
  EXPECT_TRUE(s.People().empty());
  EXPECT_EQ(s.Person("YOU"), nullptr);
  EXPECT_TRUE(s.Rows("YOU").empty());
  EXPECT_TRUE(s.Used("YOU").empty());
  // The rates hold one entry per fight added, so without fights they are empty, not a single 0.
  EXPECT_TRUE(s.PerFight("YOU").Damage.empty());
  EXPECT_EQ(s.Fights, 0);
}

TEST(FightSet, PeopleAcrossFights) {
  Set s = NewSet();
  // Fight 0: Bob is an ally, acts for 0.5 s; Carol only takes damage.
  s.Add(Fight{.Combatants = {{.Name = "Bob", .Ally = true, .Acted = true, .First = 1, .Last = 1.5},
                             {.Name = "Carol", .Deaths = 1, .Wards = 20}},
              .Rows = {Melee("Bob", 300, 3, 50, 150)}},
        10);
  // Fight 1: Bob is not an ally here and only kills.
  s.Add(Fight{.Combatants = {{.Name = "Bob", .Kills = 2}, {.Name = "Carol", .Wards = 5}}}, 20);
  // Fight 2: only here Dan appears, in a fight of 0.5 s.
  s.Add(Fight{.Combatants = {{.Name = "Dan", .Acted = true, .First = 0, .Last = 4}},
              .Rows = {Melee("Dan", 300, 1, 300, 300),
                       Row{.Name = "Dan",
                           .Swing = "healing",
                           .Out = true,
                           .Ability = "Mend",
                           .Total = 40,
                           .Hits = 1,
                           .Swings = 1,
                           .Min = 40,
                           .Max = 40},
                       Row{.Name = "Dan",
                           .Swing = "power-healing",
                           .Out = true,
                           .Ability = "Mana",
                           .Total = 7,
                           .Hits = 1,
                           .Swings = 1,
                           .Min = 7,
                           .Max = 7},
                       Row{.Name = "Dan", .Swing = "melee", .Out = false, .Total = 99, .Hits = 1, .Swings = 1}}},
        0.5);

  EXPECT_EQ(s.Fights, 3);
  // 10 + 20 + 0.5, the fight lengths as given, without the minimum of 1 that the rates use.
  EXPECT_EQ(s.Seconds, 30.5);
  std::vector<std::string> names;
  for (const Person* p : s.People()) names.push_back(p->Name);
  EXPECT_EQ(names, (std::vector<std::string>{"Bob", "Carol", "Dan"}));

  const Person* bob = s.Person("Bob");
  // Stops the test here on a null pointer, before the lines below dereference it.
  ASSERT_NE(bob, nullptr);
  EXPECT_TRUE(bob->Ally);  // an ally in one fight is an ally of the set
  EXPECT_EQ(bob->Fights, 2);
  // Fight 0 counts through acting and fight 1 through the kills alone: 10 + 20.
  EXPECT_EQ(bob->Seconds, 30);
  EXPECT_EQ(bob->Active, 1);  // 0.5 s of action counts as 1
  EXPECT_EQ(bob->Kills, 2);

  const Person* carol = s.Person("Carol");
  ASSERT_NE(carol, nullptr);
  // Dying and absorbing damage with wards do not count as taking part, yet Carol is still listed
  // and her wards add up to 20 + 5.
  EXPECT_EQ(carol->Fights, 0);
  EXPECT_EQ(carol->Seconds, 0);
  EXPECT_EQ(carol->Deaths, 1);
  EXPECT_EQ(carol->Wards, 25);
  EXPECT_FALSE(carol->Ally);

  const Person* dan = s.Person("Dan");
  ASSERT_NE(dan, nullptr);
  EXPECT_EQ(dan->Fights, 1);
  EXPECT_EQ(dan->Seconds, 0.5);
  // Last minus First, 4 - 0. The span is not cut to the fight's length of 0.5.
  EXPECT_EQ(dan->Active, 4);

  PerFightRates dan_rates = s.PerFight("Dan");
  EXPECT_EQ(dan_rates.Damage, (std::vector<double>{0, 0, 300}));  // divisor at least 1
  EXPECT_EQ(dan_rates.Healing, (std::vector<double>{0, 0, 40}));  // power-healing is no healing
  PerFightRates bob_rates = s.PerFight("Bob");
  // 300 damage over 10 seconds. The later fights keep their 0 entries so that positions still
  // match fight indexes.
  EXPECT_EQ(bob_rates.Damage, (std::vector<double>{30, 0, 0}));
  EXPECT_EQ(bob_rates.Healing, (std::vector<double>{0, 0, 0}));
  // An unknown name gets zeros for the three fights, not an empty list.
  EXPECT_EQ(s.PerFight("Nobody").Damage, (std::vector<double>{0, 0, 0}));

  // Mana counts as used although its row is no healing; the melee rows have no ability and are
  // left out.
  EXPECT_EQ(s.Used("Dan"), (std::set<std::string>{"Mana", "Mend"}));
}

TEST(FightSet, RowsMergeAcrossFights) {
  Set s = NewSet();
  // A row of misses only must not set Min at 0 for the rows after it.
  s.Add(Fight{.Rows = {Row{.Name = "A", .Swing = "melee", .Out = true, .Swings = 2, .Misses = 2}}}, 5);
  // The first row with landed amounts sets Min to 30; the 0 of the misses row would otherwise win
  // as the smallest.
  s.Add(Fight{.Rows = {Row{.Name = "A",
                           .Swing = "melee",
                           .Out = true,
                           .Total = 90,
                           .Hits = 2,
                           .Swings = 3,
                           .Avoids = 1,
                           .Crits = 1,
                           .L = 1,
                           .Multi = 1,
                           .Min = 30,
                           .Max = 60}}},
        5);
  // Lowers Min from 30 to 5, while its Max of 15 leaves the 60 standing.
  s.Add(Fight{.Rows = {Row{.Name = "A",
                           .Swing = "melee",
                           .Out = true,
                           .Total = 20,
                           .Hits = 2,
                           .Swings = 2,
                           .M = 1,
                           .Marks = 0,
                           .Min = 5,
                           .Max = 15}}},
        5);
  // A row of position changes only leaves Min and Max alone.
  s.Add(Fight{.Rows = {Row{.Name = "A", .Swing = "melee", .Out = true, .Hits = 1, .Swings = 1, .Marks = 1}}}, 5);

  std::vector<const Row*> rows = s.Rows("A");
  // The four rows share ability, swing name and direction, so they fall under one RowKey.
  ASSERT_EQ(rows.size(), 1u);
  // Compares whole rows, so a field added to Row is checked here too. Hits are 0 + 2 + 2 + 1 and
  // Swings 2 + 3 + 2 + 1.
  EXPECT_EQ(*rows[0], (Row{.Name = "A",
                           .Swing = "melee",
                           .Out = true,
                           .Total = 110,
                           .Hits = 5,
                           .Swings = 8,
                           .Misses = 2,
                           .Avoids = 1,
                           .Crits = 1,
                           .L = 1,
                           .M = 1,
                           .Multi = 1,
                           .Marks = 1,
                           .Min = 5,
                           .Max = 60}));
}

TEST(FightSet, CategoriesAndAbilities) {
  Set s = NewSet();
  // Min is the average and Max the whole total, so swings must not be 0. Mend with 300 over 3 gets
  // Min 100, Ward with 300 over 2 gets 150.
  auto row = [](const char* swing, bool out, const char* ability, double total, int64_t swings) {
    return Row{.Name = "Cleric",
               .Swing = swing,
               .Out = out,
               .Ability = ability,
               .Total = total,
               .Hits = swings,
               .Swings = swings,
               .Min = total / static_cast<double>(swings),
               .Max = total};
  };
  s.Add(Fight{.Combatants = {{.Name = "Cleric", .Acted = true}},
              .Rows = {row("cure", true, "Cleanse", 0, 1), row("dispel", true, "Cleanse", 0, 2),
                       row("dispel", true, "Purge", 0, 1), row("healing", true, "Mend", 300, 3),
                       row("healing", true, "Aura", 300, 3), row("healing", true, "Ward", 300, 2),
                       row("power-healing", true, "Mana", 80, 1), row("healing", false, "Mend", 50, 1)}},
        10);

  // 1 cure and 2 + 1 dispels: rows named "dispel" belong to the categories that take cures.
  const drilldown::Stat cures = s.Category("Cleric", Cat("cure-dispel-out"));
  EXPECT_EQ(cures.Name, "Cure/Dispel (Out)");
  EXPECT_EQ(cures.Swings, 4);  // the cure and the dispel rows

  const drilldown::Stat healed = s.Category("Cleric", Cat("healed-out"));
  EXPECT_EQ(healed.Total, 900);  // no power-healing, no incoming
  // Would be 50 if the incoming Mend row were merged, or 80 with the Mana row.
  EXPECT_EQ(healed.Min, 100);
  EXPECT_EQ(healed.Max, 300);

  const drilldown::Stat none = s.Category("Cleric", Cat("threat-out"));
  // The label is set even when no row matches.
  EXPECT_EQ(none.Name, "Threat (Out)");
  EXPECT_EQ(none.Swings, 0);
  EXPECT_EQ(none.Total, 0);

  // Equal totals: more swings first, then ability order.
  const drilldown::AbilityStats heals = s.Abilities("Cleric", Cat("healed-out"));
  std::vector<std::string> order;
  for (const drilldown::Stat& st : heals.Abilities) order.push_back(st.Name);
  // Mend was added before Aura, so the tie at 300 and 3 swings is settled by the RowKey order, not
  // by the order of adding. Ward has 2 swings and comes last.
  EXPECT_EQ(order, (std::vector<std::string>{"Aura", "Mend", "Ward"}));
  EXPECT_EQ(heals.All.Name, "All");
  EXPECT_EQ(heals.All.Total, 900);
  EXPECT_EQ(heals.All.Swings, 8);

  const drilldown::AbilityStats cleanses = s.Abilities("Cleric", Cat("cure-dispel-out"));
  ASSERT_EQ(cleanses.Abilities.size(), 2u);
  EXPECT_EQ(cleanses.Abilities[0].Name, "Cleanse");
  // The cure and dispel rows of one ability merge into one entry, 1 + 2. With both totals at 0,
  // the swings put it ahead of Purge.
  EXPECT_EQ(cleanses.Abilities[0].Swings, 3);
  EXPECT_EQ(cleanses.Abilities[1].Name, "Purge");
}

}  // namespace
}  // namespace vantorel::totals
