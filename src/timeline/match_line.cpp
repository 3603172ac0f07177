#include "timeline/match_line.h"

#include <string.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

#include <re2/re2.h>
#include <re2/set.h>

#include "core/numbers.h"
#include "core/utf8.h"
#include "core/strings.h"
#include "prefilter/prefilter.h"
#include "timeline/runner.h"

namespace vantorel::timeline {

namespace {

using models::CombatEvent;
using models::EventType;

// The kinds as the index keeps them: a match's MatchKind in the same
// order, kKinds standing for none.
enum Kind : uint8_t { kHit, kUse, kCure, kAbsorb, kEngage, kDeath, kChat, kEmote, kLine, kKinds };

constexpr Kind kindOf(MatchKind k) { return static_cast<Kind>(k); }
static_assert(kindOf(MatchKind::kHit) == kHit && kindOf(MatchKind::kUse) == kUse && kindOf(MatchKind::kCure) == kCure &&
              kindOf(MatchKind::kAbsorb) == kAbsorb && kindOf(MatchKind::kEngage) == kEngage &&
              kindOf(MatchKind::kDeath) == kDeath && kindOf(MatchKind::kChat) == kChat &&
              kindOf(MatchKind::kEmote) == kEmote && kindOf(MatchKind::kLine) == kLine &&
              kindOf(MatchKind::kNone) == kKinds);

bool isText(Kind k) { return k == kChat || k == kEmote || k == kLine; }

// A stored who that names someone as written (not a word of the language
// nor a capture).
bool plainWho(std::string_view who) {
  return !who.empty() && who[0] != '$' && who != "me" && who != "boss" && who != "group" && who != "raid";
}

// withoutArticle drops one leading "a " or "an ", case ignored.
std::string_view withoutArticle(std::string_view s) {
  if (s.size() > 2 && (s[0] == 'a' || s[0] == 'A') && s[1] == ' ') return s.substr(2);
  if (s.size() > 3 && (s[0] == 'a' || s[0] == 'A') && (s[1] == 'n' || s[1] == 'N') && s[2] == ' ') {
    return s.substr(3);
  }
  return s;
}

// nameBits are the parts of a cheap key of a name with ASCII letters
// folded (and some other bytes with them): its length and first and last
// two bytes. Names of one key are told apart by comparing them. None for a
// name with bytes past ASCII, whose case folding this doesn't follow.
std::optional<uint64_t> nameBits(std::string_view s) {
  if (!internal::asciiOnly(s)) return std::nullopt;
  auto at = [&](size_t i) -> uint64_t { return i < s.size() ? static_cast<unsigned char>(s[i]) | 0x20u : 0; };
  const size_t n = s.size();
  return n << 8 | at(0) << 24 | at(1) << 32 | (n > 1 ? at(n - 2) : 0) << 40 | (n > 0 ? at(n - 1) : 0) << 48;
}

// nameKey is the key of a name's bits for a kind of match.
uint64_t nameKey(uint8_t kind, uint64_t bits) { return (bits | kind) * 0x9E3779B97F4A7C15ull; }

// asciiFoldSame: two ASCII texts are equal with capitals read as small
// letters; eight bytes at a time.
bool asciiFoldSame(std::string_view a, std::string_view b) {
  const size_t n = a.size();
  if (n != b.size()) return false;
  if (n < 8) {
    for (size_t i = 0; i < n; ++i) {
      const auto x = static_cast<unsigned char>(a[i]);
      const auto y = static_cast<unsigned char>(b[i]);
      if (x != y && ((x ^ y) != 0x20u || static_cast<unsigned>((x | 0x20u) - 'a') >= 26u)) return false;
    }
    return true;
  }
  auto lower = [](const char* p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    // A byte's top bit set when it is 'A' or more, and when it is past
    // 'Z' (no byte carries into the next: all are below 0x80).
    const uint64_t fromA = w + 0x3f3f3f3f3f3f3f3full;
    const uint64_t pastZ = w + 0x2525252525252525ull;
    return w | ((fromA & ~pastZ & 0x8080808080808080ull) >> 2);
  };
  for (size_t i = 0; i + 8 < n; i += 8) {
    if (lower(a.data() + i) != lower(b.data() + i)) return false;
  }
  return lower(a.data() + n - 8) == lower(b.data() + n - 8);
}

// foldASCII gives the text with ASCII capitals as small letters, as the
// literal scan reads a line.
std::string foldASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  }
  return out;
}

bool isHitType(EventType t) { return t == EventType::Damage || t == EventType::Miss || t == EventType::PowerDrain; }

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

// anchoredAtStart: every match of the pattern starts where the text
// does: after leading flag groups without "m", a "^" that is not repeated,
// and no "|" outside groups. Where unsure, false.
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

