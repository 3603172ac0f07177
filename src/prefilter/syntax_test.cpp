#include "prefilter/syntax.h"

#include <gtest/gtest.h>

#include <string>

#include "core/re.h"
#include "core/utf8.h"

namespace vantorel::prefilter {
namespace {

using Kind = Node::Kind;
using namespace std::string_literals;

// dump writes a tree compactly: a literal as its character (with "~" in
// front when case-insensitive), "_" for a node that requires nothing,
// "+(..)", "{n}(..)" and "cap(..)" for the wrappers, "[..]" for a
// concatenation and "alt(..|..)" for an alternation.
std::string dump(const Node& n) {
  std::string out;
  auto subs = [&](std::string_view sep) {
    for (size_t i = 0; i < n.subs.size(); ++i) {
      if (i > 0) out += sep;
      out += dump(n.subs[i]);
    }
  };
  switch (n.kind) {
    case Kind::kLiteral:
      if (n.fold) out += '~';
      core::utf8::AppendRune(out, n.rune);
      break;
    case Kind::kCapture:
      out += "cap(";
      subs("");
      out += ')';
      break;
    case Kind::kPlus:
      out += "+(";
      subs("");
      out += ')';
      break;
    case Kind::kRepeat:
      out += "{" + std::to_string(n.min) + "}(";
      subs("");
      out += ')';
      break;
    case Kind::kConcat:
      out += '[';
      subs(" ");
      out += ']';
      break;
    case Kind::kAlternate:
      out += "alt(";
      subs("|");
      out += ')';
      break;
    case Kind::kOther:
      out += '_';
      break;
  }
  return out;
}

TEST(PrefilterSyntax, Trees) {
  struct Case {
    const char* pattern;
    std::string tree;
  } cases[] = {
      // A quantifier takes only the character before it.
      {"abc+", "[a b +(c)]"},
      {"abc?d", "[a b _ d]"},
      {"ab{2}c", "[a {2}(b) c]"},
      {"ab{0,2}c", "[a _ c]"},
      {"x+?y*?z??", "[+(x) _ _]"},
      // "{" that is not a counted repeat is a literal, as in the engine.
      {"a{,2}", "[a { , 2 }]"},
      {"a{01}", "[a { 0 1 }]"},
      {"a{1", "[a { 1]"},
      {"a{x}", "[a { x }]"},
      // Non-capturing groups vanish; their concatenations are spliced.
      {"x(?:ab)y", "[x a b y]"},
      {"x(?:ab)+y", "[x +([a b]) y]"},
      {"x(ab)y", "[x cap([a b]) y]"},
      {"(?P<n>a)(?<m>b)", "[cap(a) cap(b)]"},
      {"x(?:)y", "[x y]"},
      // Alternations, empty alternatives, nested ones flattened.
      {"ab|cd", "alt([a b]|[c d])"},
      {"a|", "alt(a|[])"},
      {"|a", "alt([]|a)"},
      {"(?:a|b)|c", "alt(a|b|c)"},
      // Case flags: (?i) lasts to the end of its group, across "|".
      {"a(?i)b|c", "alt([a ~b]|~c)"},
      {"(?i:a)b", "[~a b]"},
      {"(?i)a(?-i)b", "[~a b]"},
      {"((?i)a)b", "[cap(~a) b]"},
      {"(?iU)a(?i-i)b", "[~a b]"},
      {"(?U)a+", "+(a)"},
      {"(?)a", "a"},
      // Escapes that stand for characters.
      {R"(\.\*\x41\x{42}\101\0\n\t\ \_)", "[. * A B A \x00 \n \t   _]"s},
      {R"(\Qa.b*\E+c)", "[a . b +(*) c]"},
      {R"(\Qab)", "[a b]"},
      // Things that require nothing.
      {R"(^\b\B\A\z\C.$)", "[_ _ _ _ _ _ _ _]"},
      {R"(\d\D\s\S\w\W\pL\PL\p{Greek}\p{^Greek})", "[_ _ _ _ _ _ _ _ _ _]"},
      {R"(^*\b+a)", "[_ +(_) a]"},
      // Classes end where the engine ends them.
      {"[]a]b", "[_ b]"},
      {"[^]a]b", "[_ b]"},
      {"[a]]b", "[_ ] b]"},
      {R"([a\]]b)", "[_ b]"},
      {"[[:alpha:]]b", "[_ b]"},
      {"[a-]]b", "[_ ] b]"},
      {"[[a]b", "[_ b]"},
      {R"([\d-z]b)", "[_ b]"},
      {R"([\p{Greek}a]b)", "[_ b]"},
      {"x]}y", "[x ] } y]"},
  };
  for (const Case& c : cases) {
    std::optional<Node> tree = Parse(c.pattern);
    ASSERT_TRUE(tree) << c.pattern;
    EXPECT_EQ(dump(*tree), c.tree) << c.pattern;
    EXPECT_TRUE(core::Regex::Compile(c.pattern)) << "the engine refuses " << c.pattern;
  }
}

TEST(PrefilterSyntax, RefusesWhatItDoesNotFollow) {
  const char* patterns[] = {
      // Errors in the engine too.
      "abc(",
      "abc)",
      "a**",
      "a+*",
      "*a",
      "a|*",
      "(*)",
      "{2}",
      "[abc",
      "[]",
      "abc\\",
      "(?P=n)",
      "(?<=a)b",
      "(?!a)",
      "(?#x)",
      "(?-)a",
      "(?i-:a)",
      "(?x)a",
      "(?P<>a)",
      "\\1",
      "\\8",
      "\\e",
      "\\Z",
      "\\E",
      "\\x{}",
      "\\xg",
      "\\x{110000}",
      "a{2,1}",
      "a{1001}",
      "a\xff",
      "\\p{Greek",
      // Accepted by the engine, refused here to stay on the safe side: a
      // quantifier after a flag change applies to what came before it.
      "a(?i)*",
      "a\\Q\\E*",
      "\\Qa\\\\E",
      "\\Q(?<n>x)\\E",
      "\\x{D800}",
      "(?P<\xc3\xa9>a)",
  };
  for (const char* p : patterns) EXPECT_FALSE(Parse(p)) << p;
}

TEST(PrefilterSyntax, NestingLimit) {
  auto nested = [](int n) { return std::string(n, '(') + "abc" + std::string(n, ')'); };
  EXPECT_TRUE(Parse(nested(kMaxNesting)));
  EXPECT_FALSE(Parse(nested(kMaxNesting + 1)));
  EXPECT_FALSE(Parse(nested(10000)));
  EXPECT_FALSE(Parse(std::string(10000, '(')));
  EXPECT_FALSE(Parse(std::string(10000, '(') + "a|"));
}

}  // namespace
}  // namespace vantorel::prefilter
