/*
 * Splits a line into typed tokens and reads them one at a time through a cursor. Numbers take
 * their own path: parseTime strips the suffix and the minutes, then readDecimal checks the syntax
 * by hand before the library converts it. Failure is a returned value throughout, and the cursor
 * replaces a time's error with one that carries its line.
 */
#include "timeline/tokens.h"

#include <charconv>
#include <algorithm>
#include <cmath>
#include <limits>

#include "core/strings.h"

namespace vantorel::timeline {

namespace internal {

namespace {

// Compares the characters directly, so the locale plays no part and bytes above ASCII are no
// digits.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// The shift is added to the written exponent instead of multiplying the result, which would round
// a second time. With shift 3, "1.0005" becomes "1.0005e3", exactly 1000.5, and a caller rounding
// halves up gets 1001.
std::optional<double> readDecimal(std::string_view s, int shift) {
  size_t i = 0;
  size_t digits = 0;
  while (i < s.size() && isDigit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && isDigit(s[i])) ++i, ++digits;
  }
  // One digit on either side of the point is enough: ".5" and "5." pass, "." does not.
  if (digits == 0) return std::nullopt;
  const std::string_view mantissa = s.substr(0, i);
  int64_t exponent = 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    const size_t start = i;
    for (; i < s.size() && isDigit(s[i]); ++i) {
      // Far beyond any double's range either way; from_chars says so.
      exponent = std::min<int64_t>(exponent * 10 + (s[i] - '0'), 1'000'000);
    }
    // An e without digits, as in "1e", is refused rather than read as 1.
    if (i == start) return std::nullopt;
    if (negative) exponent = -exponent;
  }
  // Whatever is left over makes the whole text invalid, such as the second colon of "1:2:3".
  if (i != s.size()) return std::nullopt;
  // The syntax is checked above, so from_chars (which knows no locale)
  // reads exactly this number, scaled by its exponent.
  const std::string text = std::string(mantissa) + "e" + std::to_string(exponent + shift);
  double v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::general);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

namespace {

// wholeMinutes reads a decimal whole number at least 0.
std::optional<double> wholeMinutes(std::string_view s) {
  // Without this, ":30" would read as zero minutes.
  if (s.empty()) return std::nullopt;
  double v = 0;
  for (char c : s) {
    if (!isDigit(c)) return std::nullopt;
    // Summing in a double lets a very long run of digits grow to infinity, which the last line
    // refuses, where an integer would overflow.
    v = v * 10 + (c - '0');
  }
  return std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
}

}  // namespace

core::Result<core::Duration> parseTime(std::string_view text) {
  std::string_view s = core::TrimSpace(text);
  // Only one s goes: "5ss" keeps one and then fails in readDecimal, as does the blank left by "5
  // s".
  if (s.ends_with('s')) s.remove_suffix(1);
  double minutes = 0;
  if (const size_t colon = s.find(':'); colon != std::string_view::npos) {
    auto m = wholeMinutes(s.substr(0, colon));
    if (!m) return core::Fail("bad time");
    minutes = *m;
    s.remove_prefix(colon + 1);
  }
  auto millis = readDecimal(s, 3);
  if (!millis) return core::Fail("bad time");
  // For "1:10" this is 1 * 60000 + 10000 = 70000. The seconds have no upper limit of 59, so "1:75"
  // gives 135000.
  const double ms = minutes * 60'000 + std::round(*millis);
  // The largest count of whole milliseconds whose nanoseconds fit 64 bits.
  constexpr double kMaxMillis = static_cast<double>(std::numeric_limits<int64_t>::max() / 1'000'000);
  // Must come before the cast, because converting a double outside the integer's range is
  // undefined. A minute count that overflowed to infinity fails here too.
  if (!(ms <= kMaxMillis)) return core::Fail("bad time");
  return std::chrono::duration_cast<core::Duration>(std::chrono::milliseconds(static_cast<int64_t>(ms)));
}

// Looks at the first character alone; the rest of the word may still be no time.
bool looksLikeTime(std::string_view word) { return !word.empty() && (isDigit(word[0]) || word[0] == '.'); }

Expected<std::vector<Token>> tokenize(std::string_view line, int64_t n) {
  // Carriage returns at the end are the line's end, however many a text
  // that went through several editors gathered before its line feed.
  while (line.ends_with('\r')) line.remove_suffix(1);
  std::vector<Token> out;
  size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == ' ' || c == '\t') {
      ++i;
      continue;
    }
    // Reached only where a token would begin; inside a word such as a/b#c the character is
    // ordinary.
    if (c == '#') break;
    Token t;
    t.pos = i;
    if (c == '"' || c == '/') {
      t.kind = c == '"' ? Token::kString : Token::kRegex;
      size_t j = i + 1;
      bool closed = false;
      while (j < line.size()) {
        if (line[j] == c) {
          closed = true;
          break;
        }
        // The backslash must stand directly before the delimiter. In /a\\/ b/ the first backslash
        // is copied and the second escapes the slash, giving a\/ b.
        if (line[j] == '\\' && j + 1 < line.size() && line[j + 1] == c) {
          t.text += c;
          j += 2;
          continue;
        }
        t.text += line[j++];
      }
      if (!closed) {
        return std::unexpected(Error{n, c == '"' ? "unclosed string" : "unclosed regex"});
      }
      t.end = j + 1;
    } else if (c == '[') {
      t.kind = Token::kTag;
      const size_t close = line.find(']', i + 1);
      if (close == std::string_view::npos) return std::unexpected(Error{n, "unclosed tag ["});
      // Tags know no escapes and may be empty: the first closing bracket ends them.
      t.text = line.substr(i + 1, close - i - 1);
      t.end = close + 1;
    } else {
      t.kind = Token::kWord;
      size_t j = i;
      while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '"') ++j;
      t.text = line.substr(i, j - i);
      t.end = j;
    }
    // Scanning resumes right after the token with no blank required, so x"y" gives a word and a
    // string.
    i = t.end;
    out.push_back(std::move(t));
  }
  return out;
}

Expected<std::string> Cursor::word() {
  const Token* t = next();
  if (t == nullptr || t->kind != Token::kWord) return fail("expected a word");
  return core::ToLowerText(t->text);
}

Expected<std::string> Cursor::str(std::string_view what) {
  const Token* t = next();
  if (t == nullptr || t->kind != Token::kString) return fail("expected " + std::string(what) + " in quotes");
  return t->text;
}

bool Cursor::peekWord(std::string_view w) const {
  const Token* t = peek();
  return t != nullptr && t->kind == Token::kWord && core::EqualFold(t->text, w);
}

Expected<void> Cursor::end() {
  if (const Token* t = next()) return fail("unexpected " + core::Quote(t->text));
  return {};
}

Expected<Value> Cursor::value(std::string_view what) {
  const Token* t = next();
  if (t == nullptr) return fail("expected " + std::string(what));
  if (t->kind == Token::kRegex) return fail("expected " + std::string(what) + ", not a regex");
  // The flag lets callers tell a quoted "5" from a bare 5 once the quotes are gone.
  return Value{t->text, t->kind == Token::kString};
}

Expected<core::Duration> Cursor::duration() {
  const Token* t = next();
  if (t == nullptr) return fail("expected seconds");
  auto d = parseTime(t->text);
  // Quotes the token as it was written, before parseTime trimmed anything.
  if (!d) return fail("bad time " + core::Quote(t->text));
  return *d;
}

}  // namespace internal

}  // namespace vantorel::timeline