// lastBytes marks the bytes every match ends with, for a pattern that
// ends with one literal character and "$" (and has no "|" outside groups,
// "m" flag or "\Q"): that printable ASCII character, a letter in either
// case (but not k or s, which fold to characters past ASCII). False where
// unsure.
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

using internal::isWordByte;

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

const core::Regex& wardLeft() {
  static const core::Regex re = core::Regex::MustCompile(R"re(\[([^\]]+) left\])re");
  return re;
}

}  // namespace

namespace internal {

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

bool isTextMatch(const Matcher& m) { return isText(kindOf(m.Kind)); }

const core::Regex& cureNotice() {
  static const core::Regex re = core::Regex::MustCompile(R"re(^The (.+?) effect has been removed from (\w+) by (\w+)!)re");
  return re;
}

Vars eventVars(const CombatEvent& e) {
  // In key order, each put at the end: no search.
  Vars v;
  auto put = [&](std::string_view key, std::string_view value) { v.emplace_hint(v.end(), key, value); };
  if (!e.Ability.empty()) put("ability", e.Ability);
  if (!e.Affliction.empty()) put("affliction", e.Affliction);
  if (e.Amount != 0) {
    // Most amounts are whole: their digits are the shortest form, and far
    // cheaper to write.
    const double a = e.Amount;
    const bool whole = a > -1e15 && a < 1e15 && a == static_cast<double>(static_cast<int64_t>(a));
    put("amount", whole ? std::to_string(static_cast<int64_t>(a)) : core::FormatFloat(a, 'f', -1));
  }
  put("caster", e.Source);
  if (e.Type == EventType::WardAbsorb && e.Special.find(" left]") != std::string::npos) {
    if (auto m = wardLeft().FindSubmatch(e.Special)) put("left", m->Group(1));
  }
  put("target", e.Target);
  return v;
}

// PatternSets run many patterns in one pass (RE2's set). A line that is
// not valid UTF-8 is not run (the engine would not see through its bad
// bytes as core::Regex does): every pattern of the set is then tried.
// Patterns anchored at the start are a set of their own, run anchored: it
// gives up at the first byte that none of them can take, where a set
// with any unanchored pattern reads every line to its end.
struct MatchIndex::PatternSets {
  struct One {
    std::vector<uint32_t> ids;
    std::unique_ptr<RE2::Set> set;
    std::vector<int> hits;
    // When every pattern ends with a known character at the end of the
    // text, a line that ends otherwise is not run.
    bool byLast = false;
    std::array<bool, 256> last{};
  };
  struct ByForm {
    One line;   // read the line as logged
    One emote;  // read the plain line
    One both;   // both, for a line without links or colour codes
  };
  ByForm sets[2];  // [0] unanchored, [1] anchored at the start
  bool any = false;  // some set is built
};

MatchIndex::MatchIndex() : together_(std::make_unique<PatternSets>()) {}
MatchIndex::~MatchIndex() = default;

uint32_t MatchIndex::add(const Matcher& m, uint32_t tag) {
  const auto id = static_cast<uint32_t>(entries_.size());
  Entry e{.m = &m, .tag = tag, .kind = kindOf(m.Kind)};
  ids_.emplace(&m, id);
  if (namedOf_.empty()) {
    namedOf_.resize(kKinds + 1);
    always_.resize(kKinds + 1);
    lengths_.resize(kKinds + 1);
    firsts_.resize(kKinds + 1);
  }
  const Kind k = static_cast<Kind>(e.kind);
  if (isText(k)) {
    const bool emote = k == kEmote;
    e.text = true;
    e.chatKind = k == kChat;
    e.emoteKind = emote;
    if (m.Text.empty() && m.Re.valid()) {
      if (auto shape = literalShape(m.Re.pattern())) {
        e.shape = static_cast<uint32_t>(shapes_.size());
        shapes_.push_back(*std::move(shape));
      } else if (std::array<bool, 256> ends{}; lastBytes(m.Re.pattern(), ends)) {
        e.last = static_cast<uint32_t>(lasts_.size());
        lasts_.push_back(ends);
      }
    }
    // A plain text is one literal of the lower-cased form; a pattern's
    // literals are of the lower-cased form when it folds case.
    std::vector<prefilter::Set> sets;
    bool fold = true;
    if (!m.Text.empty()) {
      sets.push_back({m.Text});
    } else {
      sets = m.pre.Sets();
      fold = m.pre.Fold();
    }
    const uint8_t form = emote ? (fold ? kPlainLower : kPlain) : (fold ? kLower : kMsg);
    chats_ = chats_ || k == kChat;
    if (sets.empty()) {
      // A pattern with named groups is written for the engine's own
      // spelling of them; those stay on their own.
      const bool together = k != kChat && m.Re.valid() && m.Re.pattern().find("(?<") == std::string::npos;
      PatternSets::ByForm& by = together_->sets[anchoredAtStart(m.Re.pattern()) ? 1 : 0];
      (together ? (emote ? by.emote.ids : by.line.ids) : alwaysText_).push_back(id);
    } else {
      formsUsed_ |= static_cast<uint8_t>(1u << form);
    }
    // The scan looks for one set, the one whose shortest literal is the
    // longest (long literals let it read the line more sparsely); the
    // others are looked for in the text the match reads once that set is
    // found there.
    size_t key = 0;
    auto shortest = [](const prefilter::Set& set) {
      size_t n = SIZE_MAX;
      for (const std::string& lit : set) n = std::min(n, lit.size());
      return n;
    };
    for (size_t i = 1; i < sets.size(); ++i) {
      if (shortest(sets[i]) > shortest(sets[key])) key = i;
    }
    e.sets = sets.empty() ? 0 : 1;
    e.setBase = static_cast<uint32_t>(setStamp_.size());
    setStamp_.resize(setStamp_.size() + e.sets, 0);
    e.restFrom = static_cast<uint32_t>(rest_.size());
    for (size_t i = 0; i < sets.size(); ++i) {
      if (i == key) continue;
      RestSet r{.from = static_cast<uint32_t>(restLits_.size())};
      for (const std::string& lit : sets[i]) restLits_.push_back(fold ? foldASCII(lit) : lit);
      r.to = static_cast<uint32_t>(restLits_.size());
      r.fold = fold;
      rest_.push_back(r);
    }
    e.restTo = static_cast<uint32_t>(rest_.size());
    if (!sets.empty()) {
      for (const std::string& lit : sets[key]) {
        const uint32_t l = lits_.add(foldASCII(lit));
        if (postings_.size() <= l) postings_.resize(l + 1);
        Posting p{.id = id, .set = 0, .form = form};
        if (!fold && lit != foldASCII(lit)) {
          p.exact = static_cast<uint32_t>(exact_.size());
          exact_.push_back(lit);
        }
        postings_[l].push_back(p);
      }
    }
  } else if (k != kKinds) {
    // Events: named matches by their name (an ability, affliction or ward;
    // for engage and death a who naming someone), the rest by kind.
    const bool byWho = k == kEngage || k == kDeath;
    const std::string_view name = byWho ? withoutArticle(m.Name) : std::string_view(m.Name);
    std::optional<uint64_t> key;
    if (byWho ? plainWho(m.Name) : !m.Name.empty()) {
      if (const std::optional<uint64_t> bits = nameBits(name)) key = nameKey(k, *bits);
    }
    if (key) {
      if (seen_.empty()) seen_.assign(1024, 0);
      seen_[*key >> 54] |= uint64_t{1} << (*key >> 48 & 63);
      e.name = name;
      named_[*key].push_back(id);
      namedOf_[k].push_back(id);
      lengths_[k] |= uint64_t{1} << std::min<size_t>(name.size(), 63);
      // Keyed names are ASCII: a letter is found in either case.
      if (!name.empty()) {
        const auto first = static_cast<unsigned char>(name[0]);
        const bool letter = static_cast<unsigned>((first | 0x20u) - 'a') < 26u;
        for (const unsigned c : {unsigned{first}, letter ? first ^ 0x20u : unsigned{first}}) {
          firsts_[k][c >> 6 & 1] |= uint64_t{1} << (c & 63);
        }
      }
    } else {
      always_[k].push_back(id);
    }
  }
  entries_.push_back(e);
  return id;
}

void MatchIndex::watch(std::string_view lowered) {
  watchLit_ = lits_.add(lowered);
  if (postings_.size() <= watchLit_) postings_.resize(watchLit_ + 1);
}

void MatchIndex::build() {
  lits_.build(/*foldASCII=*/true);
  for (int a = 0; a < 2; ++a) {
    PatternSets::ByForm& by = together_->sets[a];
    by.both.ids = by.line.ids;
    by.both.ids.insert(by.both.ids.end(), by.emote.ids.begin(), by.emote.ids.end());
    for (PatternSets::One* one : {&by.line, &by.emote, &by.both}) {
      if (one->ids.empty()) continue;
      RE2::Options opts;
      opts.set_log_errors(false);
      opts.set_max_mem(core::Regex::kBuiltInMaxMem);
      auto set = std::make_unique<RE2::Set>(opts, a == 1 ? RE2::ANCHOR_START : RE2::UNANCHORED);
      bool ok = true;
      for (uint32_t id : one->ids) ok = ok && set->Add(entries_[id].m->Re.pattern(), nullptr) >= 0;
      if (ok && set->Compile()) {
        one->set = std::move(set);
        one->byLast = true;
        for (uint32_t id : one->ids) one->byLast = one->byLast && lastBytes(entries_[id].m->Re.pattern(), one->last);
      } else if (one != &by.both) {
        alwaysText_.insert(alwaysText_.end(), one->ids.begin(), one->ids.end());
        one->ids.clear();
      }
    }
    // Both sets must be there for the two to be run as one.
    if (!by.line.set || !by.emote.set) by.both.set.reset();
    together_->any = together_->any || by.line.set || by.emote.set;
  }
  auto chat = [&](uint32_t id) { return entries_[id].kind == kChat; };
  std::ranges::copy_if(alwaysText_, std::back_inserter(alwaysChat_), chat);
  std::erase_if(alwaysText_, chat);
  const size_t n = entries_.size();
  countStamp_.assign(n, 0);
  count_.assign(n, 0);
  passStamp_.assign(n, 0);
  candStamp_.assign(n, 0);
  same_.resize(n);
  found_.assign(n * kSlots, Found{});
  std::unordered_map<std::string_view, uint32_t> first;
  for (uint32_t id = 0; id < n; ++id) {
    const Matcher& m = *entries_[id].m;
    same_[id] = id;
    if (isText(static_cast<Kind>(entries_[id].kind)) && m.Text.empty() && m.Re.valid()) {
      same_[id] = first.try_emplace(m.Re.pattern(), id).first->second;
    }
  }
  if (namedOf_.empty()) {
    namedOf_.resize(kKinds + 1);
    always_.resize(kKinds + 1);
    lengths_.resize(kKinds + 1);
    firsts_.resize(kKinds + 1);
  }
  alwaysKinds_ = 0;
  for (size_t k = 0; k < always_.size(); ++k) {
    if (!always_[k].empty()) alwaysKinds_ |= 1u << k;
  }
  layNamed();
}

void MatchIndex::play(std::span<const char> byTag) {
  if (std::ranges::equal(byTag, inPlay_)) return;
  inPlay_.assign(byTag.begin(), byTag.end());
  layNamed();
}

bool MatchIndex::inPlay(uint32_t id) const {
  const uint32_t tag = entries_[id].tag;
  return tag >= inPlay_.size() || inPlay_[tag] != 0;
}

void MatchIndex::layNamed() {
  // At most half full, so that a key not held is soon told.
  int bits = 4;
  while ((size_t{1} << bits) < 2 * named_.size()) ++bits;
  namedShift_ = 64 - bits;
  namedTable_.assign(size_t{1} << bits, NamedSlot{});
  namedIds_.clear();
  for (const auto& [key, ids] : named_) {
    // Only the matches in play: a name of the night keyed by many blocks
    // of another zone then costs its lines nothing. A key left with none
    // takes no slot (an empty slot ends a search).
    const auto from = static_cast<uint32_t>(namedIds_.size());
    std::ranges::copy_if(ids, std::back_inserter(namedIds_), [&](uint32_t id) { return inPlay(id); });
    if (namedIds_.size() == from) continue;
    size_t i = key >> namedShift_;
    while (namedTable_[i].to != 0) i = (i + 1) & (namedTable_.size() - 1);
    namedTable_[i].key = key;
    namedTable_[i].from = from;
    namedTable_[i].to = static_cast<uint32_t>(namedIds_.size());
  }
}

std::optional<uint32_t> MatchIndex::find(const Matcher* m) const {
  auto it = ids_.find(m);
  if (it == ids_.end()) return std::nullopt;
  return it->second;
}

void MatchIndex::push(uint32_t id) {
  if (candStamp_[id] == epoch_) return;
  const Entry& e = entries_[id];
  // Only raid and group chat can fit a chat match.
  if (e.kind == kChat && !chatLine_) return;
  // A name a line often holds (an ability of the night) may be keyed by
  // many blocks of other zones: theirs are turned away here rather than
  // sorted and passed over by the caller.
  if (!inPlay(id)) return;
  candStamp_[id] = epoch_;
  cand_.push_back(id);
}

void MatchIndex::credit(uint32_t id, uint32_t set, std::string_view text) {
  const Entry& e = entries_[id];
  uint32_t& slot = setStamp_[e.setBase + set];
  if (slot == epoch_) return;
  slot = epoch_;
  if (countStamp_[id] != epoch_) {
    countStamp_[id] = epoch_;
    count_[id] = 0;
  }
  if (++count_[id] != e.sets) return;
  for (uint32_t r = e.restFrom; r != e.restTo; ++r) {
    const RestSet& other = rest_[r];
    bool found = false;
    for (uint32_t l = other.from; l != other.to && !found; ++l) {
      found = findLiteral(text, restLits_[l], other.fold, 0) != std::string_view::npos;
    }
    if (!found) return;
  }
  passStamp_[id] = epoch_;
  push(id);
}

void MatchIndex::byName(uint8_t kind, std::string_view name, const std::optional<uint64_t>* bits) {
  if (namedOf_[kind].empty() || !mayBeNamed(kind, name)) return;
  const std::optional<uint64_t> b = bits ? *bits : nameBits(name);
  if (b) {
    const uint64_t key = nameKey(kind, *b);
    if (!(seen_[key >> 54] & (uint64_t{1} << (key >> 48 & 63)))) return;
    const size_t mask = namedTable_.size() - 1;
    for (size_t i = key >> namedShift_;; i = (i + 1) & mask) {
      const NamedSlot& slot = namedTable_[i];
      if (slot.to == 0) return;
      if (slot.key != key) continue;
      // Keyed names are ASCII, the line's as the match's.
      for (uint32_t at = slot.from; at != slot.to; ++at) {
        const uint32_t id = namedIds_[at];
        if (entries_[id].kind == kind && asciiFoldSame(entries_[id].name, name)) push(id);
      }
      return;
    }
  } else {
    for (uint32_t id : namedOf_[kind]) push(id);
  }
}

void MatchIndex::scan(Text& txt, std::span<const CombatEvent* const> events, std::string_view me) {
  ++epoch_;
  cand_.clear();
  scanned_ = txt.serial();
  watchSeen_ = false;
  msgRead_ = false;
  chatLine_ = chats_ && txt.chat().fits;

  for (uint32_t id : alwaysText_) {
    passStamp_[id] = epoch_;
    push(id);
  }
  if (chatLine_) {
    for (uint32_t id : alwaysChat_) {
      passStamp_[id] = epoch_;
      push(id);
    }
  }
  auto runSet = [&](PatternSets::One& one, std::string_view text) {
    if (one.byLast && (text.empty() || !one.last[static_cast<unsigned char>(text.back())])) return;
    RE2::Set::ErrorInfo err{};
    one.hits.clear();
    const bool run = txt.ascii() || core::utf8::Valid(text);
    // Most lines fit none: asking whether any fits is the quick question.
    const re2::StringPiece piece(text.data(), text.size());
    if (run && !one.set->Match(piece, nullptr, &err) && err.kind == RE2::Set::kNoError) return;
    if (run && err.kind == RE2::Set::kNoError && !one.set->Match(piece, &one.hits, &err) &&
        err.kind == RE2::Set::kNoError) {
      return;
    }
    auto take = [&](uint32_t id) {
      passStamp_[id] = epoch_;
      push(id);
    };
    if (run && err.kind == RE2::Set::kNoError) {
      for (int i : one.hits) take(one.ids[static_cast<size_t>(i)]);
    } else {
      for (uint32_t id : one.ids) take(id);
    }
  };
  // A set whose every pattern ends with a byte the text does not end with
  // is passed over without a call.
  auto endsRight = [](const PatternSets::One& one, std::string_view text) {
    return !one.byLast || (!text.empty() && one.last[static_cast<unsigned char>(text.back())]);
  };
  if (together_->any) {
    for (PatternSets::ByForm& by : together_->sets) {
      if (by.both.set && txt.plainSame()) {
        if (endsRight(by.both, txt.msg())) runSet(by.both, txt.msg());
        continue;
      }
      if (by.line.set && endsRight(by.line, txt.msg())) runSet(by.line, txt.msg());
      if (by.emote.set && endsRight(by.emote, txt.Plain())) runSet(by.emote, txt.Plain());
    }
  }
  // scanForms reads the text once for the literals of the forms in mask.
  auto scanForms = [&](std::string_view text, uint8_t mask) {
    lits_.scan(text, [&](uint32_t lit, size_t end) {
      watchSeen_ = watchSeen_ || lit == watchLit_;
      for (const Posting& p : postings_[lit]) {
        if (!(mask & (1u << p.form))) continue;
        if (p.exact != kAnyCase) {
          const std::string& want = exact_[p.exact];
          if (end < want.size() || text.compare(end - want.size(), want.size(), want) != 0) continue;
        }
        credit(p.id, p.set, text);
      }
    });
  };
  if (formsUsed_ != 0 && txt.ascii()) {
    // For ASCII text the lower-cased forms are the forms as they stand,
    // read with capitals folded: the line as logged for the line's forms,
    // the plain line for the emote's, one text when the two are the same.
    constexpr uint8_t kOfLine = 1u << kMsg | 1u << kLower;
    auto onLine = static_cast<uint8_t>(formsUsed_ & kOfLine);
    auto onPlain = static_cast<uint8_t>(formsUsed_ & ~kOfLine);
    if (onPlain != 0 && txt.plainSame()) {
      onLine |= onPlain;
      onPlain = 0;
    }
    if (onLine != 0) {
      scanForms(txt.msg(), onLine);
      msgRead_ = true;
    }
    if (onPlain != 0) scanForms(txt.Plain(), onPlain);
  } else if (formsUsed_ != 0) {
    std::string_view forms[4];
    for (uint8_t f = 0; f < 4; ++f) {
      if (!(formsUsed_ & (1u << f))) continue;
      switch (f) {
        case kMsg: forms[f] = txt.msg(); break;
        case kLower: forms[f] = txt.Lower(); break;
        case kPlain: forms[f] = txt.Plain(); break;
        default: forms[f] = txt.PlainLower(); break;
      }
    }
    // Forms that are the same text are scanned once together.
    uint8_t done = 0;
    for (uint8_t f = 0; f < 4; ++f) {
      if (!(formsUsed_ & (1u << f)) || (done & (1u << f))) continue;
      uint8_t mask = 0;
      for (uint8_t g = f; g < 4; ++g) {
        if ((formsUsed_ & (1u << g)) && !(done & (1u << g)) &&
            (forms[g].data() == forms[f].data() ? forms[g].size() == forms[f].size() : forms[g] == forms[f])) {
          mask |= static_cast<uint8_t>(1u << g);
        }
      }
      done |= mask;
      scanForms(forms[f], mask);
      // The lower-cased line holds every ASCII text the line holds, in
      // small letters.
      msgRead_ = msgRead_ || (mask & (1u << kMsg | 1u << kLower)) != 0;
    }
  }

  auto you = [&](std::string_view n) -> std::string_view {
    // Only these lengths can fold to either ("yourſelf" is nine bytes).
    if (n.size() != 3 && n.size() != 8 && n.size() != 9) return n;
    return (internal::equalFold(n, "you") || internal::equalFold(n, "yourself")) ? me : n;
  };
  uint32_t any = 0;  // a bit for each kind of event on the line
  // Most names of a line are turned away by the quick look, here, before
  // any call.
  const bool engages = !namedOf_[kEngage].empty();
  auto engaged = [&](std::string_view who) {
    const std::string_view name = withoutArticle(you(who));
    if (mayBeNamed(kEngage, name)) byName(kEngage, name);
  };
  for (const CombatEvent* e : events) {
    if (e->Type != EventType::Zone && !e->Source.empty()) {
      any |= 1u << kEngage;
      if (engages) {
        engaged(e->Source);
        if (!e->Target.empty()) engaged(e->Target);
      }
    }
    if (e->Type == EventType::Kill) {
      any |= 1u << kDeath;
      if (!e->Target.empty()) byName(kDeath, withoutArticle(you(e->Target)));
    }
    // The ability's key bits, worked out once for the kinds that look it up.
    std::optional<uint64_t> ability;
    bool haveAbility = false;
    auto abilityBits = [&] {
      if (!haveAbility) ability = nameBits(e->Ability);
      haveAbility = true;
      return &ability;
    };
    if (isHitType(e->Type)) {
      any |= 1u << kHit;
      if (!namedOf_[kHit].empty() && mayBeNamed(kHit, e->Ability)) byName(kHit, e->Ability, abilityBits());
    }
    if (!e->Ability.empty() && !e->Source.empty()) {
      any |= 1u << kUse;
      if (!namedOf_[kUse].empty() && mayBeNamed(kUse, e->Ability)) byName(kUse, e->Ability, abilityBits());
    }
    if (e->Type == EventType::Dispel) {
      any |= 1u << kCure;
      byName(kCure, e->Affliction);
    }
    if (e->Type == EventType::WardAbsorb) {
      any |= 1u << kAbsorb;
      if (!namedOf_[kAbsorb].empty() && mayBeNamed(kAbsorb, e->Ability)) byName(kAbsorb, e->Ability, abilityBits());
    }
  }
  const bool cures = !namedOf_[kCure].empty() || !always_[kCure].empty();
  // The notice starts "The ", in the plain line: the line itself starts
  // so or with a link or colour code.
  const std::string& msg = txt.msg();
  if (cures && (msg.starts_with("The ") || msg.starts_with('\\')) && core::Contains(msg, "removed from") &&
      core::Contains(txt.Plain(), kCureNoticeWords)) {
    any |= 1u << kCure;
    for (uint32_t id : namedOf_[kCure]) push(id);
  }
  for (any &= alwaysKinds_; any != 0; any &= any - 1) {
    for (uint32_t id : always_[static_cast<size_t>(__builtin_ctz(any))]) push(id);
  }
  if (cand_.size() > 1) std::sort(cand_.begin(), cand_.end());
}

}  // namespace internal

