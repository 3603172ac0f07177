/*
 * Checks the line helpers one by one and then the entries made from whole lines and kill events.
 * Most tests run a table of cases against the fixed start time, raid and enemies below, with lines
 * built as the game log writes them: a head with the Unix second, then the message. Entries are
 * compared whole, so a field that a case leaves out must hold its default in the result.
 */
#include "story/lines.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "story/testing/print.h"

namespace vantorel::story {

namespace {

const int64_t kStartUnix = 1700000000;
const core::Time kStart = core::Time::FromUnix(kStartUnix);

// At writes a log line head for a second relative to kStart.
std::string At(int64_t offset, std::string_view message) {
  // Only the number in parentheses moves with the offset; the date in brackets stays the same, as
  // the time is taken from the number.
  return "(" + std::to_string(kStartUnix + offset) + ")[Tue Nov 14 22:13:20 2023] " + std::string(message);
}

double Clock(core::Time t) { return core::Seconds(t - kStart); }

// Raid names must be lower case here, because lookups lower the name they search for.
const NameSet kRaid = {"you", "ann", "bob"};
// "Gor" is too short to be mentioned, and "Gorak" is contained in "Gorak the Vile"; the tests
// below rely on both.
const NameSet kEnemies = {"Gorak", "Gor", "Gorak the Vile", "a gnoll"};

// The cases sit on the edges of the filter. In "\#ff00aZ" the sixth character is no hex digit, so
// it is no colour code. Cutting "gains control of " by its last two characters also turns the
// answer around, which shows that the closing blank is required.
TEST(StoryLines, Keep) {
  struct Case {
    std::string line;
    bool keep;
  } cases[] = {
      {At(0, R"(\aNPC 123 Gorak:Gorak\/a says, "Die!")"), true},
      {At(0, R"(\#FF0000The floor shakes!\/c)"), true},
      {At(0, R"(\#ff00aZ not a colour)"), false},
      {At(0, "Gorak gains control of Ann!"), true},
      {At(0, "A gnoll hits YOU for 10 crushing damage. Gorak gains control of "), true},  // at the end
      {At(0, "A gnoll hits YOU for 10 crushing damage. Gorak gains control o"), false},
      {At(0, "You hit a gnoll for 10 crushing damage."), false},
      {At(0, R"(Ann says, "\aNPC 1 x:x\/a")"), false},  // the link must open the text
      {"no head at all \\#FF0000", false},
      // Only a line that opens with "(" has a body past its head's "]".
      {R"(Ann] \#FF0000The floor shakes!)", false},
      {R"( (1700000000)[Tue Nov 14 22:13:20 2023] \#FF0000The floor shakes!)", false},
      {R"((1700000000] \#FF0000The floor shakes!)", true},  // the time need not read
      {"(1700000000)[Tue Nov 14 22:13:20 2023]", false},   // ends right after "]"
      {"(1700000000)[Tue Nov 14 22:13:20 2023] ", false},  // nothing after "] "
  };
  for (const Case& c : cases) EXPECT_EQ(Keep(regex::ParseHeader(c.line)), c.keep) << c.line;
}

// Extra blanks around the message are trimmed, while the time comes from the parentheses alone.
TEST(StoryLines, Split) {
  std::optional<SplitLine> s = split(regex::ParseHeader("(1700000005)[Tue Nov 14 22:13:25 2023]   Hello there  "));
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->At, core::Time::FromUnix(1700000005));
  EXPECT_EQ(s->Message, "Hello there");
  // These fail for different reasons: no opening "(", no digits, nothing after "]", a letter
  // within the time, a time not closed by ")", no "]" at all, and in the last two a time too large
  // to be read.
  for (std::string_view bad : {"1700000005)[x] y", "()[x] y", "(12)[x]", "(1x2)[x] y", "(12] y)", "(12)x y",
                               "(99999999999)[x] y", "(9223372037)[x] y"}) {
    EXPECT_FALSE(split(regex::ParseHeader(bad)).has_value()) << bad;
  }
  // The bracketed date is not needed: a time and some text after the first "]" are enough.
  EXPECT_TRUE(split(regex::ParseHeader("(1)] y")).has_value());
}

TEST(StoryLines, Clean) {
  // Both links shrink to the name before the colon, so "Gorak the Great" is lost and "Gorak"
  // stays. The blank after the closing colour code reaches the end of the text only once the code
  // is gone, and is then trimmed.
  EXPECT_EQ(clean(R"(  \#FFFF00\aNPC -5 Gorak:Gorak the Great\/a eyes \aPC 7 Ann:Ann\/a!\/c )"), "Gorak eyes Ann!");
}

TEST(StoryLines, MentionedNamesLongestFirst) {
  // "Gor" occurs in the text but has only 3 bytes, and names need more than 3.
  EXPECT_EQ(mentioned("Gorak roars at Gor", kEnemies), (std::vector<std::string>{"Gorak"}));
  // The lengths are 14, 7 and 5 bytes, which gives this order; "Gorak" is found inside the longer
  // name.
  EXPECT_EQ(mentioned("Gorak the Vile and a gnoll", kEnemies),
            (std::vector<std::string>{"Gorak the Vile", "a gnoll", "Gorak"}));
  EXPECT_TRUE(mentioned("gorak is lower case", kEnemies).empty());
}

// Two cases mark the time limit: -15 is told and -16 is not. The speech cases show that a pet is
// dropped only when its owner is in the raid: Bob is, Zed is not.
TEST(StoryLines, LineEntries) {
  struct Case {
    std::string name;
    std::string line;
    std::optional<Entry> want;
  } cases[] = {
      {"mob speech", At(3, R"(\aNPC 12345 Gorak:Gorak\/a says, "You will all die!")"),
       Entry{.T = 3, .Kind = "says", .Text = R"(Gorak says, "You will all die!")", .Names = {"Gorak"}}},
      {"speech by the user", At(3, R"(\aNPC 1 You:You\/a says, "hi")"), std::nullopt},
      {"speech by a one-word ally", At(3, R"(\aNPC 1 Ann:Ann\/a says, "hi")"), std::nullopt},
      {"speech by a raid member's pet", At(3, R"(\aNPC 1 Bob's wolf:Bob's wolf\/a growls)"), std::nullopt},
      {"speech by another's pet", At(3, R"(\aNPC 1 Zed's wolf:Zed's wolf\/a growls)"),
       Entry{.T = 3, .Kind = "says", .Text = "Zed's wolf growls", .Names = {"Zed's wolf"}}},
      {"broken link", At(3, R"(\aNPC Gorak says hi)"), std::nullopt},
      {"warning naming enemies", At(-15, R"(\#FF0000Gorak and Gor shake the floor!\/c)"),
       Entry{.T = -15, .Kind = "warning", .Text = "Gorak and Gor shake the floor!", .Names = {"Gorak"}}},
      {"warning naming nobody", At(1, R"(\#FF0000The floor shakes!)"),
       Entry{.T = 1, .Kind = "warning", .Text = "The floor shakes!"}},
      {"too early", At(-16, R"(\#FF0000The floor shakes!)"), std::nullopt},
      {"insight noise", At(1, R"(\#FFFF00Your insight to Gorak is 5.)"), std::nullopt},
      {"star noise", At(1, R"(\#FFFF00*** hello ***)"), std::nullopt},
      {"ready noise", At(1, R"(\#FFFF00Divine Aura is now ready for use!)"), std::nullopt},
      {"control by an enemy", At(2, "Gorak gains control of Ann!"),
       Entry{.T = 2, .Kind = "control", .Text = "Gorak gains control of Ann!", .Names = {"Gorak"}}},
      {"control by a mob link", At(2, R"(\aPC 9 Ann:Ann\/a sees that Gorak the Vile gains control of Bob)"),
       std::nullopt},  // controller "Ann sees that Gorak the Vile" is no enemy
      {"control by a stranger", At(2, "Zed gains control of Ann"), std::nullopt},
      {"control by the wrong case", At(2, "gorak gains control of Ann"), std::nullopt},
      {"control that does not match after cleaning", At(2, R"( gains control of Ann\/c)"), std::nullopt},
      {"no head", R"(\#FF0000The floor shakes!)", std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<Entry> got = lineEntry(regex::ParseHeader(c.line), Clock, kRaid, kEnemies);
    // Comparing the optionals covers both outcomes: a case without an entry matches only an empty
    // result.
    EXPECT_EQ(got, c.want) << c.name;
  }
}

// Ann is in the shared raid set and, for this test, also an enemy; the raid name decides.
TEST(StoryLines, ControlByARaidNamedEnemyIsNotTold) {
  const NameSet enemies = {"Ann"};
  EXPECT_FALSE(lineEntry(regex::ParseHeader(At(0, "Ann gains control of Bob")), Clock, kRaid, enemies).has_value());
}

// A death names its killer only if that is an enemy, so the kill by Bob has the text but no names.
// The rat is neither player nor enemy and gives nothing.
TEST(StoryLines, KillEntries) {
  auto is_player = [](std::string_view n) { return n == "Ann" || n == "Bob"; };
  struct Case {
    const char* source;
    const char* target;
    std::optional<Entry> want;
  } cases[] = {
      {"", "Ann", Entry{.T = 4, .Kind = "death", .Text = "Ann was killed"}},
      {"Gorak", "Ann", Entry{.T = 4, .Kind = "death", .Text = "Ann was killed by Gorak", .Names = {"Gorak"}}},
      {"Bob", "Ann", Entry{.T = 4, .Kind = "death", .Text = "Ann was killed by Bob"}},
      {"Ann", "Gorak", Entry{.T = 4, .Kind = "killed", .Text = "Gorak was killed by Ann", .Names = {"Gorak"}}},
      {"Ann", "a rat", std::nullopt},
  };
  for (const Case& c : cases) {
    models::Event kill;
    kill.Type = models::EventType::Kill;
    kill.Source = c.source;
    kill.Target = c.target;
    EXPECT_EQ(killEntry(is_player, kEnemies, 4, kill), c.want) << c.source << " " << c.target;
  }
}

// "you" is there without a combatant of that name. The wolf drops out for the blank in its name
// and Gorak for not being an ally, while "ÉLAN" shows that lowering also covers letters outside
// ASCII.
TEST(StoryLines, RaidNames) {
  auto fight = models::NewEncounter("Zone", kStart);
  fight->Combatants.emplace("Ann", models::NewCombatantStats("Ann", true));
  fight->Combatants.emplace("Bob's wolf", models::NewCombatantStats("Bob's wolf", true));
  fight->Combatants.emplace("Gorak", models::NewCombatantStats("Gorak", false));
  fight->Combatants.emplace("ÉLAN", models::NewCombatantStats("ÉLAN", true));
  EXPECT_EQ(raidNames(*fight), (NameSet{"ann", "you", "élan"}));
}

}  // namespace
}  // namespace vantorel::story
