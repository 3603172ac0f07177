/*
 * Checks the meter table's lookups and texts, the ranking in Build, and the cutting and formatting
 * done by List. The ranking tests describe combatants as short Who records, which Fight turns into
 * an encounter; Build then ranks it and Names reduces the result to the order of names. Table
 * lookups and value formatting run through lists of cases instead, where the expected results
 * stand beside the inputs. No test shares state with another.
 */
#include "live/meter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json_writer.h"

namespace vantorel::live {
namespace {

using ::testing::ElementsAre;

// One combatant in short form. The defaults describe an ally who has done nothing, so a test names
// only the numbers it is about.
struct Who {
  std::string name;
  bool ally = true;
  double damage = 0;
  double heal = 0;
  double taken = 0;
  int64_t cures = 0;
};

// Builds an encounter holding just the given combatants, each keyed by its name. Only the fields
// PartValue and Build read are filled in from the record.
models::Encounter Fight(const std::vector<Who>& who) {
  models::Encounter e;
  for (const Who& w : who) {
    models::CombatantStats c = models::NewCombatantStats(w.name, w.ally);
    c.Damage = w.damage;
    c.Heal = w.heal;
    c.DamageTaken = w.taken;
    c.Cures = w.cures;
    e.Combatants.emplace(w.name, c);
  }
  return e;
}

// Reduces a list to its names in row order, so one comparison checks both which rows were kept and
// how they were sorted.
std::vector<std::string> Names(const List& l) {
  std::vector<std::string> out;
  for (const Row& r : l.Rows) out.push_back(r.Name);
  return out;
}

TEST(MeterTable, Lookups) {
  struct Case {
    std::string id, normal, label, next;
    std::vector<std::string_view> parts;
  };
  // The first six cases follow the table's order, so each "next" is the identifier of the case
  // below it, and "curses" wraps round to "dps". The last three are not in the table and expect
  // everything the "dps" entry gives.
  const std::vector<Case> cases = {
      {"dps", "dps", "DPS", "hps", {"dps"}},
      {"hps", "hps", "HPS", "taken", {"hps"}},
      {"taken", "taken", "Damage taken", "cures", {"taken"}},
      {"cures", "cures", "Cures", "dps+hps", {"cures"}},
      {"dps+hps", "dps+hps", "DPS + HPS", "curses", {"dps", "hps"}},
      {"curses", "curses", "Cure Curse", "dps", {"curses"}},
      {"DPS", "dps", "DPS", "hps", {"dps"}},  // case counts
      {"bogus", "dps", "DPS", "hps", {"dps"}},
      {"", "dps", "DPS", "hps", {"dps"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(NormalizeMeter(c.id), c.normal);
    EXPECT_EQ(MeterLabel(c.id), c.label);
    EXPECT_EQ(NextMeter(c.id), c.next);
    EXPECT_EQ(Parts(c.id), c.parts);
  }
}

TEST(MeterTable, TitlesAndPartTexts) {
  EXPECT_EQ(Title("dps", true), "  \u2694 LIVE DPS");
  EXPECT_EQ(Title("taken", false), "  \u2694 DAMAGE TAKEN");
  // The live flag makes no difference for "curses": both calls expect the same heading.
  EXPECT_EQ(Title("curses", true), "  \u271A CURE CURSE");
  EXPECT_EQ(Title("curses", false), "  \u271A CURE CURSE");
  EXPECT_EQ(Title("dps+hps", true), "  \u2694 LIVE DPS + HPS");
  // An unknown identifier borrows both the icon and the label of the first entry.
  EXPECT_EQ(Title("nope", false), "  \u2694 DPS");

  EXPECT_EQ(PartName("hps"), "HPS");
  EXPECT_EQ(PartName("taken"), "DPS");
  EXPECT_EQ(PartEmpty("hps"), "No healing yet.");
  EXPECT_EQ(PartEmpty("cures"), "No cures yet.");
  EXPECT_EQ(PartEmpty("taken"), "No damage taken yet.");
  EXPECT_EQ(PartEmpty("dps"), "Combat active (awaiting ally damage events)...");
}

TEST(MeterTable, JSON) {
  core::JSONWriter w;
  w.BeginArray();
  for (const Meter& m : Meters) WriteJSON(w, m);
  w.EndArray();
  const std::string out = w.Take();
  // Only the two ends of the array are compared, which pins the field order, the first and last
  // meters, and that the icons are written as plain characters rather than escapes.
  EXPECT_TRUE(out.starts_with(
      R"([{"id":"dps","label":"DPS","icon":"⚔","accent":"accent-gold"},{"id":"hps",)"))
      << out;
  EXPECT_TRUE(
      out.ends_with(R"({"id":"curses","label":"Cure Curse","icon":"✚","accent":"accent-purple"}])"))
      << out;
}

TEST(MeterBuild, RanksAlliesByPart) {
  // Zed and Amy tie on damage to exercise the name order, Bob leaves taken and cures at 0, and Mob
  // has large numbers that would show at once if enemies were counted.
  const models::Encounter f = Fight({
      {.name = "Zed", .damage = 300, .heal = -5, .taken = 50, .cures = 1},
      {.name = "Amy", .damage = 300, .heal = 0, .taken = 150, .cures = 3},
      {.name = "Bob", .damage = 400, .heal = 100},
      {.name = "Mob", .ally = false, .damage = 9999, .heal = 50, .taken = 900, .cures = 9},
  });

  const List dps = Build(&f, "dps");
  EXPECT_EQ(dps.Part, "dps");
  EXPECT_TRUE(dps.Rate);
  // Equal damage falls back to byte order of the name; the enemy is left out.
  EXPECT_THAT(Names(dps), ElementsAre("Bob", "Amy", "Zed"));
  // 400 + 300 + 300; Mob's 9999 is not in it.
  EXPECT_DOUBLE_EQ(dps.Total, 1000);
  ASSERT_EQ(dps.Rows.size(), 3u);
  EXPECT_EQ(dps.Rows[0].Rank, 1);
  EXPECT_EQ(dps.Rows[2].Rank, 3);
  EXPECT_DOUBLE_EQ(dps.Rows[0].Bar, 1);
  // Amy's 300 over Bob's 400 gives the bar, and 300 of the total 1000 gives the share of 30
  // percent.
  EXPECT_DOUBLE_EQ(dps.Rows[1].Bar, 0.75);
  EXPECT_DOUBLE_EQ(dps.Rows[1].Share, 30);

  // Zero and negative healing are left out.
  EXPECT_THAT(Names(Build(&f, "hps")), ElementsAre("Bob"));
  // Bob took no damage, so he has no row here although he leads the damage list.
  EXPECT_THAT(Names(Build(&f, "taken")), ElementsAre("Amy", "Zed"));

  const List cures = Build(&f, "cures");
  EXPECT_FALSE(cures.Rate);
  EXPECT_THAT(Names(cures), ElementsAre("Amy", "Zed"));
  // Amy's 3 and Zed's 1, without the enemy's 9.
  EXPECT_DOUBLE_EQ(cures.Total, 4);

  // Any other part ranks by damage under its own name.
  for (std::string_view part : {"dps+hps", "curses", "whatever"}) {
    const List l = Build(&f, part);
    EXPECT_EQ(l.Part, part);
    EXPECT_TRUE(l.Rate);
    EXPECT_THAT(Names(l), ElementsAre("Bob", "Amy", "Zed"));
  }
}

TEST(MeterBuild, EmptyAndSingle) {
  const models::Encounter enemies = Fight({{.name = "Mob", .ally = false, .damage = 10}});
  const models::Encounter idle = Fight({{.name = "Amy"}});
  // Three ways to end up without rows: no fight at all, a fight with enemies only, and an ally
  // whose value is 0. Each must still carry the requested part and its Rate flag.
  for (const models::Encounter* f :
       {static_cast<const models::Encounter*>(nullptr), &enemies, &idle}) {
    const List l = Build(f, "cures");
    EXPECT_EQ(l.Part, "cures");
    EXPECT_FALSE(l.Rate);
    EXPECT_TRUE(l.Rows.empty());
    EXPECT_EQ(l.Total, 0);
  }

  const models::Encounter one = Fight({{.name = "Amy", .heal = 42}});
  const List l = Build(&one, "hps");
  ASSERT_EQ(l.Rows.size(), 1u);
  EXPECT_EQ(l.Rows[0].Rank, 1);
  // A lone row is its own leader and the whole total, so its bar is full and its share is 100.
  EXPECT_DOUBLE_EQ(l.Rows[0].Bar, 1);
  EXPECT_DOUBLE_EQ(l.Rows[0].Share, 100);
}

TEST(MeterList, Top) {
  std::vector<Who> who;
  // Damage runs from 99 for P1 down to 92 for P8, so the ranking matches the numbers in the names.
  for (int i = 1; i <= 8; ++i)
    who.push_back({.name = "P" + std::to_string(i), .damage = 100.0 - i});
  const models::Encounter f = Fight(who);
  const List all = Build(&f, "dps");
  ASSERT_EQ(all.Rows.size(), 8u);

  auto is_p7 = [](std::string_view n) { return n == "P7"; };
  const List cut = all.Top(5, is_p7);
  // The search starts at the sixth row, passes P6 and finds P7, which replaces P5 in the last
  // place.
  EXPECT_THAT(Names(cut), ElementsAre("P1", "P2", "P3", "P4", "P7"));
  EXPECT_EQ(cut.Rows.back().Rank, 7);
  EXPECT_DOUBLE_EQ(cut.Total, all.Total);
  EXPECT_EQ(all.Rows.size(), 8u);  // the receiver is untouched

  // Only the first accepted row past the cut is taken.
  EXPECT_THAT(Names(all.Top(3, [](std::string_view n) { return n >= "P5"; })),
              ElementsAre("P1", "P2", "P5"));
  // A keep test that accepts nothing past the cut, or none at all.
  EXPECT_THAT(Names(all.Top(3, [](std::string_view n) { return n == "P2"; })),
              ElementsAre("P1", "P2", "P3"));
  EXPECT_THAT(Names(all.Top(3)), ElementsAre("P1", "P2", "P3"));

  // Zero, a negative count, the exact size and one more than the size all return the whole list,
  // whatever the keep test says.
  for (int n : {0, -1, 8, 9}) EXPECT_EQ(all.Top(n, is_p7).Rows.size(), 8u) << n;
  const List five = all.Top(5);
  // The total and ranks survive a cut but the dropped rows do not: P7 is gone from the five-row
  // list, so a second Top cannot bring it back.
  EXPECT_THAT(Names(five.Top(5, is_p7)), ElementsAre("P1", "P2", "P3", "P4", "P5"));
}

TEST(MeterList, ValueText) {
  // A null fight is enough here, because ValueText uses nothing of the list but its Rate flag,
  // which Build sets before it looks at the fight.
  const List rate = Build(nullptr, "dps");
  const List count = Build(nullptr, "cures");
  struct Case {
    const List* list;
    double value, seconds;
    std::string want;
  };
  // The first case is 90000 over 60 seconds, or 1500 per second, written as 1.5K.
  const std::vector<Case> cases = {
      {&rate, 90000, 60, "1.5K/s"}, {&rate, 250, 0, "250/s"},  // 0 s counts as 1
      {&rate, 250, -3, "250/s"},    {&rate, 10, 4, "2.5/s"},         {&rate, 0, 10, "0/s"},
      {&count, 3, 60, "3"},         {&count, 1234567, 1, "1234567"},  // no separators, not divided
      {&count, 2.5, 1, "2"},  // halves go to the even neighbour
      {&count, 3.5, 1, "4"},        {&count, 0.5, 1, "0"},           {&count, 2.6, 1, "3"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.list->ValueText(c.value, c.seconds), c.want) << c.value << " over " << c.seconds;
  }
}

}  // namespace
}  // namespace vantorel::live