// The runner's side of matching.

internal::Text& Runner::line(std::string_view msg) {
  const std::string& cur = txt_.msg();
  if (msg.data() == feeding_ && msg.size() == cur.size()) return txt_;
  const bool same = msg.size() == cur.size() && (msg.data() == cur.data() || msg == cur);
  if (!same || txt_.serial() == 0) txt_.reset(msg);
  return txt_;
}

std::string_view Runner::fixYou(std::string_view name) const {
  if (internal::equalFold(name, "you") || internal::equalFold(name, "yourself")) return me_;
  return name;
}

bool Runner::isName(const Timeline& block, std::string_view who, std::string_view name, const Vars* held) const {
  if (name.empty()) return false;
  if (who == "group" || who == "raid") {
    const std::string_view n = fixYou(name);
    if (internal::equalFold(n, me_)) return true;
    return who == "group" ? world_.inGroup(me_, n) : world_.inRaid(me_, n);
  }
  std::string_view want;
  if (who == "me") {
    want = me_;
  } else if (who == "boss") {
    want = block.Boss;
  } else if (!who.empty() && who[0] == '$') {
    if (held) {
      if (auto it = held->find(who.substr(1)); it != held->end()) want = it->second;
    }
  } else {
    want = who;
  }
  if (want.empty()) return false;
  return internal::equalFold(withoutArticle(fixYou(name)), withoutArticle(want));
}

