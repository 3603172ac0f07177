/*
 * Implements Unicode-aware text helpers over UTF-8 bytes. Most walk the text one decoded character
 * at a time and advance by its encoded size, with short cuts for ASCII and ICU lookups for the
 * rest. Splitting and trimming return views into the caller's text, which must outlive them, while
 * mapping, quoting and padding build new strings. Quoting and unquoting share one escape syntax,
 * and the block search trades a simple scan for comparing many start positions together.
 */
#include "core/strings.h"

#include <unicode/uchar.h>

#include <cstdint>
#include <cstring>

#include "core/byte_scan.h"
#include "core/utf8.h"

namespace vantorel::core {

bool IsSpace(char32_t r) {
  switch (r) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
    case 0x85: case 0xA0:
      return true;
    default:
      // Everything up to 0xFF is settled by the cases above, so ICU is asked only about larger
      // characters.
      return r > 0xFF && u_isUWhiteSpace(static_cast<UChar32>(r));
  }
}

bool IsUpper(char32_t r) {
  if (r < 0x80) return r >= 'A' && r <= 'Z';
  return u_isupper(static_cast<UChar32>(r));
}

bool IsLetter(char32_t r) {
  // Setting bit 0x20 folds upper case onto lower case, so one range test serves both: 'Q' (0x51)
  // becomes 'q' (0x71), while '@' (0x40) becomes 0x60, just below 'a'.
  if (r < 0x80) return (r | 0x20) >= 'a' && (r | 0x20) <= 'z';
  return u_isalpha(static_cast<UChar32>(r));
}

bool IsDigit(char32_t r) {
  if (r < 0x80) return r >= '0' && r <= '9';
  return u_isdigit(static_cast<UChar32>(r));
}

char32_t ToLower(char32_t r) {
  if (r < 0x80) return (r >= 'A' && r <= 'Z') ? r + 32 : r;
  return static_cast<char32_t>(u_tolower(static_cast<UChar32>(r)));
}

char32_t ToUpper(char32_t r) {
  if (r < 0x80) return (r >= 'a' && r <= 'z') ? r - 32 : r;
  return static_cast<char32_t>(u_toupper(static_cast<UChar32>(r)));
}

std::string_view TrimSpace(std::string_view s) {
  while (!s.empty()) {
    utf8::Decoded d = utf8::DecodeRune(s);
    if (!IsSpace(d.rune) || (d.rune == utf8::kRuneError)) break;
    s.remove_prefix(d.size);
  }
  while (!s.empty()) {
    utf8::Decoded d = utf8::DecodeLastRune(s);
    if (!IsSpace(d.rune) || (d.rune == utf8::kRuneError)) break;
    s.remove_suffix(d.size);
  }
  return s;
}

std::vector<std::string_view> Fields(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0;
  // While start is npos no field is open, so a run of several spaces closes a field once and adds
  // no empty ones.
  size_t start = std::string_view::npos;
  while (i < s.size()) {
    utf8::Decoded d = utf8::DecodeRune(s.substr(i));
    const bool space = d.rune != utf8::kRuneError && IsSpace(d.rune);
    if (space) {
      if (start != std::string_view::npos) {
        out.push_back(s.substr(start, i - start));
        start = std::string_view::npos;
      }
    } else if (start == std::string_view::npos) {
      start = i;
    }
    i += d.size;
  }
  if (start != std::string_view::npos) out.push_back(s.substr(start));
  return out;
}

std::vector<std::string_view> Split(std::string_view s, std::string_view sep) {
  std::vector<std::string_view> out;
  // An empty separator cuts between characters, and an empty s then gives no pieces at all. It
  // needs its own branch because find would match it at every start without advancing.
  if (sep.empty()) {
    for (size_t i = 0; i < s.size();) {
      size_t n = utf8::DecodeRune(s.substr(i)).size;
      out.push_back(s.substr(i, n));
      i += n;
    }
    return out;
  }
  size_t start = 0;
  for (;;) {
    size_t at = s.find(sep, start);
    if (at == std::string_view::npos) {
      out.push_back(s.substr(start));
      return out;
    }
    out.push_back(s.substr(start, at - start));
    // Resuming right after the separator makes neighbouring separators yield empty pieces: "a,,b"
    // cut at "," gives "a", "" and "b".
    start = at + sep.size();
  }
}

namespace {
template <typename V>
std::string JoinImpl(const V& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += sep;
    out += parts[i];
  }
  return out;
}

