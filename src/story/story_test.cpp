/*
 * Checks the told story from raw log lines to JSON. The template tests call textTemplate and
 * replaceWord directly; the others build a log, let Fights parse it into fights and pass one fight
 * with its raw lines to Tell. Log seconds and story seconds differ: the fight starts at the first
 * hit, at second 1 in the logs built here, so a line at second 8 stands at 7 in the story. The
 * fixtures at the end compare whole stories with stored JSON.
 */
#include "story/story.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json_writer.h"
#include "engine/parse_sum.h"
#include "sides/roles.h"
#include "story/testing/fights.h"

namespace vantorel::story {
namespace {

using namespace testing;
using testsupport::L;

// Words are looked up whole, so "Ann's" alone is no raid name and stays. Once a bare "Ann" occurs
// as well, the replacement reaches the "Ann" before the apostrophe too. "you" is in the set, which
// is why a line addressed to the listener is blanked like one addressed by name.
TEST(StoryTemplate, RaidNamesAndNumbers) {
  const NameSet raid = {"you", "ann", "bob"};
  struct Case {
    std::string text;
    std::string want;
  } cases[] = {
      {R"(Gorak says, "Ann, you have 10 seconds!")", R"(Gorak says, "‹someone›, ‹someone› have # seconds!")"},
      {"Annabel and Bobby stay, Bob goes", "Annabel and Bobby stay, ‹someone› goes"},
      {"Ann's pet and Ann", "‹someone›'s pet and ‹someone›"},  // the bare name occurs as a word too
      {"Ann's pet", "Ann's pet"},
      {"ANN falls for 1,234.5 damage", "‹someone› falls for # damage"},
      {"Mid-Ann stays", "Mid-Ann stays"},  // one word with its hyphen
      {"Mid-Ann and Ann", "Mid-‹someone› and ‹someone›"},
      {"no one at all", "no one at all"},
  };
  for (const Case& c : cases) EXPECT_EQ(textTemplate(c.text, raid), c.want) << c.text;
}

// The match keeps to exact case, so "ann" stays. Digits, hyphens and apostrophes count as borders,
// letters do not.
TEST(StoryTemplate, ReplaceWord) {
  struct Case {
    std::string text;
    std::string want;
  } cases[] = {
      {"Ann", "X"}, {"Ann Annie xAnn Ann", "X Annie xAnn X"}, {"Ann-Ann's 2Ann", "X-X's 2X"}, {"ann", "ann"},
  };
  for (const Case& c : cases) EXPECT_EQ(replaceWord(c.text, "Ann", "X"), c.want) << c.text;
}

// A log of a group fight: YOU and three linked players against Gorak.
std::vector<std::string> GroupLog(std::vector<std::string> more) {
  // The linked chat lines name the players, and the hits at second 1 start the fight. Each test
  // appends its own lines, which should carry later or equal times to keep the log in order.
  std::vector<std::string> log = {
      L(0, R"(\aPC -1 Ann:Ann\/a says to the group, "pull")"),
      L(0, R"(\aPC -1 Bob:Bob\/a says to the group, "ok")"),
      L(0, R"(\aPC -1 Cal:Cal\/a says to the group, "ok")"),
      L(1, "YOU hit Gorak for 100 crushing damage."),
      L(1, "Gorak hits Ann for 50 crushing damage."),
      L(1, "Bob hits Gorak for 100 crushing damage."),
      L(1, "Cal hits Gorak for 100 crushing damage."),
  };
  log.insert(log.end(), more.begin(), more.end());
  return log;
}

std::unique_ptr<Story> TellOne(const std::vector<std::string>& log) {
  std::vector<engine::FightPtr> fights = Fights(log);
  // EXPECT, since gtest's ASSERT macros cannot be used in a function that returns a value; an
  // empty story then spares the caller a null pointer.
  EXPECT_EQ(fights.size(), 1u);
  if (fights.empty()) return std::make_unique<Story>();
  return Tell(*fights[0], fights[0]->RawLines);
}

std::vector<std::string> Templates(const Story& s) {
  std::vector<std::string> out;
  // Ability and death rows have no template, so they show their sample instead.
  for (const Row& r : s.Rows) out.push_back(r.Kind + ": " + (r.Template.empty() ? r.Sample : r.Template));
  return out;
}

// The last hit at second 10 gives a length of 9 s, so lines are told up to 12 s into the story.
// "Late!" stands at 11 and is kept, "Too late!" at 13 is not. Ann and Bob are raid names and share
// a row; Annabel is not, so her line makes a row of its own.
TEST(StoryTell, SpeechToAlliesSharesARow) {
  std::unique_ptr<Story> s = TellOne(GroupLog({
      L(2, R"(\aNPC 7 Gorak:Gorak\/a says, "Ann, you have 10 seconds!")"),
      L(4, "YOU hit Gorak for 100 crushing damage."),
      L(8, R"(\aNPC 7 Gorak:Gorak\/a says, "Bob, you have 5 seconds!")"),
      L(9, R"(\aNPC 7 Gorak:Gorak\/a says, "Annabel, you have 5 seconds!")"),
      L(10, "YOU hit Gorak for 100 crushing damage."),
      L(12, R"(\aNPC 7 Gorak:Gorak\/a says, "Late!")"),  // 2 s after the end: told
      L(14, R"(\aNPC 7 Gorak:Gorak\/a says, "Too late!")"),  // 4 s after: not
  }));
  ASSERT_EQ(s->Duration, 9);
  EXPECT_TRUE(s->HasText);
  EXPECT_EQ(Templates(*s), (std::vector<std::string>{
                               R"(says: Gorak says, "‹someone›, ‹someone› have # seconds!")",
                               R"(says: Gorak says, "Annabel, ‹someone› have # seconds!")",
                               R"(says: Gorak says, "Late!")",
                           }));
  const Row& first = s->Rows[0];
  EXPECT_EQ(first.Sample, R"(Gorak says, "Ann, you have 10 seconds!")");
  EXPECT_EQ(first.Count, 2);
  EXPECT_EQ(first.First, 1);  // seconds from the fight's start at the first hit
  EXPECT_EQ(first.Last, 7);
  // The two lines stand at 1 and 7 s, more than 3 s apart, so each starts a burst.
  EXPECT_EQ(first.Times, 2);
  // Names holds the speaker, not the players spoken to.
  EXPECT_EQ(first.Names, std::vector<std::string>{"Gorak"});
  EXPECT_EQ(s->Lines().size(), 3u);
  EXPECT_TRUE(s->Abilities().empty());
}

// RaidLog is GroupLog with more linked players who hit Gorak: Ann dies
// three times and Bob once before Cal kills Gorak.
std::vector<std::string> RaidLog(const std::vector<std::string>& more_players) {
  std::vector<std::string> more;
  // Each extra player needs both lines: the link names it and the hit brings it into the fight.
  for (const std::string& p : more_players) {
    more.push_back(L(1, fmt::format(R"(\aPC -1 {0}:{0}\/a says to the group, "ok")", p)));
    more.push_back(L(1, p + " hits Gorak for 100 crushing damage."));
  }
  for (const std::string& line : {
           L(2, "Gorak's Smash hits Ann for 50 crushing damage."),
           L(2, "Gorak has killed Ann."),
           L(3, "Gorak's Smash hits Bob for 50 crushing damage."),
           L(3, "Gorak has killed Bob."),
           L(4, "Gorak's Smash hits Ann for 50 crushing damage."),
           L(4, "Gorak has killed Ann."),
           L(5, "Gorak's Smash hits Ann for 50 crushing damage."),
           L(5, "Gorak has killed Ann."),
           L(6, "Cal hits Gorak for 100 crushing damage."),
           L(6, "Cal has killed Gorak."),
       }) {
    more.push_back(line);
  }
  return GroupLog(more);
}

// YOU, Ann, Bob and Cal plus three more make seven players, one above the limit for a group. Ann's
// three deaths and Bob's one give four deaths but two who died.
TEST(StoryTell, DeathsPartyAndRows) {
  std::unique_ptr<Story> s = TellOne(RaidLog({"Dan", "Eve", "Fay"}));
  EXPECT_EQ(s->Players, 7);
  EXPECT_EQ(s->Party, "raid");
  EXPECT_EQ(s->Deaths, 4);
  EXPECT_EQ(s->Died, 2);
  // Ann stays a single entry after her third death, and Bob, who died once, is left out.
  EXPECT_EQ(s->Again, std::vector<std::string>{"Ann"});
  // Group chat and combat lines give no text entry, so the story has entries but no text.
  EXPECT_FALSE(s->HasText);
  // Cal's kill at second 6 is 5 s after the first hit.
  EXPECT_EQ(s->Outcome, (Outcome{"kill", 5, "Killed Gorak"}));
  EXPECT_EQ(Templates(*s), (std::vector<std::string>{"ability: Gorak uses Smash", "death: Deaths in the raid"}));
  // The four Smash hits sit in a single ability entry, as the kinds below show, so this count is a
  // sum of hits.
  EXPECT_EQ(s->Rows[0].Count, 4);
  EXPECT_EQ(s->Rows[1].Count, 4);
  // A death entry names the killer, not the player who died.
  EXPECT_EQ(s->Rows[1].Names, std::vector<std::string>{"Gorak"});
  // Joins and kills are entries but in no row.
  std::vector<std::string> kinds;
  for (const Entry& e : s->Entries) kinds.push_back(e.Kind);
  // The ability and the first death both stand at 1 s; the ability comes first because it was
  // added before the kills and the sort is stable.
  EXPECT_EQ(kinds, (std::vector<std::string>{"joins", "ability", "death", "death", "death", "death", "killed"}));

  // Six players are still a group: the word changes only above six.
  std::unique_ptr<Story> group = TellOne(RaidLog({"Dan", "Eve"}));
  EXPECT_EQ(group->Players, 6);
  EXPECT_EQ(group->Party, "group");
}

TEST(StoryTell, OfFollowsAName) {
  std::unique_ptr<Story> s = TellOne(GroupLog({
      L(2, R"(\#FF0000Gorak looks at Bob!)"),
      L(3, "Gorak's Smash hits Bob for 50 crushing damage."),
  }));
  // The mob pointer leads into the story, so s must stay alive while gorak is used.
  Followed gorak = s->Of("Gorak");
  ASSERT_NE(gorak.Mob, nullptr);
  EXPECT_EQ(gorak.Mob->Name, "Gorak");
  EXPECT_EQ(gorak.Entries.size(), 3u);  // joins, the warning naming it, its ability
  Followed bob = s->Of("Bob");
  EXPECT_EQ(bob.Mob, nullptr);
  // Smash hit Bob, yet its ability entry does not mention him, so only the warning is found.
  ASSERT_EQ(bob.Entries.size(), 1u);  // in the warning's text
  EXPECT_EQ(bob.Entries[0].Kind, "warning");
  Followed nobody = s->Of("Zed");
  EXPECT_TRUE(nobody.Entries.empty());
  EXPECT_EQ(nobody.Mob, nullptr);
}

TEST(StoryTell, EmptyListsInJSON) {
  // A fight of two events: no mob was seen three times, nothing was said.
  std::unique_ptr<Story> s = TellOne({L(1, "YOU hit a rat for 10 crushing damage."), L(2, "YOU hit a rat for 10 crushing damage.")});
  core::JSONWriter w;
  WriteJSON(w, *s);
  EXPECT_EQ(w.Take(), R"({"duration":1,"outcome":{"kind":"reset","at":1,"text":"Reset: a rat still alive, no one in the group died"},)"
                      R"("rows":[],"mobs":null,"deaths":0,"players":1,"party":"group","died":0,"again":null,)"
                      R"("entries":null,"hasText":false})");
}

// A raid of YOU and linked players with a channeler's pet that intercepts
// (once with nothing taken, so that its focus hit counts and makes it an
// ally) and a pet hit under its owner's name in angle brackets.
std::vector<std::string> RaidWithPets(int players) {
  std::vector<std::string> log;
  // Starts at 1 because YOU is the first player; the names run from Raiderb onward. The lines
  // below need Raiderb and Raiderc, so at least three players, and single letters last up to 26.
  for (int i = 1; i < players; ++i) {
    log.push_back(L(0, fmt::format(R"(\aPC -1 Raider{0}:Raider{0}\/a says to the raid, "ready")", static_cast<char>('a' + i))));
  }
  log.push_back(L(1, "YOU hit Gorak for 100 crushing damage."));
  for (int i = 1; i < players; ++i) {
    log.push_back(L(1, fmt::format("Raider{}'s Fireball hits Gorak for 100 heat damage.", static_cast<char>('a' + i))));
  }
  log.push_back(L(2, "Vaelith reduces the damage from Gorak to Raiderb by 0."));
  log.push_back(L(2, "Gorak hits Vaelith for 300 focus damage."));
  log.push_back(L(3, "Vaelith reduces the damage from Gorak to Raiderc by 500."));
  log.push_back(L(3, "Gorak hits Raiderc for 200 crushing damage."));
  log.push_back(L(4, "Gorak hits Fluffy <Raiderb's pet> for 40 crushing damage."));
  return log;
}

TEST(StoryTell, PetsAreNoPlayers) {
  // Both sides of the limit: at 24, one pet counted as a player would already raise the problem.
  for (int n : {24, 25}) {
    std::vector<engine::FightPtr> fights = Fights(RaidWithPets(n));
    ASSERT_EQ(fights.size(), 1u);
    const models::Encounter& fight = *fights[0];
    // Both pets must first be allies, or their absence from the player count would prove nothing.
    ASSERT_TRUE(fight.IsAlly("Vaelith"));
    ASSERT_TRUE(fight.IsAlly("Fluffy <Raiderb's pet>"));
    std::unique_ptr<Story> s = Tell(fight, fight.RawLines);
    EXPECT_EQ(s->Players, n) << n;
    if (n == 24) {
      EXPECT_EQ(s->Problem, "");
    } else {
      EXPECT_EQ(s->Problem, "25 players in one fight, but a raid holds 24 (4 groups of 6): "
                            "some pets or mobs were taken for players.");
    }
    const sides::Roles roles = sides::Of(fight);
    // Vaelith's lines never tell whose pet it is, so the owner is empty; Fluffy's owner stands in
    // the angle brackets.
    EXPECT_EQ(roles.Pet("Vaelith"), "");
    EXPECT_EQ(roles.Pet("Fluffy <Raiderb's pet>"), "Raiderb");
    const std::string chat = engine::FormatChatParse(&fight);
    EXPECT_EQ(chat.find("Vaelith"), std::string::npos) << chat;  // 150 over 3 s
  }
}

// Fixture fights: each log of testdata/story gives one fight whose story is
// the JSON file beside it.
TEST(StoryTell, Fixtures) {
  // The loop variable is a std::string, not a const char*, so that the file endings can be added
  // with +.
  for (const std::string name : {"gorak_kill", "council_wipe", "adds_reset"}) {
    std::vector<engine::FightPtr> fights = Fights(SplitLines(ReadTestFile(name + ".log")));
    ASSERT_EQ(fights.size(), 1u) << name;
    core::JSONWriter w(core::JSONStyle::Indent("  "));
    WriteJSON(w, *Tell(*fights[0], fights[0]->RawLines));
    // The writer ends without a line break while the stored file has one, so it is added before
    // comparing.
    EXPECT_EQ(w.Take() + "\n", ReadTestFile(name + ".json")) << name;
  }
}

}  // namespace
}  // namespace vantorel::story
