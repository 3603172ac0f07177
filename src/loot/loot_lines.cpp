#include "loot/loot_lines.h"

#include <cstddef>
#include <initializer_list>

#include "core/re.h"
#include "core/utf8.h"
#include "engine/hooks.h"

namespace vantorel::loot::internal {
namespace {

constexpr size_t npos = std::string_view::npos;
constexpr std::string_view kItemMark = engine::kItemLinkMarker;

// The three messages as regular expressions. The hand readers below give
// the same answers faster; these read what the readers leave to them.
struct Patterns {
  core::Regex loot = core::Regex::MustCompile(
      R"re(^(?P<player>You|[A-Za-z0-9_'\-]+)\s+loots?\s+(?:(?P<qty>\d+)\s+)?(?P<item>\\aITEM\s+.*?)\s+from\s+(?:the\s+)?(?P<source>.*?)\.?$)re");
  core::Regex lotto = core::Regex::MustCompile(
      R"re(^(?P<winner>You|[A-Za-z0-9_'\-]+)\s+wins?\s+the\s+lotto\s+for\s+(?:a\s+)?(?:(?P<qty>\d+)\s+)?(?P<item>\\aITEM\s+.*?)(?:\s+from\s+(?:the\s+)?(?P<source>.*?))?\.?$)re");
  core::Regex receive = core::Regex::MustCompile(
      R"re(^(?P<player>You)\s+receive\s+(?:(?P<qty>\d+)\s+(?:extra\s+)?)?(?P<item>\\aITEM\s+.*?)(?:\s+because\s+you\s+are\s+a\s+Member)?\.?$)re");
};

const Patterns& patterns() {
  static const Patterns p;
  return p;
}

std::optional<LineParts> byPattern(const core::Regex& re, std::string_view who, std::string_view message) {
  const auto m = re.FindSubmatch(message);
  if (!m) return std::nullopt;
  const auto group = [&](std::string_view name) {
    const int i = re.GroupIndex(name);
    return i < 0 ? std::string_view() : m->Group(static_cast<size_t>(i));
  };
  return LineParts{group(who), group("qty"), group("item"), group("source")};
}

// What the expressions' \s, \d and name class take.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

size_t skip(std::string_view s, size_t i, bool (*is)(char)) {
  while (i < s.size() && is(s[i])) ++i;
  return i;
}

// blanks reads `\s+` at i: the place after the blanks, or npos for none.
size_t blanks(std::string_view s, size_t i) {
  if (i == npos) return npos;
  const size_t j = skip(s, i, isBlank);
  return j > i ? j : npos;
}

// word reads the text w at i: the place after it, or npos.
size_t word(std::string_view s, size_t i, std::string_view w) {
  if (i == npos || s.substr(i).substr(0, w.size()) != w) return npos;
  return i + w.size();
}

// blanksThen reads `\s+w1\s+w2...` at i: each word after blanks.
size_t blanksThen(std::string_view s, size_t i, std::initializer_list<std::string_view> ws) {
  for (std::string_view w : ws) i = word(s, blanks(s, i), w);
  return i;
}

// closes tells whether `\.?$` matches at p.
bool closes(std::string_view s, size_t p) { return p == s.size() || (p + 1 == s.size() && s[p] == '.'); }

// who reads `(You|[A-Za-z0-9_'\-]+)\s+` at the start: both forms take the
// whole run of name characters, which blanks must follow.
size_t who(std::string_view s, LineParts& g) {
  const size_t end = skip(s, 0, IsNameChar);
  if (end == 0) return npos;
  g.Who = s.substr(0, end);
  return blanks(s, end);
}

// verb reads `w s?\s+`: an "s" taken by the verb must be followed by blanks,
// and one left to them cannot be.
size_t verb(std::string_view s, size_t i, std::string_view w) {
  i = word(s, i, w);
  if (i != npos && i < s.size() && s[i] == 's') ++i;
  return blanks(s, i);
}

// count reads `(?:(\d+)\s+)?`.
size_t count(std::string_view s, size_t i, LineParts& g) {
  const size_t d = skip(s, i, isDigit);
  if (d == i) return i;
  const size_t after = blanks(s, d);
  if (after == npos) return i;
  g.Qty = s.substr(i, d - i);
  return after;
}

// source reads `(?:the\s+)?(.*?)\.?$` at i.
std::string_view source(std::string_view s, size_t i) {
  if (const size_t t = blanks(s, word(s, i, "the")); t != npos) i = t;
  size_t e = s.size();
  if (e > i && s[e - 1] == '.') --e;
  return s.substr(i, e - i);
}

// item reads the lazy `\\aITEM\s+.*?` at i and what follows it, which
// accepts(p) judges: the item ends at the first p a backtracking matcher
// would settle on. With the blanks after the mark all taken, p runs
// forward from there; only when no place fits do fewer blanks get a try,
// which adds just the places inside the blanks, nearest the end first.
template <typename Accepts>
bool item(std::string_view s, size_t i, LineParts& g, Accepts accepts) {
  const size_t after_mark = word(s, i, kItemMark);
  const size_t full = blanks(s, after_mark);
  if (full == npos) return false;
  size_t p = full;
  while (p <= s.size() && !accepts(p)) ++p;
  if (p > s.size()) {
    for (p = full - 1; p > after_mark && !accepts(p); --p) {
    }
    if (p == after_mark) return false;
  }
  g.Item = s.substr(i, p - i);
  return true;
}

// plain tells whether the hand readers read the message as the expressions
// would: `.` stops at a line break and takes only whole UTF-8 characters.
bool plain(std::string_view s) { return s.find('\n') == npos && core::utf8::Valid(s); }

}  // namespace

bool IsNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || isDigit(c) || c == '_' || c == '\'' || c == '-';
}

