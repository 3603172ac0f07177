#ifndef VANTOREL_PREFILTER_SYNTAX_H_
#define VANTOREL_PREFILTER_SYNTAX_H_

#include <optional>
#include <string_view>
#include <vector>

// A parser for the regular-expression syntax of the engine (RE2's Perl-like
// syntax: Unicode classes, "^" and "$" at the ends of the text), reduced to
// the parse tree that the literal analysis reads. The engine does not expose
// its own tree.
//
// The parser must never produce a literal that a match might not contain, so
// it is strict: anything it does not fully understand makes the whole
// pattern fail to parse, and every construct that does not pin down a
// literal becomes a kOther node.
namespace vantorel::prefilter {

// Deepest nesting of groups that Parse accepts. Patterns come from other
// players' chat, so a hostile one must not exhaust the stack.
inline constexpr int kMaxNesting = 100;

struct Node {
  enum class Kind {
    kLiteral,    // one character: rune, fold
    kCapture,    // a capture group: subs[0]
    kPlus,       // one or more of subs[0]
    kRepeat,     // a counted repeat of subs[0] with min >= 1
    kConcat,     // subs in order (never nested: inner ones are spliced)
    kAlternate,  // one of subs
    kOther,      // requires nothing; subs holds what it wraps (star, optional)
  };

  Kind kind = Kind::kOther;
  char32_t rune = 0;  // kLiteral
  bool fold = false;  // kLiteral: matches case-insensitively
  int min = 0;        // kRepeat
  std::vector<Node> subs;
};

// Parse returns the tree of a pattern, or nothing when the pattern does not
// parse, nests deeper than kMaxNesting, or uses a construct this parser does
// not handle (such patterns then get no literal sets).
std::optional<Node> Parse(std::string_view pattern);

}  // namespace vantorel::prefilter

#endif  // VANTOREL_PREFILTER_SYNTAX_H_