bool Runner::whoFits(const Timeline& block, std::string_view who, std::string_view name, const Vars* held) const {
  return who.empty() || isName(block, who, name, held);
}

void Runner::eventFits(const Timeline& block, const Matcher& m, const Vars* held,
                       std::span<const CombatEvent* const> events, std::vector<Vars>& out) const {
  const Kind k = kindOf(m.Kind);
  auto test = [&](const CombatEvent& e, std::string_view name) {
    return (m.Name.empty() || internal::equalFold(m.Name, name)) && whoFits(block, m.By, e.Source, held) &&
           whoFits(block, m.On, e.Target, held);
  };
  for (const CombatEvent* ep : events) {
    const CombatEvent& e = *ep;
    bool fits = false;
    switch (k) {
      case kEngage:
        fits = e.Type != EventType::Zone && !e.Source.empty() &&
               (m.Name.empty() || isName(block, m.Name, e.Source, held) || isName(block, m.Name, e.Target, held));
        if (fits) {
          out.push_back(internal::eventVars(e));
          return;
        }
        continue;
      case kDeath:
        fits = e.Type == EventType::Kill && (m.Name.empty() || isName(block, m.Name, e.Target, held));
        break;
      case kHit: fits = isHitType(e.Type) && test(e, e.Ability); break;
      case kUse: fits = !e.Ability.empty() && !e.Source.empty() && test(e, e.Ability); break;
      case kCure: fits = e.Type == EventType::Dispel && test(e, e.Affliction); break;
      case kAbsorb: fits = e.Type == EventType::WardAbsorb && test(e, e.Ability); break;
      default: return;
    }
    if (fits) out.push_back(internal::eventVars(e));
  }
}