// None of the link's parts can give back what it took, so one pass over
// each "\aITEM" decides as the expression would. Loot lines carry a link
// each; reading it by hand keeps them from costing the road a regular
// expression or two apiece.
std::optional<ItemLink> FindItemLink(std::string_view s, size_t from) {
  constexpr std::string_view kClose = R"(\/a)";
  for (size_t at = s.find(kItemMark, from); at != std::string_view::npos; at = s.find(kItemMark, at + 1)) {
    size_t i = at + kItemMark.size();
    const auto blanks = [&] {
      const size_t start = i;
      while (i < s.size() && isBlank(s[i])) ++i;
      return i > start;
    };
    const auto number = [&](std::string_view& out) {
      const size_t start = i;
      if (i < s.size() && s[i] == '-') ++i;
      const size_t digits = i;
      while (i < s.size() && isDigit(s[i])) ++i;
      out = s.substr(start, i - start);
      return i > digits;
    };
    ItemLink l;
    if (!blanks() || !number(l.id1) || !blanks() || !number(l.id2)) continue;
    const size_t colon = s.find(':', i);
    if (colon == std::string_view::npos) return std::nullopt;  // no later link can close either
    const size_t close = s.find(kClose, colon + 1);
    if (close == std::string_view::npos) return std::nullopt;
    l.begin = at;
    l.end = close + kClose.size();
    l.extra = s.substr(i, colon - i);
    l.name = s.substr(colon + 1, close - colon - 1);
    return l;
  }
  return std::nullopt;
}

std::optional<LineParts> ReadLootByPattern(std::string_view message) {
  return byPattern(patterns().loot, "player", message);
}
std::optional<LineParts> ReadLottoByPattern(std::string_view message) {
  return byPattern(patterns().lotto, "winner", message);
}
std::optional<LineParts> ReadReceiveByPattern(std::string_view message) {
  return byPattern(patterns().receive, "player", message);
}

std::optional<LineParts> ReadLoot(std::string_view s) {
  if (!plain(s)) return ReadLootByPattern(s);
  LineParts g;
  size_t i = verb(s, who(s, g), "loot");
  if (i == npos) return std::nullopt;
  i = count(s, i, g);
  size_t from = npos;
  const bool ok = item(s, i, g, [&](size_t p) {
    from = blanks(s, blanksThen(s, p, {"from"}));
    return from != npos;
  });
  if (!ok) return std::nullopt;
  g.Source = source(s, from);
  return g;
}

std::optional<LineParts> ReadLotto(std::string_view s) {
  if (!plain(s)) return ReadLottoByPattern(s);
  LineParts g;
  size_t i = word(s, verb(s, who(s, g), "win"), "the");
  i = blanksThen(s, i, {"lotto", "for"});
  i = blanks(s, i);
  if (i == npos) return std::nullopt;
  if (const size_t a = blanks(s, word(s, i, "a")); a != npos) i = a;
  i = count(s, i, g);
  size_t from = npos;
  const bool ok = item(s, i, g, [&](size_t p) {
    from = blanks(s, blanksThen(s, p, {"from"}));
    return from != npos || closes(s, p);
  });
  if (!ok) return std::nullopt;
  if (from != npos) g.Source = source(s, from);
  return g;
}

std::optional<LineParts> ReadReceive(std::string_view s) {
  if (!plain(s)) return ReadReceiveByPattern(s);
  LineParts g;
  if (word(s, 0, "You") != 3) return std::nullopt;
  g.Who = s.substr(0, 3);
  size_t i = blanks(s, blanksThen(s, 3, {"receive"}));
  if (i == npos) return std::nullopt;
  if (const size_t after = count(s, i, g); after != i) {
    i = after;
    if (const size_t x = blanks(s, word(s, i, "extra")); x != npos) i = x;
  }
  const bool ok = item(s, i, g, [&](size_t p) {
    const size_t q = blanksThen(s, p, {"because", "you", "are", "a", "Member"});
    return (q != npos && closes(s, q)) || closes(s, p);
  });
  if (!ok) return std::nullopt;
  return g;
}

}  // namespace vantorel::loot::internal
