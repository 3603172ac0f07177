/*
 * Checks how a finished fight's events are summed into combatants and rows, and how those totals
 * are written to JSON and read back. Fights are made in memory: FightOf turns short lists of Ev
 * and Who into an encounter, Of sums it, and RowOf picks out one row to check. The totals are also
 * held against drilldown::Abilities, which works from the events themselves. The byte-exact JSON
 * test needs a fixture on disk; the other tests carry their data inline.
 */
#include "totals/totals.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace vantorel::totals {
namespace {

using models::CriticalTier;
using models::EventType;
using models::FailKind;
using models::SwingType;

// Event times are offsets from this start, so an at_ms of 1250 comes back as a First or Last of
// 1.25 seconds.
const core::Time kStart = core::Time::FromUnix(1700006400);

// One event of a test's list. The lists fill the fields by position and stop early where the rest
// keep their defaults, so a field added or moved anywhere but at the end changes what the existing
// lists mean.
struct Ev {
  // The three texts are borrowed pointers: whatever owns them must live at least until FightOf has
  // run.
  const char* source;
  const char* target;
  const char* ability;
  EventType type;
  SwingType swing;
  double amount = 0;
  int at_ms = 0;
  FailKind fail = FailKind::Landed;
  CriticalTier crit = CriticalTier::None;
  bool multi = false;
  bool threat_position = false;
  bool dispel = false;
};

// A combatant put into the fight before its events. Names used in events need not be listed here;
// several tests give no Who at all.
struct Who {
  const char* name;
  bool ally;
  double wards = 0;
};

// FightOf builds a finished fight that began at kStart.
std::unique_ptr<models::Encounter> FightOf(const std::vector<Ev>& evs, const std::vector<Who>& who = {}) {
  auto f = models::NewEncounter("Test Zone", kStart);
  for (const Who& w : who) {
    models::CombatantStats s = models::NewCombatantStats(w.name, w.ally);
    s.WardAbsorbed = w.wards;
    f->Combatants.emplace(w.name, s);
  }
  int line = 0;
  for (const Ev& ev : evs) {
    models::CombatEvent e;
    e.Timestamp = kStart + std::chrono::milliseconds(ev.at_ms);
    e.UnixTime = e.Timestamp.Unix();
    e.Source = ev.source;
    e.Target = ev.target;
    e.Ability = ev.ability;
    e.Type = ev.type;
    e.Swing = ev.swing;
    e.Amount = ev.amount;
    e.Fail = ev.fail;
    e.CriticalTier = ev.crit;
    e.IsMultiAttack = ev.multi;
    e.ThreatPosition = ev.threat_position;
    e.IsDispel = ev.dispel;
    f->Events.Append(e, line++);
    // The fight ends at the last event listed, not at the latest one, so a list has to run in time
    // order. An empty list leaves the end as NewEncounter set it.
    f->EndTime = e.Timestamp;
  }
  return f;
}

// Melee and spell hits share the type kDamage; the swing alone tells them apart, and it decides
// which row an event is booked into.
constexpr auto kDamage = EventType::Damage;
constexpr auto kHealType = EventType::Heal;
constexpr auto kMelee = SwingType::AutoAttack;
constexpr auto kSpell = SwingType::Ability;
constexpr auto kHeal = SwingType::Heal;
constexpr auto kCure = SwingType::Cure;

// The fight behind testdata/totals/small_fight.json.
std::unique_ptr<models::Encounter> SmallFight() {
  // Mixes the cases the JSON has to carry: a critical multi-attack, a miss, an avoided swing, a
  // heal of 0, a threat-position change, cures with and without a dispel, and two kills. The
  // amounts 50.25 and 120.5 bring in fractions, and "a rat" appears in the events without being
  // listed as a combatant.
  return FightOf(
      {
          {"YOU", "a goblin", "", kDamage, kMelee, 100, 0, FailKind::Landed, CriticalTier::Legendary, true},
          {"YOU", "a goblin", "", kDamage, kMelee, 50.25, 1500},
          {"YOU", "a goblin", "", kDamage, kMelee, 0, 2000, FailKind::Missed},
          {"a goblin", "YOU", "", kDamage, kMelee, 0, 2500, FailKind::Avoided},
          {"Healer", "YOU", "Mend", kHealType, kHeal, 0, 3000},
          {"Healer", "YOU", "Mend", kHealType, kHeal, 500, 3250, FailKind::Landed, CriticalTier::Fabled},
          {"YOU", "a goblin", "Taunt", EventType::Threat, SwingType::Threat, 0, 4000, FailKind::Landed,
           CriticalTier::None, false, true},
          {"Healer", "YOU", "Cleanse", EventType::Dispel, kCure, 0, 4500},
          {"Healer", "a goblin", "Cleanse", EventType::Dispel, kCure, 0, 5000, FailKind::Landed, CriticalTier::None,
           false, false, true},
          {"YOU", "a goblin", "", EventType::Kill, SwingType::None, 0, 6000},
          {"YOU", "a rat", "", EventType::Kill, SwingType::None, 0, 6500},
      },
      {{"YOU", true}, {"Healer", true, 120.5}, {"a goblin", false}});
}

// Binary mode keeps the bytes as they are on disk, which a byte-exact comparison needs. One final
// newline is dropped, since ToJSON writes none. A file that can't be opened gives an empty string.
std::string ReadFixture(const std::string& name) {
  std::ifstream in(std::string(VANTOREL_TESTDATA) + "/totals/" + name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string s = ss.str();
  if (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

TEST(FightTotals, SmallFightJSONIsByteExact) {
  const std::string want = ReadFixture("small_fight.json");
  // Stops here when the fixture was not found, instead of reporting a confusing mismatch below.
  ASSERT_FALSE(want.empty());
  const Fight f = Of(*SmallFight());
  EXPECT_EQ(f.ToJSON(), want);

  // The round trip is checked in both directions: the parsed text equals the computed totals, and
  // writing it again gives the same bytes.
  auto back = ParseFight(want);
  ASSERT_TRUE(back.has_value()) << back.error().message();
  EXPECT_EQ(*back, f);
  EXPECT_EQ(back->ToJSON(), want);
}

TEST(FightTotals, EmptyFight) {
  const Fight f = Of(*FightOf({}));
  EXPECT_TRUE(f.Combatants.empty());
  EXPECT_TRUE(f.Rows.empty());
  // The two empty lists are written differently: combatants as null, rows as an empty list. The
  // reader takes either form for both, and also a missing key or a bare null.
  EXPECT_EQ(f.ToJSON(), R"({"combatants":null,"rows":[]})");

  for (const char* text : {R"({"combatants":null,"rows":[]})", R"({"combatants":[],"rows":null})", "{}", "null"}) {
    auto back = ParseFight(text);
    ASSERT_TRUE(back.has_value()) << text;
    EXPECT_EQ(*back, Fight{}) << text;
  }
}

TEST(FightTotals, WritesIntoAnIndentedDocument) {
  Fight f;
  f.Combatants.push_back({.Name = "A<B", .Acted = true, .Last = 1.5});
  core::JSONWriter w(core::JSONStyle::Indent("  "));
  f.Write(w);
  EXPECT_EQ(w.Take(),
            "{\n  \"combatants\": [\n    {\n      \"name\": \"A\\u003cB\",\n      \"acted\": true,\n"
            "      \"last\": 1.5\n    }\n  ],\n  \"rows\": []\n}");
}

TEST(FightTotals, ReaderTakesMissingAsZeroAndRefusesWrongTypes) {
  // Unknown keys are passed over, a null item becomes an empty Combatant, and a null number reads
  // as 0.
  auto f = ParseFight(R"({"combatants":[{"name":"A","future":1},null],)"
                      R"("rows":[{"name":"A","swing":"melee","hits":3,"min":null}],"extra":true})");
  ASSERT_TRUE(f.has_value()) << f.error().message();
  ASSERT_EQ(f->Combatants.size(), 2u);
  EXPECT_EQ(f->Combatants[0], (Combatant{.Name = "A"}));
  EXPECT_EQ(f->Combatants[1], Combatant{});
  ASSERT_EQ(f->Rows.size(), 1u);
  EXPECT_EQ(f->Rows[0], (Row{.Name = "A", .Swing = "melee", .Hits = 3}));

  // Each text breaks one expectation, and the message has to name the key at fault. The two bad
  // "hits" values cover a fraction and 2^64 - 1, which is too large for a signed 64-bit integer.
  struct Case {
    const char* json;
    const char* error;
  } bad[] = {
      {"", "invalid totals: not JSON"},
      {R"({"rows":[)", "invalid totals: not JSON"},
      {"[]", "invalid totals: not an object"},
      {R"({"rows":{}})", R"(invalid totals: "rows" is not a list)"},
      {R"({"rows":[1]})", R"(invalid totals: an item of "rows" is not an object)"},
      {R"({"rows":[{"hits":1.5}]})", R"(invalid totals: "hits" is not an integer)"},
      {R"({"rows":[{"hits":18446744073709551615}]})", R"(invalid totals: "hits" is not an integer)"},
      {R"({"rows":[{"total":"1"}]})", R"(invalid totals: "total" is not a number)"},
      {R"({"rows":[{"out":1}]})", R"(invalid totals: "out" is not a bool)"},
      {R"({"combatants":[{"name":2}]})", R"(invalid totals: "name" is not a text)"},
  };
  for (const Case& c : bad) {
    auto r = ParseFight(c.json);
    ASSERT_FALSE(r.has_value()) << c.json;
    EXPECT_EQ(r.error().message(), c.error) << c.json;
  }
}

// RowOf finds the row of a key, or fails the test.
const Row* RowOf(const Fight& f, std::string_view name, std::string_view swing, bool out, std::string_view ability) {
  // All four parts make up the key. The pointer goes into f.Rows, so it is good only while f lives
  // unchanged.
  for (const Row& r : f.Rows) {
    if (r.Name == name && r.Swing == swing && r.Out == out && r.Ability == ability) return &r;
  }
  // ADD_FAILURE records the failure and lets the function go on, which a function with a return
  // value needs: the fatal ASSERT macros work only where the return type is void.
  ADD_FAILURE() << "no row " << name << "/" << swing << "/" << out << "/" << ability;
  return nullptr;
}

TEST(FightTotals, EdgeCases) {
  // Only died: named only as a kill's target.
  {
    // The encounter is a temporary that is gone after this statement, so the totals must own
    // whatever they hold. The same goes for the other fights built inside a call to Of.
    const Fight f = Of(*FightOf({{"YOU", "a rat", "", EventType::Kill, SwingType::None}}));
    ASSERT_EQ(f.Combatants.size(), 2u);
    EXPECT_EQ(f.Combatants[1], (Combatant{.Name = "a rat", .Deaths = 1}));
    // A kill alone adds to Kills but does not set Acted, and it makes no row.
    EXPECT_EQ(f.Combatants[0], (Combatant{.Name = "YOU", .Kills = 1}));
    EXPECT_TRUE(f.Rows.empty());
  }
  // A miss counts a swing and leaves Min and Max alone.
  {
    // The expected row has Swings 1 and Misses 1, with Hits, Total, Min and Max still 0.
    const Fight f = Of(*FightOf({{"YOU", "a rat", "Slash", kDamage, kSpell, 0, 0, FailKind::Missed}}));
    const Row* r = RowOf(f, "YOU", "ability", true, "Slash");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(*r, (Row{.Name = "YOU", .Swing = "ability", .Out = true, .Ability = "Slash", .Swings = 1, .Misses = 1}));
  }
  // Heals of 0 then 500: Min 0, Max 500; a later smaller heal lowers Min
  // only below the first amount.
  {
    // Traced: 300 sets both Min and Max, 0 pulls Min down to 0, 500 lifts Max, and the Total is
    // 300 + 0 + 500 = 800.
    const Fight f = Of(*FightOf({{"Healer", "YOU", "Mend", kHealType, kHeal, 300, 0},
                                 {"Healer", "YOU", "Mend", kHealType, kHeal, 0, 1000},
                                 {"Healer", "YOU", "Mend", kHealType, kHeal, 500, 2000}}));
    const Row* r = RowOf(f, "Healer", "healing", true, "Mend");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->Min, 0);
    EXPECT_EQ(r->Max, 500);
    EXPECT_EQ(r->Total, 800);
  }
  // A threat-position change before the first amount does not fix Min at 0.
  {
    // The first event counts as a hit and as a mark, but its amount of 0 stays out of Min. The
    // amounts 40 and 60 then give Min 40 and Max 60, with 3 hits in all.
    const Fight f = Of(*FightOf({{"YOU", "a rat", "Taunt", EventType::Threat, SwingType::Threat, 0, 0, FailKind::Landed,
                                  CriticalTier::None, false, true},
                                 {"YOU", "a rat", "Taunt", EventType::Threat, SwingType::Threat, 40, 500},
                                 {"YOU", "a rat", "Taunt", EventType::Threat, SwingType::Threat, 60, 900}}));
    const Row* r = RowOf(f, "YOU", "threat", true, "Taunt");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->Hits, 3);
    EXPECT_EQ(r->Marks, 1);
    EXPECT_EQ(r->Min, 40);
    EXPECT_EQ(r->Max, 60);
  }
  // A multi-attack counts only with an amount above 0.
  {
    // Of three events flagged as multi-attacks, the first has no amount and the third missed
    // although it carries 9, so only the second counts.
    const Fight f =
        Of(*FightOf({{"YOU", "a rat", "", kDamage, kMelee, 0, 0, FailKind::Landed, CriticalTier::None, true},
                     {"YOU", "a rat", "", kDamage, kMelee, 9, 0, FailKind::Landed, CriticalTier::None, true},
                     {"YOU", "a rat", "", kDamage, kMelee, 9, 0, FailKind::Missed, CriticalTier::None, true}}));
    const Row* r = RowOf(f, "YOU", "melee", true, "");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->Multi, 1);
  }
  // Auto-attacks and ability hits of one name never share a row.
  {
    const Fight f = Of(
        *FightOf({{"YOU", "a rat", "Strike", kDamage, kMelee, 10}, {"YOU", "a rat", "Strike", kDamage, kSpell, 20}}));
    EXPECT_EQ(RowOf(f, "YOU", "melee", true, "Strike")->Total, 10);
    EXPECT_EQ(RowOf(f, "YOU", "ability", true, "Strike")->Total, 20);
  }
  // Healing oneself books into both directions; a first action at the very
  // start gives First 0 with Acted set.
  {
    // Each direction gets 70 + 30 = 100, the outgoing row first. The heal at 0 ms leaves First at
    // 0, so only Acted tells this combatant from one that did nothing.
    const Fight f = Of(
        *FightOf({{"YOU", "YOU", "Mend", kHealType, kHeal, 70, 0}, {"YOU", "YOU", "Mend", kHealType, kHeal, 30, 1250}},
                 {{"YOU", true}}));
    ASSERT_EQ(f.Rows.size(), 2u);
    EXPECT_TRUE(f.Rows[0].Out);
    EXPECT_FALSE(f.Rows[1].Out);
    EXPECT_EQ(f.Rows[0].Total, 100);
    EXPECT_EQ(f.Rows[1].Total, 100);
    EXPECT_EQ(f.Combatants[0], (Combatant{.Name = "YOU", .Ally = true, .Acted = true, .First = 0, .Last = 1.25}));
  }
}

// A fight with many more names and rows than the tables start with, then
// a small one read on the same thread: each fight's rows and names are its
// own, however many came before.
TEST(FightTotals, ManyNamesThenAFewAgain) {
  // The names are complete before any c_str() is taken below. Adding more afterwards could move
  // the strings and leave the events with dangling pointers.
  std::vector<std::string> names;
  for (int i = 0; i < 300; ++i) names.push_back("mob" + std::to_string(i));
  std::vector<Ev> evs;
  // Two rounds over 300 mobs make 1200 events, and the second round must find the rows of the
  // first instead of adding new ones.
  for (int round = 0; round < 2; ++round) {
    for (const std::string& n : names) {
      evs.push_back({"YOU", n.c_str(), "Slash", kDamage, kSpell, 10, 0});
      evs.push_back({n.c_str(), "YOU", "", kDamage, kMelee, 1, 0});
    }
  }
  const Fight big = Of(*FightOf(evs));
  EXPECT_EQ(big.Combatants.size(), names.size() + 1);
  // YOU's one out row and one in row, and two rows for each mob.
  EXPECT_EQ(big.Rows.size(), 2 * names.size() + 2);
  // The first, middle and last names are checked, so rows made early and late are both covered.
  for (const std::string& n : {names.front(), names[150], names.back()}) {
    SCOPED_TRACE(n);
    const Row* in = RowOf(big, n, "ability", false, "Slash");
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->Total, 20);
    EXPECT_EQ(in->Hits, 2);
    const Row* out = RowOf(big, n, "melee", true, "");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->Total, 2);
  }
  // 300 mobs x 2 rounds x 10 damage gives 6000 going out, and 300 x 2 single hits give 600 coming
  // in.
  EXPECT_EQ(RowOf(big, "YOU", "ability", true, "Slash")->Total, 6000);
  EXPECT_EQ(RowOf(big, "YOU", "melee", false, "")->Hits, 600);

  // Uses "YOU" and "Slash" again, so anything left over from the big fight would show in these
  // totals or in the row count.
  const Fight small = Of(*FightOf({{"YOU", "a rat", "Slash", kDamage, kSpell, 5, 0}}));
  ASSERT_EQ(small.Combatants.size(), 2u);
  ASSERT_EQ(small.Rows.size(), 2u);
  EXPECT_EQ(RowOf(small, "YOU", "ability", true, "Slash")->Total, 5);
  EXPECT_EQ(RowOf(small, "a rat", "ability", false, "Slash")->Hits, 1);
}

