/*
 * Checks the drilldown statistics against small hand-written fights. Fight turns a list of Ev rows
 * into a ledger, and the tests either book its views into a Stat through StatOf or pass them to
 * the query functions. Expected values are worked out by hand, except where two ways of computing
 * the same result are compared with each other. Ledgers are kept in named locals because the views
 * read from them.
 */
#include "drilldown/drilldown.h"

#include <chrono>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

namespace vantorel::drilldown {
namespace {

using models::CombatEvent;
using models::EventType;
using models::FailKind;
using models::SwingType;

// The base must not be the zero time, since a zero First stands for a span that has not begun.
const core::Time kStart = core::Time::FromUnix(1700006400);

// An aggregate whose later fields have defaults, so a row spells out just what its test is about.
// Field order matters because the rows are initialized by position.
struct Ev {
  const char* source;
  const char* target;
  const char* ability;
  SwingType swing;
  double amount;
  // Offset from kStart in milliseconds; rows that leave it out all share the same instant.
  int at_ms = 0;
  FailKind fail = FailKind::Landed;
  models::CriticalTier crit = models::CriticalTier::None;
  // Rows for heals may keep this default: the drilldown code asks of Type only whether it is Kill
  // and otherwise goes by Swing.
  EventType type = EventType::Damage;
  bool threat_position = false;
};

models::Ledger Fight(std::initializer_list<Ev> evs) {
  models::Ledger l;
  // Each row gets a running number from 0 as the second argument of Append.
  int line = 0;
  for (const Ev& ev : evs) {
    CombatEvent e;
    e.Timestamp = kStart + std::chrono::milliseconds(ev.at_ms);
    e.Source = ev.source;
    e.Target = ev.target;
    e.Ability = ev.ability;
    e.Swing = ev.swing;
    e.Amount = ev.amount;
    e.Fail = ev.fail;
    e.CriticalTier = ev.crit;
    e.Type = ev.type;
    e.ThreatPosition = ev.threat_position;
    l.Append(e, line++);
  }
  return l;
}

// StatOf books every event of a fight into one Stat.
Stat StatOf(std::initializer_list<Ev> evs) {
  Stat s;
  // The ledger must outlive the loop below; the Stat returned holds its own values and does not
  // depend on it.
  models::Ledger l = Fight(evs);
  for (const models::EventView e : l.Views()) s.Add(e);
  return s;
}

constexpr SwingType kMelee = SwingType::AutoAttack;
constexpr SwingType kSpell = SwingType::Ability;
constexpr SwingType kHeal = SwingType::Heal;
constexpr SwingType kThreat = SwingType::Threat;

TEST(DrilldownCategories, FixedTable) {
  std::vector<std::string> keys;
  for (const Category& c : Categories()) keys.push_back(c.Key);
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "outgoing-damage", "auto-attack-out", "skill-ability-out", "healed-out", "power-drain-out",
                      "power-replenish-out", "cure-dispel-out", "threat-out", "incoming-damage", "healed-in",
                      "power-drain-in", "power-replenish-in", "cure-dispel-in", "threat-in"}));
  // Positions are part of what is pinned: index 9 is the tenth row, the second of the incoming
  // ones.
  EXPECT_EQ(Categories()[9].Label, "Healed (Inc)");
  EXPECT_EQ(Categories()[6].Label, "Cure/Dispel (Out)");

  std::optional<Category> healed_in = CategoryByKey("healed-in");
  ASSERT_TRUE(healed_in.has_value());
  EXPECT_EQ(healed_in->Label, "Healed (Inc)");
  EXPECT_FALSE(healed_in->Outgoing);
  EXPECT_EQ(healed_in->SwingTypes, (std::vector<SwingType>{kHeal}));
  // Lookup compares whole keys and respects case, so neither a prefix nor a differently cased key
  // is found.
  EXPECT_FALSE(CategoryByKey("healed").has_value());
  EXPECT_FALSE(CategoryByKey("Healed-In").has_value());
}