void Runner::cureNoticeFits(const Timeline& block, const Matcher& m, const Vars* held, std::vector<Vars>& out) {
  const std::string_view p = txt_.Plain();
  if (!core::Contains(p, internal::kCureNoticeWords)) return;
  auto g = internal::cureNotice().FindSubmatch(p);
  if (!g) return;
  const std::string_view affliction = g->Group(1);
  const std::string_view target = fixYou(g->Group(2));
  const std::string_view caster = fixYou(g->Group(3));
  if (!m.Name.empty() && !internal::equalFold(m.Name, affliction)) return;
  if (!whoFits(block, m.By, caster, held) || !whoFits(block, m.On, target, held)) return;
  Vars v;
  v.emplace("caster", caster);
  v.emplace("target", target);
  v.emplace("affliction", affliction);
  out.push_back(std::move(v));
}

bool Runner::quickTest(const Matcher& m) {
  const bool emote = m.Kind == MatchKind::kEmote;
  if (!m.Text.empty()) {
    const std::string_view s = emote ? txt_.PlainLower() : txt_.Lower();
    return core::Contains(s, m.Text);
  }
  const auto& sets = m.pre.Sets();
  if (sets.empty()) return true;
  const std::string_view s =
      m.pre.Fold() ? (emote ? txt_.PlainLower() : txt_.Lower()) : (emote ? txt_.Plain() : std::string_view(txt_.msg()));
  for (const prefilter::Set& set : sets) {
    if (!prefilter::internal::containsAny(s, set)) return false;
  }
  return true;
}