template <typename F>
std::string MapRunes(std::string_view s, F f) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      // The result is narrowed to one byte, so f must map ASCII to ASCII, as ToLower and ToUpper
      // do.
      out += static_cast<char>(f(b));
      ++i;
      continue;
    }
    utf8::Decoded d = utf8::DecodeRune(s.substr(i));
    // Size 1 marks an undecodable byte, which is copied unchanged. A U+FFFD really present in the
    // text takes three bytes and goes through f like other characters.
    if (d.rune == utf8::kRuneError && d.size == 1) {
      out += s[i];
    } else {
      utf8::AppendRune(out, f(d.rune));
    }
    i += d.size;
  }
  return out;
}
}  // namespace

std::string Join(const std::vector<std::string>& parts, std::string_view sep) {
  return JoinImpl(parts, sep);
}
std::string Join(const std::vector<std::string_view>& parts, std::string_view sep) {
  return JoinImpl(parts, sep);
}

std::string ToLowerText(std::string_view s) {
  return MapRunes(s, [](char32_t r) { return ToLower(r); });
}

void ToLowerTextInPlace(std::string& s) {
  // Two plain passes, which the compiler turns into vector code, rather
  // than one that stops early.
  unsigned char high = 0;
  // Or-ing all bytes together leaves the top bit set if at least one byte is not ASCII.
  for (char c : s) high |= static_cast<unsigned char>(c);
  if (high >= 0x80) {
    s = ToLowerText(s);
    return;
  }
  for (char& c : s) {
    const auto u = static_cast<unsigned char>(c);
    // The unsigned subtraction wraps for bytes below 'A', so one comparison checks both ends of
    // the range: '@' gives 255 and is left alone, 'C' gives 2 and gains 32.
    c = static_cast<char>(u + (static_cast<unsigned char>(u - 'A') < 26 ? 'a' - 'A' : 0));
  }
}

std::string ToUpperText(std::string_view s) {
  return MapRunes(s, [](char32_t r) { return ToUpper(r); });
}

bool EqualFold(std::string_view a, std::string_view b) {
  size_t i = 0;
  size_t j = 0;
  while (i < a.size() && j < b.size()) {
    utf8::Decoded x = utf8::DecodeRune(a.substr(i));
    utf8::Decoded y = utf8::DecodeRune(b.substr(j));
    // Each side advances by its own size, since characters that fold together can differ in
    // length: the Kelvin sign takes three bytes and matches a one-byte 'k'.
    i += x.size;
    j += y.size;
    if (x.rune == y.rune) continue;
    if (u_foldCase(static_cast<UChar32>(x.rune), U_FOLD_CASE_DEFAULT) !=
        u_foldCase(static_cast<UChar32>(y.rune), U_FOLD_CASE_DEFAULT)) {
      return false;
    }
  }
  // Both texts must be used up; otherwise one is only a folded prefix of the other.
  return i == a.size() && j == b.size();
}

bool IsUpperFirst(std::string_view s) {
  if (s.empty()) return false;
  return IsUpper(utf8::DecodeRune(s).rune);
}

namespace {
bool IsPrint(char32_t r) {
  if (r < 0x80) return r >= 0x20 && r < 0x7F;
  switch (u_charType(static_cast<UChar32>(r))) {
    case U_UPPERCASE_LETTER: case U_LOWERCASE_LETTER: case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER: case U_OTHER_LETTER:
    case U_NON_SPACING_MARK: case U_ENCLOSING_MARK: case U_COMBINING_SPACING_MARK:
    case U_DECIMAL_DIGIT_NUMBER: case U_LETTER_NUMBER: case U_OTHER_NUMBER:
    case U_DASH_PUNCTUATION: case U_START_PUNCTUATION: case U_END_PUNCTUATION:
    case U_CONNECTOR_PUNCTUATION: case U_OTHER_PUNCTUATION:
    case U_INITIAL_PUNCTUATION: case U_FINAL_PUNCTUATION:
    case U_MATH_SYMBOL: case U_CURRENCY_SYMBOL: case U_MODIFIER_SYMBOL: case U_OTHER_SYMBOL:
      return true;
    default:
      return false;
  }
}
}  // namespace

