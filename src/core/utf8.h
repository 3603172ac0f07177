#ifndef VANTOREL_CORE_UTF8_H_
#define VANTOREL_CORE_UTF8_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace vantorel::core::utf8 {

inline constexpr char32_t kRuneError = 0xFFFD;

struct Decoded {
  char32_t rune;  // kRuneError for an invalid or empty sequence
  size_t size;    // bytes consumed: 1 for an invalid byte, 0 for empty input
};

// DecodeRune reads the first character of s. Overlong forms, surrogates and
// values past U+10FFFF are invalid: each invalid byte decodes on its own.
Decoded DecodeRune(std::string_view s);

// DecodeLastRune reads the last character of s, with the same rules.
Decoded DecodeLastRune(std::string_view s);

// AppendRune appends the UTF-8 form of r (U+FFFD for an invalid value).
void AppendRune(std::string& out, char32_t r);

bool Valid(std::string_view s);
size_t RuneCount(std::string_view s);

// IsBoundary reports whether byte offset i of s starts a character (or is the
// end). Text is only ever cut at such offsets.
bool IsBoundary(std::string_view s, size_t i);

// Truncate cuts s to at most max_bytes without splitting a character.
std::string_view Truncate(std::string_view s, size_t max_bytes);

// ToValid replaces every invalid byte with U+FFFD (as text is written out).
std::string ToValid(std::string_view s);

// ReplaceInvalidBytes returns a copy of s with every byte that is not part of
// a valid character replaced by `sub`, keeping every byte position.
std::string ReplaceInvalidBytes(std::string_view s, char sub);

}  // namespace vantorel::core::utf8

#endif  // VANTOREL_CORE_UTF8_H_
