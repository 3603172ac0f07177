/*
 * Checks the graph document from small built fights through its JSON, then over the routes from
 * saved fights. The builder tests share a few helpers that parse the document and reduce its
 * ability rows and links to short strings, so an expected list states order, totals and self links
 * at once. They cover the buckets, the crediting rules, the cuts and ties of the lists and the
 * totals-only form of a set. The route tests save their fights before the server starts and
 * compare the graph with the players table, a run with its fights, and the error answers.
 */
#include "web/graph_timeline.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "totals/set.h"
#include "totals/totals.h"
#include "web/encounter.h"
#include "testsupport/chart_fights.h"
#include "web/encounters_family.h"
#include "web/testing/saved_fights.h"
#include "web/sets.h"

namespace vantorel::web {
namespace {

using models::CriticalTier;
using models::EventType;
using models::FailKind;
using models::SwingType;
using testing::chartFight;
using testing::ChartEv;

// Goes through the written text instead of the struct, so the tests also see which keys are left
// out when empty. Without a class lookup no player gets a class.
nlohmann::json doc(const models::Encounter& fight, const classes::ClassLookup& classOf = nullptr) {
  return nlohmann::json::parse(core::ToJSON(buildTimeline(fight, classOf)));
}

// The player record of a name, or null.
nlohmann::json player(const nlohmann::json& d, std::string_view name) {
  // The null answer lets a test tell a name that was not credited from one with empty totals.
  for (const auto& p : d["players"]) {
    if (p["name"] == name) return p;
  }
  return nullptr;
}

// The ability rows of a measure, as "name=total".
std::vector<std::string> rows(const nlohmann::json& d, const std::string& measure) {
  // Keeps the document's order, so comparing with a list also checks the sort by total. The number
  // is printed as the JSON holds it, as in "Bite=50".
  std::vector<std::string> out;
  for (const auto& a : d["abilities"][measure]["abilities"]) {
    out.push_back(a["name"].get<std::string>() + "=" + a["total"].dump());
  }
  return out;
}

// Built as "from>to=amount". The self key is written just for a link whose two ends are the same
// name, so its presence alone adds the suffix.
std::vector<std::string> flows(const nlohmann::json& d, const std::string& measure) {
  std::vector<std::string> out;
  for (const auto& f : d["flows"][measure]) {
    out.push_back(f["s"].get<std::string>() + ">" + f["t"].get<std::string>() + "=" + f["v"].dump() +
                  (f.contains("self") ? " self" : ""));
  }
  return out;
}

// Each length is checked on the axis, on the size of all lines and on where an event before the
// start and one at the very end fall.
TEST(TimelineTest, BucketsCoverTheFightInAtMost240) {
  struct Case {
    double seconds;
    double duration;
    int slice;
    size_t n;
  };
  // The columns are the fight's length, the axis, the slice and the bucket count. 240 s just fits
  // with a slice of 1. 240.5 s needs a slice of 2, and 240.5 / 2 rounds up to 121. 1000 / 240
  // rounds up to 5, which gives 200 buckets. 0.4 s is raised to an axis of 1.
  const Case cases[] = {{240, 240, 1, 240}, {240.5, 240.5, 2, 121}, {1000, 1000, 5, 200}, {1, 1, 1, 1},
                        {0.4, 1, 1, 1}};
  for (const Case& c : cases) {
    // One hit before the start, one at the very end.
    const auto fight = chartFight(c.seconds, {{-3, "Aldar", "a gnoll", "Slash", 10},
                                              {c.seconds, "Aldar", "a gnoll", "Slash", 20},
                                              {0, "Aldar", "Aldar", "Mend", 5, SwingType::Heal, EventType::Heal}});
    const nlohmann::json d = doc(*fight);
    EXPECT_EQ(d["duration"], c.duration) << c.seconds;
    EXPECT_EQ(d["slice"], c.slice) << c.seconds;
    const nlohmann::json aldar = player(d, "Aldar");
    ASSERT_FALSE(aldar.is_null()) << c.seconds;
    // Covers the measures that Aldar has no event on as well: their lines are n zeros, not empty
    // lists.
    for (const auto& [key, line] : aldar["lines"].items()) EXPECT_EQ(line.size(), c.n) << c.seconds << " " << key;
    for (const auto& [key, split] : d["abilities"].items()) {
      EXPECT_EQ(split["rest"].size(), c.n) << c.seconds << " " << key;
      for (const auto& a : split["abilities"]) EXPECT_EQ(a["line"].size(), c.n) << c.seconds << " " << key;
    }
    // The early hit is in the first bucket and the late one in the last.
    const auto& damage = aldar["lines"]["damage"];
    // With a single bucket both hits share it, 10 + 20, and a slice of 1 leaves the sum as it is.
    if (c.n == 1) {
      EXPECT_EQ(damage[0], 30) << c.seconds;
    } else {
      // The lines are rates. At 1000 s the slice is 5, so the early hit shows as 10 / 5 = 2 and
      // the late one as 20 / 5 = 4. That late hit computes to bucket 200 and is clamped to 199.
      EXPECT_EQ(damage[0], std::round(10.0 / c.slice)) << c.seconds;
      EXPECT_EQ(damage[c.n - 1], std::round(20.0 / c.slice)) << c.seconds;
    }
  }
}

// A heal or a death after the fight's last blow widens the axis to it.
TEST(TimelineTest, TheAxisReachesTheLastStoredEvent) {
  // The last blow is at 1 s and the heal at 13 s, so the axis has to come from the stored events
  // and not from the length of 10 s passed in. With a slice of 1 that makes 13 buckets, and the
  // heal at the very end is clamped into bucket 12.
  const auto fight = chartFight(10, {{1, "Aldar", "a gnoll", "Slash", 10},
                                     {13, "Aldar", "Aldar", "Mend", 5, SwingType::Heal, EventType::Heal}});
  const nlohmann::json d = doc(*fight);
  EXPECT_EQ(d["duration"], 13);
  const nlohmann::json aldar = player(d, "Aldar");
  ASSERT_FALSE(aldar.is_null());
  EXPECT_EQ(aldar["lines"]["healing"].size(), 13u);
  EXPECT_EQ(aldar["lines"]["healing"][12], 5);
}

// The first checks read the raw text, because the parsed object sorts its keys and would hide the
// order they are written in. The browser gets an empty list in place of a missing one, and each
// rest line has a zero for each of the 3 seconds.
TEST(TimelineTest, EveryListIsPresentForAFightWithoutEvents) {
  const auto fight = chartFight(3, {});
  const std::string text = core::ToJSON(buildTimeline(*fight, nullptr));
  EXPECT_THAT(text, ::testing::HasSubstr(R"("players":[],"deaths":[],"flows":{"damage":[],"healing":[],)"));
  EXPECT_THAT(text, ::testing::HasSubstr(R"("cures":{"abilities":[],"rest":[0,0,0]})"));
  // The flag is written just when it is true, so its absence marks a single fight.
  EXPECT_THAT(text, ::testing::Not(::testing::HasSubstr("several")));
  const nlohmann::json d = nlohmann::json::parse(text);
  ASSERT_EQ(d["measures"].size(), 6u);
  // Compares the whole object, which also shows that the swings, the flow rule and the potion
  // label stay out of the document.
  EXPECT_EQ(d["measures"][3], nlohmann::json::parse(R"({"key":"taken","title":"Damage taken","label":"damage taken",
      "tip":"Damage taken","cat":"incoming-damage","count":false,"taken":true})"));
  EXPECT_EQ(d["measures"][4]["count"], true);
}

// Each case is a fight with one event, checked on the measure it names for its ability rows, its
// links and the credited players, and then for absence on the other measures.
TEST(TimelineTest, Crediting) {
  // Aldar is a player with a wolf; the spirit is an ally nobody owns.
  struct Case {
    std::string name;
    ChartEv event;
    std::string measure;
    std::vector<std::string> rows;   // the measure's ability rows
    std::vector<std::string> flows;  // the measure's links
    std::vector<std::string> players;
  };
  // The cases come in pairs that differ in one thing. A pet's damage done moves to its owner while
  // its damage taken is dropped. A dispel links to a mob by the mob's name but to a pet by its
  // owner. A failed cure counts where a failed swing does not, since counts skip the test for
  // landed events. The potion keeps its name on damage, as that measure has no potion row.
  const Case cases[] = {
      {"a pet's damage goes to its owner",
       {1, "Aldar's wolf", "a gnoll", "Bite", 50},
       "damage",
       {"Bite=50"},
       {"Aldar>a gnoll=50"},
       {"Aldar"}},
      {"a pet's damage taken goes to nobody", {1, "a gnoll", "Aldar's wolf", "Claw", 30}, "taken", {}, {}, {}},
      {"a player's damage taken comes from the mob",
       {1, "a gnoll", "Aldar", "Claw", 30},
       "taken",
       {"Claw=30"},
       {"a gnoll>Aldar=30"},
       {"Aldar"}},
      {"an owner-less pet gets nothing", {1, "a spirit", "a gnoll", "Zap", 40}, "damage", {}, {}, {}},
      {"an enemy gets nothing", {1, "a gnoll", "a gnoll", "Mend", 40, SwingType::Heal, EventType::Heal}, "healing",
       {}, {}, {}},
      {"a heal on a pet links to its owner",
       {1, "Aldar", "Aldar's wolf", "Mend", 40, SwingType::Heal, EventType::Heal},
       "healing",
       {"Mend=40"},
       {"Aldar>Aldar=40 self"},
       {"Aldar"}},
      {"a dispel on a mob links to the mob",
       {1, "Aldar", "a gnoll", "Strip", 0, SwingType::Cure, EventType::Dispel, FailKind::Landed, CriticalTier::None,
        true},
       "dispels",
       {"Strip=1"},
       {"Aldar>a gnoll=1"},
       {"Aldar"}},
      {"a dispel on an allied pet links to its owner",
       {1, "Aldar", "Aldar's wolf", "Strip", 0, SwingType::Cure, EventType::Dispel, FailKind::Landed,
        CriticalTier::None, true},
       "dispels",
       {"Strip=1"},
       {"Aldar>Aldar=1 self"},
       {"Aldar"}},
      {"a failed cure counts on cures",
       {1, "Aldar", "Aldar", "Cure", 0, SwingType::Cure, EventType::Dispel, FailKind::Missed},
       "cures",
       {"Cure=1"},
       {"Aldar>Aldar=1 self"},
       {"Aldar"}},
      {"a failed melee swing counts nowhere",
       {1, "Aldar", "a gnoll", "", 0, SwingType::AutoAttack, EventType::Miss, FailKind::Missed},
       "damage",
       {},
       {},
       {}},
      {"a potion's ward is under the healing potion row",
       {1, "Aldar", "Aldar", "Trauma Reprieve", 70, SwingType::Heal, EventType::WardAbsorb},
       "healing",
       {"Cure potions (wards)=70"},
       {"Aldar>Aldar=70 self"},
       {"Aldar"}},
      {"a potion's cure is under the cures potion row",
       {1, "Aldar", "Aldar", "Trauma Reprieve", 0, SwingType::Cure, EventType::Dispel},
       "cures",
       {"Cure potions=1"},
       {"Aldar>Aldar=1 self"},
       {"Aldar"}},
      {"a potion keeps its name on other measures",
       {1, "Aldar", "a gnoll", "Trauma Reprieve", 15},
       "damage",
       {"Trauma Reprieve=15"},
       {"Aldar>a gnoll=15"},
       {"Aldar"}},
      {"an unnamed ability has a row of its own",
       {1, "Aldar", "a gnoll", "", 15, SwingType::AutoAttack},
       "damage",
       {"(no name)=15"},
       {"Aldar>a gnoll=15"},
       {"Aldar"}},
  };
  for (const Case& c : cases) {
    const nlohmann::json d = doc(*chartFight(10, {c.event}));
    EXPECT_THAT(rows(d, c.measure), ::testing::ElementsAreArray(c.rows)) << c.name;
    EXPECT_THAT(flows(d, c.measure), ::testing::ElementsAreArray(c.flows)) << c.name;
    std::vector<std::string> names;
    // The whole list of names is compared, so a credit that went to a second name, such as the pet
    // beside its owner, would fail too.
    for (const auto& p : d["players"]) names.push_back(p["name"]);
    EXPECT_THAT(names, ::testing::ElementsAreArray(c.players)) << c.name;
    // No other measure books the event, except a dispel that is also no cure.
    for (const auto& [key, split] : d["abilities"].items()) {
      // An event booked twice, say a dispel that also counted as a cure, would show up here.
      if (key != c.measure) {
        EXPECT_TRUE(split["abilities"].empty()) << c.name << " on " << key;
      }
    }
  }
}

TEST(TimelineTest, AbilitiesBeyondTheEighthAddUpInRest) {
  // 20 s, slice 1: nine healing abilities, the smallest last; the ninth
  // heals twice in second 3, once critically.
  std::vector<ChartEv> events;
  // Gives totals from 1000 down to 993, far above the ninth ability's, so these eight take the
  // lines and their order is fixed.
  for (int i = 0; i < 8; ++i) {
    events.push_back({1, "Aldar", "Aldar", "Heal " + std::to_string(i), 1000.0 - i, SwingType::Heal, EventType::Heal});
  }
  // Of the three heals named Small, this one and the wolf's both go to Aldar, 3 + 4 = 7. Bryn's
  // heal of 0 raises the hits to three without adding a share. All of them fall in bucket 3.
  events.push_back({3.2, "Aldar", "Aldar", "Small", 3, SwingType::Heal, EventType::Heal, FailKind::Landed,
                    CriticalTier::Fabled});
  events.push_back({3.5, "Aldar's wolf", "Aldar", "Small", 4, SwingType::Heal, EventType::Heal});
  events.push_back({3.6, "Bryn", "Aldar", "Small", 0, SwingType::Heal, EventType::Heal});
  // Only zero heals: booked as hits, never listed.
  events.push_back({4, "Bryn", "Aldar", "Nothing", 0, SwingType::Heal, EventType::Heal});
  const nlohmann::json d = doc(*chartFight(20, events, {"Bryn"}));
  const auto& split = d["abilities"]["healing"];
  // Nine and not ten: the ability that healed for 0 has a total of 0 and is dropped when the sums
  // are finished.
  ASSERT_EQ(split["abilities"].size(), 9u);
  const auto& ninth = split["abilities"][8];
  EXPECT_EQ(ninth["name"], "Small");
  EXPECT_EQ(ninth["total"], 7);
  EXPECT_EQ(ninth["hits"], 3);  // the heal of 0 adds a hit...
  EXPECT_EQ(ninth["crits"], 1);
  EXPECT_EQ(ninth["players"], 1);  // ...but no player
  EXPECT_EQ(ninth["top"], nlohmann::json::parse(R"([{"name":"Aldar","v":7}])"));
  // Index 8 is the first rank without a line, and index 7 the last one with it, so the two checks
  // fix both sides of the limit.
  EXPECT_FALSE(ninth.contains("line"));
  EXPECT_TRUE(split["abilities"][7].contains("line"));
  EXPECT_EQ(split["rest"][3], 7);
  // Second 1 holds heals of the eight abilities with lines of their own. Their amounts must not
  // show in the rest line as well, or a stacked chart would count them twice.
  EXPECT_EQ(split["rest"][1], 0);
  // Zero amounts return before a player record is made, so Bryn is missing even though two of the
  // heals were Bryn's.
  EXPECT_TRUE(player(d, "Bryn").is_null());
  for (const auto& a : split["abilities"]) EXPECT_NE(a["name"], "Nothing");
}

// Sets a count beside an amount in the same bucket, which shows that the one is left alone and the
// other divided by the slice.
TEST(TimelineTest, CountsArePlainCountsWithoutCrits) {
  // 480 s: slice 2. Three cures in bucket 0, one of them a crit, and two
  // heals of 3 there (a rate of 3 a second).
  const auto fight = chartFight(480, {
                                         {0, "Aldar", "Aldar", "Cure", 0, SwingType::Cure, EventType::Dispel,
                                          FailKind::Landed, CriticalTier::Critical},
                                         {0.5, "Aldar", "Aldar", "Cure", 0, SwingType::Cure, EventType::Dispel},
                                         {1.5, "Aldar", "Aldar", "Cure", 0, SwingType::Cure, EventType::Dispel},
                                         {1, "Aldar", "Aldar", "Mend", 3, SwingType::Heal, EventType::Heal},
                                         {1.2, "Aldar", "Aldar", "Mend", 3, SwingType::Heal, EventType::Heal},
                                     });
  const nlohmann::json d = doc(*fight);
  const auto& cure = d["abilities"]["cures"]["abilities"][0];
  // One of the cures was a critical one, but count measures book no crits.
  EXPECT_EQ(cure["crits"], 0);
  // All three cures fall before 2 s and so in the first bucket. Treated as a rate they would give
  // 3 / 2, rounded to 2.
  EXPECT_EQ(cure["line"][0], 3);
  EXPECT_EQ(player(d, "Aldar")["lines"]["cures"][0], 3);
  // A total of 0 leaves its measure's key out, so the whole object is just these two entries.
  EXPECT_EQ(player(d, "Aldar")["totals"], nlohmann::json::parse(R"({"healing":6,"cures":3})"));
  // Two heals of 3 make 6 over a slice of 2 seconds.
  EXPECT_EQ(player(d, "Aldar")["lines"]["healing"][0], 3);
}

// Of the five kills, the wolf's is dropped because the wolf has an owner and the gnoll's because
// it is no ally. Aldar's first death comes before the start and is moved to 0.
TEST(TimelineTest, DeathsArePlayersOnlyInTimeOrder) {
  const auto fight = chartFight(30, {
                                        {12, "a gnoll", "Bryn", "", 0, SwingType::None, EventType::Kill},
                                        {5, "a gnoll", "Aldar's wolf", "", 0, SwingType::None, EventType::Kill},
                                        {4, "Aldar", "a gnoll", "", 0, SwingType::None, EventType::Kill},
                                        {-2, "a gnoll", "Aldar", "", 0, SwingType::None, EventType::Kill},
                                        {12, "a gnoll", "Aldar", "", 0, SwingType::None, EventType::Kill},
                                    },
                                    {"Bryn"});
  const nlohmann::json d = doc(*fight);
  // Both deaths at 12 s keep the order of the events, with Bryn first. A tie broken by name would
  // put Aldar ahead, so the data tells the two apart.
  EXPECT_EQ(d["deaths"], nlohmann::json::parse(
                             R"([{"t":0,"name":"Aldar"},{"t":12,"name":"Bryn"},{"t":12,"name":"Aldar"}])"));
  EXPECT_TRUE(d["players"].empty());  // kills count toward no measure
}

// Cyra leads with 30. Bryn and Aldar tie at 10, and Bryn's event comes first, so Aldar can stand
// second just through the tie on the name.
TEST(TimelineTest, PlayersByDamageWithClassAndGroup) {
  const auto fight = chartFight(10, {
                                        {1, "Bryn", "a gnoll", "Slash", 10},
                                        {1, "Aldar", "a gnoll", "Slash", 10},
                                        {2, "Cyra", "a gnoll", "Slash", 30},
                                    },
                                    {"Bryn", "Cyra"});
  // Gives an empty guess for the other two, whose class key must then be absent and not an empty
  // string.
  const classes::ClassLookup classOf = [](std::string_view name) {
    return name == "Cyra" ? classes::Guess{"Templar", "templar", "priest", 3} : classes::Guess{};
  };
  const nlohmann::json d = doc(*fight, classOf);
  ASSERT_EQ(d["players"].size(), 3u);
  EXPECT_EQ(d["players"][0]["name"], "Cyra");
  EXPECT_EQ(d["players"][0]["class"], "Templar");
  EXPECT_EQ(d["players"][0]["archetype"], "priest");
  EXPECT_EQ(d["players"][1]["name"], "Aldar");  // ties by name
  EXPECT_FALSE(d["players"][1].contains("class"));
  // No group was found for Aldar here, so the number stays 0 and is left out.
  EXPECT_FALSE(d["players"][1].contains("group"));
}

// The 601 links have amounts from 1000 to 1600, all different, so the order does not rest on the
// names. One link is over the limit, and it has to be the smallest, to mob 0. That leaves mob 600
// first with 1600 and mob 1 last with 1001.
TEST(TimelineTest, FlowsAreCutTo600BiggestFirst) {
  std::vector<ChartEv> events;
  for (int i = 0; i < 601; ++i) events.push_back({1, "Aldar", "mob " + std::to_string(i), "Slash", 1000.0 + i});
  const nlohmann::json d = doc(*chartFight(10, events));
  ASSERT_EQ(d["flows"]["damage"].size(), 600u);
  EXPECT_EQ(d["flows"]["damage"][0]["t"], "mob 600");
  EXPECT_EQ(d["flows"]["damage"][599]["t"], "mob 1");
}

// Follows one fight from its totals through a set to the graph. In each fight Aldar does 100 and
// the wolf 50, which fold into 150; the spirit does 40.
TEST(TimelineTest, ASetIsTotalsOnlyWithPetsFoldedIn) {
  auto set = std::make_shared<totals::Set>(totals::NewSet());
  const auto fight = chartFight(
      10, {
              {1, "Aldar", "a gnoll", "Slash", 100, SwingType::Ability, EventType::Damage, FailKind::Landed,
               CriticalTier::Critical},
              {2, "Aldar's wolf", "a gnoll", "Bite", 50},
              {3, "a spirit", "a gnoll", "Zap", 40},
              {4, "Aldar", "Aldar", "Cure", 1, SwingType::Cure, EventType::Dispel},  // a cure's amount is 1
              {5, "Aldar", "a gnoll", "Slash", 0, SwingType::Ability, EventType::Miss, FailKind::Missed},
          });
  // The same fight is added twice, so each amount is doubled, and the seconds given here, 10 + 20,
  // become the duration of 30.
  set->Add(totals::Of(*fight), 10);
  set->Add(totals::Of(*fight), 20);
  auto run = std::make_shared<ZoneRun>();
  auto h = std::make_shared<storage::Header>();
  h->Player = "Aldar";
  run->add(h);
  // The view takes its roles from the run and the saved totals, as there are no fights' events to
  // read them from.
  const auto view = newSetView("k", core::Time::FromUnix(1), run, set, setRoles(*run, *set, nullptr));

  const nlohmann::json d = nlohmann::json::parse(core::ToJSON(view->timeline(classes::Learner())));
  EXPECT_EQ(d["several"], true);
  EXPECT_EQ(d["duration"], 30);
  EXPECT_EQ(d["slice"], 1);
  EXPECT_TRUE(d["deaths"].empty());
  // Saved totals do not say who was on the other end of an amount, so each measure keeps an empty
  // list.
  for (const auto& [key, list] : d["flows"].items()) EXPECT_TRUE(list.empty()) << key;
  // The spirit nobody owns is listed under its own name, so that the damage
  // adds up to the allies' damage the run's title card shows.
  ASSERT_EQ(d["players"].size(), 2u);
  EXPECT_EQ(d["players"][0]["name"], "Aldar");
  // Two fights of 150 make 300. The cures come from the saved amounts, 1 in each fight, and not
  // from counting events.
  EXPECT_EQ(d["players"][0]["totals"], nlohmann::json::parse(R"({"damage":300,"cures":2})"));
  EXPECT_FALSE(d["players"][0].contains("lines"));
  EXPECT_EQ(d["players"][1]["name"], "a spirit");
  EXPECT_EQ(d["players"][1]["totals"], nlohmann::json::parse(R"({"damage":80})"));
  double card = 0;
  // Adds up the allies alone, 300 + 80, which is the sum the graph's two players show.
  for (const drilldown::Combatant& c : view->all) card += c.Ally ? c.Damage.Total : 0;
  EXPECT_EQ(card, 380);
  // The rows keep the abilities' own names, so the wolf's Bite stands apart from Slash though both
  // are credited to Aldar.
  EXPECT_THAT(rows(d, "damage"), ::testing::ElementsAre("Slash=200", "Bite=100", "Zap=80"));
  const auto& slash = d["abilities"]["damage"]["abilities"][0];
  // Each fight has one landed Slash and one miss. The miss adds no hit, so two fights give 2.
  EXPECT_EQ(slash["hits"], 2);
  EXPECT_EQ(slash["crits"], 2);
  EXPECT_FALSE(slash.contains("line"));
  // Without buckets even the rest line is empty, where a fight's would hold zeros.
  EXPECT_TRUE(d["abilities"]["damage"]["rest"].empty());
  EXPECT_THAT(rows(d, "cures"), ::testing::ElementsAre("Cure=2"));
}

class TimelineRouteTest : public testing::SavedFightsTest {};

// The classes a fight's players table and graph give: the class its record
// states (from a /whoraid row) wins over the spells, and nothing the
// dashboard was asked before, nor review mode's fresh memory, changes them.
TEST_F(TimelineRouteTest, AFightsClassesAreTheSameHoweverAsked) {
  SaveEarlier({{.id = 1,
                .texts = {"YOU hit a gnoll for 100 crushing damage.",
                          "Bob's Ambush hits a gnoll for 100 piercing damage.",
                          "Bob's Apply Poison hits a gnoll for 100 poison damage.",
                          "Cid's Atonement hits a gnoll for 100 divine damage."},
                .classes = {{"Bob", "brigand"}}},
               {.id = 2,
                .start = testing::kFightStart + 60,
                .texts = {"YOU hit a gnoll for 100 crushing damage.",
                          "Cid's Aegolism hits a gnoll for 100 divine damage.",
                          "Cid's Awestruck hits a gnoll for 100 divine damage."}}});
  // Asks for the players table first and the graph second, and requires the same class in both for
  // each name in the graph. A missing class key reads as an empty string, so having no class is
  // compared as well.
  const auto classesOf = [this](std::string_view id) {
    std::map<std::string, std::string> out;
    const nlohmann::json players = nlohmann::json::parse(Get(url(id, "/players")).body);
    for (const auto& row : players["rows"]) out[row["name"].get<std::string>()] = row.value("class", "");
    const nlohmann::json graph = nlohmann::json::parse(Get(url(id, "/timeline")).body);
    for (const auto& p : graph["players"]) {
      const std::string name = p["name"];
      EXPECT_EQ(p.value("class", ""), out[name]) << name;
    }
    return out;
  };
  Start();
  const auto first = classesOf("1");
  EXPECT_EQ(first.at("Bob"), "Brigand");  // its spells alone say Assassin
  EXPECT_EQ(first.at("Cid"), "");         // one spell is no answer
  const auto second = classesOf("2");
  EXPECT_EQ(second.at("Cid"), "Templar");
  // By now the second fight has shown Cid's class. Asked again, the first must still give Cid
  // none, so what one fight tells must not reach another's answer.
  EXPECT_EQ(classesOf("1"), first);
  EXPECT_EQ(classesOf("2"), second);

  // Review mode: another dashboard over the same store, asked the other way
  // round.
  server_.reset();
  Start();
  // This time the second fight is asked first, so an answer that depended on the order of the
  // requests would differ from the earlier one.
  EXPECT_EQ(classesOf("2"), second);
  EXPECT_EQ(classesOf("1"), first);
}

// The same route is asked with a fight's id and with a run's, and the several flag tells which
// form came back.
TEST_F(TimelineRouteTest, AFightAndItsRunAnswerTheirGraphs) {
  SaveEarlier({{.id = 1, .texts = {"Aldar hits a gnoll for 100 crushing damage."}},
               {.id = 2, .start = testing::kFightStart + 60, .texts = {"Aldar hits a gnoll for 50 crushing damage."}}});
  Start();
  const Response fight = Get(url("1", "/timeline"));
  ASSERT_EQ(fight.status, 200) << fight.body;
  EXPECT_EQ(fight.headers.Get("Content-Type"), "application/json");
  const nlohmann::json one = nlohmann::json::parse(fight.body);
  EXPECT_FALSE(one.contains("several"));
  ASSERT_EQ(one["abilities"]["damage"]["abilities"].size(), 1u) << fight.body;
  EXPECT_EQ(one["abilities"]["damage"]["abilities"][0]["total"], 100);

  const Response run = Get(url("zone-1", "/timeline"));
  ASSERT_EQ(run.status, 200) << run.body;
  const nlohmann::json both = nlohmann::json::parse(run.body);
  EXPECT_EQ(both["several"], true);
  // The fights start 60 s apart, yet the run's length is the sum of their own seconds and leaves
  // out the time between them.
  EXPECT_EQ(both["duration"], 2);  // the fights' seconds

  // Three ways to fail: a text that is no id, a fight that is not there and a run that is not
  // there. They share the status and the plain text type, so a client must look at the status
  // before it parses JSON.
  for (const char* ref : {"x", "9", "zone-9"}) {
    const Response w = Get(url(ref, "/timeline"));
    EXPECT_EQ(w.status, 404) << ref;
    EXPECT_EQ(w.headers.Get("Content-Type"), "text/plain; charset=utf-8") << ref;
  }
  EXPECT_EQ(Get(url("x", "/timeline")).body, "invalid encounter id\n");

  // The graphs view of a fight and of its run lists the measures' buttons.
  for (const char* ref : {"1", "zone-1"}) {
    // The page builder is called directly and not through the routes, so the path values that a
    // matched route would supply are filled in by hand.
    Request r;
    r.method = "GET";
    r.target = url(ref, "?view=graphs");
    r.pathValues = {{"session", kEarlier}, {"id", ref}};
    const auto [page, status] = server_->Encounters().buildEncounterPage(r);
    ASSERT_EQ(status, 200) << ref << page.Error;
    // The page and the graph document read the same table, so the buttons agree with the
    // document's keys in number and order, with dispels last.
    ASSERT_EQ(page.ChartMeasures.size(), 6u) << ref;
    EXPECT_EQ(page.ChartMeasures[5].Key, "dispels") << ref;
  }
}

}  // namespace
}  // namespace vantorel::web
