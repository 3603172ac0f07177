/*
 * Checks which log lines and combat events a written match fits, what captures a fit gives, and
 * how the runner's index spares pattern runs. The MatchLine tests parse one match, ask it of a
 * runner made for a known player and compare the captures as text. The later tests go below that:
 * they count pattern runs and line forms, hold the byte tests for literals against the regex
 * engine, and compare the index's candidates with matches asked one by one. There a match is known
 * by its address or its id, so the order of adding counts.
 */
#include "timeline/match_line.h"

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/re.h"
#include "core/strings.h"
#include "testsupport/events.h"
#include "timeline/matches.h"
#include "timeline/parser.h"
#include "timeline/runner.h"
#include "timeline/runs.h"
#include "timeline/tokens.h"

namespace vantorel::timeline {
namespace {

using testsupport::CombatEvent;
using testsupport::EventType;
using testsupport::Ev;
using testsupport::Hit;
using testsupport::Kill;
using testsupport::Miss;
using testsupport::Ward;

// A text that doesn't parse is a non-fatal failure: the test goes on with an empty Matcher. Tokens
// left after the match aren't noticed here, so a typo behind a valid match would pass.
Matcher matcherOf(std::string_view text) {
  auto tokens = internal::tokenize(text, 1);
  EXPECT_TRUE(tokens) << text;
  internal::Cursor cur(tokens ? *tokens : std::vector<internal::Token>{}, 1);
  auto m = internal::matcher(cur);
  EXPECT_TRUE(m) << text << ": " << m.error().String();
  return m ? *m : Matcher{};
}

// show writes fits as "k=v k=v | k=v", keys in order.
std::string show(const std::vector<Vars>& fits) {
  // No fits and one fit without captures both give "". Where the difference matters, a test has to
  // look at the number of fits as well.
  std::vector<std::string> parts;
  for (const Vars& v : fits) {
    std::vector<std::string> kv;
    for (const auto& [k, x] : v) kv.push_back(k + "=" + x);
    parts.push_back(core::Join(kv, " "));
  }
  return core::Join(parts, " | ");
}

// An amount left at 0 gives no amount capture, which is why the miss and the dispel below are
// expected without one.
CombatEvent ability(EventType type, std::string source, std::string target, std::string name, double amount = 0) {
  return Ev(type, 0, std::move(source), std::move(target), amount, std::move(name));
}

// Matching is asked of a runner made for the player Aeralyn, in a block
// whose boss is Grimgut.
class MatchLine : public ::testing::Test {
 protected:
  // The match is parsed afresh on each call, so it is never one the runner holds, and these tests
  // see the match itself and not the index. Pass held for the captures that $name words look up;
  // null means there are none.
  std::vector<Vars> fit(std::string_view match, std::string_view msg, const std::vector<CombatEvent>& events = {},
                        const Vars* held = nullptr) {
    const Matcher m = matcherOf(match);
    // The matcher takes pointers, and these point into the caller's events, which outlive the
    // call.
    std::vector<const CombatEvent*> ptrs;
    for (const CombatEvent& e : events) ptrs.push_back(&e);
    return runs_->matcher().matches(block_, m, held, msg, ptrs);
  }

