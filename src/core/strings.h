#ifndef VANTOREL_CORE_STRINGS_H_
#define VANTOREL_CORE_STRINGS_H_

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

// Text helpers with the semantics the log formats and stored files were
// designed around: white space and case are Unicode-aware, and nothing
// depends on the process locale.
namespace vantorel::core {

// IsSpace: the Unicode White_Space property (tab, line feed, vertical tab,
// form feed, carriage return, blank, U+0085, U+00A0 and the other spaces).
bool IsSpace(char32_t r);
bool IsUpper(char32_t r);
bool IsLetter(char32_t r);
bool IsDigit(char32_t r);
char32_t ToLower(char32_t r);
char32_t ToUpper(char32_t r);

// TrimSpace removes leading and trailing white space.
std::string_view TrimSpace(std::string_view s);

// Fields splits s around runs of white space; no empty fields.
std::vector<std::string_view> Fields(std::string_view s);

// Split cuts s at every occurrence of sep (Go's strings.Split: an empty s
// gives one empty piece).
std::vector<std::string_view> Split(std::string_view s, std::string_view sep);

// Join concatenates parts with sep between them.
std::string Join(const std::vector<std::string>& parts, std::string_view sep);
std::string Join(const std::vector<std::string_view>& parts, std::string_view sep);

// ToLowerText maps every character to lower case (simple case mapping).
// Invalid bytes are kept as they are, so byte lengths of ASCII text and the
// positions of invalid bytes do not change.
std::string ToLowerText(std::string_view s);
// ToLowerTextInPlace lower-cases s as ToLowerText does, in place and
// without a new buffer when s is all ASCII, as most log text is.
void ToLowerTextInPlace(std::string& s);
std::string ToUpperText(std::string_view s);

// EqualFold reports whether a and b are equal under simple Unicode case
// folding.
bool EqualFold(std::string_view a, std::string_view b);

// IsUpperFirst reports whether the first character of s is an upper-case
// letter (false for empty text).
bool IsUpperFirst(std::string_view s);

// Quote returns s double-quoted with Go-style escapes (%q): \a \b \f \n \r
// \t \v \\ \", \xNN for invalid bytes, \uNNNN or \UNNNNNNNN for characters
// that are not printable.
std::string Quote(std::string_view s);

// Unquote reverses Quote for a double-quoted text, with Go's escapes
// (\a \b \f \n \r \t \v \\ \", \xNN and three-digit octal bytes, \uNNNN and
// \UNNNNNNNN characters). Fails with "invalid syntax" for anything else: no
// surrounding quotes, a bare quote or line feed inside, an unknown escape.
// Invalid bytes written bare come back as U+FFFD.
Result<std::string> Unquote(std::string_view s);

// PadRight and PadLeft pad with blanks to `width` characters (counting
// characters, not bytes), as %-20s and %20s do.
std::string PadRight(std::string_view s, size_t width);
std::string PadLeft(std::string_view s, size_t width);

bool HasPrefix(std::string_view s, std::string_view prefix);
bool HasSuffix(std::string_view s, std::string_view suffix);

// FindByEnds is s.find(sub), found by comparing two bytes of sub (its first
// and last that are not blanks) at 16 places at once and the whole only
// where both agree. That is quicker than string_view::find, which stops at
// every place holding sub's first byte, when that byte is common in the
// text, as a blank is in a log line.
size_t FindByEnds(std::string_view s, std::string_view sub);

// Find is s.find(sub): the first position of sub in s, or npos. It is
// quicker on the texts of a log line when sub begins with a blank, as many
// searched phrases do.
inline size_t Find(std::string_view s, std::string_view sub) {
  if (sub.size() >= 2 && sub[0] == ' ') return FindByEnds(s, sub);
  return s.find(sub);
}

// SameBytes tells whether two texts are equal; those of 4 to 16 bytes, as
// most names are, by two loads each and without a call.
inline bool SameBytes(std::string_view x, std::string_view y) {
  const size_t n = x.size();
  if (n != y.size()) return false;
  const char* a = x.data();
  const char* b = y.data();
  auto ends = [&](auto word) {
    decltype(word) a1, a2, b1, b2;
    std::memcpy(&a1, a, sizeof(word));
    std::memcpy(&b1, b, sizeof(word));
    std::memcpy(&a2, a + n - sizeof(word), sizeof(word));
    std::memcpy(&b2, b + n - sizeof(word), sizeof(word));
    return ((a1 ^ b1) | (a2 ^ b2)) == 0;
  };
  if (n >= 8 && n <= 16) return ends(uint64_t{});
  if (n >= 4 && n < 8) return ends(uint32_t{});
  return std::memcmp(a, b, n) == 0;
}

inline bool Contains(std::string_view s, std::string_view sub) { return Find(s, sub) != std::string_view::npos; }

// ReplaceAll replaces every non-overlapping occurrence of from with to.
std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to);

// QuoteMeta escapes with a backslash every character that has a meaning in
// a pattern (\ . + * ? ( ) | [ ] { } ^ $), so that the result matches the
// text itself. Nothing else is escaped: patterns written from it into
// guides keep their blanks and punctuation as the text has them.
std::string QuoteMeta(std::string_view s);

}  // namespace vantorel::core

#endif  // VANTOREL_CORE_STRINGS_H_
