/*
 * Checks how a comparison of players is built and served. Hand-made rows become fights, the fights
 * are added to a totals set, and sourceOf joins that set with the roles of its people; build turns
 * the result and a list of names into a page whose rows, groups and links the tests read. Further
 * tests call the small rules directly (best value, plural, JSON and CSV output) on values written
 * out by hand. The last test asks the routes of a running server, where a fight must be saved
 * before the server starts.
 */
#include "web/compare.h"

#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "classes/spells.h"
#include "core/json_record.h"
#include "sides/roles.h"
#include "totals/set.h"
#include "totals/totals.h"
#include "web/testing/saved_fights.h"

namespace vantorel::web {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using totals::Row;

// 2024-03-07 21:04:00 UTC (the tests run with TZ=UTC).
const core::Time kStart = core::Time::FromUnix(1709845440);

// Two spells per class are enough for the guesser to name it (the table
// holds lower-case names).
constexpr std::string_view kSpells =
    "wild alpha\tfury\nwild beta\tfury\n"
    "guard alpha\tguardian\nguard beta\tguardian\n"
    "rage alpha\tberserker\nrage beta\tberserker\n"
    "holy alpha\ttemplar\nholy beta\ttemplar\n";

// Gives a row of outgoing action. A swings of 0 means that nothing missed, so it becomes hits. Max
// is the average hit, which is why a page built from these rows shows the same figure for average
// and biggest: 5000 over 4 hits gives 1250 for both. With no hits Max is 0, so nothing is divided
// by zero.
Row out(std::string name, std::string swing, std::string ability, double total, int64_t hits, int64_t swings = 0) {
  return Row{.Name = std::move(name),
             .Swing = std::move(swing),
             .Out = true,
             .Ability = std::move(ability),
             .Total = total,
             .Hits = hits,
             .Swings = swings > 0 ? swings : hits,
             .Max = hits > 0 ? total / static_cast<double>(hits) : 0};
}

// Built through out and then turned round. The name is still the person the row belongs to, here
// the one who takes the damage, and the calls put the foe in the ability's place.
Row in(std::string name, std::string ability, double total, int64_t hits) {
  Row r = out(std::move(name), "melee", std::move(ability), total, hits);
  r.Out = false;
  return r;
}

// fightOf gives a fight of rows whose sources all acted.
totals::Fight fightOf(std::vector<Row> rows) {
  totals::Fight f;
  // The set makes one combatant of a person with several rows.
  std::set<std::string> names;
  for (const Row& r : rows) names.insert(r.Name);
  // All are marked as allies, even a gnoll: who counts as a player, a pet or an NPC is settled by
  // the Cast given to sourceOf, not by this flag.
  for (const std::string& n : names) f.Combatants.push_back({.Name = n, .Ally = true, .Acted = true});
  f.Rows = std::move(rows);
  return f;
}

// A fight's people: players are proven allies, pets allies with a space
// in their names; anyone else is an NPC.
struct Cast {
  std::set<std::string> players;
  std::set<std::string> pets;
};

// Puts fights, each with its length in seconds, into one source. The two lambdas answer "is an
// ally" (players and pets) and "is a player" (players alone). They hold cast by reference and
// callers pass a temporary, so nothing in the returned source may call them later.
CompareSource sourceOf(const std::vector<std::pair<totals::Fight, double>>& fights, const Cast& cast,
                       bool several = false) {
  auto set = std::make_shared<totals::Set>(totals::NewSet());
  for (const auto& [f, seconds] : fights) set->Add(f, seconds);
  sides::Builder b = sides::NewBuilder(
      [&cast](std::string_view n) { return cast.players.contains(std::string(n)) || cast.pets.contains(std::string(n)); },
      [&cast](std::string_view n) { return cast.players.contains(std::string(n)); });
  // The builder has to see everyone before Roles() is read, and this loop must run before set is
  // moved into src, which leaves the local pointer null.
  for (const totals::Person* p : set->People()) b.Saw(p->Name, "");
  CompareSource src;
  src.Title = "Boss: Phase 1";
  src.Zone = "Hall";
  src.Start = kStart;
  src.Set = std::move(set);
  src.Roles = std::make_shared<const sides::Roles>(b.Roles());
  src.Several = several;
  return src;
}

// Each page starts with a new learner, so no class guess carries over from another test. The last
// argument is the prefix of every link the tests expect.
ComparePage build(const CompareSource& src, const std::vector<std::string>& names) {
  return buildCompare(src, classes::NewLearner(), names, "/encounters/s/1");
}

// The pointer leads into rows, so the page must outlive it. Null means there is no such row, which
// some tests expect; the others dereference the result at once and would crash instead of failing.
const CompareRow* findRow(const std::vector<CompareRow>& rows, std::string_view label) {
  for (const CompareRow& r : rows) {
    if (r.Label == label) return &r;
  }
  return nullptr;
}

// Same contract as findRow: a pointer into the page, or null when the section was left out.
const CompareSection* findSection(const ComparePage& p, std::string_view label) {
  for (const CompareSection& s : p.Sections) {
    if (s.Label == label) return &s;
  }
  return nullptr;
}

// One flag per cell, in the order the people were picked, so a whole row can be compared at once
// and a second winner would show.
std::vector<bool> bests(const CompareRow& r) {
  std::vector<bool> out;
  for (const CompareCell& c : r.Cells) out.push_back(c.Best);
  return out;
}

// The table is a member so that it lasts for the whole test body. Tests that need class guesses
// must use this fixture; the plain TESTs further down have no need of a spell table.
class BuildCompareTest : public ::testing::Test {
 protected:
  classes::internal::ScopedSpellTable table_{classes::ParseSpellTable(kSpells)};
};

TEST_F(BuildCompareTest, SummaryJudgesEachRowByItsRule) {
  // Ann and Bo deal damage and never die; Cy dies twice and takes the most.
  totals::Fight f{.Combatants = {{.Name = "Ann", .Ally = true, .Acted = true},
                                 {.Name = "Bo", .Ally = true, .Acted = true},
                                 {.Name = "Cy", .Ally = true, .Deaths = 2, .Acted = true}},
                  .Rows = {out("Ann", "ability", "Wild Alpha", 600, 3), out("Ann", "melee", "", 100, 2),
                           in("Ann", "a gnoll", 50, 1), out("Bo", "ability", "Guard Alpha", 900, 3),
                           in("Bo", "a gnoll", 10, 1), out("Cy", "ability", "Holy Alpha", 300, 1),
                           in("Cy", "a gnoll", 500, 5)}};
  const ComparePage p = build(sourceOf({{f, 10}}, {.players = {"Ann", "Bo", "Cy"}}), {"Ann", "Bo", "Cy"});
  // An ASSERT, because the cells are indexed up to the third person below.
  ASSERT_EQ(p.Picked.size(), 3u);
  EXPECT_EQ(p.Meta, "Hall · Mar 7 21:04 · 0:10");
  EXPECT_EQ(p.DataURL, "/encounters/s/1/compare/data?c=Ann&c=Bo&c=Cy");
  EXPECT_EQ(p.CSVURL, "/encounters/s/1/compare/csv?c=Ann&c=Bo&c=Cy");
  std::vector<std::string> labels;
  for (const CompareRow& r : p.Summary) labels.push_back(r.Label);
  // Nobody healed or cured: those rows are left out.
  EXPECT_THAT(labels, ElementsAre("EncDPS", "Damage", "Damage taken", "Deaths"));
  // Over 10 s Ann's 600 + 100 gives 70/s, Bo's 900 gives 90/s and Cy's 300 gives 30/s, so the
  // second cell is the best.
  const CompareRow& dps = *findRow(p.Summary, "EncDPS");
  EXPECT_EQ(dps.Cells[0].Value, "70/s");
  EXPECT_THAT(bests(dps), ElementsAre(false, true, false));
  // The values are 50, 10 and 500, yet no cell is marked: damage taken is shown but not ranked,
  // neither here nor in its own section.
  EXPECT_THAT(bests(*findRow(p.Summary, "Damage taken")), ElementsAre(false, false, false));
  const CompareRow& deaths = *findRow(p.Summary, "Deaths");
  EXPECT_THAT(bests(deaths), ElementsAre(true, false, false));  // 0, 0, 2: the first wins
  EXPECT_EQ(deaths.Cells[2].Value, "2");
  for (const CompareRow& r : findSection(p, "Damage taken")->Rows) {
    EXPECT_THAT(bests(r), ElementsAre(false, false, false)) << r.Label;
  }

  // Without deaths the row goes.
  f.Combatants[2].Deaths = 0;
  // The braces copy f into the source, so clearing the deaths changes this second page and not p.
  const ComparePage calm = build(sourceOf({{f, 10}}, {.players = {"Ann", "Bo", "Cy"}}), {"Ann", "Bo", "Cy"});
  EXPECT_EQ(findRow(calm.Summary, "Deaths"), nullptr);
}

TEST_F(BuildCompareTest, AbilityRows) {
  totals::Fight f{.Combatants = {{.Name = "Ann", .Ally = true, .Acted = true},
                                 {.Name = "Bo", .Ally = true, .Acted = true}},
                  .Rows = {out("Ann", "ability", "Wild Alpha", 5000, 4), out("Ann", "melee", "", 100, 2, 3),
                           out("Bo", "melee", "", 300, 3), out("Bo", "ability", "Guard Alpha", 10, 1),
                           out("Ann", "cure", "Cure Alpha", 0, 3, 4), out("Bo", "cure", "Cure Alpha", 0, 1)}};
  // out has no argument for crits, so they are set on Ann's Wild Alpha afterwards: 2 of 4 hits
  // make the 50% expected below.
  f.Rows[0].Crits = 2;
  // A length of 60 s makes casts per minute equal to the swing count, and 5000 / 60 gives the
  // 83.33/s.
  const ComparePage p = build(sourceOf({{f, 60}}, {.players = {"Ann", "Bo"}}), {"Ann", "Bo"});
  const CompareSection& dmg = *findSection(p, "Damage");
  std::vector<std::string> order;
  for (const CompareRow& r : dmg.Rows) order.push_back(r.Label);
  // By the largest total anyone has; the empty ability is auto-attack.
  EXPECT_THAT(order, ElementsAre("Wild Alpha", "Auto-attack", "Guard Alpha"));

  // Used by one person only: no best, and a dash for the other.
  const CompareRow& wild = dmg.Rows[0];
  EXPECT_THAT(bests(wild), ElementsAre(false, false));
  EXPECT_TRUE(wild.Cells[1].None);
  // The number is -1 and not 0, which keeps "never used" apart from an ability that was used but
  // did nothing.
  EXPECT_EQ(wild.Cells[1].Num, -1);
  EXPECT_EQ(wild.Cells[1].Value, "—");
  EXPECT_EQ(wild.Cells[1].Title, "Bo didn't use it");
  EXPECT_EQ(wild.Cells[0].Value, "5K");
  EXPECT_EQ(wild.Cells[0].Rate, "83.33/s");
  EXPECT_EQ(wild.Cells[0].Detail, "4 hits · 4.0/min · 50% crit");
  EXPECT_EQ(wild.Cells[0].Title, "average 1.25K, biggest 1.25K");

  const CompareRow& melee = dmg.Rows[1];
  EXPECT_THAT(bests(melee), ElementsAre(false, true));
  // Hits and swings differ here: 2 hits are counted, but the rate per minute comes from all 3
  // swings.
  EXPECT_EQ(melee.Cells[0].Detail, "2 hits · 3.0/min · 0% crit");

  // Cures show counts and casts per minute, no rate.
  const CompareRow& cure = findSection(p, "Cures and dispels")->Rows.at(0);
  // The value is the hit count, 3, as a cure's total is 0; the rate per minute uses the 4 swings.
  EXPECT_EQ(cure.Cells[0].Value, "3");
  EXPECT_EQ(cure.Cells[0].Detail, "4.0/min");
  EXPECT_TRUE(cure.Cells[0].Rate.empty());
  EXPECT_EQ(cure.Cells[0].PerSec, 0);
  EXPECT_THAT(bests(cure), ElementsAre(true, false));
  EXPECT_EQ(findRow(p.Summary, "Cures")->Cells[0].Value, "3");
  // Nobody gave power: no such section.
  EXPECT_EQ(findSection(p, "Power given"), nullptr);
}

TEST_F(BuildCompareTest, SetJudgesEachPersonOverTheirOwnFights) {
  // Ann is in 2 of 5 fights of 10 s with 100 a fight; Bo in all 5 with 60.
  std::vector<std::pair<totals::Fight, double>> fights;
  for (int i = 0; i < 5; ++i) {
    totals::Fight f{.Combatants = {{.Name = "Bo", .Ally = true, .Acted = true}},
                    .Rows = {out("Bo", "ability", "Guard Alpha", 60, 1)}};
    if (i < 2) {
      // Ann joins the first two fights only, so her time is 20 s and Bo's is 50 s.
      f.Combatants.insert(f.Combatants.begin(), {.Name = "Ann", .Ally = true, .Acted = true});
      f.Rows.insert(f.Rows.begin(), out("Ann", "ability", "Wild Alpha", 100, 1));
    }
    fights.emplace_back(f, 10);
  }
  // The true marks the source as several fights, which puts the "Fights" row at the head of the
  // summary.
  const ComparePage p = build(sourceOf(fights, {.players = {"Ann", "Bo"}}, true), {"Ann", "Bo"});
  EXPECT_EQ(p.Fights, 5);
  ASSERT_FALSE(p.Summary.empty());
  const CompareRow& head = p.Summary[0];
  EXPECT_EQ(head.Label, "Fights");
  EXPECT_EQ(head.Cells[0].Value, "2 of 5");
  EXPECT_EQ(head.Cells[0].Detail, "0:20 of fighting");
  EXPECT_EQ(head.Cells[0].Title, "The fights Ann did something in; their rates below are over those fights' time");
  // Being in more fights is no merit, so 2 against 5 marks nobody.
  EXPECT_THAT(bests(head), ElementsAre(false, false));
  // The cells show totals, 2 x 100 and 5 x 60, but the best is judged by rate: 200 / 20 s is 10/s
  // and 300 / 50 s is 6/s, so Ann wins with the smaller number.
  const CompareRow& damage = *findRow(p.Summary, "Damage");
  EXPECT_EQ(damage.Cells[0].Num, 200);
  EXPECT_EQ(damage.Cells[1].Num, 300);
  EXPECT_THAT(bests(damage), ElementsAre(true, false));  // 10/s over 6/s
  EXPECT_EQ(findRow(p.Summary, "EncDPS")->Cells[0].Value, "10/s");
}

TEST_F(BuildCompareTest, PeopleAndGroups) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> casts;  // person, spell
    std::vector<std::string> groups;                          // "label (count)"
  };
  // Groups run from the widest to the narrowest, and one with a single member is left out. Two
  // Furies share all three levels; a Guardian and a Berserker share only the upper two; a Guardian
  // and a Templar share none. Spells outside the table give no class, and so no group either.
  const std::vector<Case> cases = {
      {"two Furies", {{"Ann", "Wild Alpha"}, {"Ann", "Wild Beta"}, {"Bo", "Wild Alpha"}, {"Bo", "Wild Beta"}},
       {"All priests (2)", "All Druids (2)", "All Furies (2)"}},
      {"two Warriors of different classes",
       {{"Ann", "Guard Alpha"}, {"Ann", "Guard Beta"}, {"Bo", "Rage Alpha"}, {"Bo", "Rage Beta"}},
       {"All fighters (2)", "All Warriors (2)"}},
      {"one fighter", {{"Ann", "Guard Alpha"}, {"Ann", "Guard Beta"}, {"Bo", "Holy Alpha"}, {"Bo", "Holy Beta"}}, {}},
      {"no guess", {{"Ann", "Odd One"}, {"Bo", "Odd Two"}}, {}},
  };
  for (const Case& c : cases) {
    std::vector<Row> rows;
    Cast cast;
    for (const auto& [who, spell] : c.casts) {
      rows.push_back(out(who, "ability", spell, 10, 1));
      cast.players.insert(who);
    }
    const totals::Fight f = fightOf(rows);
    // An empty list of names differs from a list with one name: the first is a page nobody has
    // asked anything of yet, the second gets the note checked further down.
    const ComparePage p = build(sourceOf({{f, 10}}, cast), {});
    std::vector<std::string> groups;
    for (const CompareGroup& g : p.Groups) groups.push_back(fmt::format("{} ({})", g.Label, g.Count));
    EXPECT_EQ(groups, c.groups) << c.name;
    EXPECT_TRUE(p.Note.empty()) << c.name;  // nothing asked, no note
  }

  // Members are listed in byte order in a group's link; people sort by
  // archetype, class, then name.
  const totals::Fight f = fightOf({out("Zed", "ability", "Wild Alpha", 1, 1), out("Zed", "ability", "Wild Beta", 1, 1),
                                   out("Amy", "ability", "Wild Alpha", 1, 1), out("Amy", "ability", "Wild Beta", 1, 1),
                                   out("Kim", "ability", "Guard Alpha", 1, 1), out("Kim", "ability", "Guard Beta", 1, 1),
                                   out("Odd", "ability", "Odd One", 1, 1)});
  const ComparePage p = build(sourceOf({{f, 10}}, {.players = {"Zed", "Amy", "Kim", "Odd"}}), {"Zed"});
  std::vector<std::string> people;
  for (const ComparePerson& who : p.People) people.push_back(who.Name + "/" + who.Class + "/" + who.Arch);
  // Rows were given with Zed before Amy, so the order proves the sort. Someone without a class
  // comes last, with class and archetype empty.
  EXPECT_THAT(people, ElementsAre("Kim/Guardian/fighter", "Amy/Fury/priest", "Zed/Fury/priest", "Odd//"));
  // Kim is the lone fighter and Odd has no class, so the two priests form the first group.
  ASSERT_FALSE(p.Groups.empty());
  EXPECT_EQ(p.Groups[0].URL, "/encounters/s/1/compare?c=Amy&c=Zed");
  EXPECT_EQ(p.Groups[0].Arch, "priest");
  EXPECT_EQ(p.Note, "Pick at least two people to compare.");
  EXPECT_TRUE(p.DataURL.empty());
}