std::optional<Vars> Runner::textVars(const Matcher& m, std::string_view subject) {
  if (!m.Text.empty()) return Vars{};
  if (!m.Re.valid()) return std::nullopt;
  ++regexRuns_;
  // Without groups a plain match says all. With groups, the engine runs
  // its quick automaton before the captures anyway, so a line that doesn't
  // fit costs no more than a plain match; but not for a pattern anchored
  // at the start, whose captures it runs at once: those are asked plainly
  // first (a "^" anywhere is taken as a hint of that).
  const std::string& p = m.Re.pattern();
  const bool groups = m.Re.NumGroups() > 0;
  if (!groups || p.find('^') != std::string::npos || p.find("\\A") != std::string::npos) {
    if (!m.Re.Match(subject)) return std::nullopt;
    if (!groups) return Vars{};
  }
  auto found = m.Re.FindSubmatch(subject);
  if (!found) return std::nullopt;
  Vars v;
  const auto& names = m.Re.GroupNames();
  for (size_t i = 1; i < found->groups.size(); ++i) {
    const std::string_view name = i < names.size() ? std::string_view(names[i]) : std::string_view();
    const auto& g = found->groups[i];
    if (!g) {
      if (name == "YOU") return std::nullopt;
      continue;
    }
    const auto start = static_cast<size_t>(g->data() - subject.data());
    const std::string_view value = fixYou(GroupText(subject, start, start + g->size()));
    if (name == "YOU" && !internal::equalFold(core::TrimSpace(value), me_)) return std::nullopt;
    v.insert_or_assign(std::to_string(i), std::string(value));
    if (!name.empty()) {
      std::string lower;
      internal::lowerText(name, lower);
      v.insert_or_assign(std::move(lower), std::string(value));
    }
  }
  return v;
}

