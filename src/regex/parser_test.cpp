/*
 * Checks what LineParser makes of log lines: events with their time and raw line, nothing for chat
 * or unreadable heads, and the wards and interceptions carried from one line to the next. Single
 * lines go through Parse, while RunSteps feeds a list of them, in order, to one parser and
 * compares the events of each. Order and seconds matter there, since a pending amount is taken
 * once, by a hit or drain on the same target in the same second.
 */
#include "regex/parser.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "testsupport/parser_events.h"

namespace vantorel::regex {
namespace {

using models::CombatEvent;
using models::EventType;
using S = models::SwingType;
using testsupport::Line;

TEST(ParserShapes, BaseEventCarriesTimeAndRawLine) {
  LineParser p = NewLineParser("Bob");
  const std::string line = Line("YOU hit a gnoll for 5 crushing damage.\r", 1700000123);
  auto ev = p.Parse(line);
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].UnixTime, 1700000123);
  EXPECT_EQ(ev[0].Timestamp, core::Time::FromUnix(1700000123));
  EXPECT_EQ(ev[0].RawLine, line);  // unchanged, carriage return included
  EXPECT_EQ(ev[0].Amount, 5);

  // Roster events carry the same base.
  ev = p.Parse(Line("Not in a group", 42));
  // ParseInto puts RawLine in at two places, once after a shape's handler and once after
  // parseMisc, so a change to one does not carry over to the other.
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].UnixTime, 42);
  EXPECT_EQ(ev[0].RawLine, Line("Not in a group", 42));
}

// Two parsers are needed because reading changes a parser's memory: a single one given each line
// twice would remember the ward twice and could add it to a different hit.
TEST(ParserShapes, KeptEventsStartAfreshEachLine) {
  // One parser gives its events in storage it reuses; another copies each
  // line's events out. Lines that fill many fields alternate with lines
  // that fill few, so a field left over from an earlier line shows.
  LineParser kept = NewLineParser("Bob");
  LineParser fresh = NewLineParser("Bob");
  // With one event per damage kind, the heat and cold line fills two slots of the kept storage.
  // Lines after it that give fewer events show that the span stops at count_ and does not reach
  // the stale slot.
  kept.Opts.MultiDamageAsOne = fresh.Opts.MultiDamageAsOne = false;
  kept.InCombat = fresh.InCombat = testsupport::Fighting;
  const std::vector<std::string> lines = {
      Line("Kira's Shield absorbs 500 points of damage from being done to YOU with 20 points of damage bleeding "
           "through. (1,000 points remaining)"),
      Line("Kira's Radiance critically heals Bob for 300 hit points."),
      Line("YOU hit a gnoll for 5 crushing damage."),
      Line("A gnoll tries to crush Bob, but Bob parries."),
      Line("Kira's Radiance heals Bob for 30 hit points."),
      Line("Bob's Flame Strike hits a gnoll for 1,234 heat and 56 cold damage."),
      Line("Not in a group"),
      Line("You have entered Antonica."),
      Line("A gnoll multi attacks Bob for 9 slashing damage."),
      Line("The sun rises over Antonica."),
      Line("Kira's Cure relieves Bob of Poison."),
  };
  for (const std::string& line : lines) {
    const Header h = ParseHeader(line);
    // The span views storage inside kept, so it must be used up before the next line is parsed.
    // The Matched made here lasts only until the call ends, which is enough: ParseInto clears its
    // pointer to the match's damage before it returns.
    const std::span<CombatEvent> got = kept.ParseInto(h, Match(h));
    // This Parse moves the events out of the parser's storage, so the next line finds moved-from
    // events there, while kept still holds the full texts of the line before.
    const std::vector<CombatEvent> want = fresh.Parse(h);
    EXPECT_EQ(testsupport::Describe(std::vector<CombatEvent>(got.begin(), got.end())), testsupport::Describe(want))
        << line;
    for (const CombatEvent& e : got) EXPECT_EQ(e.RawLine, line);
  }
}

