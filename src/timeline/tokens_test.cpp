/*
 * Checks the three layers of reading a line: splitting it into tokens, reading a time from text,
 * and walking the tokens with a cursor. The cursor tests build their input with the same
 * tokenizer, so a fault there shows up in them as well. The cases lean towards the edges: escapes,
 * comments, rounding and the largest time.
 */
#include "timeline/tokens.h"

#include <chrono>
#include <set>

#include <gtest/gtest.h>

namespace vantorel::timeline {
namespace {

using namespace std::chrono_literals;
using internal::Cursor;
using internal::Token;
using internal::tokenize;

// A failed split is recorded without ending the test, and the empty list returned keeps callers
// from reading a missing result.
std::vector<Token> tokens(std::string_view line) {
  auto t = tokenize(line, 1);
  EXPECT_TRUE(t) << line << ": " << t.error().Msg;
  return t ? *t : std::vector<Token>{};
}

std::vector<std::string> texts(std::string_view line) {
  std::vector<std::string> out;
  for (const Token& t : tokens(line)) out.push_back(t.text);
  return out;
}

TEST(Tokenize, KindsTextsAndOffsets) {
  // Offsets count the source bytes, delimiters and escapes included: the regex spans 16 to 22, six
  // bytes, though its text has three.
  EXPECT_EQ(tokens(R"(0:30 "Big Slam" /a\/b/ [Raid] [] x)"),
            (std::vector<Token>{
                {Token::kWord, "0:30", 0, 4},
                {Token::kString, "Big Slam", 5, 15},
                {Token::kRegex, "a/b", 16, 22},
                {Token::kTag, "Raid", 23, 29},
                {Token::kTag, "", 30, 32},
                {Token::kWord, "x", 33, 34},
            }));
}

TEST(Tokenize, EscapesWordsAndComments) {
  struct Case {
    std::string_view line;
    std::vector<std::string> want;
  } cases[] = {
      // Only a backslash before the token's own delimiter is an escape.
      {R"("say \"hi\"")", {R"(say "hi")"}},
      {R"(/\d+ \"x\" \/ \\ y/)", {R"(\d+ \"x\" / \\ y)"}},
      {R"(/a\\/ b/)", {R"(a\/ b)"}},
      {R"("a\/b\d")", {R"(a\/b\d)"}},
      // Windows, captures and markup stay one word; a quote ends a word.
      {"0:30 ~5s,15s ${Spirits:killed}", {"0:30", "~5s,15s", "${Spirits:killed}"}},
      {R"(a/b#c[d]e x"y")", {"a/b#c[d]e", "x", "y"}},
      // A "#" that begins a token starts a comment.
      {R"(timer "Adds" 30 # comment)", {"timer", "Adds", "30"}},
      {"color #ff0000", {"color"}},
      {"\t  # only a comment", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(texts(c.line), c.want) << c.line;
  // Compares offsets as well as texts, so a comment must leave the tokens before it untouched.
  EXPECT_EQ(tokens(R"(timer "Adds" 30 # comment)"), tokens(R"(timer "Adds" 30)"));
}

TEST(Tokenize, UnclosedTokensFailAtTheirLine) {
  struct Case {
    std::string_view line, want;
  } cases[] = {
      {R"(0:30 "Slam)", "unclosed string"},
      {R"(x "ends in \")", "unclosed string"},  // the closing quote is escaped
      {"line /abc", "unclosed regex"},
      {"[Raid", "unclosed tag ["},
  };
  for (const auto& c : cases) {
    // The line number is passed through into the error and has no effect on the split.
    auto t = tokenize(c.line, 7);
    ASSERT_FALSE(t) << c.line;
    EXPECT_EQ(t.error(), (Error{7, std::string(c.want)})) << c.line;
  }
}

TEST(ParseTime, ReadsSecondsAndMinutes) {
  struct Case {
    std::string_view text;
    core::Duration want;
  } cases[] = {
      {"70", 70s},           {"70s", 70s},         {"1:10", 70s},     {"01:10.0", 70s},
      {"1:75", 135s},        {"66.6", 66600ms},    {" 5 ", 5s},       {".5", 500ms},
      {"1e1", 10s},          {"0:0", 0s},          {"0.0005", 1ms},   {"1.0005", 1001ms},
      {"0.00049", 0ms},      {"2.5e-3", 3ms},
  };
  for (const auto& c : cases) {
    auto d = internal::parseTime(c.text);
    ASSERT_TRUE(d) << c.text;
    EXPECT_EQ(*d, c.want) << c.text;
  }
}

TEST(ParseTime, RefusesWhatIsNoTime) {
  // The texts fail at different stages: "s" is empty once its suffix is dropped, "1e400" exceeds a
  // double, and "1e20" is a good number but too long a time.
  for (std::string_view text : {"1:2:3", ":30", "-5", "5ss", "inf", "nan", "0x10", "1e400", "", "s", ".",
                                "+5", "1:-5", "1e", "5 s", "1,5", "999999999999999999", "1e20"}) {
    EXPECT_FALSE(internal::parseTime(text)) << text;
  }
  // The largest time whose nanoseconds fit 64 bits, and one past it.
  EXPECT_TRUE(internal::parseTime("9223372036.854"));
  // This is 9223372036855 ms, one more than the limit of 9223372036854.
  EXPECT_FALSE(internal::parseTime("9223372036.855"));
}

TEST(Cursor, OperationsAndTheirErrors) {
  // The calls below depend on their order, since each read uses up a token even when it fails.
  Cursor cur(tokens(R"(Word "str" /re/ 1:10 xx)"), 4);
  // Peeking leaves the token in place, so the next call still reads it.
  EXPECT_TRUE(cur.peekWord("WORD"));
  EXPECT_EQ(*cur.word(), "word");
  EXPECT_EQ(cur.word().error(), (Error{4, "expected a word"}));  // moved past "str"
  EXPECT_EQ(cur.value("a value").error().Msg, "expected a value, not a regex");
  EXPECT_EQ(*cur.duration(), 70s);
  EXPECT_EQ(cur.duration().error().Msg, "bad time \"xx\"");
  EXPECT_EQ(cur.duration().error().Msg, "expected seconds");
  EXPECT_EQ(cur.value("a value").error().Msg, "expected a value");
  // The failed reads have used up everything, so nothing is left to complain about.
  EXPECT_TRUE(cur.end());

  Cursor more(tokens(R"("Halls" x "y\z")"), 2);
  EXPECT_EQ(*more.str("a zone name"), "Halls");
  EXPECT_EQ(more.str("a zone name").error().Msg, "expected a zone name in quotes");
  // The token holds a single backslash, since none stands before a quote; the doubled one comes
  // from quoting it in the message.
  EXPECT_EQ(more.end().error().Msg, R"(unexpected "y\\z")");

  Cursor values(tokens(R"($player "5")"), 1);
  EXPECT_EQ(*values.value("x"), (Value{"$player", false}));
  EXPECT_EQ(*values.value("x"), (Value{"5", true}));
}

TEST(Keywords, AreTheLanguagesWordsInOrder) {
  EXPECT_EQ(Keywords.front(), "timeline");
  // A fixed position in the middle catches a word inserted or removed before it, which the first
  // and last would miss.
  EXPECT_EQ(Keywords[43], "emote");
  // If the array were declared longer than its list, the spare places would be empty and this
  // would fail.
  EXPECT_EQ(Keywords.back(), "clear");
  std::set<std::string_view> unique(Keywords.begin(), Keywords.end());
  EXPECT_EQ(unique.size(), Keywords.size());
}

}  // namespace
}  // namespace vantorel::timeline
