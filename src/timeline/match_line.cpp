#include "timeline/match_line.h"

#include <string.h>

#include <algorithm>
#include <array>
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

enum Kind : uint8_t { kHit, kUse, kCure, kAbsorb, kEngage, kDeath, kChat, kEmote, kLine, kKinds };

Kind kindOf(std::string_view k) {
  // Asked for every match on every line: one look at the first letter.
  auto is = [&](std::string_view name, Kind kind) { return k == name ? kind : kKinds; };
  if (k.empty()) return kKinds;
  switch (k[0]) {
    case 'h': return is("hit", kHit);
    case 'u': return is("use", kUse);
    case 'c': return k.size() == 4 ? (k == "cure" ? kCure : is("chat", kChat)) : kKinds;
    case 'a': return is("absorb", kAbsorb);
    case 'e': return k.size() == 6 ? is("engage", kEngage) : is("emote", kEmote);
    case 'd': return is("death", kDeath);
    case 'l': return is("line", kLine);
    default: return kKinds;
  }
}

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

std::optional<uint64_t> nameKey(uint8_t kind, std::string_view s) {
  if (auto bits = nameBits(s)) return nameKey(kind, *bits);
  return std::nullopt;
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

const core::Regex& wardLeft() {
  static const core::Regex re = core::Regex::MustCompile(R"re(\[([^\]]+) left\])re");
  return re;
}

}  // namespace

namespace internal {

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
  }
  const Kind k = static_cast<Kind>(e.kind);
  if (isText(k)) {
    const bool emote = k == kEmote;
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
    e.sets = static_cast<uint32_t>(sets.size());
    e.setBase = static_cast<uint32_t>(setStamp_.size());
    setStamp_.resize(setStamp_.size() + sets.size(), 0);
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
    for (uint32_t s = 0; s < sets.size(); ++s) {
      for (const std::string& lit : sets[s]) {
        const uint32_t l = lits_.add(foldASCII(lit));
        if (postings_.size() <= l) postings_.resize(l + 1);
        Posting p{.id = id, .set = s, .form = form};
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
    if (byWho ? plainWho(m.Name) : !m.Name.empty()) key = nameKey(k, name);
    if (key) {
      if (seen_.empty()) seen_.assign(1024, 0);
      seen_[*key >> 54] |= uint64_t{1} << (*key >> 48 & 63);
      e.name = name;
      named_[*key].push_back(id);
      namedOf_[k].push_back(id);
      lengths_[k] |= uint64_t{1} << std::min<size_t>(name.size(), 63);
    } else {
      always_[k].push_back(id);
    }
  }
  entries_.push_back(e);
  return id;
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
  }
}

std::optional<uint32_t> MatchIndex::find(const Matcher* m) const {
  auto it = ids_.find(m);
  if (it == ids_.end()) return std::nullopt;
  return it->second;
}

void MatchIndex::push(uint32_t id) {
  if (candStamp_[id] == epoch_) return;
  // Only raid and group chat can fit a chat match.
  if (entries_[id].kind == kChat && !chatLine_) return;
  candStamp_[id] = epoch_;
  cand_.push_back(id);
}

void MatchIndex::credit(uint32_t id, uint32_t set) {
  const Entry& e = entries_[id];
  uint32_t& slot = setStamp_[e.setBase + set];
  if (slot == epoch_) return;
  slot = epoch_;
  if (countStamp_[id] != epoch_) {
    countStamp_[id] = epoch_;
    count_[id] = 0;
  }
  if (++count_[id] == e.sets) {
    passStamp_[id] = epoch_;
    push(id);
  }
}