// Both rows carry an amount of 100 to show that failed swings never reach Total, Min or Max. With
// no hits, the averages and rates must come out as 0 instead of dividing by zero.
TEST(DrilldownStat, OnlyMisses) {
  Stat s = StatOf({{"A", "B", "Slash", kMelee, 100, 0, FailKind::Missed},
                   {"A", "B", "Slash", kMelee, 100, 0, FailKind::Avoided}});
  EXPECT_EQ(s.Swings, 2);
  EXPECT_EQ(s.Misses, 1);
  EXPECT_EQ(s.Avoids, 1);
  EXPECT_EQ(s.Hits, 0);
  EXPECT_EQ(s.Total, 0);
  EXPECT_EQ(s.Average(), 0);
  EXPECT_EQ(s.CritRate(), 0);
  EXPECT_EQ(s.ToHit(), 0);
  EXPECT_EQ(s.Median(), 0);
  EXPECT_EQ(s.Min, 0);
  EXPECT_EQ(s.Max, 0);
}

// The first row's amount of 500 must vanish from every sum while the row still counts as a hit, so
// ToHit is 2 of 2.
TEST(DrilldownStat, ThreatPositionIsAHitWithoutAmount) {
  Stat s = StatOf({{"A", "B", "Taunt", kThreat, 500, 0, FailKind::Landed, models::CriticalTier::None,
                    EventType::Threat, true},
                   {"A", "B", "Taunt", kThreat, 40, 0, FailKind::Landed, models::CriticalTier::None,
                    EventType::Threat}});
  EXPECT_EQ(s.Hits, 2);
  EXPECT_EQ(s.ToHit(), 100);
  EXPECT_EQ(s.Total, 40);
  // The position change came first but did not use up the first-amount case, so 40 still replaces
  // the initial Min.
  EXPECT_EQ(s.Min, 40);
  EXPECT_EQ(s.Max, 40);
  EXPECT_EQ(s.Median(), 40);
}

TEST(DrilldownStat, AmountsCritsAndTime) {
  // The times run 0, 2500, 1000, 500, so the later rows check that an earlier event does not pull
  // Last back.
  Stat odd = StatOf({{"A", "B", "X", kSpell, 10, 0, FailKind::Landed, models::CriticalTier::Critical},
                     {"A", "B", "X", kSpell, 30, 2500, FailKind::Landed, models::CriticalTier::Legendary},
                     {"A", "B", "X", kSpell, 20, 1000, FailKind::Landed, models::CriticalTier::Mythical},
                     {"A", "B", "X", kSpell, 0, 500, FailKind::Missed}});
  EXPECT_EQ(odd.Median(), 20);
  EXPECT_EQ(odd.Total, 60);
  EXPECT_EQ(odd.Average(), 20);
  EXPECT_EQ(odd.Min, 10);
  EXPECT_EQ(odd.Max, 30);
  // The tiers are Critical, Legendary and Mythical: all three count here, but only the last two
  // have counters of their own.
  EXPECT_EQ(odd.Crits, 3);
  EXPECT_EQ(odd.L, 1);
  EXPECT_EQ(odd.F, 0);
  EXPECT_EQ(odd.M, 1);
  EXPECT_EQ(odd.CritRate(), 100);
  // Three hits in four swings; the miss counts in the divisor here but not in CritRate, which
  // stays at 3 of 3.
  EXPECT_EQ(odd.ToHit(), 75);
  EXPECT_EQ(odd.First, kStart);
  EXPECT_EQ(odd.Last, kStart + std::chrono::milliseconds(2500));
  EXPECT_EQ(odd.Duration(), 2.5);
  // Zero and negative durations both divide by 1, leaving the Total of 60; 4 seconds give 15.
  EXPECT_EQ(odd.PerSecond(0), 60);
  EXPECT_EQ(odd.PerSecond(-3), 60);
  EXPECT_EQ(odd.PerSecond(4), 15);

  Stat even = StatOf({{"A", "B", "X", kSpell, 10}, {"A", "B", "X", kSpell, 20},
                      {"A", "B", "X", kSpell, 30}, {"A", "B", "X", kSpell, 40}});
  // An even count averages the middle pair, 20 and 30.
  EXPECT_EQ(even.Median(), 25);

  // A lone event has a span of zero, which is raised to one second. Its negative amount becomes
  // Min because it is the first one counted.
  Stat one = StatOf({{"A", "B", "X", kSpell, -5}});
  EXPECT_EQ(one.Duration(), 1);
  EXPECT_EQ(one.Min, -5);
  EXPECT_EQ(one.Max, 0);  // Max starts at 0
}