TEST_F(BuildCompareTest, OnlyPlayersWithNamedAbilitiesCanBePicked) {
  const totals::Fight f =
      fightOf({out("Ann", "ability", "Wild Alpha", 10, 1), out("Bo", "ability", "Guard Alpha", 10, 1),
               out("a wolf", "ability", "Bite", 10, 1), out("a gnoll", "ability", "Smash", 10, 1),
               out("Cy", "melee", "", 10, 1)});
  const CompareSource src = sourceOf({{f, 10}}, {.players = {"Ann", "Bo", "Cy"}, .pets = {"a wolf"}});
  // Each name fails for its own reason: a pet, an NPC, and a player whose only row is auto-attack
  // with no ability name. They are dropped without an error, which leaves nobody picked.
  const ComparePage none = build(src, {"a wolf", "a gnoll", "Cy"});
  EXPECT_TRUE(none.Picked.empty());
  EXPECT_EQ(none.Note, "Pick at least two people to compare.");
  EXPECT_TRUE(none.Summary.empty());
  std::vector<std::string> people;
  for (const ComparePerson& who : none.People) people.push_back(who.Name);
  EXPECT_THAT(people, ElementsAre("Ann", "Bo"));

  // The pet between the two players is dropped and the others keep their places.
  const ComparePage two = build(src, {"Bo", "a wolf", "Ann"});
  ASSERT_EQ(two.Picked.size(), 2u);
  EXPECT_EQ(two.Picked[0].Name, "Bo");  // picked order is the query's
  EXPECT_TRUE(two.Note.empty());
}

