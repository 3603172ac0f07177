/*
 * Takes Regex from compiling to replacing: the rewriting of named groups, the wording of errors,
 * the limits on nesting and memory, and searches over invalid UTF-8. Matches hold views into the
 * searched text, not copies, so that text has to outlive them. Several tests compare pattern() or
 * an error with the pattern as written, because the engine is given a rewritten one.
 */
#include "core/re.h"

#include <gtest/gtest.h>

namespace vantorel::core {
namespace {

TEST(Regex, NamedGroupsAndBothSyntaxes) {
  // Both spellings of a named group stand in one pattern, and the unnamed group after them still
  // counts as number 3.
  Regex re = Regex::MustCompile(R"re(^(?P<who>\w+) hits (?<target>\w+) for (\d+))re");
  auto m = re.FindSubmatch("Bob hits gnoll for 12 damage");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->Group(re.GroupIndex("who")), "Bob");
  EXPECT_EQ(m->Group(re.GroupIndex("target")), "gnoll");
  EXPECT_EQ(m->Group(3), "12");
  EXPECT_EQ(re.GroupNames()[1], "who");
  EXPECT_EQ(re.GroupIndex("missing"), -1);
}

// The first "(?<x>" lies between \Q and \E and is literal text. Were it rewritten too, the pattern
// would ask for "(?P<x>" and this subject would not match.
TEST(Regex, QuotedTextIsNotRewritten) {
  Regex re = Regex::MustCompile(R"re(\Q(?<x>\E(?<y>\d))re");
  auto m = re.FindSubmatch("(?<x>7");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->Group(re.GroupIndex("y")), "7");
}

// "(?<=" is left alone by the rewrite, so the engine refuses it as written. "(?<a-b>" does reach
// the engine as "(?P<a-b>", and CompileWith takes the P out of the quoted fragment again.
TEST(Regex, CompileErrorsAreWordedAsGoWordsThem) {
  struct Case {
    std::string_view pattern, want;
  } cases[] = {
      {"(unclosed", "missing closing ): `(unclosed`"},
      {"(?=x)", "invalid or unsupported Perl syntax: `(?=`"},
      {"(?<=a)b", "invalid or unsupported Perl syntax: `(?<`"},
      {"[abc", "missing closing ]: `[abc`"},
      {R"re(\1)re", R"re(invalid escape sequence: `\1`)re"},
      {"a{1001}", "invalid repeat count: `{1001}`"},
      {"a**", "invalid nested repetition operator: `**`"},
      {"x)", "unexpected ): `x)`"},
      {"*", "missing argument to repetition operator: `*`"},
      {"[z-a]", "invalid character class range: `z-a`"},
      {"(?<a-b>x)", "invalid named capture: `(?<a-b>`"},
  };
  for (const auto& c : cases) {
    auto r = Regex::Compile(c.pattern);
    ASSERT_FALSE(r) << c.pattern;
    EXPECT_EQ(r.error().message(), "error parsing regexp: " + std::string(c.want)) << c.pattern;
  }
}

TEST(Regex, NamedGroupRewriteSkipsEscapesAndClasses) {
  // Each pattern means itself: a group is rewritten only where "(?<" opens
  // one, and pattern() keeps the text as written.
  struct Case {
    std::string_view pattern, text, want;
  } cases[] = {
      {R"re(\(?<x>)re", "(<x>", "(<x>"},   // "\(" is a literal "("
      {"[(?<x>]+", "x<?(", "x<?("},          // class members
      {"[]x(?<a>]+", "]<a", "]<a"},          // "]" first is a member
      {"[[:alpha:](?<]+", "a(<", "a(<"},     // "[:name:]" does not end the class
      {"(?<YOU>\\w+) is marked", "Bob is marked", "Bob is marked"},
  };
  for (const auto& c : cases) {
    auto r = Regex::Compile(c.pattern);
    ASSERT_TRUE(r) << c.pattern << ": " << r.error().message();
    EXPECT_EQ(r->pattern(), c.pattern);
    auto m = r->FindSubmatch(c.text);
    ASSERT_TRUE(m) << c.pattern;
    EXPECT_EQ(m->Group(0), c.want) << c.pattern;
  }
  Regex you = *Regex::Compile("(?<YOU>\\w+) is marked");
  EXPECT_EQ(you.FindSubmatch("Bob is marked")->Group(you.GroupIndex("YOU")), "Bob");
  // Inside a class "(?<x>" is five separate members, so no group comes of it.
  EXPECT_EQ(Regex::Compile("[(?<x>]")->NumGroups(), 0);
}

