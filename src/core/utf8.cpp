/*
 * Decodes, encodes and repairs UTF-8 one character at a time. DecodeRune holds the validity rules,
 * and the checking, counting and repairing loops advance by the size it returns. It reports a
 * malformed sequence as kRuneError with size 1, so a loop can step over one byte and resume at the
 * next. A size of 0 is returned just for empty input.
 */
#include "core/utf8.h"

#include <cstdint>
#include <cstring>

namespace vantorel::core::utf8 {

Decoded DecodeRune(std::string_view s) {
  if (s.empty()) return {kRuneError, 0};
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return {b0, 1};
  size_t n;
  char32_t r;
  char32_t min;
  // C0 and C1 could start nothing but overlong forms of ASCII, so they fall through to the error.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2, r = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3, r = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4, r = b0 & 0x07, min = 0x10000;
  } else {
    return {kRuneError, 1};
  }
  if (s.size() < n) return {kRuneError, 1};
  for (size_t i = 1; i < n; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return {kRuneError, 1};
    // For E2 82 AC, r goes from 2 to 0x82 to 0x20AC, the euro sign.
    r = (r << 6) | (b & 0x3F);
  }
  // min catches overlong forms: E0 80 80 decodes to 0, below 0x800.
  if (r < min || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) return {kRuneError, 1};
  return {r, n};
}

Decoded DecodeLastRune(std::string_view s) {
  if (s.empty()) return {kRuneError, 0};
  const size_t end = s.size();
  size_t start = end - 1;
  if (static_cast<unsigned char>(s[start]) < 0x80) return {static_cast<unsigned char>(s[start]), 1};
  const size_t lim = end >= 4 ? end - 4 : 0;
  while (start > lim && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  Decoded d = DecodeRune(s.substr(start));
  // The character found must reach the end of s; after a complete one, a stray 80 is reported as
  // its own error of size 1.
  if (start + d.size != end) return {kRuneError, 1};
  return d;
}

void AppendRune(std::string& out, char32_t r) {
  if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = kRuneError;
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xE0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
}

bool Valid(std::string_view s) {
  size_t i = 0;
  // Log lines are nearly always ASCII: skip eight such bytes at a time.
  while (i + 8 <= s.size()) {
    uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    // A set high bit marks a non-ASCII byte; the loop below then handles the rest from i.
    if (w & 0x8080808080808080ULL) break;
    i += 8;
  }
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    Decoded d = DecodeRune(s.substr(i));
    // A real U+FFFD in the text decodes to the same rune with size 3, so the size tells it from an
    // error.
    if (d.rune == kRuneError && d.size == 1) return false;
    i += d.size;
  }
  return true;
}

size_t RuneCount(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++n) i += DecodeRune(s.substr(i)).size;
  return n;
}

bool IsBoundary(std::string_view s, size_t i) {
  if (i == 0 || i >= s.size()) return i <= s.size();
  return (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
}

std::string_view Truncate(std::string_view s, size_t max_bytes) {
  if (s.size() <= max_bytes) return s;
  size_t i = max_bytes;
  while (i > 0 && !IsBoundary(s, i)) --i;
  return s.substr(0, i);
}

std::string ToValid(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    Decoded d = DecodeRune(s.substr(i));
    if (d.rune == kRuneError && d.size == 1) {
      AppendRune(out, kRuneError);
    } else {
      out.append(s.substr(i, d.size));
    }
    i += d.size;
  }
  return out;
}

std::string ReplaceInvalidBytes(std::string_view s, char sub) {
  std::string out(s);
  size_t i = 0;
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    Decoded d = DecodeRune(s.substr(i));
    // One byte replaces one byte, so indexes into s and out stay aligned.
    if (d.rune == kRuneError && d.size == 1) out[i] = sub;
    i += d.size;
  }
  return out;
}

}  // namespace vantorel::core::utf8