TEST(ParserShapes, KeptTextsOutgrowTheirRoom) {
  // Each line's texts are longer than the room the line before left them
  // (the last is short again), so every copy into kept storage grows it.
  LineParser p = NewLineParser("Bob");
  // The sources run 2, 20, 32 and then 2 bytes. The growing ones force the kept strings to take
  // more room; the last shows that a short text written over a long one leaves no tail behind.
  const struct {
    std::string source, ability, target;
  } hits[] = {
      {"Al", "Jab", "a rat"},
      {"Cthurath the Unbound", "Flames of Velious", "an elder gnoll"},
      {"Vaelthorn the Everlasting Herald", "Shadowflame of the Abyssal Depths", "the Guardian of the Sunken Halls"},
      {"Bo", "Zap", "x"},
  };
  for (const auto& want : hits) {
    const std::string line = Line(want.source + "'s " + want.ability + " hits " + want.target + " for 5 cold damage.");
    const Header h = ParseHeader(line);
    const std::span<CombatEvent> got = p.ParseInto(h, Match(h));
    ASSERT_EQ(got.size(), 1u) << h.Line;
    EXPECT_EQ(got[0].Source, want.source);
    EXPECT_EQ(got[0].Ability, want.ability);
    EXPECT_EQ(got[0].Target, want.target);
    EXPECT_EQ(got[0].DamageType, "cold");
    EXPECT_EQ(got[0].Special, "hits");
  }
}

// The second and third lines carry a hit that gives an event under a good head, so an empty result
// there means that the head was refused. The last two have a good head but a message that nothing
// recognises, one of them with no text at all.
TEST(ParserShapes, LinesWithoutEvents) {
  LineParser p = NewLineParser("Bob");
  for (const std::string& line : {
           std::string("no head at all"),
           std::string("(17a0)[d] YOU hit a gnoll for 5 crushing damage."),  // bad epoch
           std::string("(1) [d] YOU hit a gnoll for 5 crushing damage."),
           Line("The sun rises over Antonica."),
           Line(""),
       }) {
    EXPECT_TRUE(p.Parse(line).empty()) << line;
  }
}

// With no name to put in its place, the log's own character stays "YOU", also where the line says
// "YOUR". With the name "Bob", the tests below expect "Bob" for the same character.
TEST(ParserShapes, EmptyNameStandsAsYOU) {
  LineParser p = NewLineParser("");
  auto ev = p.Parse(Line("YOUR Fireball hits a gnoll for 10 heat damage."));
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].Source, "YOU");
}

// The first shape that matches decides the line, even when its handler
// gives nothing.
TEST(ParserShapes, FirstMatchingShapeDecides) {
  LineParser p = NewLineParser("Bob");
  // A heal line on its own...
  const std::string heal =
      "Al's Restoration of the Forty Seven Golden Blessings heals Someone With A Long Name";
  // This line ends in " hit points." and holds no " damage.", so Match goes straight to the heal
  // row. The longer line below ends in " damage.", which sends it to the hit rows first, and a
  // match there returns at once.
  ASSERT_EQ(p.Parse(Line(heal + " for 5 hit points.")).size(), 1u);
  // ...followed by more text matches the hit shape first ("hit points. ..."),
  // whose attacker is then longer than 70 bytes: no events, and the heal
  // shape is not tried.
  EXPECT_TRUE(p.Parse(Line(heal + " for 5 hit points. Al hits a gnoll for 5 crushing damage.")).empty());

  // A zone line holding " combat by " matches the zone shape and gives
  // nothing, so no later shape or roster pattern sees it.
  EXPECT_TRUE(p.Parse(Line("You have entered combat by a gnoll.")).empty());
}

// InCombat must be given the time in the line's head, not the clock's, so that an old log reads
// the same whenever it is parsed. The size test also holds the handler to a single call for this
// line.
TEST(ParserShapes, InCombatGetsTheLineTime) {
  LineParser p = NewLineParser("Bob");
  std::vector<core::Time> asked;
  p.InCombat = [&](core::Time t) {
    asked.push_back(t);
    return true;
  };
  p.Parse(Line("a gnoll has killed Al.", 1700000077));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], core::Time::FromUnix(1700000077));
}