  // The block isn't among the runner's timelines, which are empty. It is handed in with the
  // question, and the word "boss" is read from its Boss.
  Timeline block_{.Name = "B", .Boss = "Grimgut"};
  // Held by pointer so that a test can put a runner with another player in its place, as
  // NoPlayerYet does.
  std::unique_ptr<internal::Runs> runs_ = std::make_unique<internal::Runs>(Timelines{}, "Aeralyn");
};

TEST_F(MatchLine, CombatEvents) {
  // Five hits of one ability by one caster, differing only in the target. The engage case must
  // give one fit for them and the hit match at the end five.
  std::vector<CombatEvent> aoe;
  for (const char* t : {"Ann", "Bob", "Cid", "Dee", "Eve"}) aoe.push_back(Hit(0, "a Loyalite", t, 100, "Big Slam"));
  // Used by both the use and the cure cases: use lists its affliction among the captures, cure
  // finds it by that affliction and not by the ability's name.
  CombatEvent dispel = ability(EventType::Dispel, "Bob", "Ann", "Cure Curse");
  dispel.Affliction = "Withering Hex";
  // In want, fits stand in event order with " | " between them. The use case has five events and
  // three fits: the heal with no caster and the kill drop out.
  struct Case {
    std::string_view name, match;
    std::vector<CombatEvent> events;
    std::string want;
  } cases[] = {
      {"engage drops an article from the who", R"(engage "a Loyalite")", {Hit(0, "Loyalite", "Ann", 5)},
       "ability=Slash amount=5 caster=Loyalite target=Ann"},
      {"and from the event's name, on either side", R"(engage "Loyalite")", {Hit(0, "Ann", "an Loyalite", 5)},
       "ability=Slash amount=5 caster=Ann target=an Loyalite"},
      {"an area attack engages once", R"(engage "Loyalite")", aoe,
       "ability=Big Slam amount=100 caster=a Loyalite target=Ann"},
      {"engage boss", "engage boss", {Hit(0, "Ann", "GRIMGUT", 5)}, "ability=Slash amount=5 caster=Ann target=GRIMGUT"},
      {"engage passes zone events", "engage anyone", {testsupport::ZoneEv(0, "Halls")}, ""},
      {"hit fits a miss", R"(hit "Big Slam")", {ability(EventType::Miss, "Grimgut", "Ann", "Big Slam")},
       "ability=Big Slam caster=Grimgut target=Ann"},
      {"and a power drain", R"(hit "Big Slam" by boss)",
       {ability(EventType::PowerDrain, "Grimgut", "Ann", "Big Slam", 40)},
       "ability=Big Slam amount=40 caster=Grimgut target=Ann"},
      {"but no heal", R"(hit "Big Slam")", {ability(EventType::Heal, "Grimgut", "Ann", "Big Slam", 40)}, ""},
      {"use fits a heal, a ward and a cure", "use",
       {ability(EventType::Heal, "Ann", "Bob", "Mend", 1), Ward(0, "Ann", "Bob", 2), dispel,
        ability(EventType::Heal, "", "Bob", "Mend", 1), Kill(0, "Ann", "Bob")},
       "ability=Mend amount=1 caster=Ann target=Bob | ability=Ward amount=2 caster=Ann target=Bob | "
       "ability=Cure Curse affliction=Withering Hex caster=Bob target=Ann"},
      {"death without who fits a kill with no target", "death anyone", {Kill(0, "Grimgut", "")}, "caster=Grimgut target="},
      {"death of a name never does", R"(death "Ann")", {Kill(0, "Grimgut", "")}, ""},
      {"death of a name is who died", R"(death "Ann")", {Kill(0, "Ann", "Bob"), Kill(0, "Bob", "Ann")},
       "caster=Bob target=Ann"},
      {"death me", "death me", {Kill(0, "Grimgut", "YOU")}, "caster=Grimgut target=YOU"},
      {"cure by the dispel's affliction", R"(cure "withering hex")", {dispel},
       "ability=Cure Curse affliction=Withering Hex caster=Bob target=Ann"},
      {"absorb by the ward", R"(absorb "Ward" on "Bob")", {Ward(0, "Ann", "Bob", 2), Ward(0, "Ann", "Cid", 3)},
       "ability=Ward amount=2 caster=Ann target=Bob"},
  };
  // The text "a line" is the same throughout, so what fits here comes from the events.
  for (const auto& c : cases) {
    EXPECT_EQ(show(fit(c.match, "a line", c.events)), c.want) << c.name;
  }
  // An area attack hits once per target, in event order.
  const auto all = fit(R"(hit "big slam")", "a line", aoe);
  // Has to stop the test on a wrong size, since the lines below read elements 0 and 4.
  ASSERT_EQ(all.size(), 5u);
  EXPECT_EQ(all[0].at("target"), "Ann");
  EXPECT_EQ(all[4].at("target"), "Eve");
}

// With no events given, cure reads the game's notice in the text: the name after "from" becomes
// the target and the one after "by" the caster.
TEST_F(MatchLine, CureNotice) {
  EXPECT_EQ(show(fit(R"(cure "Withering Hex")", "The Withering Hex effect has been removed from Ann by Bob!")),
            "affliction=Withering Hex caster=Bob target=Ann");
  // "You" as the target becomes the player's name, which also satisfies "on me", and the link
  // around the caster is cut down to the bare name Bob.
  EXPECT_EQ(show(fit(R"(cure "Withering Hex" on me)",
                     R"(The Withering Hex effect has been removed from You by \aPC 1 Bob:Bob\/a!)")),
            "affliction=Withering Hex caster=Bob target=Aeralyn");
  // A notice about another affliction gives no fit at all, not a fit with other captures.
  EXPECT_EQ(show(fit(R"(cure "Other Hex")", "The Withering Hex effect has been removed from Ann by Bob!")), "");
}

TEST_F(MatchLine, WhoWords) {
  // Stands for captures kept from an earlier fit: with player=Ann, "on $player" takes the hit on
  // Ann and leaves the one on Bob.
  const Vars held = {{"player", "Ann"}};
  const std::vector<CombatEvent> two = {Hit(0, "Grimgut", "Ann", 1), Hit(0, "Grimgut", "Bob", 1)};
  EXPECT_EQ(show(fit(R"(hit on $player)", "x", two, &held)), "ability=Slash amount=1 caster=Grimgut target=Ann");
  EXPECT_EQ(show(fit(R"(hit on $player)", "x", two)), "") << "nothing held: never";
  // Until the group is known, neither Ann nor Bob counts as a member.
  EXPECT_EQ(fit("hit on group", "x", two).size(), 0u);
  // Names in the world's sets are in lower case here, yet the event's "Bob" is found.
  runs_->scene().world().group = {"bob"};
  EXPECT_EQ(show(fit("hit on group", "x", two)), "ability=Slash amount=1 caster=Grimgut target=Bob");
  // The raid holds only ann and the group only bob, but both hits fit "on raid": members of the
  // group count as raid too.
  runs_->scene().world().raid = {"ann"};
  EXPECT_EQ(fit("hit on raid", "x", two).size(), 2u);
  // The player belongs to the group without being listed, and "yourself" is one of the words that
  // mean the player.
  EXPECT_EQ(fit("hit on group", "x", {Hit(0, "Grimgut", "yourself", 1)}).size(), 1u);
}

TEST_F(MatchLine, EventCaptures) {
  CombatEvent ward = Ward(0, "Ann", "Bob", 900);
  // The rest of the ward is taken from this text as it stands, comma included: left=12,345.
  ward.Special = "[12,345 left]";
  struct Case {
    CombatEvent e;
    // Amounts are written in plain digits whatever their size: 1e16 comes out as
    // 10000000000000000, never with an exponent, and 0.25 keeps its fraction. A miss has no amount
    // key.
    std::string want;
  } cases[] = {
      {Miss(0, "Ann", "Bob"), "ability=Slash caster=Ann target=Bob"},
      {ward, "ability=Ward amount=900 caster=Ann left=12,345 target=Bob"},
      {Hit(0, "Ann", "Bob", 1500), "ability=Slash amount=1500 caster=Ann target=Bob"},
      {Hit(0, "Ann", "Bob", 11400000000), "ability=Slash amount=11400000000 caster=Ann target=Bob"},
      {Hit(0, "Ann", "Bob", 0.25), "ability=Slash amount=0.25 caster=Ann target=Bob"},
      {Hit(0, "Ann", "Bob", 1e16), "ability=Slash amount=10000000000000000 caster=Ann target=Bob"},
      {Hit(0, "Ann", "Bob", -2), "ability=Slash amount=-2 caster=Ann target=Bob"},
  };
  // Calls eventVars directly, without a match, and wraps the result in a list of one because show
  // takes a list.
  for (const auto& c : cases) EXPECT_EQ(show({internal::eventVars(c.e)}), c.want);
}

TEST_F(MatchLine, Texts) {
  // A raw string, so the backslashes of the link reach the matcher as they would stand in a log.
  const std::string raid = R"(\aPC -1 Incy:Incy\/a says to the raid party, "go left")";
  // Captures are keyed by group number, and by name too where there is one. The name's key is in
  // lower case, so (?<YOU>...) appears as both 1 and you. A group that took no part leaves its
  // number out: /(a)?(b)/ on "b" gives only 2=b.
  struct Case {
    std::string_view name, match, msg, want;
    // Tells "no fit" from "a fit without captures", which show writes alike as "". The emote cases
    // fit and still want "".
    bool fits = true;
  } cases[] = {
      {"plain chat text anywhere, the link too", R"(chat "incy")", raid, "speaker=Incy"},
      {"chat regex reads what was said", R"(chat /go (\w+)/)", R"(\aPC 5 Bob:Bob\/a says to the group, "go right")",
       "1=right speaker=Bob"},
      {"not what the speaker's link says", R"(chat /incy/)", raid, "", false},
      {"a tell", R"(chat "inc")", R"(Bob tells you, "inc")", "", false},
      {"a say", R"(chat "inc")", R"(\aPC -1 Bob:Bob\/a says, "inc")", "", false},
      {"a shout", R"(chat "inc")", R"(\aPC -1 Bob:Bob\/a shouts, "inc")", "", false},
      {"the player's own raid chat", R"(chat "inc")", R"(You say to the raid party, "inc")", "speaker=Aeralyn"},
      {"emote reads the linked name", "emote /Grimgut rears back/", R"(\aNPC 9 Grimgut:Grimgut\/a rears back!)", ""},
      {"line reads the line as logged", "line /Grimgut rears back/", R"(\aNPC 9 Grimgut:Grimgut\/a rears back!)", "",
       false},
      {"plain emote text, case ignored", R"(emote "GRIMGUT REARS")", R"(\aNPC 9 Grimgut:Grimgut\/a rears back!)", ""},
      {"YOU holds the player", R"(line /(?<YOU>\w+) is marked/)", "Aeralyn is marked", "1=Aeralyn you=Aeralyn"},
      {"or You", R"(line /(?<YOU>\w+) is marked/)", "You is marked", "1=Aeralyn you=Aeralyn"},
      {"and nobody else", R"(line /(?<YOU>\w+) is marked/)", "Bob is marked", "", false},
      {"YOU left out", R"(line /(?:nobody|(?<YOU>\w+)) is marked/)", "nobody is marked", "", false},
      {"you in lower case is any capture", R"(line /(?<you>\w+) is marked/)", "Bob is marked", "1=Bob you=Bob"},
      {"a capture of yourself is the player", R"(line /hits (\w+)/)", "Bob hits yourself", "1=Aeralyn"},
      {"a colour code is cut from a capture", R"(line /from .#(\w+)/)", R"(removed from \#FF0000Ann)", "1=Ann"},
      {"a group that took no part", R"(line /(a)?(b)/)", "b", "2=b"},
  };
  // In the colour case \w+ first takes "FF0000Ann", since the code's digits are word characters
  // too; what remains after the code is cut is "Ann".
  for (const auto& c : cases) {
    const auto got = fit(c.match, c.msg);
    // One line of text gives at most one fit, unlike a line with several events.
    ASSERT_EQ(got.size(), c.fits ? 1u : 0u) << c.name;
    if (c.fits) {
      EXPECT_EQ(show(got), c.want) << c.name;
    }
  }
}

// An empty player name must not turn into "matches anyone", nor stop the words that mean the
// player by themselves.
TEST_F(MatchLine, NoPlayerYet) {
  // Replaces the fixture's runner; the calls to fit below ask this one.
  runs_ = std::make_unique<internal::Runs>(Timelines{}, "");
  // "me" has no name to compare with, so a hit between two others doesn't fit.
  EXPECT_EQ(fit("engage me", "x", {Hit(0, "Ann", "Bob", 1)}).size(), 0u);
  // "you" is known as the player without a name, and the player is in the group.
  EXPECT_EQ(fit("hit on group", "x", {Hit(0, "Ann", "you", 1)}).size(), 1u);
  // The capture YOU still takes the word "You", while a name such as Bob is refused on the next
  // line.
  EXPECT_EQ(fit(R"(line /(?<YOU>\w+) is marked/)", "You is marked").size(), 1u);
  EXPECT_EQ(fit(R"(line /(?<YOU>\w+) is marked/)", "Bob is marked").size(), 0u);
  // The chat line fits, but there is no name to give for "You", so speaker is present and empty.
  EXPECT_EQ(show(fit(R"(chat "inc")", R"(You say to the group, "inc")")), "speaker=");
}

// A block's text matches are run through the runner's index; a match the
// runner doesn't hold is tested on its own. Both turn a line away on its
// literals before any pattern runs, and make the line's forms once.
TEST(MatchCounting, PrefilterFirstAndFormsOnce) {
  auto parsed = Parse(R"(timeline "A"
start always
trigger line /Grimgut rears back/ tts "x"
trigger emote /Grimgut (\w+) back/ tts "x"
trigger chat "go now" tts "x"
trigger emote "rears" tts "x"
)");
  ASSERT_TRUE(parsed) << parsed.error().String();
  // The runner is made from the parsed timelines, and the test takes its pointers from that same
  // parse, so the addresses in held are those of the runner's own matches.
  internal::Runs r(*parsed, "Aeralyn");
  internal::LineMatcher& in = r.matcher();
  const Timeline& block = *(*parsed)[0];
  std::vector<const Matcher*> held;
  for (const Alert& a : block.Alerts) held.push_back(&*a.On);
  // Parsed separately, so the runner doesn't hold it and it goes the way of a match tested on its
  // own.
  const Matcher loose = matcherOf("line /Ogre stomps/");

  // Asks the four held matches and the loose one three times over, 15 questions per line, and
  // returns the sum of the fits. The repeats are what would show work done more than once per
  // line.
  auto askAll = [&](std::string_view msg) {
    size_t fits = 0;
    for (int round = 0; round < 3; ++round) {
      for (const Matcher* m : held) fits += in.matches(block, *m, nullptr, msg, {}).size();
      fits += in.matches(block, loose, nullptr, msg, {}).size();
    }
    return fits;
  };

  // Raid chat that holds none of the literals, neither as logged nor in what was said.
  const std::string quiet = R"(\aPC 1 Bob:Bob\/a says to the raid party, "nothing here")";
  EXPECT_EQ(askAll(quiet), 0u);
  EXPECT_EQ(in.regexRuns(), 0);
  // Fifteen questions, but no more than three forms: they are kept for the line and not made per
  // question.
  EXPECT_LE(in.formsMade(), 3);
  EXPECT_TRUE(in.candidates(quiet, {}).empty());

  const std::string rears = R"(\aNPC 1 Grimgut:Grimgut\/a rears back!)";
  // The counter runs on from the quiet line, so only the difference belongs to this one. The count
  // of pattern runs needs no such step, as it was still 0.
  const int64_t before = in.formsMade();
  EXPECT_EQ(askAll(rears), 6u);  // the emote pattern and the emote text, each round
  // One run for the emote pattern however often it is asked on the line;
  // the line pattern's literals aren't in the line as logged.
  EXPECT_EQ(in.regexRuns(), 1);
  EXPECT_LE(in.formsMade() - before, 3);
  const auto cand = in.candidates(rears, {});
  // The size is fixed first because the two elements are read below.
  ASSERT_EQ(cand.size(), 2u);
  // Compared by address: the candidates are the runner's own matches, the emote pattern before the
  // emote text, in the order written.
  EXPECT_EQ(&in.matchOf(cand[0]), held[1]);
  EXPECT_EQ(&in.matchOf(cand[1]), held[3]);
}

// The index gives the same answer as the matches themselves, for every
// kind, on lines and events of every shape.
// Patterns of a literal with a run of word characters beside it are
// decided by byte tests: those must say what the engine says, or nothing.
TEST(LiteralShapes, DecideAsTheEngineDoes) {
  // With (?i), a literal with s or k in it gets no shape, because the long s and the Kelvin sign
  // fold to those letters. So "inc add" is shaped under (?i) and "strikes" isn't, while "inc adds"
  // with its s is fine where case counts.
  const struct {
    std::string pattern;
    bool shaped;
  } patterns[] = {
      {R"((?i)Void Touched (\w+))", true},
      {R"((?i)(?<who>\w+) at 30%)", true},
      {R"((?i)(?P<who>\w+) at 30%)", true},
      {R"((?i)\w+ at the gate\.)", true},
      {R"((?i)inc add)", true},
      {R"(inc adds)", true},
      {R"(Void Touched \w+)", true},
      {R"((?:\w+) at)", true},
      // Letters that fold past ASCII, other shapes and escapes: the engine.
      {R"((?i)(\w+) strikes)", false},
      {R"((?i)Kelvin (\w+))", false},
      {R"((?i)(\w+) at (\w+))", false},
      {R"((?i)(\w+)+ at)", false},
      {R"((?i)\w+? at)", false},
      {R"((?i)(\w)+ at)", false},
      {R"((?i)at \d+)", false},
      {R"((?i)a.b)", false},
      {R"((?i)a\\w+)", false},
      {R"((?im)at (\w+))", false},
      {R"((?i)\w+)", false},
  };
  // Covers upper and lower case, a literal with nothing beside it, a second chance later in the
  // text, a byte that is no valid UTF-8, and characters past ASCII. The Kelvin sign's string is
  // split before "elvin" because "e" is a hex digit and \xAA would otherwise swallow it.
  const std::string texts[] = {
      "",
      "Bob loots \\aITEM 1 2:Void Touched Gloves\\/a from the Ogre.",
      "Bob loots VOID TOUCHED gloves",
      "Void Touched ",
      "void touched !",
      "Void Touched \xE2\x84\xAA" "elvin",  // the Kelvin sign
      "Void Touched \xFF",
      "Ogre at 30%",
      " at 30% at 30%",
      "x at 30%",
      "\xC5\xBF at 30%",  // the long s
      "Bob at the gate! Ann AT THE GATE.",
      " at the gate.",
      "inc adds",
      "INC ADDS now",
      "in cadds",
  };
  for (const auto& [pattern, shaped] : patterns) {
    // The engine's own answer is the yardstick, so each pattern in the table must compile.
    auto re = core::Regex::CompileUser(pattern);
    ASSERT_TRUE(re) << pattern;
    const std::optional<internal::LiteralShape> shape = internal::literalShape(pattern);
    EXPECT_EQ(shape.has_value(), shaped) << pattern;
    if (!shape) continue;
    for (const std::string& text : texts) {
      // There are three answers: true and false must agree with the engine, and nullopt leaves the
      // text to it. A wrong true or false would change which lines fit, whereas nullopt costs only
      // a pattern run.
      const std::optional<bool> fits = internal::shapeFits(*shape, text);
      if (fits) {
        EXPECT_EQ(*fits, re->Match(text)) << pattern << " on " << text;
      }
    }
  }
  // Only a character past ASCII beside the literal leaves it to the engine.
  const auto loot = internal::literalShape(R"((?i)Void Touched (\w+))");
  ASSERT_TRUE(loot);
  EXPECT_EQ(internal::shapeFits(*loot, "Void Touched \xE2\x84\xAA" "elvin"), std::nullopt);
  // The space is followed by "!", an ASCII character that is no word character, so the byte test
  // can say no by itself.
  EXPECT_EQ(internal::shapeFits(*loot, "void touched !"), false);
}

// The scan looks for one set of a pattern's literals and the rest are
// looked for after: a line must hold a literal of every set, in any case
// for a pattern that ignores case, in the form the match reads.
TEST(MatchCounting, EverySetOfLiteralsMustStand) {
  // The pattern has two sets: "Boss9 " with its space, and either "rears back" or "gathers power
  // ". Both triggers use it, one on the line as logged and one on the emote form.
  auto parsed = Parse(R"(timeline "A"
start always
trigger line /Boss9 (?:rears back|gathers power \d+)/ tts "x"
trigger emote /Boss9 (?:rears back|gathers power \d+)/ tts "x"
)");
  ASSERT_TRUE(parsed) << parsed.error().String();
  internal::Runs r(*parsed, "Aeralyn");
  internal::LineMatcher& in = r.matcher();
  const Timeline& block = *(*parsed)[0];
  // A candidate need not fit. The second line has its literals in the wrong order for the pattern
  // and is still a candidate. In the third, a link follows the name, so "Boss9 " with its space
  // stands only in the emote form.
  const struct {
    std::string msg;
    std::vector<size_t> want;  // the alerts whose match is a candidate
  } lines[] = {
      {"Boss9 rears back", {0, 1}},
      {"GATHERS POWER 3 says boss9 ", {0, 1}},
      {R"(\aNPC 1 Boss9:Boss9\/a rears back)", {1}},
      {"Boss9 hides", {}},
      {"It rears back", {}},
      {"Boss rears back 9", {}},
  };
  for (const auto& [msg, want] : lines) {
    std::vector<size_t> got;
    // Ids number the index's matches, not the alerts, so each id is traced back to its alert by
    // the address of its match.
    for (uint32_t id : in.candidates(msg, {})) {
      for (size_t a = 0; a < block.Alerts.size(); ++a) {
        if (&in.matchOf(id) == &*block.Alerts[a].On) got.push_back(a);
      }
    }
    EXPECT_EQ(got, want) << msg;
  }
}

// Guards the promise the index rests on: it may offer too many matches but must not miss one that
// fits, as a missed one would never be asked. Each match is asked on its own and must then be
// found among the candidates.
TEST(MatchCounting, CandidatesHoldEveryFit) {
  auto parsed = Parse(R"(timeline "A"
start engage "Grimgut"
trigger hit "Big Slam" tts "x"
trigger hit tts "x"
trigger use "Mend" by group tts "x"
trigger use "MÉND" tts "x"
trigger cure "Withering Hex" tts "x"
trigger absorb "Ward" tts "x"
trigger engage "a Loyalite" tts "x"
trigger engage boss tts "x"
trigger death "Ann" tts "x"
trigger death anyone tts "x"
trigger line /(\w+) rears back/ tts "x"
trigger line /no literal/ tts "x"
trigger line /\w+/ tts "x"
trigger emote "go now" tts "x"
trigger chat /Go Now/ tts "x"
trigger line /[A-Z]+ marks/ tts "x"
trigger emote /^(\w+)!$/ tts "x"
trigger line /^(?<who>\w+)$/ tts "x"
trigger line /^ab|cd$/ tts "x"
trigger line /^\w\x3F$/ tts "x"
trigger emote /^\w+ GO$/ tts "x"
trigger line /^x\.$/ tts "x"
)");
  ASSERT_TRUE(parsed) << parsed.error().String();
  internal::Runs r(*parsed, "Aeralyn");
  internal::LineMatcher& in = r.matcher();
  const Timeline& block = *(*parsed)[0];
  CombatEvent dispel = ability(EventType::Dispel, "Bob", "Ann", "Cure");
  dispel.Affliction = "withering HEX";
  // The alternation in /^ab|cd$/ binds loosest, so only "ab" is tied to the start and "xx cd" fits
  // through "cd$". A sift by the pattern's first character would lose that line. In /^\w\x3F$/ the
  // escape is a question mark, which is why "Q?" fits.
  struct Line {
    std::string msg;
    std::vector<CombatEvent> events;
  } lines[] = {
      {"x", {Hit(0, "Loyalite", "Ann", 1, "BIG SLAM")}},
      {"x", {ability(EventType::Heal, "Aeralyn", "Ann", "mend", 1)}},
      {"x", {ability(EventType::Heal, "Bob", "Ann", "Mend", 1)}},
      {"x", {ability(EventType::Heal, "Bob", "Ann", "mÉnd", 1)}},
      {"x", {dispel, Ward(0, "Ann", "Bob", 3), Kill(0, "Grimgut", "ANN")}},
      {"The Withering Hex effect has been removed from Ann by Bob!", {}},
      {R"(\aNPC 1 Grimgut:Grimgut\/a rears back!)", {}},
      {R"(\aPC 1 Bob:Bob\/a says to the raid party, "GO NOW")", {}},
      {"ANN MARKS you", {}},
      // Patterns without literals run together, on each form they read.
      {R"(\aNPC 1 Ogre:Ogre\/a!)", {}},
      {"Ogre!", {}},
      {"Solo", {}},
      {"Bad\xff byte", {}},
      // Those anchored at the start, or ending with a known character, are
      // sifted by that; nothing else is.
      {"xx cd", {}},
      {"Q?", {}},
      {"Bob go", {}},
      {"x.", {}},
  };
  for (const Line& l : lines) {
    std::vector<const CombatEvent*> ptrs;
    for (const CombatEvent& e : l.events) ptrs.push_back(&e);
    const auto cand = in.candidates(l.msg, ptrs);
    // Holds ids as the index counts them, one above the alert's place in the block, so that they
    // compare directly with cand.
    std::vector<uint32_t> fitting;
    for (uint32_t id = 0; id < block.Alerts.size(); ++id) {
      // A copy is no match of the runner's: it is tested on its own.
      const Matcher alone = *block.Alerts[id].On;
      // The block's start is the index's first match.
      if (!in.matches(block, alone, nullptr, l.msg, ptrs).empty()) fitting.push_back(id + 1);
    }
    // A line that fits nothing would prove nothing about the candidates, so each row must fit at
    // least one match.
    EXPECT_FALSE(fitting.empty()) << l.msg;
    for (uint32_t id : fitting) {
      // Only this direction is checked; candidates that turn out not to fit are allowed.
      EXPECT_NE(std::find(cand.begin(), cand.end(), id), cand.end())
          << "line " << l.msg << ": the fitting match of line " << block.Alerts[id - 1].Line << " is no candidate";
    }
    // Ids come out in ascending order, which is the order the matches were added in.
    EXPECT_TRUE(std::is_sorted(cand.begin(), cand.end()));
  }
}

// The index told which tags are in play gives the candidates it gives with
// every tag in play, less those of the tags out of play, whatever the tags
// in play and however often they change. Many blocks key the same names,
// so that the lookup table holds long runs of keys (some of them left
// with no match in play).
TEST(MatchCounting, TagsOutOfPlayLeaveOnlyTheirCandidates) {
  // "Doom Strike 1" is the beginning of "Doom Strike 12", so a lookup that stops at a shared
  // beginning would confuse them. An article and a letter past ASCII are there for the same sort
  // of trouble.
  static const char* kNames[] = {"Smite", "Fireball", "Doom Strike 1", "Doom Strike 12", "Ice Storm", "Mend",
                                 "Grimgut", "a Loyalite", "Ann", "Ésprit"};
  std::string text;
  // Makes 12 blocks of 6 triggers, 72 matches over ten names, so that names recur across blocks.
  for (int b = 0; b < 12; ++b) {
    text += fmt::format("timeline \"B{}\"\nstart always\n", b);
    for (int t = 0; t < 6; ++t) {
      static const char* kKinds[] = {"hit", "use", "engage", "death", "line", "emote"};
      // As t runs from 0 to 5, each block gets each kind once. Block 1 with t = 2 gets kind 3,
      // death, and name (7 + 6) % 10 = 3, "Doom Strike 12".
      const char* kind = kKinds[(b + t) % 6];
      const char* name = kNames[(b * 7 + t * 3) % std::size(kNames)];
      text += fmt::format("trigger {} \"{}\" tts \"x\"\n", kind, name);
    }
  }
  auto parsed = Parse(text);
  ASSERT_TRUE(parsed) << parsed.error().String();
  // Both indexes get the same matches in the same order with the block's number as tag, so an id
  // means the same match in each. Only the second is told what is in play.
  internal::MatchIndex all;
  internal::MatchIndex some;
  for (uint32_t b = 0; b < parsed->size(); ++b) {
    for (const Alert& a : (*parsed)[b]->Alerts) {
      all.add(*a.On, b);
      some.add(*a.On, b);
    }
  }
  // Building comes after the last add and before the first scan.
  all.build();
  some.build();
  // The last row has no events. It still has candidates through the text scanned with it, such as
  // block 1's line "Grimgut".
  const std::vector<std::vector<CombatEvent>> lines = {
      {Hit(0, "Ann", "Grimgut", 5, "SMITE"), Hit(0, "Bob", "a Loyalite", 5, "Doom Strike 12")},
      {ability(EventType::Heal, "Bob", "Ann", "mend", 3), Kill(0, "Ann", "loyalite")},
      {Hit(0, "Grimgut", "Ann", 5, "Fireball"), Hit(0, "Ésprit", "Ann", 5, "ice storm")},
      {Kill(0, "Bob", "ÉSPRIT"), Hit(0, "Ann", "Bob", 5, "Doom Strike 1")},
      {},
  };
  // One flag per tag, starting with all in play.
  std::vector<char> inPlay(parsed->size(), 1);
  internal::Text txt;
  for (int round = 0; round < 40; ++round) {
    // Every tag in and out of play in turn, with changes of one and of many.
    for (size_t b = 0; b < inPlay.size(); ++b) {
      // Round 0 flips all flags, so the first comparison is with nothing in play. In round 1 only
      // blocks 1, 4, 5, 8 and 11 flip, coming back while the rest stay out. Every ninth round
      // turns all of them over at once.
      if ((b * 5 + round * 3) % 7 < 3 || (round % 9 == 0)) inPlay[b] = !inPlay[b];
    }
    some.play(inPlay);
    for (const auto& events : lines) {
      std::vector<const CombatEvent*> ptrs;
      for (const CombatEvent& e : events) ptrs.push_back(&e);
      // One Text serves both scans, set anew for each row of events.
      txt.reset("Smite the Mend of Grimgut");
      all.scan(txt, ptrs, "Ann");
      // The expected list is the full index's candidates less those whose tag is out, kept in
      // their order, so the comparison checks the order too.
      std::vector<uint32_t> want;
      for (uint32_t id : all.candidates()) {
        if (inPlay[all.tag(id)]) want.push_back(id);
      }
      some.scan(txt, ptrs, "Ann");
      const auto got = some.candidates();
      EXPECT_EQ(std::vector<uint32_t>(got.begin(), got.end()), want) << "round " << round;
      // The full index must offer something on each row, or the comparison above could hold with
      // two empty lists.
      EXPECT_FALSE(all.candidates().empty());
    }
  }
}

}  // namespace
}  // namespace vantorel::timeline
