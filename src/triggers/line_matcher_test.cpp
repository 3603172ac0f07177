/*
 * Checks the literal text drawn from patterns and the zone test, partly by calling the free
 * functions directly and partly through matchers built by NewLineMatcher and asked about sample
 * lines and zones.
 */
#include "triggers/line_matcher.h"

#include <string>

#include <gtest/gtest.h>

namespace vantorel::triggers {
namespace {

// Length is counted in characters, not bytes, so the four-byte "Äö" is too short. A capturing
// group ends a run while a non-capturing one joins its neighbours: "(boss){2}" gives "boss", but
// "x(?:ab){2}" gives "xabab".
TEST(RequiredText, Patterns) {
  const struct {
    std::string pattern, want;
  } cases[] = {
      {"is teleporting", "is teleporting"},
      {"(?i)Is Teleporting", "is teleporting"},
      {R"((\w+) is teleporting)", " is teleporting"},
      {R"((\d+) damage)", " damage"},
      {"ab", ""},
      {"abc|abd", ""},
      {"(?:boss){2}", "bossboss"},
      {"(?:boss){2,3}", "bossboss"},
      {"x(?:ab){2}", "xabab"},
      {"(boss){2}", "boss"},
      {"(?:boss){0,2}", ""},
      {"abcd+", "abc"},
      {"ab(cde)fg", "cde"},
      {"ÄÖü", "äöü"},  // three characters, six bytes
      {"Äö", ""},
      {"a[bc", ""},  // does not parse
  };
  for (const auto& c : cases) EXPECT_EQ(requiredText(c.pattern), c.want) << c.pattern;

  // Nesting far beyond any limit gives no text and no crash.
  std::string deep = std::string(10000, '(') + "abc" + std::string(10000, ')');
  EXPECT_EQ(requiredText(deep), "");
}

TEST(LineMatcher, MatchesAsTheTriggerDoes) {
  // A pattern of nothing but blanks counts as no pattern.
  EXPECT_EQ(NewLineMatcher(Trigger{.Pattern = " \t"}, "").error().message(), "no pattern");
  EXPECT_FALSE(NewLineMatcher(Trigger{.Pattern = "a[bc"}, ""));

  auto plain = NewLineMatcher(Trigger{.Pattern = R"((\w+) is TELEPORTING)"}, "");
  ASSERT_TRUE(plain) << plain.error().message();
  EXPECT_TRUE(plain->Match("(1)[d] Gorak IS Teleporting!"));  // the literal in another case still reaches it
  EXPECT_TRUE(plain->Match("(1)[d] Görak is teleporting"));
  // The line lacks the required text " is teleporting", so it can't match.
  EXPECT_FALSE(plain->Match("(1)[d] Gorak is teleported"));

  // With a player set, the YOU group takes only that name, in either case; with an empty player it
  // takes any word.
  auto you = NewLineMatcher(Trigger{.Pattern = R"(Gorak targets (?<YOU>\w+)\.)"}, "Bob");
  ASSERT_TRUE(you);
  EXPECT_TRUE(you->Match("Gorak targets bob."));
  EXPECT_FALSE(you->Match("Gorak targets Ann."));
  auto anyone = NewLineMatcher(Trigger{.Pattern = R"(Gorak targets (?<YOU>\w+)\.)"}, "");
  EXPECT_TRUE(anyone->Match("Gorak targets Ann."));
}

TEST(LineMatcher, ZoneAllows) {
  auto open = NewLineMatcher(Trigger{.Pattern = "x", .Category = "Halls of Fate"}, "");
  EXPECT_TRUE(open->ZoneAllows("Anywhere"));
  // Trimmed and lower-cased, this is "general", which lifts the restriction.
  auto general = NewLineMatcher(Trigger{.Pattern = "x", .Category = " GENERAL", .ZoneRestricted = true}, "");
  EXPECT_TRUE(general->ZoneAllows("Anywhere"));

  // Cleaning drops the colour code and the trailing blank, leaving "halls of fate". The first zone
  // contains that name, and "Fate" is contained in it.
  auto hof = NewLineMatcher(Trigger{.Pattern = "x", .Category = "#\\#FF0000Halls of Fate ", .ZoneRestricted = true}, "");
  for (const char* zone : {"Halls of Fate [Heroic]", "halls of fate", "", "Unknown Zone", "Fate"}) {
    EXPECT_TRUE(hof->ZoneAllows(zone)) << zone;
  }
  EXPECT_FALSE(hof->ZoneAllows("Castle Mistmoore"));
  // Called directly, the function does no cleaning, so the names are passed already lower-cased.
  EXPECT_TRUE(zoneAllows(true, "", "castle mistmoore"));
}

}  // namespace
}  // namespace vantorel::triggers