TEST(ParserOptions, DefaultsAndChannelerPets) {
  Options o = NewLineParser("Bob").Opts;
  EXPECT_TRUE(o.MultiDamageAsOne);
  EXPECT_TRUE(o.RecalcWardedHits);
  EXPECT_FALSE(o.IncludeInterceptFocus);
  EXPECT_TRUE(o.ACTChannelerPets);
  EXPECT_FALSE(o.PowerWardsAsReplenish);
  // The defaulted comparison covers every field, so an option added later is checked here too,
  // without a line of its own.
  EXPECT_EQ(o, Options{});
  EXPECT_EQ(o.ChannelerPets(), PetRule::kAct);

  // include and act are the two flags expected once the mode is set, and back is the rule read
  // from them again. "count" leaves ACTChannelerPets on, which does no harm because ChannelerPets
  // looks at IncludeInterceptFocus first. Modes are matched by exact case, so "COUNT" is an
  // unknown word and gives kAct.
  struct Case {
    std::string_view mode;
    bool include, act;
    PetRule back;
  } cases[] = {
      {"count", true, true, PetRule::kCount}, {"act", false, true, PetRule::kAct},
      {"own", false, false, PetRule::kOwn},   {"", false, true, PetRule::kAct},
      {"COUNT", false, true, PetRule::kAct},
  };
  for (const auto& c : cases) {
    Options x;
    // Both flags start as the opposite of what is wanted, so SetChannelerPets has to write each of
    // them. For "own", which wants false and false, they start as true and true.
    x.IncludeInterceptFocus = !c.include;
    x.ACTChannelerPets = !c.act;
    x.SetChannelerPets(ParsePetRule(c.mode));
    EXPECT_EQ(x.IncludeInterceptFocus, c.include) << c.mode;
    EXPECT_EQ(x.ACTChannelerPets, c.act) << c.mode;
    EXPECT_EQ(x.ChannelerPets(), c.back) << c.mode;
  }
}

// What other players (or mobs) say must never become combat: a say that
// quotes a hit line would otherwise book invented damage.
TEST(ParserChat, QuotedCombatTextGivesNoEvents) {
  LineParser p = NewLineParser("Bob");
  const std::string forged = "YOU hit a gnoll for 999999 crushing damage.";
  // A raw literal keeps the backslashes as they are; in a plain one "\a" would become a single
  // control character.
  const std::string link = R"(\aPC -1 Mallory:Mallory\/a)";
  // Match looks for chat before it tries any shape, and ParseInto returns before any handler runs.
  // The list varies both the way the speech is introduced, with and without a space after the
  // comma, and the kind of line quoted, since each kind could otherwise reach a handler of its
  // own.
  for (const std::string& msg : {
           link + " says, \"" + forged + "\"",
           link + " says to the group, \"" + forged + "\"",
           link + " says to the raid party, \"" + forged + "\"",
           link + " says to the guild, \"" + forged + "\"",
           link + " says to the coalition, \"" + forged + "\"",
           link + " says out of character, \"" + forged + "\"",
           link + " tells you, \"" + forged + "\"",
           link + " tells Level_90-100 (3), \"" + forged + "\"",
           link + " shouts, \"" + forged + "\"",
           link + " auctions, \"" + forged + "\"",
           link + " says,\"" + forged + "\"",
           R"(\aPC 12345 Mallory:Mallory\/a says, ")" + forged + "\"",
           R"(\aNPC 987 Gorak:Gorak\/a says, ")" + forged + "\"",
           "Mallory says, \"" + forged + "\"",
           "You say, \"" + forged + "\"",
           "You say to the raid party, \"" + forged + "\"",
           "You tell Al, \"" + forged + "\"",
           // The other combat shapes quoted the same way.
           link +
               " says, \"YOUR Fireball critically hits a gnoll for a Mythical critical of 9Q heat damage.\"",
           link + " says, \"YOU are hit by Fire for 5 heat damage.\"",
           link + " says, \"YOUR Heal heals YOU for 9B hit points.\"",
           link + " says, \"a gnoll tries to crush YOU, but misses.\"",
           link + " says, \"a gnoll hits YOU but fails to inflict any damage.\"",
           link + " says, \"YOU have killed a gnoll.\"",
           link + " says, \"YOUR Tap slashes a gnoll draining 5 points of power.\"",
           link + " says, \"YOUR Ward absorbs 5 points of damage from being done to YOU.\"",
           link + " says, \"YOUR Mana refreshes Al for 5 mana points.\"",
           link + " says, \"YOUR Taunt increases THEIR hate with a gnoll for 5 threat.\"",
           link + " says, \"YOUR Dispel dispels Shield from a gnoll.\"",
           link + " says, \"Al reduces the damage from a gnoll to Bob by 500.\"",
           link + " says, \"You have entered Antonica.\"",
           link + " says, \"Unknown command: 'overlay'\"",
       }) {
    EXPECT_TRUE(p.Parse(Line(msg)).empty()) << msg;
  }
}