TEST(BestOfTest, Rules) {
  struct Case {
    std::vector<double> values;
    int rule;
    int want;
  };
  // The answer is an index, or -1 for no best. Rule +1 takes the largest, -1 the smallest, 0 none,
  // and the first of equals wins. Under +1 a zero is passed over, so {0, 0} has no best and {-1,
  // 0, -2} gives index 0, as -1 beats -2. Under -1 a zero can win, as with deaths.
  const std::vector<Case> cases = {
      {{0, 3, 5, 5}, +1, 2},  {{0, 0}, +1, -1},      {{2, 0, 0}, -1, 1},
      {{0, 0, 2}, -1, 0},     {{4, 1, 1}, -1, 1},   {{1, 9}, 0, -1},
      {{}, +1, -1},           {{-1, 0, -2}, +1, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bestOf(c.values, c.rule), c.want) << ::testing::PrintToString(c.values) << " rule " << c.rule;
  }
  // Negative values count as well: 1.5 and -2 make the 2.
  EXPECT_EQ(countNonZero({0, 1.5, 0, -2}), 2);
}

TEST(ClassPluralTest, Endings) {
  // A final y turns into "ies" and a final s gains "es". The last pair shows that a word already
  // in the plural gets a second ending, so callers must pass the singular.
  for (const auto& [one, many] : std::vector<std::pair<std::string, std::string>>{
           {"Fury", "Furies"}, {"Warrior", "Warriors"}, {"Enchanter", "Enchanters"}, {"Fighters", "Fighterses"}}) {
    EXPECT_EQ(classPlural(one), many);
  }
}

