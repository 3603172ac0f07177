#ifndef VANTOREL_REGEX_ASCII_H_
#define VANTOREL_REGEX_ASCII_H_

// Internal to package regex: quick forms of core's text helpers for the
// ASCII texts that make up nearly every log line. Each gives exactly what
// the core helper gives, and hands anything else to it.

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/numbers.h"
#include "core/strings.h"

namespace vantorel::regex::internal {

inline bool asciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// trimSpace is core::TrimSpace. An ASCII byte is a whole character, so the
// ASCII blanks at either end can go first; where a non-ASCII character is
// then at an end, it may be Unicode white space and core decides.
inline std::string_view trimSpace(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && asciiSpace(s[b])) ++b;
  while (e > b && asciiSpace(s[e - 1])) --e;
  if (b < e && (static_cast<unsigned char>(s[b]) >= 0x80 || static_cast<unsigned char>(s[e - 1]) >= 0x80)) {
    return core::TrimSpace(s);
  }
  return s.substr(b, e - b);
}

// digitsValue reads a text of 1 to 18 ASCII digits (which cannot overflow
// an int64); nullopt for any other text.
inline std::optional<int64_t> digitsValue(std::string_view s) {
  if (s.empty() || s.size() > 18) return std::nullopt;
  int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

}  // namespace vantorel::regex::internal

#endif  // VANTOREL_REGEX_ASCII_H_