std::string Quote(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  size_t i = 0;
  while (i < s.size()) {
    utf8::Decoded d = utf8::DecodeRune(s.substr(i));
    // This has to come before the printable test, or a bad byte would be written as U+FFFD and its
    // value lost. Byte 0xFF becomes \xff.
    if (d.rune == utf8::kRuneError && d.size == 1) {
      const auto b = static_cast<unsigned char>(s[i]);
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 15];
      ++i;
      continue;
    }
    const char32_t r = d.rune;
    i += d.size;
    // Both characters are printable, so they must be escaped before IsPrint is consulted.
    if (r == '"' || r == '\\') {
      out += '\\';
      out += static_cast<char>(r);
    } else if (IsPrint(r)) {
      utf8::AppendRune(out, r);
    } else {
      switch (r) {
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        default:
          if (r < ' ' || r == 0x7F) {
            out += "\\x";
            out += kHex[(r >> 4) & 15];
            out += kHex[r & 15];
          } else if (r < 0x10000) {
            out += "\\u";
            // Takes four bits at a time from the top, so leading zeros are kept and the width is
            // fixed at four digits.
            for (int sh = 12; sh >= 0; sh -= 4) out += kHex[(r >> sh) & 15];
          } else {
            out += "\\U";
            for (int sh = 28; sh >= 0; sh -= 4) out += kHex[(r >> sh) & 15];
          }
      }
    }
  }
  out += '"';
  return out;
}

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// unquoteEscape reads one escape after its backslash, at s[i], appending
// what it stands for; false when it is no escape Quote could have written.
bool unquoteEscape(std::string_view s, size_t& i, std::string& out) {
  // The caller ensures that i is inside s. After the increment i is at most s.size(), so the size
  // subtractions below cannot wrap.
  const char c = s[i++];
  switch (c) {
    case 'a': out += '\a'; return true;
    case 'b': out += '\b'; return true;
    case 'f': out += '\f'; return true;
    case 'n': out += '\n'; return true;
    case 'r': out += '\r'; return true;
    case 't': out += '\t'; return true;
    case 'v': out += '\v'; return true;
    case '\\': out += '\\'; return true;
    case '"': out += '"'; return true;
    case 'x':
    case 'u':
    case 'U': {
      const size_t n = c == 'x' ? 2 : c == 'u' ? 4 : 8;
      if (s.size() - i < n) return false;
      uint32_t v = 0;
      for (size_t k = 0; k < n; ++k) {
        const int h = hexValue(s[i + k]);
        if (h < 0) return false;
        v = v << 4 | static_cast<uint32_t>(h);
      }
      i += n;
      // \x stands for a raw byte, not a character, so \xc3\xa9 appends the two bytes that together
      // encode U+00E9.
      if (c == 'x') {
        out += static_cast<char>(v);
        return true;
      }
      // Surrogates and values above 0x10FFFF are not characters and have no valid UTF-8 form.
      if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return false;
      utf8::AppendRune(out, static_cast<char32_t>(v));
      return true;
    }
    default:
      // c is already the first octal digit, so two more must follow: \101 builds 1, 8, then 65,
      // which is 'A'.
      if (c < '0' || c > '7' || s.size() - i < 2) return false;
      uint32_t v = static_cast<uint32_t>(c - '0');
      for (size_t k = 0; k < 2; ++k) {
        const char d = s[i + k];
        if (d < '0' || d > '7') return false;
        v = v << 3 | static_cast<uint32_t>(d - '0');
      }
      // Three octal digits can reach 511, but a byte ends at \377.
      if (v > 255) return false;
      i += 2;
      out += static_cast<char>(v);
      return true;
  }
}

}  // namespace

Result<std::string> Unquote(std::string_view s) {
  // The length check stops a single quote mark from serving as both the opening and the closing
  // one.
  if (s.size() < 2 || s.front() != '"' || s.back() != '"') return Fail("invalid syntax");
  const std::string_view in = s.substr(1, s.size() - 2);
  std::string out;
  out.reserve(in.size());
  size_t i = 0;
  while (i < in.size()) {
    const char c = in[i];
    if (c == '"' || c == '\n') return Fail("invalid syntax");
    if (c == '\\') {
      ++i;
      // A backslash with nothing after it inside the quotes has escaped the closing quote, so the
      // text is unterminated.
      if (i == in.size() || !unquoteEscape(in, i, out)) return Fail("invalid syntax");
      continue;
    }
    const utf8::Decoded d = utf8::DecodeRune(in.substr(i));
    utf8::AppendRune(out, d.rune);
    i += d.size;
  }
  return out;
}

std::string PadRight(std::string_view s, size_t width) {
  std::string out(s);
  size_t n = utf8::RuneCount(s);
  // Text already at or beyond the width is returned whole, never cut; the test also keeps the
  // subtraction from wrapping.
  if (n < width) out.append(width - n, ' ');
  return out;
}

