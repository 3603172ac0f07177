/*
 * Checks the text helpers and the UTF-8 functions, mostly through literal inputs that include
 * multi-byte characters and invalid bytes. Quote and Unquote are also tested against each other by
 * round trip, and Quote labels many failure messages so that odd bytes stay readable. The two
 * substring searches, Find and FindByEnds, are compared with std::string_view::find, first on a
 * fixed table and then on generated text.
 */
#include "core/strings.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/utf8.h"

namespace vantorel::core {
namespace {

TEST(Strings, TrimSpaceIsUnicodeAware) {
  EXPECT_EQ(TrimSpace(" \t hello \r\n"), "hello");
  EXPECT_EQ(TrimSpace("\xC2\xA0x\xE2\x80\x83"), "x");  // NBSP and em space
  EXPECT_EQ(TrimSpace("   "), "");
  EXPECT_EQ(TrimSpace("\xff "), "\xff");  // an invalid byte is not space
}

TEST(Strings, FieldsSplitsOnRunsOfSpace) {
  // The literal is in two parts because d is a hex digit and would otherwise be read as part of
  // the \xA0 escape.
  auto f = Fields("  a  bb\tc\xC2\xA0" "d ");
  ASSERT_EQ(f.size(), 4u);
  EXPECT_EQ(f[0], "a");
  EXPECT_EQ(f[1], "bb");
  EXPECT_EQ(f[2], "c");
  EXPECT_EQ(f[3], "d");
  EXPECT_TRUE(Fields(" \t ").empty());
}

TEST(Strings, SplitKeepsEmptyPieces) {
  auto s = Split("a//b", "/");
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[1], "");
  // Unlike Fields on blank text, Split returns one piece even for empty input.
  EXPECT_EQ(Split("", "/").size(), 1u);
}

TEST(Strings, CaseMapping) {
  EXPECT_EQ(ToLowerText("ÄBC Ödin"), "äbc ödin");
  EXPECT_EQ(ToLowerText("A\xffZ"), "a\xffz");
  // In place, the ASCII path and the full one agree with ToLowerText.
  for (std::string text : {std::string("Go [@Z] az"), std::string("ÄBC Ödin"), std::string("A\xffZ")}) {
    // Taken before the in-place call overwrites text, which would leave no original to compare
    // with.
    const std::string want = ToLowerText(text);
    ToLowerTextInPlace(text);
    EXPECT_EQ(text, want);
  }
  EXPECT_TRUE(EqualFold("Gnoll ÄRGER", "gNOLL ärger"));
  EXPECT_FALSE(EqualFold("abc", "abcd"));
  EXPECT_TRUE(IsUpperFirst("Ödin"));
  EXPECT_FALSE(IsUpperFirst("ödin"));
  EXPECT_FALSE(IsUpperFirst(""));
}

TEST(Strings, QuoteLikeGo) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"abc", R"("abc")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"tab\there\n", R"("tab\there\n")"},
      {"\x01", R"("\x01")"},
      {"\xff", R"("\xff")"},
      {"ümlaut", "\"ümlaut\""},
      {"\u200b", R"("\u200b")"},
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.want) << c.in;
}

TEST(Strings, UnquoteReversesQuote) {
  for (std::string_view in : {"", "abc", "a\"b\\c", "tab\there\n\a\b\f\r\v", "\x01\x7f", "\xff\xfe",
                              "ümlaut", "\u200b", "\U000e0001", "--"}) {
    auto back = Unquote(Quote(in));
    ASSERT_TRUE(back.has_value()) << Quote(in);
    EXPECT_EQ(*back, in) << Quote(in);
  }
  // Octal 101 and hex 41 are both 65, the letter A; if parsing failed, the fallback "?" would show
  // up as a mismatch.
  EXPECT_EQ(Unquote(R"("\101\x41\u00e4")").value_or("?"), "AAä");
  // A bare 0xFF turns into U+FFFD, while the escaped \xff in the round trip above comes back as
  // the byte itself.
  EXPECT_EQ(Unquote("\"a\xff" "b\"").value_or("?"), "a\uFFFDb");  // a bare invalid byte
  // The numeric escapes fail on range as well as form: octal 400 is 256, too big for a byte, d800
  // is a surrogate, and 00110000 lies just past the last code point, 10FFFF.
  for (std::string_view bad : {"", "\"", "abc", "\"a", R"("a"b")", "\"a\nb\"", R"("\")", R"("\q")", R"("\'")",
                               R"("\x4")", R"("\xg0")", R"("\400")", R"("\ud800")", R"("\U00110000")", "'a'"}) {
    auto r = Unquote(bad);
    ASSERT_FALSE(r.has_value()) << bad;
    EXPECT_EQ(r.error().message(), "invalid syntax");
  }
}