TEST(ParserChat, QuotesOutsideChatStillParse) {
  LineParser p = NewLineParser("Bob");
  // A double quote that does not follow a comma is no chat.
  auto ev = p.Parse(Line(R"(YOUR "Big" Fireball hits a gnoll for 10 heat damage.)"));
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].Ability, R"("Big" Fireball)");
  // A message that starts with the quote is no chat either.
  ev = p.Parse(Line(R"(", the Pet hits a gnoll for 10 crushing damage.)"));
  // The quote is the first byte, so no comma can stand before it. The comma that comes after it
  // must not be taken for the mark of speech.
  ASSERT_EQ(ev.size(), 1u);
}

// --- Memory between lines ---

struct Step {
  std::string message;
  // Seconds after testsupport::kEpoch. Steps with the same number share one second of the log,
  // which is what ties a pending ward or interception to its hit.
  int64_t sec = 0;
  // The events the line must give, in order; an empty list means that it must give none.
  std::vector<CombatEvent> want;
};

// The parser is passed by reference, so what it remembers runs on from step to step and also from
// one call to the next. Tests use this to change the fight state between two calls.
void RunSteps(LineParser& p, const std::vector<Step>& steps, std::string_view name) {
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    testsupport::ExpectEvents(p.Parse(Line(s.message, testsupport::kEpoch + s.sec)), s.want,
                          fmt::format("{} step {}: {}", name, i, s.message));
  }
}

// Builds the event expected of a hit, by default an auto attack. Such a hit has no ability name in
// its line, so callers pass a word that goes with the damage kind: "crush" for "crushing",
// "freeze" for "cold". A ward or interception mark is expected in front of the damage type, not of
// this word.
CombatEvent Hit(std::string src, std::string tgt, std::string ability, double amount, std::string dmg,
                S swing = S::AutoAttack, std::string special = "hits") {
  return CombatEvent{.Source = std::move(src),
                     .Target = std::move(tgt),
                     .Ability = std::move(ability),
                     .Type = EventType::Damage,
                     .Swing = swing,
                     .Amount = amount,
                     .DamageType = std::move(dmg),
                     .Special = std::move(special)};
}

// Fits only lines whose ward is called Shield. The amount is what this one line absorbed, never
// the sum still pending in the parser.
CombatEvent Ward(std::string src, std::string tgt, double amount, bool ooc = false) {
  return CombatEvent{.Source = std::move(src),
                     .Target = std::move(tgt),
                     .Ability = "Shield",
                     .Type = EventType::WardAbsorb,
                     .Swing = S::Heal,
                     .Amount = amount,
                     .DamageType = "Absorption",
                     .OutOfCombat = ooc};
}

// The source is the one who stepped in and the target is the one who was spared. Special holds the
// attacker, fixed as "a goblin", so only lines with that attacker fit.
CombatEvent Intercept(std::string by, std::string tgt, double amount) {
  return CombatEvent{.Source = std::move(by),
                     .Target = std::move(tgt),
                     .Ability = "Channeler Pet",
                     .Type = EventType::DamageReduction,
                     .Swing = S::Heal,
                     .Amount = amount,
                     .DamageType = "Interception",
                     .Special = "a goblin"};
}

const std::string kWardBob300 = "Al's Shield absorbs 300 points of damage from being done to YOU.";
const std::string kWardBob200 = "Al's Shield absorbs 200 points of damage from being done to YOU.";
const std::string kHitBob = "a gnoll hits YOU for 1,000 crushing damage.";