TEST(FightTotals, SwingNames) {
  // A swing without a name gives an empty string, and so does a number cast to the type that none
  // of the named cases here covers.
  struct Case {
    SwingType swing;
    const char* name;
  } cases[] = {
      {SwingType::AutoAttack, "melee"},
      {SwingType::Ability, "ability"},
      {SwingType::Heal, "healing"},
      {SwingType::PowerDrain, "power-drain"},
      {SwingType::PowerReplenish, "power-healing"},
      {SwingType::Threat, "threat"},
      {SwingType::Cure, "cure"},
      {SwingType::None, ""},
      {static_cast<SwingType>(4), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(SwingName(c.swing), c.name) << static_cast<int>(c.swing);
}

TEST(FightTotals, AbilitiesMatchTheDrillDown) {
  // The encounter is kept in a variable because its events are read a second time by
  // drilldown::Abilities. Slash and Stab both total 100, so the order of tied abilities is
  // compared too.
  auto fight = FightOf({
      {"YOU", "a rat", "Slash", kDamage, kSpell, 100, 0},
      {"YOU", "a rat", "Slash", kDamage, kSpell, 0, 100, FailKind::Missed},
      {"YOU", "a rat", "", kDamage, kMelee, 40, 200, FailKind::Landed, CriticalTier::Mythical},
      {"YOU", "a rat", "", kDamage, kMelee, 65, 300},
      {"YOU", "a rat", "Stab", kDamage, kSpell, 100, 400},
      {"a rat", "YOU", "Bite", kDamage, kMelee, 5, 500},
  });
  const Fight f = Of(*fight);
  // The keys cover both directions and both kinds of swing. The fight has no heals, so
  // "healed-out" checks a category without matching events.
  for (const char* key : {"outgoing-damage", "auto-attack-out", "skill-ability-out", "incoming-damage", "healed-out"}) {
    SCOPED_TRACE(key);
    const drilldown::Category cat = *drilldown::CategoryByKey(key);
    const drilldown::AbilityStats got = f.Abilities("YOU", cat);
    const drilldown::AbilityStats want = drilldown::Abilities(fight->Events.Views(), "YOU", cat);
    // Must stop the test on a difference, since the loop below indexes both lists by the same i.
    ASSERT_EQ(got.Abilities.size(), want.Abilities.size());
    auto same = [](const drilldown::Stat& a, const drilldown::Stat& b) {
      EXPECT_EQ(a.Name, b.Name);
      EXPECT_EQ(a.Total, b.Total);
      EXPECT_EQ(a.Hits, b.Hits);
      EXPECT_EQ(a.Swings, b.Swings);
      EXPECT_EQ(a.Misses, b.Misses);
      EXPECT_EQ(a.Crits, b.Crits);
      EXPECT_EQ(a.M, b.M);
      EXPECT_EQ(a.Min, b.Min);
      EXPECT_EQ(a.Max, b.Max);
    };
    for (size_t i = 0; i < got.Abilities.size(); ++i) same(got.Abilities[i], want.Abilities[i]);
    same(got.All, want.All);
    // Checked on the totals' side only. Amounts such as 40, 65 and 100 have a median above 0, yet
    // a Stat made from totals gives Median 0 and Duration 1 under each key.
    EXPECT_EQ(got.All.Median(), 0);
    EXPECT_EQ(got.All.Duration(), 1);
  }
}

}  // namespace
}  // namespace vantorel::totals