TEST(CompareDataTest, SummaryFirstAndRowsNumberedPerSection) {
  ComparePage p;
  p.Picked = {{"Ann", "Fury", "priest", true}, {"Bo", "", "", true}};
  p.Summary = {{"EncDPS", {{.Num = 1, .Value = "1/s"}, {.Num = 2, .Value = "2/s", .Best = true}}}};
  p.Sections = {{"Damage",
                 {{"Smash", {{.Num = 12.345, .Value = "12", .Rate = "1.23/s", .PerSec = 1.2345, .Detail = "a, \"b\""},
                             {.Num = -1, .Value = "—", .None = true, .Title = "Bo didn't use it"}}},
                  {"Auto-attack", {{.Num = 0.5, .Value = "1"}, {.Num = 2, .Value = "2"}}}}}};
  const CompareJSON data = compareData(p);
  EXPECT_THAT(data.Sections, ElementsAre("Summary", "Damage"));
  // The sections are flattened into one list: EncDPS, Smash, Auto-attack. Order starts again in
  // each section, so the third row has Order 1.
  ASSERT_EQ(data.Rows.size(), 3u);
  EXPECT_EQ(data.Rows[2].Section, "Damage");
  EXPECT_EQ(data.Rows[2].Order, 1);
  // Empty texts are left out of the JSON, while a cell's "n" is written even when it is -1.
  EXPECT_EQ(core::ToJSON(data.People[1]), R"({"name":"Bo"})");
  EXPECT_EQ(core::ToJSON(data.Rows[1].Cells[1]), R"({"n":-1,"v":"—","none":true,"title":"Bo didn't use it"})");

  std::ostringstream csv;
  ASSERT_TRUE(writeCompareCSV(csv, data.People, data.Sections, data.Rows));
  // The file starts with the UTF-8 byte order mark, by which spreadsheet programs know the
  // encoding. Each person takes three columns, filled from the numbers and not from the display
  // text: 12.345 becomes 12.35. An unused ability leaves all three empty, a rate of 0 leaves its
  // column empty, and quotes inside a field are doubled.
  EXPECT_EQ(csv.str(),
            "\xEF\xBB\xBF"
            "Section,Ability,Ann,Ann per second,Ann details,Bo,Bo per second,Bo details\n"
            "Summary,EncDPS,1,,,2,,\n"
            "Damage,Smash,12.35,1.23,\"a, \"\"b\"\"\",,,\n"
            "Damage,Auto-attack,0.5,,,2,,\n");

  // Fewer than two picked: empty lists, written as such.
  p.Picked.pop_back();
  // The summary and sections are still filled in p; the number of picked people alone empties the
  // answer.
  EXPECT_EQ(core::ToJSON(compareData(p)), R"({"people":[],"sections":[],"rows":[]})");
}

class CompareRoutesTest : public testing::SavedFightsTest {};

TEST_F(CompareRoutesTest, RefusalsAndEmptyAnswers) {
  SaveEarlier({testing::SavedFight{}});
  Start();
  struct Case {
    std::string target;
    int status;
    std::string body;
  };
  // A fight in progress is refused even when two people are named. An id that can't be read gives
  // 400, a readable one that isn't there gives 404. With one person the CSV is refused, while the
  // data route answers 200 with empty lists.
  const std::vector<Case> cases = {
      {"/encounters/live/0/compare", 400, "the fight in progress has no comparison\n"},
      {"/encounters/live/0/compare/data", 400, "the fight in progress has no comparison\n"},
      {"/encounters/live/0/compare/csv?c=A&c=B", 400, "the fight in progress has no comparison\n"},
      {url("abc", "/compare"), 400, "invalid encounter id\n"},
      {url("live", "/compare/data"), 400, "invalid encounter id\n"},
      {url("zone-9", "/compare"), 404, "zone not found\n"},
      {url("7", "/compare/data"), 404, "encounter not found\n"},
      {url("1", "/compare/csv?c=Aldar"), 400, "pick at least two people to compare\n"},
      {url("1", "/compare/data?c=Aldar"), 200, "{\"people\":[],\"sections\":[],\"rows\":[]}\n"},
  };
  for (const Case& c : cases) {
    const Response w = Get(c.target);
    EXPECT_EQ(w.status, c.status) << c.target;
    EXPECT_EQ(w.body, c.body) << c.target;
  }
  const Response page = Get(url("1", "/compare"));
  EXPECT_EQ(page.status, 200);
  EXPECT_THAT(page.body, HasSubstr("Pick people"));
  EXPECT_THAT(page.body, HasSubstr("aria-current=\"page\">Compare players</a>"));
  // From the split view's own pane: the body alone.
  const Response pane = testing::Call(*server_, "GET", url("1", "/compare?c=Aldar"),
                             {{"HX-Request", "true"}, {"HX-Target", "encPane"}});
  EXPECT_EQ(pane.status, 200);
  EXPECT_THAT(pane.body, HasSubstr("Pick at least two people to compare."));
  EXPECT_THAT(pane.body, ::testing::Not(HasSubstr("<html")));
  // The same address answers differently depending on these two headers, so a cache has to keep
  // the answers apart.
  EXPECT_EQ(pane.headers.Get("Vary"), "HX-Request, HX-Target");
}

}  // namespace
}  // namespace vantorel::web