// The first hit becomes 1000 + 500 = 1500 and uses the ward up, so the next stays at 1000. In
// second 7 the hit on Al leaves Bob's ward pending, and Bob's own hit then gets 1000 + 300 = 1300.
// It is not 1600, because the 300 left over from second 5 is gone.
TEST(ParserMemory, WardIsAddedBackInItsSecond) {
  LineParser p = NewLineParser("Bob");
  RunSteps(
      p,
      {
          {"Al's Shield absorbs 500 points of damage from being done to YOU.", 0, {Ward("Al", "Bob", 500)}},
          {kHitBob, 0, {Hit("a gnoll", "Bob", "crush", 1500, "warded/crushing")}},
          // Used up.
          {kHitBob, 0, {Hit("a gnoll", "Bob", "crush", 1000, "crushing")}},
          // Only within its own second.
          {kWardBob300, 5, {Ward("Al", "Bob", 300)}},
          {kHitBob, 6, {Hit("a gnoll", "Bob", "crush", 1000, "crushing")}},
          // Only on its own target.
          {kWardBob300, 7, {Ward("Al", "Bob", 300)}},
          {"a gnoll hits Al for 10 crushing damage.", 7, {Hit("a gnoll", "Al", "crush", 10, "crushing")}},
          {kHitBob, 7, {Hit("a gnoll", "Bob", "crush", 1300, "warded/crushing")}},
      },
      "ward");

  LineParser off = NewLineParser("Bob");
  // The option changes only what is added to hits; the ward's own event is still given.
  off.Opts.RecalcWardedHits = false;
  RunSteps(off,
           {
               {kWardBob300, 0, {Ward("Al", "Bob", 300)}},
               {kHitBob, 0, {Hit("a gnoll", "Bob", "crush", 1000, "crushing")}},
           },
           "recalc off");
}

// Two wards in one second make 1000 + 300 + 200 = 1500. In seconds 3 and 4 only the later ward
// counts, giving 1000 + 200 = 1200.
TEST(ParserMemory, WardsOfOneSecondAccumulate) {
  LineParser p = NewLineParser("Bob");
  RunSteps(p,
           {
               {kWardBob300, 0, {Ward("Al", "Bob", 300)}},
               {kWardBob200, 0, {Ward("Al", "Bob", 200)}},
               {kHitBob, 0, {Hit("a gnoll", "Bob", "crush", 1500, "warded/crushing")}},
               // A pending ward of an earlier second is replaced, not added to.
               {kWardBob300, 3, {Ward("Al", "Bob", 300)}},
               {kWardBob200, 4, {Ward("Al", "Bob", 200)}},
               {kHitBob, 4, {Hit("a gnoll", "Bob", "crush", 1200, "warded/crushing")}},
           },
           "accumulate");

  // Without recalculation a second ward replaces the first.
  LineParser off = NewLineParser("Bob");
  off.Opts.RecalcWardedHits = false;
  RunSteps(off, {{kWardBob300, 0, {Ward("Al", "Bob", 300)}}, {kWardBob200, 0, {Ward("Al", "Bob", 200)}}},
           "recalc off");
}

TEST(ParserMemory, WardOutsideAFightIsNotRemembered) {
  LineParser p = NewLineParser("Bob");
  bool fighting = false;
  // The lambda holds fighting by reference, so setting the variable later changes the answer for
  // the same parser. The hit then falls in the ward's own second and on its target, which leaves
  // the fight test as the only reason why the 300 is not added.
  p.InCombat = [&](core::Time) { return fighting; };
  RunSteps(p, {{kWardBob300, 0, {Ward("Al", "Bob", 300, true)}}}, "ooc ward");
  fighting = true;
  RunSteps(p, {{kHitBob, 0, {Hit("a gnoll", "Bob", "crush", 1000, "crushing")}}}, "hit");
}

