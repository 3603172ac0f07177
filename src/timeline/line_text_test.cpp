#include "timeline/line_text.h"

#include <utility>

#include <gtest/gtest.h>

#include "core/strings.h"

namespace vantorel::timeline {
namespace {

TEST(Plain, TakesOutLinksAndColourCodes) {
  struct Case {
    std::string_view in, want;
  } cases[] = {
      {R"(\aNPC 123 Grimgut:Grimgut\/a rears back!)", "Grimgut rears back!"},
      {R"(\aPC -1 Ann:Ann\/a says, "hi")", R"(Ann says, "hi")"},
      {R"(\#FF00aaDanger\#FFFFFF now)", "Danger now"},
      // Not a link: no digits, or no closing; a short colour code stays.
      {R"(\aPC x Ann:Ann\/a)", R"(\aPC x Ann:Ann\/a)"},
      {R"(\aPC 1 Ann:Ann)", R"(\aPC 1 Ann:Ann)"},
      {R"(\#FF00 x)", R"(\#FF00 x)"},
      // Links go first, then colour codes of what is left.
      {R"(\aPC 7 Bo:x\#123456\/a\#ABCDEF!)", R"(\aPC 7 Bo:x\/a!)"},
      // A colour code the links' step makes: a backslash before a link
      // whose name reads as one. Without "#" no code is left to take out.
      {R"(\\aPC 1 #00FF00Ann:Ann\/a waves)", "Ann waves"},
      {R"(\\aPC 1 Ann:Ann\/a waves)", R"(\Ann waves)"},
      {"plain text", "plain text"},
  };
  for (const auto& c : cases) EXPECT_EQ(internal::plain(c.in), c.want) << c.in;
}

TEST(GroupText, DropsAColourCodeStuckToTheFront) {
  const std::string_view s = R"(from \#FF0000Ann and #123456 and #ABCDEF7)";
  const auto at = [&](std::string_view part) { return s.find(part); };
  EXPECT_EQ(GroupText(s, at("FF0000Ann"), at("FF0000Ann") + 9), "Ann");
  EXPECT_EQ(GroupText(s, at("123456"), at("123456") + 6), "123456");    // nothing after the digits
  EXPECT_EQ(GroupText(s, at("ABCDEF7"), at("ABCDEF7") + 7), "ABCDEF7");  // a digit is no letter
  EXPECT_EQ(GroupText(s, at("Ann"), at("Ann") + 3), "Ann");
}

TEST(LineText, MakesEachFormOnceAndOnlyWhenAsked) {
  internal::Text t;
  t.reset(R"(\aNPC 1 Big Ogre:Big Ogre\/a ROARS)");
  EXPECT_EQ(t.made(), 0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(t.PlainLower(), "big ogre roars");
    EXPECT_EQ(t.Lower(), R"(\anpc 1 big ogre:big ogre\/a roars)");
    EXPECT_EQ(t.Plain(), "Big Ogre ROARS");
  }
  EXPECT_EQ(t.made(), 3);
  const uint64_t first = t.serial();
  t.reset("Ünïcode ÄBC");
  EXPECT_NE(t.serial(), first);
  EXPECT_EQ(t.Lower(), "ünïcode äbc");
  EXPECT_EQ(t.PlainLower(), "ünïcode äbc");
}

// Whether the message is ASCII and holds a backslash is read in wide
// steps with an overlapping last one: the odd byte at every place and
// length must count.
TEST(LineText, KnowsASCIIAndBackslashesAtEveryLength) {
  internal::Text t;
  for (size_t n : {0, 1, 7, 8, 9, 15, 16, 17, 31, 32, 33, 80}) {
    for (const char odd : {'\\', '\xC3'}) {
      for (size_t at = 0; at <= n; ++at) {
        std::string msg(n, 'a');
        if (at < n) msg[at] = odd;  // at == n: none
        t.reset(msg);
        EXPECT_EQ(t.msg(), msg) << n << " " << at;
        EXPECT_EQ(t.ascii(), internal::asciiOnly(msg)) << n << " " << at;
        EXPECT_EQ(t.plainSame(), internal::plain(msg) == msg) << n << " " << at;
      }
    }
  }
  t.reset(R"(\#FF0000Red)");
  EXPECT_FALSE(t.plainSame());
  EXPECT_EQ(t.Plain(), "Red");
  // The copy is made in the same pass: a message that lies in the
  // record's own copy comes out whole.
  t.reset("0123456789abcdefghijklmnopqrstuvwxyz\\");
  t.reset(std::string_view(t.msg()).substr(3));
  EXPECT_EQ(t.msg(), "3456789abcdefghijklmnopqrstuvwxyz\\");
  EXPECT_TRUE(t.ascii());
}

// The quick comparison of names must say what the Unicode one says, also
// where it settles a pair by the first bytes alone.
TEST(LineText, EqualFoldAgreesWithTheUnicodeOne) {
  const std::pair<std::string_view, std::string_view> pairs[] = {
      {"Smite", "sMITE"},          {"Smite", "Smote"},        {"Smite", "Bmite"},
      {"\xc5\xbfmite", "Smite"},    {"Smite", "\xc5\xbfmite"},  {"\xe2\x84\xaa" "elvin", "kelvin"},
      {"@a", "`a"},                {"[x", "{x"},              {"a", "B"},
      {"", ""},                    {"", "a"},                 {"\xc3\x84rger", "\xc3\xa4rger"},
      {"x\xff", "X\xff"},          {"Aeralyn", "Borin"},      {"you", "YOURSELF"},
  };
  for (const auto& [a, b] : pairs) {
    EXPECT_EQ(internal::equalFold(a, b), core::EqualFold(a, b)) << a << " | " << b;
    EXPECT_EQ(internal::equalFold(b, a), core::EqualFold(b, a)) << b << " | " << a;
  }
}

// The chat reading cuts the pattern's groups by hand: it must agree with
// the pattern's own captures on every line.
TEST(LineText, ReadsChatAsItsPatternDoes) {
  const std::string_view lines[] = {
      R"(\aPC -1 Ann:Ann\/a says to the raid party, "inc adds")",
      R"(\aPC 42 Bob:Bobby\/a says to the group, "say "go" now"  )",
      R"(You say to the raid party, "")",
      R"(You say to the group, "x" y")",
      R"(\aPC -1 Ann:Ann\/a says, "hi")",
      R"(\aPC x Ann:Ann\/a says to the raid party, "hi")",
      R"(\aPC -1 Ann Lee:Ann\/a says to the raid party, "hi")",
      R"(\aPC -1 Ann:Ann\/a says to the raid party, "hi" there)",
      R"(\aPC -1 Ann:Ann\/a tells the guild, "hi")",
      "You say to the raid party, \"two\nlines\"",
      "You say to the group, \"caf\xc3\xa9 \xff\"",
      R"(\aPC -1 Ann:Ann says to the raid party, "hi")",
      R"(\aPC 7 Ann_2:x_1\/a says to the raid party, ""  )",
      R"(\aPC -1 :Ann\/a says to the raid party, "hi")",
      R"(\aPC -1 Ann:\/a says to the raid party, "hi")",
      R"(\aPC - Ann:Ann\/a says to the raid party, "hi")",
      R"(\aPC -1 Ann:An-n\/a says to the raid party, "hi")",
      R"(\aPC -1 Ann:Ann\/a says to the raid party, ")",
      R"(You say to the raid party "hi")",
      R"(You say to the guild, "hi")",
      "You say to the raid party, \"hi\"\r\n\t ",
      "You say to the raid party, \"hi\"\v",
      "You say to the raid party, \"hi\n\"\"",
      "\\aPC 1 \xc3\x89" "d:x\\/a says to the group, \"hi\"",
  };
  for (std::string_view line : lines) {
    internal::Text t;
    t.reset(line);
    const internal::Chat& c = t.chat();
    const auto g = internal::chatPattern().FindSubmatch(line);
    ASSERT_EQ(c.fits, g.has_value()) << line;
    if (!g) continue;
    EXPECT_EQ(c.you, g->groups[2].has_value()) << line;
    EXPECT_EQ(c.speaker, g->Group(1)) << line;
    EXPECT_EQ(c.said, g->Group(3)) << line;
    EXPECT_EQ(c.raid, line.find("to the raid party") != std::string_view::npos) << line;
  }
}

}  // namespace
}  // namespace vantorel::timeline
