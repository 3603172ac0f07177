/*
 * Exercises Sides through its public calls: proofs given by name, by link and by group listing,
 * and allies and enemies learned from combat events. Small helpers make the events. A Sides keeps
 * what it learned from one call to the next, so the order of steps within a test is part of what
 * is checked. The two forms of Observe are also run side by side to hold them to the same result.
 */
#include "sides/sides.h"

#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vantorel::sides {
namespace {

using models::EventType;
using models::SwingType;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The type stays Damage even for heals and cures; that does no harm here, as Observe decides by
// the swing alone.
models::CombatEvent hit(std::string src, std::string tgt, SwingType swing = SwingType::Ability) {
  models::CombatEvent e;
  e.Source = std::move(src);
  e.Target = std::move(tgt);
  e.Swing = swing;
  e.Type = models::EventType::Damage;
  return e;
}

// Leaves WhoMember unset, so with WhoGroupMember this gives the event that the roster must ignore.
models::CombatEvent roster(EventType type) {
  models::CombatEvent e;
  e.Type = type;
  return e;
}

// Takes both names apart because the roster looks for duplicates in each of them.
models::CombatEvent member(std::string name, std::string combat_name) {
  models::CombatEvent e = roster(EventType::WhoGroupMember);
  auto m = std::make_shared<models::GroupRosterMember>();
  m->Name = std::move(name);
  m->CombatName = std::move(combat_name);
  e.WhoMember = std::move(m);
  return e;
}

// The constructor runs Forget, which puts "YOU" among both the allies and the proven names.
TEST(SidesTest, NewKnowsOnlyTheUser) {
  const Sides s = New();
  EXPECT_TRUE(s.Ally("YOU"));
  EXPECT_TRUE(s.Proven("YOU"));
  EXPECT_FALSE(s.Enemy("YOU"));
  EXPECT_FALSE(s.Ally("Ann"));
}

TEST(SidesTest, ProveAcceptsNamesAndCallsOnProofOncePerName) {
  Sides s;
  std::vector<std::string> proofs;
  s.OnProof = [&](std::string_view n) { proofs.emplace_back(n); };

  // A name is added to the result before the check for an earlier proof, so "Ann" comes back
  // twice, while the callback runs only when the proven set really grows.
  EXPECT_THAT(s.Prove({"", "Unknown", "Ann", "Ann"}), ElementsAre("Ann", "Ann"));
  EXPECT_THAT(proofs, ElementsAre("Ann"));
  EXPECT_THAT(s.Prove({"YOU", "Ann"}), ElementsAre("YOU", "Ann"));
  EXPECT_THAT(proofs, ElementsAre("Ann"));  // YOU never, Ann not again
  EXPECT_FALSE(s.Proven("Unknown"));
  EXPECT_TRUE(s.Ally("Ann"));
}

TEST(SidesTest, ProvingAnEnemyTakesItOffTheEnemies) {
  Sides s;
  // "YOU" is an ally from the start, so this one hit is enough to make Bob an enemy.
  s.Observe(hit("YOU", "Bob"));
  ASSERT_TRUE(s.Enemy("Bob"));
  s.Prove({"Bob"});
  EXPECT_FALSE(s.Enemy("Bob"));
  EXPECT_TRUE(s.Ally("Bob"));
}

TEST(SidesTest, SeedMakesAlliesWithoutProofAndKeepsEnemies) {
  Sides s;
  s.Observe(hit("YOU", "Bob"));
  // Seed touches the allies alone, which leaves Bob in both sets at once; Prove would have taken
  // him off the enemies.
  s.Seed({"", "Bob", "Cid"});
  EXPECT_TRUE(s.Ally("Bob"));
  EXPECT_TRUE(s.Enemy("Bob"));
  EXPECT_TRUE(s.Ally("Cid"));
  EXPECT_FALSE(s.Proven("Cid"));
  EXPECT_FALSE(s.Ally(""));
}

TEST(SidesTest, ForgetKeepsTheProofCallback) {
  Sides s;
  std::vector<std::string> proofs;
  s.OnProof = [&](std::string_view n) { proofs.emplace_back(n); };
  s.Prove({"Ann"});
  s.Observe(hit("YOU", "Bob"));
  s.Forget();
  EXPECT_FALSE(s.Ally("Ann"));
  EXPECT_FALSE(s.Proven("Ann"));
  EXPECT_FALSE(s.Enemy("Bob"));
  EXPECT_TRUE(s.Proven("YOU"));
  // Forget emptied the proven set, so Ann counts as new and the kept callback hears of her a
  // second time.
  s.Prove({"Ann"});
  EXPECT_THAT(proofs, ElementsAre("Ann", "Ann"));
}

TEST(SidesTest, LinkedPlayers) {
  struct Case {
    std::string line;
    std::vector<std::string> want;
  };
  // In these raw strings \a is two characters, a backslash and an a, as the marker wants. The
  // second line has an id with a minus and blanks round the name, which are trimmed. In the line
  // that ends with Bob, the first name breaks off at a backslash; the search resumes just past the
  // start of that marker and still finds the second link.
  const std::vector<Case> cases = {
      {R"((1700000000)[Tue Nov 14 22:13:20 2023] \aPC 123 Ann:Ann\/a tells you, "hi")", {"Ann"}},
      {R"(\aPC -5  Ann :Ann\/a and \aPC 77 Bob:Bob\/a and \aPC 8 Ann:x)", {"Ann", "Bob", "Ann"}},
      {R"(Ann tells you, "no link here")", {}},
      {R"(\aNPC 12 Orc:Orc\/a hits)", {}},
      {R"(\aPC abc Ann:Ann\/a)", {}},  // no id
      // Where the name breaks off: at the end, at a backslash, empty; a
      // name with bytes past ASCII.
      {R"(\aPC 1 Ann)", {}},
      {R"(\aPC 1 )", {}},
      {R"(\aPC 1 Ann\/a:x \aPC 2 Bob:)", {"Bob"}},
      {R"(\aPC 1 :Ann\/a)", {}},
      {"\\aPC 1 J\xC3\xA9r\xC3\xB4me:x\\/a", {"J\xC3\xA9r\xC3\xB4me"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LinkedPlayers(c.line), c.want) << c.line;
  }
}

TEST(SidesTest, LineProvesLinkedPlayers) {
  Sides s;
  // Unknown is linked correctly, but Prove refuses that name, so only Cid comes back.
  EXPECT_THAT(s.Line(R"(\aPC 1 Unknown:x \aPC 2 Cid:Cid\/a)"), ElementsAre("Cid"));
  EXPECT_TRUE(s.Proven("Cid"));
  EXPECT_THAT(s.Line("nothing"), IsEmpty());
}

// Each step feeds one event and then checks some names' sides.
TEST(SidesTest, ObserveLearnsSidesFromCombat) {
  struct Step {
    models::CombatEvent e;
    std::vector<std::string> allies;
    std::vector<std::string> enemies;
    std::vector<std::string> neither;
  };
  const std::vector<Step> steps = {
      // an attack by an ally makes its target an enemy
      {hit("YOU", "Orc"), {"YOU"}, {"Orc"}, {}},
      // whoever attacks our enemy is on our side
      {hit("Ann", "Orc", SwingType::AutoAttack), {"Ann"}, {"Orc"}, {}},
      // an attack between two names on neither side changes nothing
      {hit("Rat", "Bat"), {}, {}, {"Rat", "Bat"}},
      // a threat change from an enemy does not make its target an ally
      {hit("Orc", "Zed", SwingType::Threat), {}, {"Orc"}, {"Zed"}},
      // an attack does
      {hit("Orc", "Zed"), {"Zed"}, {"Orc"}, {}},
      // whoever attacks an ally is an enemy
      {hit("Gob", "Ann", SwingType::PowerDrain), {}, {"Gob"}, {}},
      // allies hitting each other teach nothing
      {hit("Ann", "Zed"), {"Ann", "Zed"}, {}, {}},
      // a heal from a non-ally teaches nothing
      {hit("Rat", "Ann", SwingType::Heal), {}, {}, {"Rat"}},
      // a heal from an ally makes its target an ally
      {hit("Ann", "Kim", SwingType::Heal), {"Kim"}, {}, {}},
      {hit("Ann", "Lou", SwingType::PowerReplenish), {"Lou"}, {}, {}},
      // other swings and events without a source teach nothing
      {hit("Ann", "Max", SwingType::Cure), {}, {}, {"Max"}},
      {hit("", "Nob"), {}, {}, {"Nob"}},
      {hit("Unknown", "Ann"), {}, {}, {"Unknown"}},
  };
  // One object runs through all the steps, so they cannot be reordered freely: step 0 makes Orc an
  // enemy, which makes Ann an ally in step 1, which in turn makes Gob an enemy in step 5.
  Sides s;
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& st = steps[i];
    s.Observe(st.e);
    for (const auto& n : st.allies) EXPECT_TRUE(s.Ally(n)) << "step " << i << " ally " << n;
    for (const auto& n : st.enemies) EXPECT_TRUE(s.Enemy(n)) << "step " << i << " enemy " << n;
    for (const auto& n : st.neither) {
      EXPECT_FALSE(s.Ally(n)) << "step " << i << " " << n;
      EXPECT_FALSE(s.Enemy(n)) << "step " << i << " " << n;
    }
  }
  EXPECT_FALSE(s.Enemy("Ann"));
}

// Observe told what the names are must do exactly what Observe does, for
// every swing and every standing of the two names.
TEST(SidesTest, ObserveWithWhatIsSeenMatchesObserve) {
  auto base = [] {
    Sides s;
    s.Prove({"Ann"});               // ally, proven
    s.Observe(hit("YOU", "Orc"));   // enemy
    // Orc2 has to be hit before it is seeded. Once it is an ally, a hit from "YOU" is one between
    // allies and teaches nothing, so it would never stand on both sides.
    s.Observe(hit("YOU", "Orc2"));  // enemy...
    s.Seed({"Kim", "Orc2"});        // ...and ally; Kim only ally
    return s;
  };
  // Besides the standings set up in base, the list has a name on neither side, a pet of an ally
  // not yet adopted, a pet whose owner is no ally, and the source that teaches nothing. With 9
  // sources, 9 targets and 8 swings this makes 648 cases.
  const std::vector<std::string> names = {"YOU", "Ann", "Kim", "Orc", "Orc2", "Rat", "Ann's wolf", "Rat's wolf",
                                          "Unknown"};
  const std::vector<SwingType> swings = {SwingType::AutoAttack, SwingType::Ability, SwingType::PowerDrain,
                                         SwingType::Threat,     SwingType::Heal,    SwingType::PowerReplenish,
                                         SwingType::Cure,       SwingType::None};
  auto seen = [](const Sides& s, const std::string& n) {
    return Sides::Seen{s.Ally(n), s.Enemy(n), s.Ours(n)};
  };
  for (const std::string& src : names) {
    for (const std::string& tgt : names) {
      for (SwingType swing : swings) {
        SCOPED_TRACE(src + " -> " + tgt + " swing " + std::to_string(static_cast<int>(swing)));
        // Both objects are built anew for each case, so nothing learned from one event can hide a
        // difference in the next.
        Sides plain = base();
        Sides told = base();
        const models::CombatEvent e = hit(src, tgt, swing);
        plain.Observe(e);
        // What is seen must be read from the same object before the event changes it; flags from
        // an older state could make the short path skip something new.
        told.Observe(e, seen(told, src), seen(told, tgt));
        for (const std::string& n : names) {
          EXPECT_EQ(told.Ally(n), plain.Ally(n)) << n;
          EXPECT_EQ(told.Enemy(n), plain.Enemy(n)) << n;
        }
        // Equal counts also show that neither form made a change the other left out, even to a
        // name not in the list.
        EXPECT_EQ(told.Changes(), plain.Changes());
      }
    }
  }
}

TEST(SidesTest, ChangesCountsOnlyWhatChanged) {
  Sides s;
  s.Prove({"Ann"});
  s.Observe(hit("Ann", "Orc"));
  // The count is 4 here: 1 from the constructor's Forget, 2 for Ann as ally and as proven, 1 for
  // Orc as enemy. One call can add more than 1, so the test asks only whether the count rose.
  const uint64_t before = s.Changes();
  s.Observe(hit("Ann", "Orc"));  // nothing new
  s.Prove({"Ann"});
  s.Seed({"Ann"});
  EXPECT_EQ(s.Changes(), before);
  s.Observe(hit("Ann", "Rat"));  // a new enemy
  EXPECT_GT(s.Changes(), before);
  const uint64_t later = s.Changes();
  // Forget adds to the counter and does not set it back, so a count noted earlier cannot come up
  // again and pass for current.
  s.Forget();
  EXPECT_GT(s.Changes(), later);
}

TEST(SidesTest, AnAllysPetBecomesAnAllyWhenFirstSeen) {
  Sides s;
  s.Prove({"Ann"});
  // PetOwner and Ours work from the form of the name and the owner's side and adopt nothing, so
  // the wolf is ours before it is an ally itself.
  EXPECT_EQ(s.PetOwner("Ann's wolf"), "Ann");
  EXPECT_TRUE(s.Ours("Ann's wolf"));
  EXPECT_FALSE(s.Ally("Ann's wolf"));
  EXPECT_EQ(s.PetOwner("Orc's wolf"), "");

  s.Observe(hit("Orc", "Ann's wolf", SwingType::Cure));  // any swing, even one that teaches nothing else
  EXPECT_TRUE(s.Ally("Ann's wolf"));
  // The wolf now stands among the allies under its own name, so its target becomes an enemy as
  // with any ally's hit.
  s.Observe(hit("Ann's wolf", "Orc"));
  EXPECT_TRUE(s.Enemy("Orc"));
}

TEST(SidesTest, Roster) {
  struct Step {
    models::CombatEvent e;
    std::vector<std::string> want;
  };
  struct Case {
    std::string name;
    std::string character;
    std::vector<Step> steps;
  };
  // Names are compared without regard to case. "Dee" is dropped because her combat name is "YOU",
  // which means the user whatever the character is called. A solo line leaves capturing on; it is
  // the join after it that resets the roster, so the Ann who follows is ignored. A join without
  // solo resets nothing, and there Ann is taken.
  const std::vector<Case> cases = {
      {"member before any listing start is ignored", "Me", {{member("Ann", "Ann"), {}}}},
      {"listing yields the user and each member once",
       "Me",
       {{roster(EventType::WhoGroupStart), {"Me"}},
        {member("Ann Lee", "Ann"), {"Ann Lee"}},
        {member("ann lee", "Bea"), {}},  // same name
        {member("Cid", "ANN"), {}},      // same combat name
        {member("ME", "Me"), {}},        // the user's own line
        {member("Dee", "YOU"), {}},
        {roster(EventType::WhoGroupEnd), {}},
        {member("Eve", "Eve"), {}}}},  // no longer capturing
      {"no character name stands for YOU",
       "",
       {{roster(EventType::WhoGroupStart), {"YOU"}}, {member("you", "x"), {}}, {roster(EventType::WhoSolo), {"YOU"}}}},
      {"solo then join clears the roster",
       "Me",
       {{roster(EventType::WhoGroupStart), {"Me"}},
        {roster(EventType::WhoSolo), {"Me"}},
        {roster(EventType::GroupJoin), {}},
        {member("Ann", "Ann"), {}}}},
      {"join without solo changes nothing",
       "Me",
       {{roster(EventType::WhoGroupStart), {"Me"}},
        {roster(EventType::GroupJoin), {}},
        {member("Ann", "Ann"), {"Ann"}}}},
      {"disband clears the roster",
       "Me",
       {{roster(EventType::WhoGroupStart), {"Me"}},
        {roster(EventType::GroupDisband), {}},
        {member("Ann", "Ann"), {}}}},
      {"an event without a member yields nothing",
       "Me",
       {{roster(EventType::WhoGroupStart), {"Me"}}, {roster(EventType::WhoGroupMember), {}}}},
  };
  for (const Case& c : cases) {
    // Each case starts fresh, while its steps share one roster, since capturing and the members
    // found so far carry over between events.
    Sides s;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      EXPECT_EQ(s.Roster(c.steps[i].e, c.character), c.steps[i].want) << c.name << ", step " << i;
    }
  }
}

TEST(SidesTest, RosterHoldsAtMost24Members) {
  Sides s;
  s.Roster(roster(EventType::WhoGroupStart), "Me");
  // The user holds the first place, so P1 to P23 fill the other 23 and bring the roster to 24.
  for (int i = 1; i < 24; ++i) {
    const std::string n = "P" + std::to_string(i);
    ASSERT_THAT(s.Roster(member(n, n), "Me"), ElementsAre(n));
  }
  // The 25th name is turned away before it reaches Prove, so it is neither returned nor proven.
  EXPECT_THAT(s.Roster(member("Late", "Late"), "Me"), IsEmpty());
  EXPECT_FALSE(s.Proven("Late"));
  // A new listing starts again from the user.
  s.Roster(roster(EventType::WhoGroupStart), "Me");
  // The new start cut the members back to the user alone, so there is room again for the name
  // refused before.
  EXPECT_THAT(s.Roster(member("Late", "Late"), "Me"), ElementsAre("Late"));
  EXPECT_TRUE(s.Proven("Late"));
}

}  // namespace
}  // namespace vantorel::sides
