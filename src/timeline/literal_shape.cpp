#include "timeline/literal_shape.h"

#include "timeline/line_text.h"

namespace vantorel::timeline::internal {

namespace {

// plainFrom: from `i` on, the pattern has no "|" outside groups and sets
// no "m" flag. Where unsure, false.
bool plainFrom(std::string_view p, size_t i) {
  int depth = 0;
  while (i < p.size()) {
    const char c = p[i];
    if (c == '\\') {
      if (p.compare(i, 2, "\\Q") == 0) {
        const size_t e = p.find("\\E", i + 2);
        if (e == std::string_view::npos) break;
        i = e + 2;
      } else {
        i += 2;
      }
    } else if (c == '[') {
      // A class ends at the first "]" that is not its first member, an
      // escape or the end of a "[:name:]".
      size_t j = i + 1;
      if (j < p.size() && p[j] == '^') ++j;
      if (j < p.size() && p[j] == ']') ++j;
      while (j < p.size() && p[j] != ']') {
        if (p[j] == '\\') {
          j += 2;
        } else if (p.compare(j, 2, "[:") == 0 && p.find(":]", j + 2) != std::string_view::npos) {
          j = p.find(":]", j + 2) + 2;
        } else {
          ++j;
        }
      }
      if (j >= p.size()) return false;
      i = j + 1;
    } else {
      if (c == '(' && p.compare(i, 2, "(?") == 0) {
        for (size_t j = i + 2; j < p.size() && p[j] != ')' && p[j] != ':' && p[j] != '<' && p[j] != 'P'; ++j) {
          if (p[j] == 'm') return false;
        }
      }
      if (c == '(') ++depth;
      if (c == ')') --depth;
      if (c == '|' && depth == 0) return false;
      ++i;
    }
  }
  return true;
}

// wordRun gives the length of the run of word characters at the front of
// a pattern: "\w+" alone or as the whole of a group; 0 when there is none.
size_t wordRun(std::string_view p) {
  if (p.starts_with("\\w+")) return 3;
  if (!p.starts_with('(')) return 0;
  size_t i = 1;
  if (p.compare(i, 2, "?:") == 0) {
    i += 2;
  } else if (p.compare(i, 2, "?<") == 0 || p.compare(i, 3, "?P<") == 0) {
    const size_t close = p.find('>', i);
    if (close == std::string_view::npos) return 0;
    for (size_t k = p.find('<', i) + 1; k < close; ++k) {
      if (!isWordByte(p[k])) return 0;
    }
    i = close + 1;
  } else if (p.compare(i, 1, "?") == 0) {
    return 0;
  }
  return p.compare(i, 4, "\\w+)") == 0 ? i + 4 : 0;
}

// literalOf gives the text a pattern stands for when it is literal
// characters only (printable ASCII, metacharacters escaped); none when it
// is anything else or empty.
std::optional<std::string> literalOf(std::string_view p) {
  std::string out;
  for (size_t i = 0; i < p.size(); ++i) {
    char c = p[i];
    if (c == '\\') {
      // An escaped letter or digit is a class or a code, not itself.
      if (++i >= p.size()) return std::nullopt;
      c = p[i];
      if (c <= ' ' || c > '~' || isWordByte(c)) return std::nullopt;
    } else if (c < ' ' || c > '~' || std::string_view(".^$*+?()[]{}|").find(c) != std::string_view::npos) {
      return std::nullopt;
    }
    out.push_back(c);
  }
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace

bool anchoredAtStart(std::string_view p) {
  size_t i = 0;
  while (p.compare(i, 2, "(?") == 0) {
    size_t j = i + 2;
    while (j < p.size() && (p[j] == 'i' || p[j] == 's' || p[j] == 'U' || p[j] == '-')) ++j;
    if (j >= p.size() || p[j] != ')') return false;
    i = j + 1;
  }
  if (i >= p.size() || p[i] != '^') return false;
  ++i;
  if (i < p.size() && (p[i] == '*' || p[i] == '+' || p[i] == '?' || p[i] == '{')) return false;
  return plainFrom(p, i);
}

bool lastBytes(std::string_view p, std::array<bool, 256>& ends) {
  if (p.size() < 2 || p.back() != '$' || p.find("\\Q") != std::string_view::npos || !plainFrom(p, 0)) return false;
  auto escaped = [&](size_t at) {
    size_t n = 0;
    while (at > n && p[at - 1 - n] == '\\') ++n;
    return n % 2 == 1;
  };
  const size_t x = p.size() - 2;
  const char c = p[x];
  if (escaped(x + 1) || c < 0x20 || c > 0x7e) return false;
  const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (letter || (c >= '0' && c <= '9')) {
    // A letter or digit may end an escape (\x41, \123, \pN, \d).
    if (p.substr(x >= 3 ? x - 3 : 0, x >= 3 ? 3 : x).find('\\') != std::string_view::npos) return false;
  } else if (!escaped(x) && std::string_view(".^$*+?()[]{}|\\").find(c) != std::string_view::npos) {
    return false;
  }
  if (letter) {
    const char lower = static_cast<char>(c | 0x20);
    if (lower == 'k' || lower == 's') return false;
    ends[static_cast<unsigned char>(lower)] = true;
    ends[static_cast<unsigned char>(lower - 0x20)] = true;
  } else {
    ends[static_cast<unsigned char>(c)] = true;
  }
  return true;
}

std::optional<LiteralShape> literalShape(std::string_view p) {
  LiteralShape shape;
  if (p.starts_with("(?i)")) {
    shape.fold = true;
    p.remove_prefix(4);
  }
  std::string_view lit = p;
  if (const size_t w = wordRun(p); w != 0) {
    shape.side = LiteralShape::kWordsBefore;
    lit = p.substr(w);
  } else {
    // A run at the end: "\w+" or a group holding only it (so that the
    // last "(" opens it).
    size_t from = std::string_view::npos;
    if (p.ends_with("\\w+")) {
      from = p.size() - 3;
    } else if (p.ends_with(')')) {
      from = p.rfind('(');
    }
    if (from != std::string_view::npos && from > 0 && wordRun(p.substr(from)) == p.size() - from) {
      shape.side = LiteralShape::kWordsAfter;
      lit = p.substr(0, from);
    }
  }
  std::optional<std::string> text = literalOf(lit);
  if (!text) return std::nullopt;
  if (shape.fold) {
    for (char& c : *text) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
      // k and s fold to characters past ASCII too (the Kelvin sign, the
      // long s): not a byte test.
      if (c == 'k' || c == 's') return std::nullopt;
    }
  }
  shape.literal = *std::move(text);
  return shape;
}

size_t findLiteral(std::string_view text, std::string_view lit, bool fold, size_t from) {
  const size_t n = text.size();
  const size_t m = lit.size();
  if (m == 0) return from <= n ? from : std::string_view::npos;
  if (n < m) return std::string_view::npos;
  auto same = [&](size_t at) {
    if (!fold) return std::memcmp(text.data() + at, lit.data(), m) == 0;
    for (size_t i = 0; i < m; ++i) {
      const auto c = static_cast<unsigned char>(text[at + i]);
      const auto l = static_cast<unsigned char>(lit[i]);
      if (c != l && !(l >= 'a' && l <= 'z' && (c | 0x20u) == l)) return false;
    }
    return true;
  };
  // The places to try: where the literal's first byte stands, in either
  // case when folded.
  const char first = lit[0];
  const bool twoCases = fold && first >= 'a' && first <= 'z';
  const char other = twoCases ? static_cast<char>(first - ('a' - 'A')) : first;
  const char* const begin = text.data();
  const size_t last = n - m;  // the last place the literal may start
  for (size_t at = from; at <= last;) {
    const auto* a = static_cast<const char*>(std::memchr(begin + at, first, last + 1 - at));
    size_t pos = a ? static_cast<size_t>(a - begin) : std::string_view::npos;
    if (twoCases) {
      const auto* b = static_cast<const char*>(std::memchr(begin + at, other, (a ? pos : last + 1) - at));
      if (b) pos = static_cast<size_t>(b - begin);
    }
    if (pos == std::string_view::npos) break;
    if (same(pos)) return pos;
    at = pos + 1;
  }
  return std::string_view::npos;
}

std::optional<bool> shapeFits(const LiteralShape& shape, std::string_view text) {
  const size_t m = shape.literal.size();
  bool unsure = false;
  for (size_t pos = 0; (pos = findLiteral(text, shape.literal, shape.fold, pos)) != std::string_view::npos; ++pos) {
    size_t next = 0;
    switch (shape.side) {
      case LiteralShape::kAlone: return true;
      case LiteralShape::kWordsBefore:
        if (pos == 0) continue;
        next = pos - 1;
        break;
      case LiteralShape::kWordsAfter:
        if (pos + m == text.size()) continue;
        next = pos + m;
        break;
    }
    if (isWordByte(text[next])) return true;
    unsure = unsure || static_cast<unsigned char>(text[next]) >= 0x80;
  }
  if (unsure) return std::nullopt;
  return false;
}

}  // namespace vantorel::timeline::internal