std::string PadLeft(std::string_view s, size_t width) {
  size_t n = utf8::RuneCount(s);
  std::string out;
  if (n < width) out.append(width - n, ' ');
  out += s;
  return out;
}

bool HasPrefix(std::string_view s, std::string_view prefix) { return s.starts_with(prefix); }
bool HasSuffix(std::string_view s, std::string_view suffix) { return s.ends_with(suffix); }
size_t FindByEnds(std::string_view s, std::string_view sub) {
  // string_view::find looks for the needle's first byte (memchr, quick)
  // and compares the rest at each. When that byte is a blank it stops at
  // every word of the line; here two bytes of the needle are compared at 16
  // start positions at once instead, and the whole needle only where both
  // agree. The two are its first and last bytes that are not blanks, which
  // are much rarer in a line. Any needle gives the right answer.
  const size_t m = sub.size();
  // Besides handing short needles to find, this guarantees m <= s.size(), without which the
  // subtraction for last would wrap.
  if (m < 2 || m > s.size()) return s.find(sub);
  size_t lo = 0, hi = m - 1;
  while (lo < hi && sub[lo] == ' ') ++lo;
  while (hi > lo && sub[hi] == ' ') --hi;
  // For " x " both indexes meet at 1 and hi becomes 0; for an all-blank needle they meet at its
  // end and hi becomes 0 too. hi may therefore lie below lo, which the block test allows.
  if (lo == hi) hi = lo == 0 ? m - 1 : 0;  // one byte that is not a blank
  const char *t = s.data(), *n = sub.data();
  const size_t last = s.size() - m;  // the last start position
  size_t i = 0;
  // A block reads bytes i+lo .. i+lo+15 and i+hi .. i+hi+15: all inside s
  // while i+15 <= last, as lo and hi are below m.
  const ByteSet a(n[lo]), b(n[hi]);
  // Bit k of the result stands for start position at + k and is set when both chosen bytes match
  // there.
  auto block = [&](size_t at) { return a.Mask16(t + at + lo) & b.Mask16(t + at + hi); };
  for (; i + 15 <= last; i += 16) {
    // The lowest bit is taken first and then cleared, so candidates are tried in text order and
    // the first hit is the leftmost match.
    for (unsigned mask = block(i); mask != 0; mask &= mask - 1) {
      const size_t at = i + static_cast<size_t>(__builtin_ctz(mask));
      if (std::memcmp(t + at, n, m) == 0) return at;
    }
  }
  // The starts left are fewer than 16: one more block ending at the last
  // start, without the starts already seen.
  if (i <= last && last >= 15) {
    const size_t from = last - 15;
    // With last = 20 the main loop covers starts 0 to 15 and leaves i at 16. This block begins at
    // 5, and shifting by 11 drops starts 5 to 15, so bit 0 again means i.
    for (unsigned mask = block(from) >> (i - from); mask != 0; mask &= mask - 1) {
      const size_t at = i + static_cast<size_t>(__builtin_ctz(mask));
      if (std::memcmp(t + at, n, m) == 0) return at;
    }
    return std::string_view::npos;
  }
  // Does work only when there are fewer than 16 start positions in total, too few for a block to
  // be read inside s.
  for (; i <= last; ++i) {
    if (t[i + lo] == n[lo] && t[i + hi] == n[hi] && std::memcmp(t + i, n, m) == 0) return i;
  }
  return std::string_view::npos;
}

std::string QuoteMeta(std::string_view s) {
  static constexpr std::string_view kSpecial = "\\.+*?()|[]{}^$";
  std::string out;
  out.reserve(s.size());
  for (const char c : s) {
    // Testing single bytes is enough for UTF-8, as the bytes of longer characters are all 0x80 or
    // above and cannot equal these ASCII signs.
    if (kSpecial.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to) {
  // An empty from would match at start forever without advancing, so the text is returned
  // unchanged.
  if (from.empty()) return std::string(s);
  std::string out;
  size_t start = 0;
  for (;;) {
    size_t at = s.find(from, start);
    if (at == std::string_view::npos) break;
    out.append(s.substr(start, at - start));
    out.append(to);
    // The search goes on in s behind the match, so inserted text is not searched again: replacing
    // "aa" by "a" in "aaa" gives "aa".
    start = at + from.size();
  }
  out.append(s.substr(start));
  return out;
}

}  // namespace vantorel::core