std::vector<Vars> Runner::matches(const Timeline& block, const Matcher& m, const Vars* held, core::Time,
                                  std::string_view msg, std::span<const CombatEvent* const> events,
                                  std::string_view) {
  std::vector<Vars> out;
  const Kind k = kindOf(m.Kind);
  if (!isText(k)) {
    eventFits(block, m, held, events, out);
    if (k == kCure) {
      line(msg);
      cureNoticeFits(block, m, held, out);
    }
    return out;
  }
  line(msg);
  const std::optional<uint32_t> id = index_.find(&m);
  const bool pass = id && index_.scanned() == txt_.serial() ? index_.passed(*id) : quickTest(m);
  if (!pass) return out;

  auto vars = [&](std::string_view subject) -> std::optional<Vars> {
    if (!id || !m.Text.empty()) return textVars(m, subject);
    return index_.once(*id, txt_.serial(), subject, [&] { return textVars(m, subject); });
  };
  std::optional<Vars> v;
  if (k == kChat) {
    const internal::Chat& chat = txt_.chat();
    if (!chat.fits) return out;
    v = vars(chat.said);
    if (v) v->insert_or_assign("speaker", chat.you ? std::string_view(me_) : chat.speaker);
  } else if (k == kEmote) {
    v = vars(txt_.Plain());
  } else {
    v = vars(txt_.msg());
  }
  if (v) out.push_back(std::move(*v));
  return out;
}

