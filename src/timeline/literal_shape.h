#ifndef VANTOREL_TIMELINE_LITERAL_SHAPE_H_
#define VANTOREL_TIMELINE_LITERAL_SHAPE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// What byte tests alone can tell of a pattern, as the engine compiles it:
// whether it is a literal with a run of word characters beside it, where
// every match starts, and which bytes every match ends with. The match
// index answers most lines with these and leaves the engine the rest.
namespace vantorel::timeline::internal {

// LiteralShape is a pattern that a few byte tests decide: a literal text,
// alone or with a run of word characters (\w+, maybe in a group) just
// before or just after it, case folded when the pattern starts "(?i)".
// Such a pattern fits a text exactly when the text holds the literal with
// a word character on that side.
struct LiteralShape {
  enum Side : uint8_t { kAlone, kWordsBefore, kWordsAfter };
  std::string literal;  // lower-cased when fold
  Side side = kAlone;
  bool fold = false;
};
// literalShape reads a pattern (as the engine compiles it) as a
// LiteralShape, or gives none when it is of another shape or unsure.
std::optional<LiteralShape> literalShape(std::string_view pattern);
// shapeFits gives whether the shape's pattern fits the text; none where
// only the engine can tell (a character past ASCII next to the literal,
// which a folded \w may take).
std::optional<bool> shapeFits(const LiteralShape& shape, std::string_view text);

// findLiteral gives the first place from `from` on where the literal
// stands in the text (ASCII capitals read as small letters with fold);
// npos when it stands nowhere.
size_t findLiteral(std::string_view text, std::string_view lit, bool fold, size_t from);

// anchoredAtStart: every match of the pattern starts where the text
// does: after leading flag groups without "m", a "^" that is not repeated,
// and no "|" outside groups. Where unsure, false.
bool anchoredAtStart(std::string_view p);

// lastBytes marks the bytes every match ends with, for a pattern that
// ends with one literal character and "$" (and has no "|" outside groups,
// "m" flag or "\Q"): that printable ASCII character, a letter in either
// case (but not k or s, which fold to characters past ASCII). False where
// unsure.
bool lastBytes(std::string_view p, std::array<bool, 256>& ends);

}  // namespace vantorel::timeline::internal

#endif  // VANTOREL_TIMELINE_LITERAL_SHAPE_H_
