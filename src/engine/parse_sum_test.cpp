/*
 * Checks how a fight becomes chat text, working from the whole down to the parts. The first tests
 * build fights with the test support builders, condense them with ParseSumOf and compare the
 * fields or the finished text. Texts skips that step and fills ParseSum by hand, so Chat is tested
 * without any parsing. The last two tests pin down the number and clock formats that the expected
 * texts are made of.
 */
#include "engine/parse_sum.h"

#include <gtest/gtest.h>

#include <string>

#include "testsupport/fights.h"

namespace vantorel::engine {
namespace {

using testsupport::FightBuilder;
using testsupport::kStartUnix;

TEST(ChatParse, NoFight) { EXPECT_EQ(FormatChatParse(nullptr), ""); }

TEST(ChatParse, GorakFight) {
  // Rates are damage over the fight's 75 s: Ann's 90000 plus her wolf's 10000 give 1333.3, shown
  // as 1.33K, and Bob's 50000 give 667. The shares are of the 150000 total, so 67% and 33%.
  auto fight = testsupport::GorakFight();
  // The wolf's damage and its biggest named hit go to Ann; Cid only healed
  // and Dee did nothing: no lines. Lines end in CRLF, none after the last.
  EXPECT_EQ(FormatChatParse(fight.get()),
            "(01:15) Gorak: 2.00K\r\n"
            "Ann-Bite-16.00K\r\n"
            "\r\n"
            "67% | 1.33K | Ann\r\n"
            "33% | 667 | Bob");
}

TEST(ChatParse, SumOfAFight) {
  auto fight = testsupport::GorakFight();
  ParseSum p = ParseSumOf(*fight);
  EXPECT_EQ(p.Title, "Gorak");
  EXPECT_EQ(p.Zone, "Test Zone");
  EXPECT_EQ(p.Duration, 75);
  EXPECT_EQ(p.End, core::Time::FromUnix(kStartUnix + 75));
  // The sum still lists the wolf as a row of its own and keeps allies without damage. Pets are
  // folded into owners and empty rows dropped later, when Chat writes the text.
  EXPECT_EQ(p.Allies,
            (std::vector<ParseAlly>{
                {"Ann", 90000, 0}, {"Ann's wolf", 10000, 0}, {"Bob", 50000, 0}, {"Cid", 0, 5000}, {"Dee", 0, 0}}));
  // The missed 20K Strike and Gorak's 50K Crush do not count.
  EXPECT_EQ(p.MaxHit, (ParseHit{"Ann's wolf", "Bite", 16000}));
  EXPECT_EQ(p.MaxNamedHit, (ParseHit{"Ann's wolf", "Bite", 16000}));
  EXPECT_EQ(p.Owner("Ann's wolf"), "Ann");
  EXPECT_EQ(p.Owner("Gorak"), "Gorak");
}

TEST(ChatParse, BiggestHits) {
  FightBuilder b("X", "Z", kStartUnix, 10);
  b.Combatant("Ann", true);
  b.Combatant("Bob", true);
  b.Combatant("Gorak", false);
  b.Event({"Ann", "Gorak", "", 900, models::SwingType::AutoAttack})   // a hit, but not a named one
      .Event({"Ann", "Gorak", "Fire", 500, models::SwingType::None})  // a named damage, no swing
      .Event({"Bob", "Gorak", "Burn", 500})                            // a tie: Ann's stays
      .Event({"Stranger", "Gorak", "Nuke", 5000})                      // no stats: not an ally
      .Event({"Ann", "Gorak", "Mend", 3000, models::SwingType::Heal, models::EventType::Heal});
  ParseSum p = ParseSumOf(b.Fight());
  EXPECT_EQ(p.MaxHit, (ParseHit{"Ann", "", 900}));
  EXPECT_EQ(p.MaxNamedHit, (ParseHit{"Ann", "Fire", 500}));

  // Here the one hit was avoided, so both maxima keep their starting amount of 0 although it
  // carries a name and the largest amount.
  FightBuilder none("X", "Z", kStartUnix, 10);
  none.Combatant("Ann", true);
  none.Event({"Ann", "Gorak", "Fire", 900, models::SwingType::Ability, models::EventType::Damage,
              models::FailKind::Avoided});
  ParseSum q = ParseSumOf(none.Fight());
  EXPECT_EQ(q.MaxHit.Amount, 0);
  EXPECT_EQ(q.MaxNamedHit.Amount, 0);
}

TEST(ChatParse, Texts) {
  struct Case {
    const char* name;
    ParseSum sum;
    std::string want;
  } cases[] = {
      {"no title, equal owners by name",
       {.Duration = 10, .Allies = {{"Zed", 100, 0}, {"Amy", 100, 0}}},
       "(00:10) Unknown Encounter: 20\r\n\r\n50% | 10 | Amy\r\n50% | 10 | Zed"},
      {"shares rounded on their own",
       {.Title = "T", .Duration = 3, .Allies = {{"A", 1, 0}, {"B", 1, 0}, {"C", 1, 0}}},
       "(00:03) T: 1\r\n\r\n33% | 0 | A\r\n33% | 0 | B\r\n33% | 0 | C"},
      {"no ally damage", {.Title = "T", .Duration = 3725, .Allies = {{"A", 0, 50}}}, "(1:02:05) T: 0\r\n"},
      {"a named hit without damage rows",
       {.Title = "T", .Duration = 0, .MaxNamedHit = {"Pet", "Bite", 1234}},
       "(00:01) T: 0\r\nPet-Bite-1.23K\r\n"},
      {"owners from the lookup",
       {.Title = "T",
        .Duration = 2,
        .Allies = {{"Bo's imp", 3000, 0}, {"Bo", 1000, 0}, {"Al", 2000, 0}},
        .Owner = [](std::string_view n) { return n == "Bo's imp" ? std::string("Bo") : std::string(n); },
        .MaxNamedHit = {"Bo's imp", "Zap", 2000}},
       "(00:02) T: 3.00K\r\nBo-Zap-2.00K\r\n\r\n67% | 2.00K | Bo\r\n33% | 1.00K | Al"},
  };
  // Two cases worth tracing: a duration of 0 counts as 1 s, hence "(00:01)", and with the lookup
  // Bo gets 3000 + 1000 over 2 s, 2.00K, and so sorts before Al's 1.00K.
  for (const Case& c : cases) EXPECT_EQ(c.sum.Chat(), c.want) << c.name;
}

// The suffix is picked before rounding, so 999999 stays in thousands and prints as "1000.00K"
// rather than "1.00M". A negative number takes its suffix by size: -1500 becomes "-1.50K".
TEST(ChatParse, Numbers) {
  struct Case {
    double x;
    const char* want;
  } cases[] = {
      {0, "0"},          {999, "999"},     {999.4, "999"},  {1000, "1.00K"}, {1234, "1.23K"},  {999999, "1000.00K"},
      {1e6, "1.00M"},    {2.5e9, "2.50B"}, {1e12, "1.00T"}, {3e15, "3.00Q"}, {4e18, "4.00Qi"}, {1e21, "1.00Sx"},
      {-1500, "-1.50K"}, {-20, "-20"},
  };
  for (const Case& c : cases) EXPECT_EQ(internal::chatNumber(c.x), c.want) << c.x;
}

// Fractions of a second are cut off, not rounded: 59.9 gives "00:59". Hours have no leading zero
// and may grow to two digits.
TEST(ChatParse, Clock) {
  struct Case {
    double secs;
    const char* want;
  } cases[] = {
      {0, "00:00"},      {59.9, "00:59"},   {75, "01:15"},       {3599, "59:59"},
      {3600, "1:00:00"}, {3725, "1:02:05"}, {36000, "10:00:00"},
  };
  for (const Case& c : cases) EXPECT_EQ(internal::chatClock(c.secs), c.want) << c.secs;
}

}  // namespace
}  // namespace vantorel::engine