const Vars* Runner::textFit(const Clock& c, const Matcher& m, uint32_t id, const Input& in, bool bare) {
  if (!index_.textual(id) || mark_[id] != lines_) return nullptr;
  // While a line is fed the text record holds it already.
  if (in.Msg.data() != feeding_ || in.Msg.size() != txt_.msg().size()) line(in.Msg);
  if (!(index_.scanned() == txt_.serial() ? index_.passed(id) : quickTest(m))) return nullptr;
  static const Vars kNone;
  const Vars* fit = &kNone;
  auto vars = [&](std::string_view subject) -> const Vars* {
    if (!m.Text.empty()) return &kNone;
    if (bare) {
      // Only whether it fits: the engine's quick answer, without the
      // captures' search.
      const bool fits = m.Re.valid() && index_.fits(id, txt_.serial(), subject, [&] {
        if (const std::optional<bool> quick = index_.fitsWithoutEngine(id, subject)) return *quick;
        ++regexRuns_;
        return m.Re.Match(subject);
      });
      return fits ? &kNone : nullptr;
    }
    if (index_.fitsWithoutEngine(id, subject) == false) return nullptr;
    const std::optional<Vars>& v = index_.once(id, txt_.serial(), subject, [&] { return textVars(m, subject); });
    return v ? &*v : nullptr;
  };
  if (index_.chat(id)) {
    const internal::Chat& chat = txt_.chat();
    if (!chat.fits) return nullptr;
    fit = vars(chat.said);
    if (fit == nullptr || bare) return fit;
    chatFit_ = *fit;
    chatFit_.insert_or_assign("speaker", chat.you ? std::string_view(me_) : chat.speaker);
    fit = &chatFit_;
  } else {
    fit = vars(index_.emote(id) ? txt_.Plain() : std::string_view(txt_.msg()));
    if (fit == nullptr) return nullptr;
  }
  // A fit naming another clock's key is that clock's.
  if (const std::string& per = c.tl->block->Per; !per.empty()) {
    if (const auto it = fit->find(per); it != fit->end() && !internal::equalFold(it->second, c.key)) return nullptr;
  }
  return fit;
}

std::span<const uint32_t> Runner::candidates(std::string_view msg, std::span<const CombatEvent* const> events) {
  // A line being fed was scanned as it came in.
  if (msg.data() != feeding_ || index_.scanned() != txt_.serial()) index_.scan(line(msg), events, me_);
  live_.clear();
  for (uint32_t id : index_.candidates()) {
    if (runs_[index_.tag(id)]->view) live_.push_back(id);
  }
  return live_;
}

}  // namespace vantorel::timeline