// A Stat of sums only books every sum as a full one does, and has no median.
TEST(DrilldownStat, SumsKeepNoAmounts) {
  // The rows cover a position change, a critical, a negative amount, an avoid and a plain hit, so
  // each kind of early return in Add but the one for misses is taken by both Stats.
  const models::Ledger l = Fight({{"A", "B", "T", kThreat, 500, 0, FailKind::Landed, models::CriticalTier::None,
                                   EventType::Threat, true},
                                  {"A", "B", "X", kSpell, 30, 2500, FailKind::Landed, models::CriticalTier::Fabled},
                                  {"A", "B", "X", kSpell, -5, 1000},
                                  {"A", "B", "X", kSpell, 0, 500, FailKind::Avoided},
                                  {"A", "B", "X", kSpell, 20, 700}});
  Stat full;
  Stat sums = Stat::Sums();
  for (const models::EventView e : l.Views()) {
    full.Add(e);
    sums.Add(e);
  }
  EXPECT_EQ(sums.Median(), 0);
  // The counted amounts are 30, -5 and 20; sorted, the middle one is 20. The position change and
  // the avoid add none.
  EXPECT_EQ(full.Median(), 20);
  // Gathers the public numbers and times into a tuple so one comparison covers them; Name is left
  // out.
  const auto fields = [](const Stat& s) {
    return std::tuple(s.Total, s.Hits, s.Swings, s.Misses, s.Avoids, s.Crits, s.L, s.F, s.M, s.Min, s.Max, s.First,
                      s.Last);
  };
  EXPECT_EQ(fields(sums), fields(full));
  // Fixed values are checked as well, because the comparison above would also pass if both Stats
  // were wrong in the same way.
  EXPECT_EQ(sums.Min, -5);
  EXPECT_EQ(sums.Max, 30);
}

TEST(DrilldownCombatants, BooksSourcesTargetsKillsAndSorts) {
  // Rows are one second apart, so each name's span can be read from its own actions. The last row
  // is neither a kill nor a swing and must leave no trace.
  models::Ledger l = Fight({
      {"Alice", "a gnoll", "Slash", kMelee, 100, 1000},
      {"Bob", "a gnoll", "Fireball", kSpell, 100, 2000},
      {"Bob", "Alice", "Heal", kHeal, 50, 3000},
      {"a gnoll", "Alice", "Bite", kMelee, 30, 4000},
      {"Alice", "a gnoll", "", SwingType::None, 0, 5000, FailKind::Landed, models::CriticalTier::None, EventType::Kill},
      {"a rat", "Carol", "", SwingType::None, 0, 6000, FailKind::Landed, models::CriticalTier::None, EventType::Kill},
      {"", "Carol", "Zone", SwingType::None, 0, 7000, FailKind::Landed, models::CriticalTier::None, EventType::Zone},
  });
  std::vector<Combatant> cs = Combatants(l.Views(), [](std::string_view n) { return n == "Alice" || n == "Bob"; });
  // Damage dealt is 100 for Alice and Bob, 30 for the gnoll and 0 for Carol and the rat. In the
  // tie at 0, capital C sorts before lowercase a.
  std::vector<std::string> order;
  for (const Combatant& c : cs) order.push_back(c.Name);
  // Equal damage sorts by name in byte order.
  EXPECT_EQ(order, (std::vector<std::string>{"Alice", "Bob", "a gnoll", "Carol", "a rat"}));
  auto find = [&](std::string_view name) -> const Combatant& {
    for (const Combatant& c : cs) {
      if (c.Name == name) return c;
    }
    // An absent name fails the test but still returns a valid reference, so the remaining checks
    // can run. This relies on the list not being empty.
    ADD_FAILURE() << name;
    return cs.front();
  };
  const Combatant& alice = find("Alice");
  EXPECT_TRUE(alice.Ally);
  EXPECT_EQ(alice.Damage.Total, 100);
  EXPECT_EQ(alice.DamageTaken.Total, 30);
  EXPECT_EQ(alice.HealsTaken.Total, 50);
  EXPECT_EQ(alice.Kills, 1);
  EXPECT_EQ(alice.First, kStart + std::chrono::seconds(1));
  EXPECT_EQ(alice.Last, kStart + std::chrono::seconds(1));  // kills and being hit do not move it
  EXPECT_EQ(alice.Duration(), 1);

  const Combatant& bob = find("Bob");
  EXPECT_EQ(bob.Healed.Total, 50);
  // Bob acts at 2 and 3 seconds, so this is a real span of one second and not the minimum.
  EXPECT_EQ(bob.Duration(), 1);

  const Combatant& gnoll = find("a gnoll");
  EXPECT_FALSE(gnoll.Ally);
  // Slash and Fireball add 100 each: melee and abilities both land in DamageTaken.
  EXPECT_EQ(gnoll.DamageTaken.Total, 200);
  EXPECT_EQ(gnoll.Deaths, 1);

  // Named only in a kill line: no action at all.
  const Combatant& carol = find("Carol");
  EXPECT_EQ(carol.Deaths, 1);
  EXPECT_TRUE(carol.First.IsZero());
  EXPECT_EQ(carol.Duration(), 0);
  EXPECT_EQ(find("a rat").Kills, 1);

  // Without an ally test nobody is an ally.
  for (const Combatant& c : Combatants(l.Views(), nullptr)) EXPECT_FALSE(c.Ally) << c.Name;
}

