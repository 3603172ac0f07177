/*
 * Checks how names become players or pets, first through a Builder fed by hand, then through Of on
 * a stored fight. The raid warning is tried on both sides of its limit.
 */
#include "sides/roles.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vantorel::sides {
namespace {

// One builder takes every name, so a single Roles answers the whole table. "Unknown" and
// "Mercenary Tom" both use a capitalised ability and still end as pets, because their names are
// tested before their abilities.
TEST(Roles, BuilderRules) {
  const std::vector<std::string> allies = {"Alice", "Alice's wolf", "Zed's imp", "Bob", "Carol",
                                           "Dan",   "Unknown",      "Eve",       "Mercenary Tom"};
  auto is_ally = [&](std::string_view n) { return std::find(allies.begin(), allies.end(), n) != allies.end(); };
  auto is_proven = [](std::string_view n) { return n == "Eve" || n == "Frank"; };
  Builder b = NewBuilder(is_ally, is_proven);
  b.Saw("Alice", "Fireball");
  b.Saw("Alice's wolf", "Bite");
  b.Saw("Zed's imp", "");       // Zed is no ally
  b.Saw("Bob", "bite");         // only lower-case abilities
  b.Saw("Carol", "");           // no ability
  b.Saw("Dan", "Éclair");       // a non-ASCII capital
  b.Saw("Unknown", "Strike");
  b.Saw("Eve", "");             // proven without an ability
  b.Saw("Frank", "");           // proven, not an ally
  b.Saw("Mercenary Tom", "Slam");
  b.Saw("a gnoll", "Bite");     // neither ally nor proven
  b.Saw("", "Bite");
  Roles r = b.Roles();

  // The list comes from an ordered set, so the expected names must stand in byte order.
  EXPECT_EQ(r.Players(), (std::vector<std::string>{"Alice", "Dan", "Eve", "Frank"}));
  struct Case {
    const char* name;
    const char* owner;
    bool player;
    // Tells apart what an owner of "" cannot: "Zed's imp" is a pet without a known owner (""),
    // while "a gnoll" is not held at all (nullopt).
    std::optional<std::string> pet;
  } cases[] = {
      {"Alice", "Alice", true, std::nullopt},
      {"Alice's wolf", "Alice", false, "Alice"},
      {"Zed's imp", "", false, ""},
      {"Bob", "", false, ""},
      {"Carol", "", false, ""},
      {"Unknown", "", false, ""},
      {"Mercenary Tom", "", false, ""},
      {"Eve", "Eve", true, std::nullopt},
      {"a gnoll", "", false, std::nullopt},
      {"Nobody", "", false, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(r.Owner(c.name), c.owner) << c.name;
    EXPECT_EQ(r.Player(c.name), c.player) << c.name;
    EXPECT_EQ(r.Pet(c.name), c.pet) << c.name;
  }

  // Without a proof test nobody is proven; Roles can be asked again.
  Builder plain = NewBuilder(is_ally);
  plain.Saw("Eve", "");
  EXPECT_TRUE(plain.Roles().Players().empty());
  // The first sighting left Eve an ownerless pet. Each call of Roles classifies again from the
  // collected sets, so the capital in "Heal" now makes her a player.
  plain.Saw("Eve", "Heal");
  EXPECT_EQ(plain.Roles().Players(), (std::vector<std::string>{"Eve"}));
}

TEST(Roles, ProblemFromTwentyFivePlayers) {
  auto everyone = [](std::string_view) { return true; };
  // 24 is the last size without a warning and 25 the first with one; 0 shows that an empty fight
  // gives none.
  for (int n : {0, 24, 25}) {
    // With everyone proven, each name counts as a player without needing an ability.
    Builder b = NewBuilder(everyone, everyone);
    for (int i = 0; i < n; ++i) b.Saw("P" + std::to_string(i), "");
    Roles r = b.Roles();
    EXPECT_EQ(r.Players().size(), static_cast<size_t>(n));
    if (n < 25) {
      EXPECT_EQ(r.Problem(), "") << n;
    } else {
      EXPECT_EQ(r.Problem(), "25 players in one fight, but a raid holds 24 (4 groups of 6): "
                             "some pets or mobs were taken for players.");
    }
  }
}

TEST(Roles, OfAFight) {
  auto fight = models::NewEncounter("Z", core::Time::FromUnix(1700006400));
  fight->Combatants["Alice"] = models::NewCombatantStats("Alice", true);
  fight->Combatants["Bob"] = models::NewCombatantStats("Bob", true);
  fight->Combatants["Carol"] = models::NewCombatantStats("Carol", true);
  fight->Combatants["Alice's wolf"] = models::NewCombatantStats("Alice's wolf", true);
  fight->Combatants["a gnoll"] = models::NewCombatantStats("a gnoll", false);
  // Carol appears in no event: her combatant entry gets her seen and this proof makes her a
  // player.
  fight->Prove("Carol");
  auto add = [&](const char* source, const char* target, const char* ability) {
    models::CombatEvent e;
    e.Timestamp = fight->StartTime;
    e.Source = source;
    e.Target = target;
    e.Ability = ability;
    fight->Events.Append(e, -1);
  };
  add("Alice", "a gnoll", "Smite");
  add("Alice's wolf", "a gnoll", "Bite");
  add("a gnoll", "Bob", "Maul");  // Bob is only a target: no ability of his own
  Roles r = Of(*fight);
  EXPECT_EQ(r.Players(), (std::vector<std::string>{"Alice", "Carol"}));
  EXPECT_EQ(r.Owner("Alice's wolf"), "Alice");
  // Bob is an ally but not proven, and his only event has him as target, so he ends as a pet with
  // no known owner.
  EXPECT_EQ(r.Pet("Bob"), "");
  EXPECT_FALSE(r.Player("a gnoll"));
}

}  // namespace
}  // namespace vantorel::sides
