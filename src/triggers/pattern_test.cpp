/*
 * Checks what a player sees when trying out a pattern: TryPattern's match, groups and filled
 * texts, the hints for patterns that don't compile or don't match, and the worked examples. The
 * tables hold the inputs with the results they must give, and the loops run each row through
 * TryPattern. Expected hints come partly from compileHint and noMatchHint themselves, so the Hints
 * tests pin the wording of those two separately.
 */
#include "triggers/pattern.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vantorel::triggers {
namespace {

// The doubled backslashes are C++ escapes: the line itself holds "\aNPC" and "Mob\/a". A pattern
// must therefore write "\\/a" in a raw string to match the single backslash.
constexpr std::string_view kLine =
    "(1700000000)[Tue Nov 14 22:13:20 2023] \\aNPC 1 Mob:Mob\\/a hits Bob for 10 damage.";

TEST(TryPattern, Tries) {
  // A field that a row's want leaves out takes its default and is still compared, so an error row
  // also demands no match and no groups. Numbering counts named groups: in the captures row, "who"
  // is the second group and the absent one is "$3", which stays in the text as typed.
  const struct {
    std::string name, pattern, line, player, say;
    PatternTry want;
  } cases[] = {
      {"a blank pattern", "  \t", "x", "", "$1", {.Error = "Type a pattern."}},
      {"an unclosed bracket, quoted as typed", "a[bc", "x", "", "",
       {.Error = "missing closing ]: `[bc`", .Hint = compileHint("missing closing ]")}},
      {"a leading flag is kept", "(?i)A[bc", "x", "", "",
       {.Error = "missing closing ]: `[bc`", .Hint = compileHint("missing closing ]")}},
      {"captures fill the say text, trimmed; an absent group stays", R"(Mob:(\w+)\\/a hits (?P<who>\w+)(x)?)",
       std::string(kLine), "", " $1 on ${who} $3 ",
       {.Matched = true,
        .Match = "Mob:Mob\\/a hits Bob",
        .Groups = {{"$1", "Mob", true}, {"${who}", "Bob", true}, {"$3", "", false}},
        .Say = "Mob on Bob $3"}},
      {"case is ignored; an empty say text stays empty", "HITS (?<who>bob)", std::string(kLine), "", "",
       {.Matched = true, .Match = "hits Bob", .Groups = {{"${who}", "Bob", true}}}},
      {"YOU holds the player in any case", R"(hits (?<YOU>\w+) for)", std::string(kLine), "bob", "",
       {.Matched = true, .Match = "hits Bob for", .Groups = {{"${YOU}", "Bob", true}}}},
      {"YOU holds someone else", R"(hits (?<YOU>\w+) for)", std::string(kLine), "Ann", "",
       {.Matched = true,
        .NotYou = true,
        .Match = "hits Bob for",
        .Groups = {{"${YOU}", "Bob", true}}}},
      {"YOU with no player", R"(hits (?P<YOU>\w+) for)", std::string(kLine), "", "",
       {.Matched = true, .Match = "hits Bob for", .Groups = {{"${YOU}", "Bob", true}}}},
      {"^ against a log line", "^Mob hits", std::string(kLine), "", "$1",
       {.Hint = noMatchHint("^", "(")}},
  };
  for (const auto& c : cases) {
    // The same template goes in as speech and as bar text, which is why Bar is compared with
    // want.Say further down.
    const PatternTry got = TryPattern(c.pattern, c.line, c.player, c.say, c.say);
    EXPECT_EQ(got.Error, c.want.Error) << c.name;
    EXPECT_EQ(got.Hint, c.want.Hint) << c.name;
    EXPECT_EQ(got.Matched, c.want.Matched) << c.name;
    EXPECT_EQ(got.NotYou, c.want.NotYou) << c.name;
    EXPECT_EQ(got.Match, c.want.Match) << c.name;
    if (got.Matched) {
      // The offset is found by searching for the matched text, so a new row's Match must first
      // occur in its line where the pattern matches. End is exclusive: "hits Bob" spans 8 bytes.
      EXPECT_EQ(got.Start, static_cast<int64_t>(c.line.find(c.want.Match))) << c.name;
      EXPECT_EQ(got.End - got.Start, static_cast<int64_t>(c.want.Match.size())) << c.name;
    }
    EXPECT_EQ(got.Groups, c.want.Groups) << c.name;
    EXPECT_EQ(got.Say, c.want.Say) << c.name;
    EXPECT_EQ(got.Bar, c.want.Say) << c.name;
  }
}

// Filling "$1" first would also hit the start of the longer references and give "a2 a a0". The
// right result takes groups 12, 1 and 10: l, a and j.
TEST(TryPattern, ManyGroupsFillTwoDigitReferencesFirst) {
  std::string pattern;
  // Builds "(a)(b)" and so on up to "(l)", twelve groups of one letter each.
  for (char c = 'a'; c <= 'l'; ++c) pattern += fmt::format("({})", c);
  const PatternTry got = TryPattern(pattern, "abcdefghijkl", "", "$12 $1 $10", "");
  EXPECT_EQ(got.Say, "l a j");
}

TEST(Hints, CompileErrorsLeadToTheirHints) {
  const struct {
    std::string pattern;
    std::string_view starts;
  } cases[] = {
      {"(?=x)", "Look-ahead"},
      {"(?<!x)y", "Look-ahead"},
      {R"((a)\1)", "Back-references"},
      {R"(\q)", "Back-references"},
      {"(ab", "The brackets don't pair up"},
      {"ab)", "The brackets don't pair up"},
      {"[ab", "A [ isn't closed"},
      {"*ab", "A *, + or ? has nothing"},
  };
  for (const auto& c : cases) {
    const PatternTry got = TryPattern(c.pattern, "x", "", "", "");
    EXPECT_FALSE(got.Error.empty()) << c.pattern;
    // The regex library's own opening words must be gone from the message the player reads.
    EXPECT_FALSE(got.Error.starts_with("error parsing regexp")) << got.Error;
    EXPECT_TRUE(got.Hint.starts_with(c.starts)) << c.pattern << ": " << got.Error << " / " << got.Hint;
  }
  // A compile error without a hint of its own gives an empty hint, not a general one.
  EXPECT_EQ(compileHint("invalid repeat count"), "");
}

TEST(Hints, MissesLeadToTheirHints) {
  EXPECT_EQ(noMatchHint("^x", "(1)[d] x"),
            "Patterns are checked against the whole log line, which starts with the time, e.g. "
            "(1791155470)[Sun Oct  4 19:11:10 2026]. Drop the ^ at the start.");
  // The pattern differs from the line only by the missing backslash. The next check writes it and
  // gets the general hint, though that pattern would match: noMatchHint is asked directly here.
  EXPECT_TRUE(noMatchHint("Mob:Mob/a", kLine).starts_with("Log lines with links and colors contain backslashes"));
  EXPECT_TRUE(noMatchHint(R"(Mob:Mob\\/a)", kLine).starts_with("Try a shorter"));
  EXPECT_TRUE(noMatchHint("hits Ann", kLine).starts_with("Try a shorter"));
  // Only the "?" sets this apart from the check before, and it is enough to change the hint.
  EXPECT_TRUE(noMatchHint("hits Ann?", kLine).starts_with("Some characters mean"));
}

// Each worked example does what its Want says: a help page whose examples
// don't match would teach the wrong thing.
TEST(PatternExamples, DoWhatTheySay) {
  const auto examples = PatternExamples();
  // Rows of want pair with the examples by position, so this has to stop the test before the loop
  // could index past the eleven rows. A new example needs its row at the same place.
  ASSERT_EQ(examples.size(), 11u);
  const struct {
    bool matched;
    bool notYouForOthers;
    std::string say, bar;
  } want[] = {
      {true, false, "Spread out", "Spread out!"},
      {true, false, "Next", ""},
      {true, false, "Breath: freezes", ""},
      {true, false, "Elowen run", "Elowen: run away"},
      {true, false, "Cure Daxx", "Cure the curse on Daxx"},
      {true, true, "Run", ""},
      {true, false, "", "Tidal Crush: 2,978,655"},
      {true, false, "Enrage", ""},
      {true, false, "Doomcall incoming", ""},
      {true, false, "Burn", "Burn ${who}"},
      {false, false, "Kneel", ""},
  };
  for (size_t i = 0; i < examples.size(); ++i) {
    const PatternExample& e = examples[i];
    SCOPED_TRACE(std::string(e.Title));
    const PatternTry got = TryPattern(e.Pattern, e.Line, e.Player, e.Say, e.Bar);
    EXPECT_EQ(got.Error, "");
    EXPECT_EQ(got.Matched, want[i].matched);
    // With the example's own player, none may report that the line is about someone else.
    EXPECT_FALSE(got.NotYou);
    if (got.Matched) {
      EXPECT_EQ(got.Say, want[i].say);
      EXPECT_EQ(got.Bar, want[i].bar);
    } else {
      EXPECT_EQ(got.Hint, noMatchHint(e.Pattern, e.Line));
    }
    // The second try swaps in a player no example names. Only the sixth row expects NotYou then;
    // the others must not depend on who is playing.
    EXPECT_EQ(TryPattern(e.Pattern, e.Line, "Someone", e.Say, e.Bar).NotYou, want[i].notYouForOthers);
  }
}

}  // namespace
}  // namespace vantorel::triggers
