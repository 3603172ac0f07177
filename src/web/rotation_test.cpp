/*
 * Checks the rotation, hits and player chart documents, first as built from small hand-made fights
 * and then as served by their routes. The builder tests mostly turn the result into JSON and
 * compare it with literal documents, so they pin the field names and the omitted fields as well as
 * the numbers. The route tests save one fight, start the server and check status codes and refusal
 * texts. A change to a document's shape or to a refusal's wording therefore has to be made here
 * too.
 */
#include "web/rotation.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "testsupport/chart_fights.h"
#include "web/playerchart.h"
#include "web/testing/saved_fights.h"

namespace vantorel::web {
namespace {

using models::CriticalTier;
using models::EventType;
using models::FailKind;
using models::SwingType;
using testing::chartFight;
using testing::ChartEv;

// The key must name a known category, since the optional is dereferenced without a check.
drilldown::Category category(std::string_view key) { return *drilldown::CategoryByKey(key); }

template <typename T>
nlohmann::json json(const T& v) {
  // Goes through the real JSON text and parses it back, so comparisons see what a client gets but
  // ignore the order of an object's keys.
  return nlohmann::json::parse(core::ToJSON(v));
}

// Covers grouping by second, failed uses, an event before the start, and the three kinds of event
// that must stay out: no ability, another combatant, another category.
TEST(RotationTest, UsesPerSecondAndTheirSums) {
  const auto fight = chartFight(
      20, {
              {2.1, "Aldar", "a gnoll", "Slash", 100, SwingType::Ability, EventType::Damage, FailKind::Landed,
               CriticalTier::Fabled, false, "slashing/warded"},
              {2.9, "Aldar", "a gnoll", "Slash", 300, SwingType::Ability, EventType::Damage, FailKind::Landed,
               CriticalTier::None, false, "slashing/warded/intercepted"},
              {5.0, "Aldar", "a gnoll", "Slash", 0, SwingType::Ability, EventType::Miss, FailKind::Missed},
              {5.5, "Aldar", "a gnoll", "Slash", 40},
              {-0.5, "Aldar", "a gnoll", "Kick", 10},
              {5.2, "Aldar", "a gnoll", "Kick", 20, SwingType::Ability, EventType::Damage, FailKind::Landed,
               CriticalTier::Mythical},
              {7, "Aldar", "a gnoll", "Whiff", 0, SwingType::Ability, EventType::Miss, FailKind::Avoided},
              {8, "Aldar", "a gnoll", "", 500, SwingType::Ability},      // no ability: left out
              {8, "Aldar's wolf", "a gnoll", "Slash", 900},               // not Aldar's own
              {8, "Aldar", "a gnoll", "Mend", 900, SwingType::Heal, EventType::Heal},  // another category
          });
  const nlohmann::json d = json(buildRotation(*fight, "Aldar", category("outgoing-damage")));
  EXPECT_EQ(d["duration"], 20);
  EXPECT_EQ(d["more"], 0);
  // Slash at 2.1 and 2.9 shares second 2: 100 + 300 = 400, max 300, all of it warded and 300
  // intercepted. Its Fabled 100 goes to tier slot 3, the other 300 + 40 to slot 0. At second 5 the
  // miss adds nothing beside the landed 40. Zero warded and intercepted amounts are left out of
  // the JSON.
  EXPECT_EQ(d["abilities"], nlohmann::json::parse(R"([
    {"name":"Slash","total":440,"tiers":[340,0,0,100,0],"uses":[
      {"t":2,"hits":2,"amount":400,"max":300,"warded":400,"intercepted":300},
      {"t":5,"hits":1,"amount":40,"max":40}]},
    {"name":"Kick","total":30,"tiers":[10,0,0,0,20],"uses":[
      {"t":0,"hits":1,"amount":10,"max":10},
      {"t":5,"hits":1,"amount":20,"max":20}]},
    {"name":"Whiff","total":0,"tiers":[0,0,0,0,0],"uses":[{"t":7,"hits":0,"amount":0,"max":0}]}])"));
  // Second 5 joins Slash's 40 and Kick's 20 into 60 with max 40. Second 7 is absent because Whiff
  // never landed.
  EXPECT_EQ(d["all"], nlohmann::json::parse(R"([
    {"t":0,"hits":1,"amount":10,"max":10},
    {"t":2,"hits":2,"amount":400,"max":300,"warded":400,"intercepted":300},
    {"t":5,"hits":2,"amount":60,"max":40}])"));
}

TEST(RotationTest, ThirtyAbilitiesAreListedAndEveryOneCountsInAll) {
  std::vector<ChartEv> events;
  // Amounts fall from 100 to 70 as the names rise, so A30 is the smallest and the one cut. Each
  // ability has a second of its own, which makes its share in "all" visible.
  for (int i = 0; i < 31; ++i) events.push_back({static_cast<double>(i), "Aldar", "a gnoll", fmt::format("A{:02d}", i), 100.0 - i});
  const nlohmann::json d = json(buildRotation(*chartFight(40, events), "Aldar", category("skill-ability-out")));
  ASSERT_EQ(d["abilities"].size(), 30u);
  EXPECT_EQ(d["abilities"][29]["name"], "A29");
  EXPECT_EQ(d["more"], 1);
  ASSERT_EQ(d["all"].size(), 31u);
  // The cut ability A30 still has its second here, with its amount of 70.
  EXPECT_EQ(d["all"][30]["t"], 30);
  EXPECT_EQ(d["all"][30]["amount"], 70);

  // A combatant without events gets empty arrays, not null, and no error.
  const nlohmann::json none = json(buildRotation(*chartFight(40, events), "Nobody", category("skill-ability-out")));
  EXPECT_EQ(none["abilities"], nlohmann::json::array());
  EXPECT_EQ(none["all"], nlohmann::json::array());
}

// Rows follow the order of the events. The swing at -1 is shown at 0 with Legendary as tier 2, and
// the avoided one keeps its amount of 12 with the failure flag set.
TEST(HitsTest, EverySwingOfTheAbilityInOrder) {
  const auto fight = chartFight(
      10, {
              {-1, "Aldar", "a gnoll", "Slash", 100, SwingType::Ability, EventType::Damage, FailKind::Landed,
               CriticalTier::Legendary},
              {2.5, "Aldar", "a gnoll", "Slash", 12, SwingType::Ability, EventType::Miss, FailKind::Avoided},
              {3, "Aldar", "a gnoll", "", 7, SwingType::AutoAttack},
              {4, "Aldar", "a gnoll", "Kick", 9},
          });
  EXPECT_EQ(json(buildHits(*fight, "Aldar", category("outgoing-damage"), "Slash")),
            nlohmann::json::parse(R"({"duration":10,"hits":[[0,100,2,0],[2.5,12,0,1]],"more":0})"));
  // An empty ability matches the swings without one.
  EXPECT_EQ(json(buildHits(*fight, "Aldar", category("outgoing-damage"), ""))["hits"],
            nlohmann::json::parse("[[3,7,0,0]]"));
  // The same ability name in a category that doesn't match its events gives no rows.
  EXPECT_EQ(json(buildHits(*fight, "Aldar", category("healed-out"), "Slash"))["hits"], nlohmann::json::array());
}

TEST(HitsTest, ListsTheFirst50000) {
  // All swings share one time and amount; unlike the rotation, the hits document doesn't merge
  // them.
  std::vector<ChartEv> events(50'002, ChartEv{1, "Aldar", "a gnoll", "Slash", 1});
  const HitsData d = buildHits(*chartFight(10, events), "Aldar", category("outgoing-damage"), "Slash");
  EXPECT_EQ(d.Hits.size(), 50'000u);
  EXPECT_EQ(d.More, 2);
}

TEST(PlayerChartTest, StripsRaidAverageAndDeaths) {
  // 480 s, slice 2. Aldar and Bryn deal damage; the wolf's events are its
  // own chart's.
  const auto fight = chartFight(480,
                                {
                                    {1, "Aldar", "a gnoll", "Slash", 10},
                                    {1.5, "Bryn", "a gnoll", "Slash", 30},
                                    {3, "Aldar's wolf", "a gnoll", "Bite", 500},
                                    {4, "a gnoll", "Aldar", "Claw", 9},
                                    {4, "a gnoll", "Aldar", "Claw", 50, SwingType::Ability, EventType::Miss,
                                     FailKind::Missed},
                                    {5, "Bryn", "Aldar", "Mend", 6, SwingType::Heal, EventType::Heal},
                                    {6, "Aldar", "Aldar", "Ward", 4, SwingType::Heal, EventType::WardAbsorb},
                                    {7, "a gnoll", "Aldar", "", 0, SwingType::None, EventType::Kill},
                                    {-3, "a gnoll", "Aldar", "", 0, SwingType::None, EventType::Kill},
                                },
                                {"Bryn"});
  const nlohmann::json d = json(buildPlayerChart(*fight, "Aldar"));
  EXPECT_EQ(d["duration"], 480);
  EXPECT_EQ(d["slice"], 2);
  ASSERT_EQ(d["strips"].size(), 4u);
  const std::vector<std::string> keys = {"damage", "healing", "taken", "healed"};
  const std::vector<std::string> labels = {"Damage done", "Healing done", "Damage taken", "Healing received"};
  // Taken is 9 because the missed 50 doesn't count. Healed is Bryn's 6 plus Aldar's own absorbed
  // 4, and that same 4 is his healing done.
  const std::vector<double> totals = {10, 4, 9, 10};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(d["strips"][i]["key"], keys[i]);
    EXPECT_EQ(d["strips"][i]["label"], labels[i]);
    EXPECT_EQ(d["strips"][i]["total"], totals[i]);
    // 480 s in slices of 2 s makes 240 values, whatever the strip holds.
    EXPECT_EQ(d["strips"][i]["values"].size(), 240u);
  }
  EXPECT_EQ(d["strips"][0]["values"][0], 5);  // 10 over 2 s
  // Slice 2 covers the time from 4 s to 6 s, so the hit at 4 s gives 9 / 2 = 4.5.
  EXPECT_EQ(d["strips"][2]["values"][2], 5);  // 9 over 2 s, halves away from 0
  EXPECT_EQ(d["raidAvg"][0], 10);             // (10 + 30) / 2 s / 2 players
  EXPECT_EQ(d["raidAvg"][1], 0);              // the wolf is no player
  // Deaths keep the order of the events and aren't sorted; the one at -3 is clamped to 0.
  EXPECT_EQ(d["deaths"], nlohmann::json::parse("[7,0]"));

  const nlohmann::json wolf = json(buildPlayerChart(*fight, "Aldar's wolf"));
  // Strips with nothing in them are dropped, so the wolf has only its damage.
  ASSERT_EQ(wolf["strips"].size(), 1u);
  EXPECT_EQ(wolf["strips"][0]["total"], 500);
}

// A cure fills no strip, and the spirit's damage isn't Aldar's.
TEST(PlayerChartTest, EmptyStripsAndNoRaidAverage) {
  const auto curer = chartFight(10, {{1, "Aldar", "Aldar", "Cure", 0, SwingType::Cure, EventType::Dispel},
                                     {2, "a gnoll", "a spirit", "Claw", 40}});
  const std::string text = core::ToJSON(buildPlayerChart(*curer, "Aldar"));
  // Compares the raw text, so the order of the keys counts here, as does null rather than an empty
  // list for the missing average.
  EXPECT_EQ(text, R"({"duration":10,"slice":1,"strips":[],"raidAvg":null,"deaths":[]})");
}

class ChartRoutesTest : public testing::SavedFightsTest {};

TEST_F(ChartRoutesTest, RefusalsAndAnswers) {
  // The only saved fight, asked for below as "1"; "9" has the form of an id but finds nothing.
  SaveEarlier({{.id = 1, .texts = {"YOU hit a gnoll for 100 crushing damage."}}});
  Start();
  struct Case {
    std::string target;
    int status;
    std::string body;  // the whole body when not JSON
  };
  // The refusals end in a line feed because Error adds one. An empty "a" is accepted and an empty
  // "c" is not, while an unknown category is refused like a missing one.
  const Case cases[] = {
      {"/rotation?c=Aldar", 400, "need c and cat\n"},
      {"/rotation?cat=outgoing-damage", 400, "need c and cat\n"},
      {"/rotation?c=Aldar&cat=nope", 400, "need c and cat\n"},
      {"/playerchart", 400, "need c\n"},
      {"/playerchart?c=", 400, "need c\n"},
      {"/hits?c=Aldar&cat=outgoing-damage", 400, "need c, cat and a\n"},
      {"/hits?a=Slash&cat=outgoing-damage", 400, "need c, cat and a\n"},
      {"/hits?a=&c=Aldar&cat=x", 400, "need c, cat and a\n"},
      {"/rotation?c=Aldar&cat=outgoing-damage", 200, ""},
      {"/playerchart?c=Aldar", 200, ""},
      {"/hits?a=&c=Aldar&cat=outgoing-damage", 200, ""},
  };
  for (const Case& c : cases) {
    const Response w = Get(url("1", c.target));
    EXPECT_EQ(w.status, c.status) << c.target;
    // A good answer is only checked to be a JSON object; its numbers are the builder tests'
    // business.
    if (c.status == 200) {
      EXPECT_EQ(w.headers.Get("Content-Type"), "application/json") << c.target;
      EXPECT_TRUE(nlohmann::json::parse(w.body).is_object()) << c.target;
    } else {
      EXPECT_EQ(w.body, c.body) << c.target;
    }
  }
  const std::string several = "several fights together have no single fight's events: open one of the fights\n";
  for (const char* route : {"/rotation?c=Aldar&cat=outgoing-damage", "/playerchart?c=Aldar",
                            "/hits?a=&c=Aldar&cat=outgoing-damage"}) {
    // References to several fights at once are refused by all three routes with the same text, as
    // these charts need one fight's events.
    for (const char* ref : {"set-1.2", "zone-1"}) {
      const Response w = Get(url(ref, route));
      EXPECT_EQ(w.status, 404) << ref << route;
      EXPECT_EQ(w.body, several) << ref << route;
    }
    // A malformed id and an unknown one are told apart: the first by its message, the second by
    // its 404.
    EXPECT_EQ(Get(url("x", route)).body, "invalid encounter id\n") << route;
    EXPECT_EQ(Get(url("9", route)).status, 404) << route;
  }
}

}  // namespace
}  // namespace vantorel::web