// The names start out of order, and c comes first on damage alone, so neither the input order nor
// the names can produce this result by themselves.
TEST(DrilldownCombatants, SortByDamageThenName) {
  std::vector<Combatant> list(3);
  list[0].Name = "b";
  list[1].Name = "a";
  list[2].Name = "c";
  list[2].Damage.Total = 5;
  Sort(list);
  EXPECT_EQ(list[0].Name, "c");
  EXPECT_EQ(list[1].Name, "a");
  EXPECT_EQ(list[2].Name, "b");
}

// Alice's heal on herself must feed both healed-out and healed-in, and each attack feeds
// outgoing-damage plus its own narrower row. The gnoll's bite on Bob involves her on neither side.
TEST(DrilldownCategories, CombatantCategoriesSelfHealAndMelee) {
  models::Ledger l = Fight({
      {"Alice", "Alice", "Mend", kHeal, 40},
      {"Alice", "a gnoll", "Slash", kMelee, 100},
      {"Alice", "a gnoll", "Smite", kSpell, 60},
      {"a gnoll", "Bob", "Bite", kMelee, 10},
  });
  std::vector<CategoryRow> rows = CombatantCategories(l.Views(), "Alice");
  struct Want {
    const char* key;
    double total;
    int64_t swings;
  } want[] = {
      {"outgoing-damage", 160, 2},
      {"auto-attack-out", 100, 1},
      {"skill-ability-out", 60, 1},
      {"healed-out", 40, 1},
      {"healed-in", 40, 1},
  };
  // Sizes have to agree before the loop, which uses one index for both lists.
  ASSERT_EQ(rows.size(), std::size(want));
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].Key, want[i].key);
    EXPECT_EQ(rows[i].Total, want[i].total) << want[i].key;
    EXPECT_EQ(rows[i].Swings, want[i].swings) << want[i].key;
  }
  // A name absent from the fight leaves all rows without swings, so they are all removed.
  EXPECT_TRUE(CombatantCategories(l.Views(), "Nobody").empty());
}