TEST(Strings, PaddingCountsCharacters) {
  // "äb" is three bytes but two characters, so width 4 adds two spaces; counting bytes would add
  // one.
  EXPECT_EQ(PadRight("äb", 4), "äb  ");
  EXPECT_EQ(PadLeft("äb", 3), " äb");
  EXPECT_EQ(PadRight("long", 2), "long");
}

TEST(Strings, ReplaceAll) { EXPECT_EQ(ReplaceAll("a-b-c", "-", "+"), "a+b+c"); }

TEST(Strings, QuoteMetaEscapesOnlyPatternCharacters) {
  EXPECT_EQ(QuoteMeta(R"(\.+*?()|[]{}^$)"), R"(\\\.\+\*\?\(\)\|\[\]\{\}\^\$)");
  // Blanks, punctuation and other characters stay as they are.
  EXPECT_EQ(QuoteMeta("Lord Test points at Bob! 1,200 - \"run\" / ok: #é"),
            "Lord Test points at Bob! 1,200 - \"run\" / ok: #é");
  EXPECT_EQ(QuoteMeta("a.b (c)"), R"(a\.b \(c\))");
}

TEST(Strings, FindAgreesWithStringViewFind) {
  // The table's string_views point into this string, so it has to outlive cases.
  const std::string long_line =
      "(1700000000)[Tue Nov 14 22:13:20 2023] The Grim Warden gains control of Ann's wolf, and more";
  struct Case {
    std::string_view text, needle;
  };
  const Case cases[] = {
      {"", ""},
      {"", " x"},
      {"abc", ""},
      {"ab", "abc"},
      {" gains control of ", " gains control of "},
      {" gains control of!", " gains control of "},
      {"x gains control o", " gains control of "},
      {"a gains  gains control of b", " gains control of "},
      {long_line, " gains control of "},
      {long_line, " gains control of Bob"},
      {long_line, "(1700000000)[Tue"},
      {long_line, "wolf, and more"},
      {long_line, "wolf, and more!"},
      {long_line, "   "},
      {"a    b", "   "},
      {"a  b", "   "},
      {"x \xC3\xA9t\xC3\xA9 \xE2\x80\x99s y", "\xC3\xA9 \xE2\x80\x99"},
      {"\xFF\xFE\xFF\xFF\xFE", "\xFF\xFE"},
      {"The Stage has been set to x", "The Stage has been set to "},
      {"The Stage has been set to", "The Stage has been set to "},
  };
  for (const Case& c : cases) {
    const size_t want = c.text.find(c.needle);
    EXPECT_EQ(Find(c.text, c.needle), want) << Quote(c.text) << " " << Quote(c.needle);
    EXPECT_EQ(FindByEnds(c.text, c.needle), want) << Quote(c.text) << " " << Quote(c.needle);
    EXPECT_EQ(Contains(c.text, c.needle), want != std::string_view::npos);
  }
  // Every length around the 16-byte blocks, the needle at every place
  // (start, end, across a block's edge) and near misses, over a small
  // alphabet so that partial matches are common.
  std::mt19937 rng(7);
  // Space appears twice among the five characters, so it is drawn about two times in five, and
  // \x80 adds a byte that is negative where char is signed.
  const std::string_view alphabet = "  ab\x80";
  auto random = [&](size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += alphabet[rng() % alphabet.size()];
    return s;
  };
  for (int round = 0; round < 20000; ++round) {
    const std::string text = random(rng() % 70);
    std::string needle = random(1 + rng() % 6);
    // Even rounds with non-empty text cut the needle out of it, so a match is certain. substr
    // shortens a cut that runs past the end: from index 8 of 10 characters it gives at most 2.
    if (round % 2 == 0 && !text.empty()) {
      const size_t at = rng() % text.size();
      needle = text.substr(at, 1 + rng() % 20);
    }
    const size_t want = std::string_view(text).find(needle);
    ASSERT_EQ(Find(text, needle), want) << Quote(text) << " " << Quote(needle);
    ASSERT_EQ(FindByEnds(text, needle), want) << Quote(text) << " " << Quote(needle);
  }
}

TEST(Utf8, DecodeAndTruncate) {
  EXPECT_TRUE(utf8::Valid("ä€😀"));
  EXPECT_FALSE(utf8::Valid("\xC0\x80"));        // overlong
  EXPECT_FALSE(utf8::Valid("\xED\xA0\x80"));    // surrogate
  EXPECT_EQ(utf8::RuneCount("ä€😀\xff"), 4u);
  // The euro sign takes bytes 1 to 3, so a limit of 3 falls inside it and the cut moves back to 1.
  EXPECT_EQ(utf8::Truncate("a€", 3), "a");
  EXPECT_EQ(utf8::ToValid("a\xffz"), "a\xEF\xBF\xBDz");
  EXPECT_EQ(utf8::ReplaceInvalidBytes("a\xff€", '?'), "a?€");
  EXPECT_EQ(utf8::DecodeLastRune("a€").size, 3u);
}

}  // namespace
}  // namespace vantorel::core