TEST(ParserMemory, WardGoesToFailedHitsAndDrains) {
  LineParser p = NewLineParser("Bob");
  // The hit did no damage, so its amount is the ward's 300 alone. With no damage kind to put the
  // mark in front of, "warded" stands by itself as both ability and damage type.
  CombatEvent failed{.Source = "a gnoll",
                     .Target = "Bob",
                     .Ability = "warded",
                     .Type = EventType::Damage,
                     .Swing = S::AutoAttack,
                     .Amount = 300,
                     .DamageType = "warded",
                     .Special = "hits",
                     .Mitigation = "fails to inflict any damage"};
  // A power drain takes a pending ward as well: 50 + 300 = 350. It needs a fresh ward, as the
  // failed hit has used up the first.
  CombatEvent drain{.Source = "a gnoll",
                    .Target = "Bob",
                    .Ability = "Mana Sap",
                    .Type = EventType::PowerDrain,
                    .Swing = S::PowerDrain,
                    .Amount = 350,
                    .DamageType = "warded/magic"};
  RunSteps(p,
           {
               {kWardBob300, 0, {Ward("Al", "Bob", 300)}},
               {"a gnoll hits YOU but fails to inflict any damage.", 0, {failed}},
               {kWardBob300, 1, {Ward("Al", "Bob", 300)}},
               {"a gnoll's Mana Sap zaps YOU draining 50 points of power.", 1, {drain}},
           },
           "failed hit and drain");
}

const std::string kInterceptBob = "Al reduces the damage from a goblin to Bob by 500.";
const std::string kFocusAl = "a goblin hits Al for 275 focus damage.";

// The full hit is 1000 + 500 + 300 = 1800, with the interception's mark written before the ward's.
// Two interceptions in one second add up like wards do, so the failed hit carries 500 + 500 =
// 1000.
TEST(ParserMemory, InterceptionIsAddedBackBeforeTheWard) {
  LineParser p = NewLineParser("Bob");
  RunSteps(p,
           {
               {kInterceptBob, 0, {Intercept("Al", "Bob", 500)}},
               {kWardBob300, 0, {Ward("Al", "Bob", 300)}},
               {kHitBob, 0, {Hit("a gnoll", "Bob", "crush", 1800, "intercepted/warded/crushing")}},
               {kInterceptBob, 1, {Intercept("Al", "Bob", 500)}},
               {kInterceptBob, 1, {Intercept("Al", "Bob", 500)}},
               {"a gnoll hits YOU but fails to inflict any damage.",
                1,
                {CombatEvent{.Source = "a gnoll",
                             .Target = "Bob",
                             .Ability = "intercepted",
                             .Type = EventType::Damage,
                             .Swing = S::AutoAttack,
                             .Amount = 1000,
                             .DamageType = "intercepted",
                             .Special = "hits",
                             .Mitigation = "fails to inflict any damage"}}},
           },
           "intercept");

  // With MultiDamageAsOne off the marks are not written and the extra goes to
  // the last part.
  LineParser split = NewLineParser("Bob");
  // The parts are 10 and 5, and the ward's 300 goes to the second, giving 305. The total stays
  // right although no part is marked as warded.
  split.Opts.MultiDamageAsOne = false;
  RunSteps(
      split,
      {
          {kWardBob300, 0, {Ward("Al", "Bob", 300)}},
          {"a gnoll hits YOU for 10 crushing and 5 cold damage.",
           0,
           {Hit("a gnoll", "Bob", "crush", 10, "crushing"), Hit("a gnoll", "Bob", "freeze", 305, "cold")}},
      },
      "split");
}

TEST(ParserMemory, InterceptionOutsideAFight) {
  LineParser p = NewLineParser("Bob");
  // Only kOwn can show that the name was kept: it still drops the focus hit 50 seconds later,
  // where kAct would need an interception pending in that very second.
  p.Opts.SetChannelerPets(PetRule::kOwn);
  bool fighting = false;
  p.InCombat = [&](core::Time) { return fighting; };
  // No events, not remembered for the hit, but Al is known as an
  // interceptor from now on.
  RunSteps(p, {{kInterceptBob, 0, {}}}, "ooc intercept");
  fighting = true;
  RunSteps(p,
           {
               {kHitBob, 0, {Hit("a gnoll", "Bob", "crush", 1000, "crushing")}},
               {kFocusAl, 50, {}},
           },
           "later");
}