TEST(DrilldownAbilities, OrderAndAll) {
  models::Ledger l = Fight({
      {"Alice", "a gnoll", "Zap", kSpell, 50},
      {"Alice", "a gnoll", "Bolt", kSpell, 25},
      {"Alice", "a gnoll", "Bolt", kSpell, 25},
      {"Alice", "a gnoll", "Spark", kSpell, 50},
      {"Alice", "a gnoll", "Nova", kSpell, 80},
      {"Alice", "a gnoll", "Slash", kMelee, 500},  // another category
      {"Bob", "a gnoll", "Nova", kSpell, 900},     // another name
  });
  // Dereferencing the lookup directly is fine for a key in the fixed table; an unknown key would
  // give an empty optional.
  AbilityStats got = Abilities(l.Views(), "Alice", *CategoryByKey("skill-ability-out"));
  std::vector<std::string> order;
  for (const Stat& s : got.Abilities) order.push_back(s.Name);
  // Nova leads by total; Bolt has Zap's total with more swings; Zap and
  // Spark tie and keep their first appearance.
  EXPECT_EQ(order, (std::vector<std::string>{"Nova", "Bolt", "Zap", "Spark"}));
  EXPECT_EQ(got.All.Name, "All");
  // The sum is 50 + 25 + 25 + 50 + 80 over five events; Slash and Bob's Nova are filtered out
  // before the tally.
  EXPECT_EQ(got.All.Total, 230);
  EXPECT_EQ(got.All.Swings, 5);

  std::vector<models::Event> bolts = Swings(l.Views(), "Alice", *CategoryByKey("skill-ability-out"), "Bolt");
  ASSERT_EQ(bolts.size(), 2u);
  // Index is the event's place in the ledger, not in the result: the Bolts are the second and
  // third rows, counted from 0.
  EXPECT_EQ(bolts[0].Index, 1);
  EXPECT_EQ(bolts[1].Index, 2);
  // For an incoming category the name is compared with the target, and Alice is never one here.
  EXPECT_TRUE(Swings(l.Views(), "Alice", *CategoryByKey("incoming-damage"), "Bolt").empty());
  // Ability names are compared exactly, including case.
  EXPECT_TRUE(Swings(l.Views(), "Alice", *CategoryByKey("skill-ability-out"), "bolt").empty());
}

// The one-pass form gives every name exactly what the per-name form gives.
TEST(DrilldownAbilities, ByNameAgreesWithPerName) {
  models::Ledger l = Fight({
      {"Alice", "a gnoll", "Zap", kSpell, 50},
      {"Bob", "a gnoll", "Nova", kSpell, 900},
      {"Alice", "a gnoll", "Bolt", kSpell, 25},
      {"a gnoll", "Alice", "Bite", kMelee, 70},
      {"Alice", "a gnoll", "Zap", kSpell, 50},
      {"Bob", "a gnoll", "Slash", kMelee, 300},
  });
  // The keys cover a single swing type, two types together, the target side, and a category with
  // no events in this fight.
  for (const char* key : {"skill-ability-out", "outgoing-damage", "incoming-damage", "healed-out"}) {
    const Category category = *CategoryByKey(key);
    auto all = AbilitiesByName(l.Views(), category);
    for (const char* name : {"Alice", "Bob", "a gnoll"}) {
      AbilityStats one = Abilities(l.Views(), name, category);
      auto it = all.find(name);
      // The two forms differ for a name without matching events: Abilities returns empty stats,
      // while the map has no entry at all.
      if (one.All.Swings == 0) {
        EXPECT_EQ(it, all.end()) << key << " " << name;
        continue;
      }
      ASSERT_NE(it, all.end()) << key << " " << name;
      // Equal sizes are required before indexing both vectors. Comparing position by position also
      // checks that both forms sort alike.
      ASSERT_EQ(it->second.Abilities.size(), one.Abilities.size()) << key << " " << name;
      for (size_t i = 0; i < one.Abilities.size(); ++i) {
        EXPECT_EQ(it->second.Abilities[i].Name, one.Abilities[i].Name);
        EXPECT_EQ(it->second.Abilities[i].Total, one.Abilities[i].Total);
        EXPECT_EQ(it->second.Abilities[i].Hits, one.Abilities[i].Hits);
      }
      EXPECT_EQ(it->second.All.Total, one.All.Total) << key << " " << name;
    }
  }
}

}  // namespace
}  // namespace vantorel::drilldown
