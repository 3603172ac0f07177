#include "classes/learner.h"

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "classes/spells.h"

namespace vantorel::classes {
namespace {

using ::testing::IsEmpty;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;

// A small spell table in place of the shipped one.
constexpr std::string_view kTable =
    "tem a\ttemplar\ntem b\ttemplar\ntem c\ttemplar\ntem d\ttemplar\ntem e\ttemplar\ntem f\ttemplar\n"
    "inq a\tinquisitor\ninq b\tinquisitor\n"
    "wdn a\twarden\nmys a\tmystic\n"
    "wiz a\twizard\nwiz b\twizard\nwiz c\twizard\nwiz d\twizard\nwiz e\twizard\n"
    "coe a\tcoercer\ncoe b\tcoercer\n"
    "bard a\ttroubador,dirge\nbard b\ttroubador,dirge\n"
    "dir a\tdirge\ndir b\tdirge\ndir c\tdirge\n";

class LearnerTest : public ::testing::Test {
 protected:
  internal::ScopedSpellTable table_{ParseSpellTable(kTable)};
};

core::Time at(double seconds) {
  return core::Time::FromUnix(1'700'000'000).Add(
      std::chrono::duration_cast<core::Duration>(std::chrono::duration<double>(seconds)));
}

Guess guess(std::string name, std::string cls, std::string archetype, int spells) {
  return Guess{std::move(name), std::move(cls), std::move(archetype), spells};
}

TEST_F(LearnerTest, DecidesTheMostSpecificLevel) {
  struct Case {
    std::string name;
    std::set<std::string, std::less<>> spells;
    Guess want;
  };
  const std::vector<Case> cases = {
      {"one spell never decides", {"Tem A"}, {}},
      {"two of one class against one", {"Tem A", "Tem B", "Inq A"}, guess("Templar", "templar", "priest", 3)},
      {"two of each: the family", {"Tem A", "Tem B", "Inq A", "Inq B"}, guess("Cleric", "", "priest", 4)},
      {"shared spells count from the family up", {"Bard A", "Bard B"}, guess("Bard", "", "scout", 2)},
      {"shared spells do not count for a class", {"Bard A", "Dir A", "Dir B"}, guess("Dirge", "dirge", "scout", 3)},
      {"the archetype", {"Tem A", "Wdn A", "Mys A"}, guess("Priest", "", "priest", 3)},
      {"a tie never decides", {"Tem A", "Wiz A"}, {}},
      {"the best needs twice the second", {"Tem A", "Tem B", "Wiz A", "Wiz B", "Wiz C"}, {}},
      {"spells without classes are left out", {"Tem A", "Tem B", "tem c", "Nothing"}, guess("Templar", "templar", "priest", 2)},
      {"rank numerals", {"Tem A IV", "Tem B xii"}, guess("Templar", "templar", "priest", 2)},
      {"without a copier spell", {"Coe A", "Coe B", "Tem A", "Tem B", "Tem C"}, {}},
      {"a copier only counts spells its own classes cast",
       {"TEMPORAL MIMICRY", "Coe A", "Coe B", "Tem A", "Tem B", "Tem C"},
       guess("Coercer", "coercer", "mage", 3)},
  };
  for (const Case& c : cases) {
    const auto detected = Detect(CasterSpells{{"X", c.spells}});
    if (!c.want.Known()) {
      EXPECT_THAT(detected, IsEmpty()) << c.name;
      continue;
    }
    ASSERT_EQ(detected.size(), 1u) << c.name;
    EXPECT_EQ(detected.at("X"), c.want) << c.name;

    // A learner fed the same spells gives the same answer.
    Learner l = NewLearner();
    l.Learn(CasterSpells{{"X", c.spells}}, at(0));
    EXPECT_EQ(l.Guess("X"), c.want) << c.name;
  }
}

TEST_F(LearnerTest, ObserveIgnoresWhatTeachesNothing) {
  Learner l = NewLearner();
  l.Observe("", "Tem A", at(0));
  // False only for a spell of no class: the tracker stops asking about it.
  EXPECT_FALSE(l.Observe("Ann", "", at(0)));
  EXPECT_FALSE(l.Observe("Ann", "tem a", at(0)));
  EXPECT_FALSE(l.Observe("Ann", "Nothing", at(0)));
  EXPECT_EQ(l.Guess("Ann"), Guess{});
  EXPECT_TRUE(l.Observe("Bob", "Tem A", at(0)));
  EXPECT_EQ(l.Guess(""), Guess{});

  Learner absent;
  absent.Observe("Ann", "Tem A", at(0));
  absent.Observe("Ann", "Tem B", at(1));
  EXPECT_FALSE(absent.Guess("Ann").Known());
  EXPECT_FALSE(absent.InFight(CasterSpells{{"Ann", {"Tem A", "Tem B"}}}, at(0))("Bob").Known());
  absent.Reset();
}

// A name that falls quiet and comes back casting another class's spells may
// belong to another character now.
TEST_F(LearnerTest, ANewRunCanNameAnotherClass) {
  struct Case {
    std::string name;
    int old_spells;
    double gap;
    int new_spells;
    Guess want;
    Guess after;  // asked again
  };
  const Guess templar6 = guess("Templar", "templar", "priest", 9);
  const std::vector<Case> cases = {
      {"four new spells after a long gap", 4, 7, 4, guess("Wizard", "wizard", "mage", 4),
       guess("Wizard", "wizard", "mage", 4)},
      {"a gap of exactly 6 s is no gap", 4, 6, 4, {}, {}},
      {"three new spells are not enough", 6, 7, 3, templar6, templar6},
      {"four new spells end an older answer", 6, 7, 4, guess("Wizard", "wizard", "mage", 4),
       guess("Wizard", "wizard", "mage", 4)},
  };
  const std::vector<std::string> tem = {"Tem A", "Tem B", "Tem C", "Tem D", "Tem E", "Tem F"};
  const std::vector<std::string> wiz = {"Wiz A", "Wiz B", "Wiz C", "Wiz D"};
  for (const Case& c : cases) {
    Learner l = NewLearner();
    double t = 0;
    for (int i = 0; i < c.old_spells; ++i) l.Observe("Ann", tem[static_cast<size_t>(i)], at(t += 1));
    t += c.gap - 1;
    for (int i = 0; i < c.new_spells; ++i) l.Observe("Ann", wiz[static_cast<size_t>(i)], at(t += 1));
    EXPECT_EQ(l.Guess("Ann"), c.want) << c.name;
    EXPECT_EQ(l.Guess("Ann"), c.after) << c.name;
  }
}

TEST_F(LearnerTest, AnOutOfOrderCastDoesNotMoveTheRun) {
  Learner l = NewLearner();
  for (int i = 0; i < 4; ++i) l.Observe("Ann", std::string("Tem ") + char('A' + i), at(100 + i));
  l.Observe("Ann", "Wiz A", at(90));  // an older line read late
  // Within 6 s of the latest cast: the same run, so nine spells of two
  // classes and no answer. Had the late line moved the run, the four
  // wizard spells would have started a new one.
  for (int i = 1; i < 5; ++i) l.Observe("Ann", std::string("Wiz ") + char('A' + i), at(103 + i));
  EXPECT_EQ(l.Guess("Ann"), Guess{});
}

TEST_F(LearnerTest, ResetForgetsCasters) {
  Learner l = NewLearner();
  l.Learn(CasterSpells{{"Ann", {"Tem A", "Tem B"}}, {"Bob", {"Wiz A", "Wiz B"}}}, at(0));
  Learner shared = l;  // copies share one learner
  EXPECT_EQ(shared.Guess("Bob").Class, "wizard");
  l.Reset();
  EXPECT_FALSE(shared.Guess("Ann").Known());
  EXPECT_FALSE(shared.Guess("Bob").Known());
}

TEST_F(LearnerTest, AFightsClassesAreItsOwn) {
  Learner l = NewLearner();
  l.Learn(CasterSpells{{"Bob", {"Wiz B", "Wiz C"}}, {"Cid", {"Dir A", "Dir B", "Dir C"}}}, at(0));

  const CasterSpells fight = {
      {"Ann", {"Tem A", "Tem B"}},    // decided by the fight alone
      {"Bob", {"Wiz A"}},             // no answer from the fight
      {"Cid", {"Bard A", "Bard B"}},  // only a family from the fight
      {"Dee", {"Inq A", "Inq B"}},
      {"Fay", {"Wiz A", "Wiz B"}},    // the spells say wizard, the roster coercer
  };
  EXPECT_THAT(Detect(fight), UnorderedElementsAre(Pair("Ann", guess("Templar", "templar", "priest", 2)),
                                                   Pair("Cid", guess("Bard", "", "scout", 2)),
                                                   Pair("Dee", guess("Inquisitor", "inquisitor", "priest", 2)),
                                                   Pair("Fay", guess("Wizard", "wizard", "mage", 2))));

  const StatedClasses stated = {{"Fay", "coercer"}, {"Gus", "brigand"}, {"Hal", "nothing"}};
  const std::vector<std::pair<std::string, Guess>> want = {
      {"Ann", guess("Templar", "templar", "priest", 2)},
      {"Bob", {}},  // what the learner remembers of Bob is no answer about this fight
      {"Cid", guess("Bard", "", "scout", 2)},
      {"Dee", guess("Inquisitor", "inquisitor", "priest", 2)},
      {"Fay", guess("Coercer", "coercer", "mage", 0)},  // the roster wins over the spells
      {"Gus", guess("Brigand", "brigand", "scout", 0)},
      {"Hal", {}},
      {"Eve", {}},
  };
  const ClassLookup lookup = l.InFight(fight, at(100), stated);
  for (const auto& [name, g] : want) EXPECT_EQ(lookup(name), g) << name;
  // The fight's spells were learnt, and the learner went on learning: the
  // answers stay, asked again, backwards, or by a lookup made afterwards,
  // as review mode makes one from a fresh learner.
  EXPECT_EQ(l.Guess("Dee").Class, "inquisitor");
  l.Learn(CasterSpells{{"Bob", {"Tem C", "Tem D", "Tem E", "Tem F"}}, {"Cid", {"Dir A"}}}, at(200));
  for (auto it = want.rbegin(); it != want.rend(); ++it) EXPECT_EQ(lookup(it->first), it->second) << it->first;
  const ClassLookup again = l.InFight(fight, at(100), stated);
  const ClassLookup fresh = NewLearner().InFight(fight, at(100), stated);
  for (const auto& [name, g] : want) {
    EXPECT_EQ(again(name), g) << name;
    EXPECT_EQ(fresh(name), g) << name;
  }
}

TEST_F(LearnerTest, ARosterRowStatesAClass) {
  Learner l = NewLearner();
  l.Learn(CasterSpells{{"Ann", {"Wiz A", "Wiz B"}}}, at(0));
  l.StateClass("Ann", " coercer ");
  l.StateClass("Bob", "Brigand");
  l.StateClass("Cid", "Troubadour");  // the table writes Troubador
  l.StateClass("", "Brigand");
  EXPECT_EQ(l.Guess("Ann"), guess("Coercer", "coercer", "mage", 0));
  EXPECT_EQ(l.Guess("Bob"), guess("Brigand", "brigand", "scout", 0));
  EXPECT_FALSE(l.Guess("Cid").Known());
  EXPECT_EQ(l.Stated(), (StatedClasses{{"Ann", "coercer"}, {"Bob", "brigand"}}));
  l.StateClass("Bob", "Swashbuckler");  // the latest row stands
  EXPECT_EQ(l.Guess("Bob").Class, "swashbuckler");
  EXPECT_EQ(StatedClass("TEMPLAR"), "templar");
  EXPECT_EQ(StatedGuess("nothing"), Guess{});

  l.Reset();
  EXPECT_TRUE(l.Stated().empty());
  EXPECT_FALSE(l.Guess("Bob").Known());
  Learner absent;
  absent.StateClass("Bob", "Brigand");
  EXPECT_TRUE(absent.Stated().empty());
}

TEST_F(LearnerTest, GuessJSON) {
  EXPECT_EQ(core::ToJSON(guess("Cleric", "", "priest", 4)), R"({"name":"Cleric","archetype":"priest","spells":4})");
  EXPECT_EQ(core::ToJSON(Guess{}), "{}");
}

}  // namespace
}  // namespace vantorel::classes
