/*
 * Checks the groups Infer guesses from short, hand-written fights. Cast and Join build lists of
 * events, InferOf stores them in a ledger and runs Infer on its views, and the tests compare the
 * complete result, including the order of names and groups. The cases sit on the limits of the
 * rules: two targets, two shared seconds and six members.
 */
#include "groups/groups.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

namespace vantorel::groups {
namespace {

using Groups = std::vector<std::vector<std::string>>;

// A whole second, so at_sec alone decides which second an event falls in.
const core::Time kStart = core::Time::FromUnix(1700006400);

// Cast fills this by position, so the order of the fields matters.
struct Ev {
  std::string source;
  std::string target;
  std::string ability;
  int at_sec;
  models::EventType type = models::EventType::Heal;
};

// Cast is one use of a group spell reaching every target in one second.
std::vector<Ev> Cast(const std::string& caster, const std::string& ability, std::vector<std::string> targets,
                     int at_sec, models::EventType type = models::EventType::Heal) {
  std::vector<Ev> out;
  for (const std::string& t : targets) out.push_back({caster, t, ability, at_sec, type});
  return out;
}

// Keeps the parts in the order given, which matters because the first event of a caster's ability
// decides whether it is treated as a ward.
std::vector<Ev> Join(std::initializer_list<std::vector<Ev>> parts) {
  std::vector<Ev> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Groups InferOf(const std::vector<Ev>& evs, const std::set<std::string>& non_players = {"a goblin"}) {
  // Infer works on views into this ledger's storage, so the ledger must live until it returns. The
  // result holds its own strings and may outlast it.
  models::Ledger l;
  int line = 0;
  for (const Ev& ev : evs) {
    models::CombatEvent e;
    e.Timestamp = kStart + std::chrono::seconds(ev.at_sec) + std::chrono::milliseconds(line % 7 * 100);
    e.Source = ev.source;
    e.Target = ev.target;
    e.Ability = ev.ability;
    e.Type = ev.type;
    // Set for wards and damage as well; Infer chooses events by Type and does not read this.
    e.Swing = models::SwingType::Heal;
    e.Amount = 100;
    l.Append(e, line++);
  }
  return Infer(l.Views(), [&](std::string_view n) { return !non_players.contains(std::string(n)); });
}

// Two cases turn on what is left after counting. The goblin's own heals are dropped, and A's ward
// loses the goblin as a target, leaving only D, one short of the two needed. With seven players
// the heal has six targets, which passes the first limit, but adding the caster makes seven
// members and the spell is skipped.
TEST(GroupInference, Inference) {
  const auto kWard = models::EventType::WardAbsorb;
  struct Case {
    const char* name;
    std::vector<Ev> events;
    Groups want;
  } cases[] = {
      {"no group heals or wards", Cast("A", "Slash", {"B", "C"}, 0, models::EventType::Damage), {}},
      {"a heal on one target only, however often",
       Join({Cast("A", "Mend", {"B"}, 0), Cast("A", "Mend", {"B"}, 1), Cast("A", "Mend", {"B"}, 2)}),
       {}},
      {"a single-target heal on different people in turn",
       Join({Cast("A", "Mend", {"B"}, 0), Cast("A", "Mend", {"C"}, 1), Cast("A", "Mend", {"D"}, 2)}),
       {}},
      {"a group heal reaching several only within one second", Cast("A", "Aura", {"B", "C", "D"}, 0), {}},
      {"a group heal reaching several in two seconds",
       Join({Cast("A", "Aura", {"B", "C"}, 0), Cast("A", "Aura", {"B", "C"}, 5)}),
       {{"A", "B", "C"}}},
      {"a ward reaching two players, whatever the seconds",
       Join({Cast("A", "Shield", {"B"}, 0, kWard), Cast("A", "Shield", {"C"}, 9, kWard)}),
       {{"A", "B", "C"}}},
      {"a spell whose first event was a heal is no ward",
       Join({Cast("A", "Shield", {"B"}, 0), Cast("A", "Shield", {"C"}, 9, kWard)}),
       {}},
      {"healing by or of a non-player is ignored",
       Join({Cast("a goblin", "Aura", {"B", "C"}, 0), Cast("a goblin", "Aura", {"B", "C"}, 1),
             Cast("A", "Shield", {"a goblin", "D"}, 0, kWard)}),
       {}},
      {"seven players healed together are never one group",
       Join({Cast("A", "Aura", {"B", "C", "D", "E", "F", "G"}, 0), Cast("A", "Aura", {"B", "C", "D", "E", "F", "G"}, 1),
             Cast("A", "Aura", {"B", "C", "D", "E", "F", "G"}, 2)}),
       {}},
      {"six members including the caster healing itself",
       Join({Cast("A", "Aura", {"A", "B", "C", "D", "E", "F"}, 0),
             Cast("A", "Aura", {"A", "B", "C", "D", "E", "F"}, 1)}),
       {{"A", "B", "C", "D", "E", "F"}}},
  };
  // The case name is printed on failure, since all cases share this one line.
  for (const Case& c : cases) EXPECT_EQ(InferOf(c.events), c.want) << c.name;
}

TEST(GroupInference, TwoFullGroupsStayApart) {
  // Two groups of six, each warded by its own two casters; one ward across
  // the groups links A1 and B1 once.
  std::vector<std::string> a = {"A1", "A2", "A3", "A4", "A5", "A6"};
  std::vector<std::string> b = {"B1", "B2", "B3", "B4", "B5", "B6"};
  const auto kWard = models::EventType::WardAbsorb;
  // Each pair inside a group is counted at least twice, once per full ward. Stray adds the pairs
  // A1-B1 and A3-B1 with a count of one, so they are tried last, when both sets are full; 6 + 6 is
  // over the limit and the join is refused. Without the sort by count, a cross pair could join
  // first and take a place from a real member.
  std::vector<Ev> evs = Join({
      Cast("A1", "Wall", {"A2", "A3", "A4", "A5", "A6"}, 0, kWard),
      Cast("A2", "Bulwark", {"A1", "A3", "A4", "A5", "A6"}, 0, kWard),
      Cast("B1", "Wall", {"B2", "B3", "B4", "B5", "B6"}, 0, kWard),
      Cast("B2", "Bulwark", {"B1", "B3", "B4", "B5", "B6"}, 0, kWard),
      Cast("A1", "Stray", {"B1", "A3"}, 0, kWard),
  });
  EXPECT_EQ(InferOf(evs), (Groups{a, b}));
}

TEST(GroupInference, OrderBySizeThenFirstName) {
  const auto kWard = models::EventType::WardAbsorb;
  // Three casters share the ability name, yet stay separate because spells are kept by caster and
  // ability. Bea's two wards reach one player each and count only because they are added up as one
  // spell. The two groups of three tie on size, so Amy comes before Xia.
  std::vector<Ev> evs = Join({
      Cast("Zed", "Shield", {"Yan", "Xia"}, 0, kWard),
      Cast("Bea", "Shield", {"Cal"}, 0, kWard),
      Cast("Bea", "Shield", {"Amy"}, 3, kWard),
      Cast("Mo", "Shield", {"Ned", "Oli", "Pia"}, 0, kWard),
  });
  EXPECT_EQ(InferOf(evs), (Groups{{"Mo", "Ned", "Oli", "Pia"}, {"Amy", "Bea", "Cal"}, {"Xia", "Yan", "Zed"}}));
}

}  // namespace
}  // namespace vantorel::groups