void MatchIndex::byName(uint8_t kind, std::string_view name, const std::optional<uint64_t>* bits) {
  if (namedOf_[kind].empty() || !mayBeNamed(kind, name)) return;
  const std::optional<uint64_t> b = bits ? *bits : nameBits(name);
  if (b) {
    const uint64_t key = nameKey(kind, *b);
    if (!(seen_[key >> 54] & (uint64_t{1} << (key >> 48 & 63)))) return;
    if (auto it = named_.find(key); it != named_.end()) {
      for (uint32_t id : it->second) {
        if (entries_[id].kind == kind && equalFold(entries_[id].name, name)) push(id);
      }
    }
  } else {
    for (uint32_t id : namedOf_[kind]) push(id);
  }
}

void MatchIndex::scan(Text& txt, std::span<const CombatEvent* const> events, std::string_view me) {
  ++epoch_;
  cand_.clear();
  scanned_ = txt.serial();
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
  for (PatternSets::ByForm& by : together_->sets) {
    const bool asOne = by.both.set && txt.plainSame();
    for (PatternSets::One* one : {&by.line, &by.emote, &by.both}) {
      if (!one->set || asOne != (one == &by.both)) continue;
      const std::string_view text = one == &by.emote ? txt.Plain() : std::string_view(txt.msg());
      if (one->byLast && (text.empty() || !one->last[static_cast<unsigned char>(text.back())])) continue;
      RE2::Set::ErrorInfo err{};
      one->hits.clear();
      const bool run = txt.ascii() || core::utf8::Valid(text);
      // Most lines fit none: asking whether any fits is the quick question.
      const re2::StringPiece piece(text.data(), text.size());
      if (run && !one->set->Match(piece, nullptr, &err) && err.kind == RE2::Set::kNoError) continue;
      if (run && err.kind == RE2::Set::kNoError && !one->set->Match(piece, &one->hits, &err) &&
          err.kind == RE2::Set::kNoError) {
        continue;
      }
      auto take = [&](uint32_t id) {
        passStamp_[id] = epoch_;
        push(id);
      };
      if (run && err.kind == RE2::Set::kNoError) {
        for (int i : one->hits) take(one->ids[static_cast<size_t>(i)]);
      } else {
        for (uint32_t id : one->ids) take(id);
      }
    }
  }
  if (formsUsed_ != 0) {
    // For ASCII text the lower-cased forms are the forms as they stand,
    // read with capitals folded.
    const bool ascii = ((formsUsed_ & (1u << kLower | 1u << kPlainLower)) != 0) && txt.ascii();
    std::string_view forms[4];
    for (uint8_t f = 0; f < 4; ++f) {
      if (!(formsUsed_ & (1u << f))) continue;
      switch (f) {
        case kMsg: forms[f] = txt.msg(); break;
        case kLower: forms[f] = ascii ? std::string_view(txt.msg()) : txt.Lower(); break;
        case kPlain: forms[f] = txt.Plain(); break;
        default: forms[f] = ascii ? txt.Plain() : txt.PlainLower(); break;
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
      const std::string_view text = forms[f];
      lits_.scan(text, [&](uint32_t lit, size_t end) {
        for (const Posting& p : postings_[lit]) {
          if (!(mask & (1u << p.form))) continue;
          if (p.exact != kAnyCase) {
            const std::string& want = exact_[p.exact];
            if (end < want.size() || text.compare(end - want.size(), want.size(), want) != 0) continue;
          }
          credit(p.id, p.set);
        }
      });
    }
  }

  auto you = [&](std::string_view n) -> std::string_view {
    // Only these lengths can fold to either ("yourſelf" is nine bytes).
    if (n.size() != 3 && n.size() != 8 && n.size() != 9) return n;
    return (internal::equalFold(n, "you") || internal::equalFold(n, "yourself")) ? me : n;
  };
  bool any[kKinds] = {};
  for (const CombatEvent* e : events) {
    if (e->Type != EventType::Zone && !e->Source.empty()) {
      any[kEngage] = true;
      byName(kEngage, withoutArticle(you(e->Source)));
      if (!e->Target.empty()) byName(kEngage, withoutArticle(you(e->Target)));
    }
    if (e->Type == EventType::Kill) {
      any[kDeath] = true;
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
      any[kHit] = true;
      if (!namedOf_[kHit].empty() && mayBeNamed(kHit, e->Ability)) byName(kHit, e->Ability, abilityBits());
    }
    if (!e->Ability.empty() && !e->Source.empty()) {
      any[kUse] = true;
      if (!namedOf_[kUse].empty() && mayBeNamed(kUse, e->Ability)) byName(kUse, e->Ability, abilityBits());
    }
    if (e->Type == EventType::Dispel) {
      any[kCure] = true;
      byName(kCure, e->Affliction);
    }
    if (e->Type == EventType::WardAbsorb) {
      any[kAbsorb] = true;
      if (!namedOf_[kAbsorb].empty() && mayBeNamed(kAbsorb, e->Ability)) byName(kAbsorb, e->Ability, abilityBits());
    }
  }
  const bool cures = !namedOf_[kCure].empty() || !always_[kCure].empty();
  // The notice starts "The ", in the plain line: the line itself starts
  // so or with a link or colour code.
  const std::string& msg = txt.msg();
  if (cures && (msg.starts_with("The ") || msg.starts_with('\\')) && contains(msg, "removed from") &&
      contains(txt.Plain(), kCureNoticeWords)) {
    any[kCure] = true;
    for (uint32_t id : namedOf_[kCure]) push(id);
  }
  for (uint8_t k = 0; k < kKinds; ++k) {
    if (!any[k]) continue;
    for (uint32_t id : always_[k]) push(id);
  }
  std::sort(cand_.begin(), cand_.end());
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
  if (!internal::contains(p, internal::kCureNoticeWords)) return;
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
  const bool emote = m.Kind == "emote";
  if (!m.Text.empty()) {
    const std::string_view s = emote ? txt_.PlainLower() : txt_.Lower();
    return internal::contains(s, m.Text);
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
  const Kind k = kindOf(m.Kind);
  if (!isText(k) || mark_[id] != lines_) return nullptr;
  line(in.Msg);
  if (!(index_.scanned() == txt_.serial() ? index_.passed(id) : quickTest(m))) return nullptr;
  static const Vars kNone;
  const Vars* fit = &kNone;
  auto vars = [&](std::string_view subject) -> const Vars* {
    if (!m.Text.empty()) return &kNone;
    if (bare) {
      // Only whether it fits: the engine's quick answer, without the
      // captures' search.
      const bool fits = m.Re.valid() && index_.fits(id, txt_.serial(), subject, [&] {
        ++regexRuns_;
        return m.Re.Match(subject);
      });
      return fits ? &kNone : nullptr;
    }
    const std::optional<Vars>& v = index_.once(id, txt_.serial(), subject, [&] { return textVars(m, subject); });
    return v ? &*v : nullptr;
  };
  if (k == kChat) {
    const internal::Chat& chat = txt_.chat();
    if (!chat.fits) return nullptr;
    fit = vars(chat.said);
    if (fit == nullptr || bare) return fit;
    chatFit_ = *fit;
    chatFit_.insert_or_assign("speaker", chat.you ? std::string_view(me_) : chat.speaker);
    fit = &chatFit_;
  } else {
    fit = vars(k == kEmote ? txt_.Plain() : std::string_view(txt_.msg()));
    if (fit == nullptr) return nullptr;
  }
  // A fit naming another clock's key is that clock's.
  if (const std::string& per = c.tl->block->Per; !per.empty()) {
    if (const auto it = fit->find(per); it != fit->end() && !internal::equalFold(it->second, c.key)) return nullptr;
  }
  return fit;
}

std::span<const uint32_t> Runner::candidates(std::string_view msg, std::span<const CombatEvent* const> events) {
  index_.scan(line(msg), events, me_);
  live_.clear();
  for (uint32_t id : index_.candidates()) {
    if (runs_[index_.tag(id)]->view) live_.push_back(id);
  }
  return live_;
}

}  // namespace vantorel::timeline