TEST(Regex, NestingAndSizeLimits) {
  auto nested = [](int n) { return std::string(static_cast<size_t>(n), '(') + "a" + std::string(static_cast<size_t>(n), ')'); };
  // The limit itself is allowed; only a deeper pattern fails.
  EXPECT_TRUE(Regex::CompileUser(nested(Regex::kMaxNesting)));
  // The last pattern never closes its groups, yet the error is about nesting: depth is counted
  // during the rewrite and checked before the engine could report a missing parenthesis.
  for (const std::string& p : {nested(Regex::kMaxNesting + 1), nested(10000), std::string(1 << 20, '(')}) {
    auto r = Regex::CompileUser(p);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "error parsing regexp: expression nests too deeply: `" + p + "`");
  }
  // Escaped and class parentheses do not nest.
  EXPECT_TRUE(Regex::Compile(std::string(2000, '[') + "(]"));
  std::string escaped;
  for (int i = 0; i < 2000; ++i) escaped += "\\(";
  // The rewrite steps over a backslash together with the character after it, so none of these
  // reaches the depth count.
  EXPECT_TRUE(Regex::Compile(escaped));

  // A program beyond a player's budget; the built-in budget still holds it.
  const std::string big = R"re(\pN{1000})re";
  auto user = Regex::CompileUser(big);
  ASSERT_FALSE(user);
  EXPECT_EQ(user.error().message(), "error parsing regexp: expression too large: `" + big + "`");
  EXPECT_TRUE(Regex::Compile(big));
}

TEST(Regex, OpenClassNamesStayLinear) {
  // "[:" without a ":]" anywhere after it is a plain member; a megabyte of
  // them compiles at once rather than in the square of its length.
  std::string p = "[";
  // That is 2^19 pairs of two bytes, one megabyte. The first search for ":]" finds none, and that
  // result is kept, so the later pairs do not search again.
  for (int i = 0; i < 1 << 19; ++i) p += "[:";
  p += "x]";
  auto r = Regex::CompileUser(p);
  ASSERT_TRUE(r) << r.error().message();
  // With every inner "[" escaped, the class holds just "[", ":" and "x", so "x[:y" matches and
  // "yz" does not.
  EXPECT_TRUE(r->Match("x[:y"));
  EXPECT_FALSE(r->Match("yz"));
  EXPECT_EQ(r->pattern(), p);
  // With a ":]" later the engine reads a class name as before.
  EXPECT_TRUE(Regex::Compile("[[:alpha:][:digit:]]+")->Match("a1"));
  // Here a ":]" follows, so the name is handed on unescaped and the engine rejects it as unknown.
  EXPECT_FALSE(Regex::Compile("[[:nope:]]"));
}

TEST(Regex, AbsentGroupsAndLeftmostFirst) {
  Regex re = Regex::MustCompile(R"re((a)|(b))re");
  auto m = re.FindSubmatch("xb");
  ASSERT_TRUE(m);
  // A group that took no part is nullopt, which Group(1) would not show, as it gives "" for an
  // absent and an empty group alike.
  EXPECT_FALSE(m->groups[1].has_value());
  EXPECT_EQ(m->Group(2), "b");
  // The lazy a+? stops at the first "a"; leftmost-longest matching would take all three. The
  // temporary Regex is gone after this line, but the match refers only to the literal.
  auto lazy = Regex::MustCompile(R"re(a+?)re").FindSubmatch("aaa");
  EXPECT_EQ(lazy->Group(0), "a");
}

TEST(Regex, InvalidUtf8StillMatchesAndCutsTheOriginal) {
  Regex re = Regex::MustCompile(R"re(^(\S+) hits (.+)\.$)re");
  std::string line = "Bo\xffz hits gn\xfe" "oll.";
  auto m = re.FindSubmatch(line);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->Group(1), "Bo\xffz");
  EXPECT_EQ(m->Group(2), "gn\xfe" "oll");
}

TEST(Regex, FindAllAndReplaceAll) {
  Regex re = Regex::MustCompile(R"re((?P<n>\d+))re");
  auto all = re.FindAll("a1 b22 c333");
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[2].Group(0), "333");
  EXPECT_EQ(re.FindAll("a1 b22 c333", 2).size(), 2u);
  EXPECT_EQ(re.ReplaceAll("a1 b22", "<${n}>"), "a<1> b<22>");
  // The name ends at the next "$", as that is no name character, and "$$" then gives a single "$".
  EXPECT_EQ(re.ReplaceAll("a1", "$n$$"), "a1$");
  // No such group exists, so the reference expands to nothing.
  EXPECT_EQ(re.ReplaceAll("a1", "$1x"), "a");  // $1x names group "1x"
  // x* matches the empty text at offsets 0, 1, 2 and 3. After each empty match FindAll steps one
  // character on, and ReplaceAll copies the skipped letters between the dashes.
  EXPECT_EQ(Regex::MustCompile("x*").ReplaceAll("abc", "-"), "-a-b-c-");
}

// Invalid bytes stand inside the matches and between them, so a shift in any offset would spoil
// the later groups. ReplaceAll also copies the stretch between matches from the original, which
// keeps the \xfe.
TEST(Regex, FindAllOverInvalidUtf8GivesTheOriginalBytes) {
  Regex re = Regex::MustCompile(R"re(<(\S+)>)re");
  const std::string text = "<a\xff> x\xfe <b> <\xc3>";
  auto all = re.FindAll(text);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].Group(1), "a\xff");
  EXPECT_EQ(all[1].Group(1), "b");
  EXPECT_EQ(all[2].Group(1), "\xc3");
  EXPECT_EQ(re.ReplaceAll(text, "[$1]"), "[a\xff] x\xfe [b] [\xc3]");
}

}  // namespace
}  // namespace vantorel::core
