#include "timeline/matches.h"

#include <chrono>

#include <gtest/gtest.h>

namespace vantorel::timeline {
namespace {

using namespace std::chrono_literals;

// The number 9 is arbitrary but fixed: the tests find it again in an entry's Line and in the
// errors.
internal::Cursor cursor(std::string_view line) {
  auto tokens = internal::tokenize(line, 9);
  EXPECT_TRUE(tokens) << line;
  return internal::Cursor(tokens ? *tokens : std::vector<internal::Token>{}, 9);
}

Entry entryOf(std::string_view line) {
  internal::Cursor cur = cursor(line);
  auto e = internal::entry(cur);
  EXPECT_TRUE(e) << line << ": " << e.error().String();
  return e ? *e : Entry{};
}

Matcher matcherOf(std::string_view line) {
  internal::Cursor cur = cursor(line);
  auto m = internal::matcher(cur);
  EXPECT_TRUE(m) << line << ": " << m.error().String();
  // The whole line must have been used up, so leftover tokens fail the test. The tests of partial
  // or failed reading call the reader directly instead.
  EXPECT_TRUE(cur.atEnd()) << line;
  return m ? *m : Matcher{};
}

// sameMatch compares what two matches look for.
void expectSameMatch(const Matcher& a, const Matcher& b) {
  // Leaves out the line number and the prefilter, which don't say what the match looks for.
  EXPECT_EQ(a.Kind, b.Kind);
  EXPECT_EQ(a.Name, b.Name);
  EXPECT_EQ(a.By, b.By);
  EXPECT_EQ(a.On, b.On);
  EXPECT_EQ(a.Text, b.Text);
  EXPECT_EQ(a.Re.pattern(), b.Re.pattern());
}

TEST(Entry, SettingsInAnyOrder) {
  // 1:10 is one minute and ten seconds, hence 70 s. The match ends before ~4s, which is then read
  // as the entry's own setting.
  Entry purge = entryOf(R"(1:10 "Purge" sync hit ~4s)");
  EXPECT_EQ(purge.Name, "Purge");
  EXPECT_EQ(purge.At, 70s);
  EXPECT_EQ(purge.Line, 9);
  ASSERT_TRUE(purge.Sync);
  EXPECT_EQ(purge.Sync->Kind, MatchKind::kHit);
  EXPECT_EQ(purge.Sync->Name, "Purge");  // an unnamed ability takes the entry's name
  EXPECT_EQ(purge.Early, 4s);
  EXPECT_EQ(purge.Late, 4s);
  EXPECT_FALSE(purge.SeenOnly);

  Entry breath = entryOf(R"(1:10 "Purge" sync hit "Searing Breath" by boss)");
  EXPECT_EQ(breath.Sync->Name, "Searing Breath");
  EXPECT_EQ(breath.Sync->By, "boss");
  EXPECT_EQ(breath.Early, 3s);  // the default window
  EXPECT_EQ(breath.Late, 3s);

  // The first ~1 sets both sides to 1 s, then ~5s,15s replaces both. Settings stand before and
  // after the match to show that order is free.
  Entry add = entryOf(R"(0:45 "Add" ? once 20 ~1 seen engage "a Grubling" ~5s,15s)");
  EXPECT_EQ(add.Early, 5s);  // a later ~ wins
  EXPECT_EQ(add.Late, 15s);
  EXPECT_TRUE(add.SeenOnly);
  EXPECT_TRUE(add.Optional);
  EXPECT_EQ(add.Once, 20s);
  EXPECT_EQ(add.Sync->Kind, MatchKind::kEngage);
  EXPECT_EQ(add.Sync->Name, "a Grubling");  // engage names a who, never the entry

  Entry bare = entryOf(R"(0:30 "X" ~4)");
  EXPECT_FALSE(bare.Sync);
  // A bare number counts as seconds.
  EXPECT_EQ(bare.Early, entryOf(R"(0:30 "X" ~4s)").Early);
}

TEST(Matcher, WhoAndOrder) {
  expectSameMatch(matcherOf("hit on me by boss"), matcherOf("hit by boss on me"));
  // By goes from raid to empty and On becomes $caster: keywords and capture names are lower-cased.
  Matcher m = matcherOf("HIT by Raid ON $Caster by anyone");
  EXPECT_EQ(m.Kind, MatchKind::kHit);
  EXPECT_EQ(m.By, "");  // a repeat replaces; anyone is no condition
  EXPECT_EQ(m.On, "$caster");

  // Quoted text is kept as written, so only the exact lower-case "boss" equals the keyword; "Boss"
  // stays a different name.
  expectSameMatch(matcherOf(R"(death "boss")"), matcherOf("death boss"));
  EXPECT_EQ(matcherOf(R"(death "Boss")").Name, "Boss");
  EXPECT_EQ(matcherOf(R"(engage "")").Name, matcherOf("engage anyone").Name);
  EXPECT_EQ(matcherOf("engage GROUP").Name, "group");

  // A match ends at the first token it does not take.
  internal::Cursor rest = cursor("hit Foo");
  // The name must be quoted, so a bare Foo isn't taken, and reading still succeeds.
  EXPECT_TRUE(internal::matcher(rest));
  EXPECT_EQ(rest.peek()->text, "Foo");
}

TEST(Matcher, TextsAndPatterns) {
  EXPECT_EQ(matcherOf(R"(emote "The ground begins to SHAKE")").Text, "the ground begins to shake");

  Matcher marked = matcherOf(R"(line /(?<YOU>\w+) is marked/)");
  // Unlike plain text, the pattern keeps its case, as YOU in capitals has to stay apart from you.
  EXPECT_EQ(marked.Re.pattern(), R"((?i)(?<YOU>\w+) is marked)");
  EXPECT_GT(marked.Re.GroupIndex("YOU"), 0);
  EXPECT_TRUE(marked.Re.Match("BOB IS MARKED"));
  EXPECT_TRUE(marked.pre.Fold());
  // Possible takes the line and its lower-cased copy. The first lacks "marked" and is ruled out
  // without running the pattern.
  EXPECT_FALSE(marked.pre.Possible("Bob is here", "bob is here"));
  EXPECT_TRUE(marked.pre.Possible("Bob is Marked", "bob is marked"));

  // The written (?-i) overrides the (?i) put in front, so case counts again.
  Matcher exact = matcherOf("chat /(?-i)Pull now/");
  EXPECT_FALSE(exact.Re.Match("pull now"));
  EXPECT_TRUE(exact.Re.Match("Pull now"));
}

TEST(Matcher, Errors) {
  struct Case {
    // The word is lower-cased before it is quoted in an error, so Slay is reported as "slay".
    std::string_view line, want;
  } cases[] = {
      {"", "expected what to match (hit, use, cure, absorb, engage, death, chat, emote, line)"},
      {R"("hit")", "expected what to match (hit, use, cure, absorb, engage, death, chat, emote, line)"},
      {"engage", "expected who"},
      {"death mob", R"(who is me, boss, group, raid, anyone, $capture or "Name")"},
      {"hit by /x/", R"(who is me, boss, group, raid, anyone, $capture or "Name")"},
      {R"(emote "  ")", R"(emote takes a /regex/ or a "text" the line contains)"},
      {"line", R"(line takes a /regex/ or a "text" the line contains)"},
      {"chat word", R"(chat takes a /regex/ or a "text" the line contains)"},
      {"line /(?=x)/", "bad regex: error parsing regexp: invalid or unsupported Perl syntax: `(?=`"},
      {"line /(?<=a)b/", "bad regex: error parsing regexp: invalid or unsupported Perl syntax: `(?<`"},
      {"raid /x/", "raid /regex/ is now chat /regex/ (raid and group chat)"},
      {"Slay boss", R"(unknown match "slay")"},
  };
  for (const auto& c : cases) {
    internal::Cursor cur = cursor(c.line);
    auto m = internal::matcher(cur);
    // Stops the test if the line parsed after all, since there would be no error to read below.
    ASSERT_FALSE(m) << c.line;
    EXPECT_EQ(m.error(), (Error{9, std::string(c.want)})) << c.line;
  }
}

}  // namespace
}  // namespace vantorel::timeline