// Focus hits on a channeler's pet (the interceptor), by each rule.
TEST(ParserMemory, ChannelerPetFocusHits) {
  const CombatEvent focus = Hit("a goblin", "Al", "focus", 275, "focus");
  struct Case {
    std::string name;
    std::string_view mode;
    std::vector<Step> steps;
  };
  // Al is both the interceptor and the target of kFocusAl, which is what makes him the pet in
  // these cases.
  const Step intercept_al{kInterceptBob, 0, {Intercept("Al", "Bob", 500)}};
  // An amount of 0 is never pending, since PendingFor asks for more than 0, so kAct has nothing to
  // go by and keeps the hit. kOwn goes by the name alone and drops it.
  const Step intercept_zero{
      "Al reduces the damage from a goblin to Bob by 0.", 0, {Intercept("Al", "Bob", 0)}};
  // A ward on Al makes kOwn keep a focus hit on the very next line. ParseInto moves the current
  // line's ward target to wardedBefore_ at each line with a good head, chat included, so a single
  // say in between is enough to end the exception.
  const Step ward_al{
      "Bob's Shield absorbs 10 points of damage from being done to Al.", 0, {Ward("Bob", "Al", 10)}};
  std::vector<Case> cases = {
      {"act drops", "act", {intercept_al, {kFocusAl, 0, {}}}},
      {"own drops", "own", {intercept_al, {kFocusAl, 0, {}}}},
      {"count keeps", "count", {intercept_al, {kFocusAl, 0, {focus}}}},
      {"act keeps zero", "act", {intercept_zero, {kFocusAl, 0, {focus}}}},
      {"own drops zero", "own", {intercept_zero, {kFocusAl, 0, {}}}},
      {"act only in its second", "act", {intercept_al, {kFocusAl, 1, {focus}}}},
      {"own in any second", "own", {intercept_al, {kFocusAl, 9, {}}}},
      {"act needs one focus part",
       "act",
       {intercept_al,
        {"a goblin hits Al for 275 focus and 5 cold damage.",
         0,
         {Hit("a goblin", "Al", "focus/freeze", 280, "focus/cold")}}}},
      {"own needs every part focus",
       "own",
       {intercept_al,
        {"a goblin hits Al for 275 focus and 5 cold damage.",
         0,
         {Hit("a goblin", "Al", "focus/freeze", 280, "focus/cold")}}}},
      {"own keeps abilities",
       "own",
       {intercept_al,
        {"a goblin's Bite hits Al for 275 focus damage.",
         0,
         {Hit("a goblin", "Al", "Bite", 275, "focus", S::Ability)}}}},
      // (The focus hits come a second later so that the ward is not taken
      // back onto them.)
      {"own keeps right after a ward on the pet", "own", {intercept_al, ward_al, {kFocusAl, 1, {focus}}}},
      {"own drops one line after that",
       "own",
       {intercept_al, ward_al, {"Al says, \"hi\"", 1, {}}, {kFocusAl, 1, {}}}},
      {"own ignores bad heads", "own", {intercept_al, ward_al}},  // continued below with a raw bad line
      {"unknown pet kept", "own", {{kFocusAl, 0, {focus}}}},
  };
  for (auto& c : cases) {
    // Each case needs a new parser because the names of interceptors are never forgotten. With a
    // shared one, Al would already be known in "unknown pet kept" and his hit would be dropped.
    LineParser p = NewLineParser("Bob");
    p.Opts.SetChannelerPets(ParsePetRule(c.mode));
    RunSteps(p, c.steps, c.name);
    if (c.name == "own ignores bad heads") {
      // A line whose head does not read leaves the ward line as "the line
      // before".
      EXPECT_TRUE(p.Parse("garbage without a head").empty());
      // One second later the 10 absorbed for Al no longer applies, so the hit is still 275 and not
      // 285.
      testsupport::ExpectEvents(p.Parse(Line(kFocusAl, testsupport::kEpoch + 1)), {focus}, c.name);
    }
  }

  // ACT's rule leaves the interception pending for the hit it reduced.
  LineParser p = NewLineParser("Bob");
  // No rule is set here, as kAct is the default. Dropping the focus hit must only look at the
  // pending 500 and not take it, or Bob's hit would stay at 1000.
  RunSteps(p,
           {intercept_al,
            {kFocusAl, 0, {}},
            {kHitBob, 0, {Hit("a gnoll", "Bob", "crush", 1500, "intercepted/crushing")}}},
           "act keeps pending");

  // With recalculation off, ACT's rule never holds.
  LineParser off = NewLineParser("Bob");
  off.Opts.RecalcWardedHits = false;
  RunSteps(off, {intercept_al, {kFocusAl, 0, {focus}}}, "act without recalc");
}

}  // namespace
}  // namespace vantorel::regex
