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

const core::Regex& wardLeft() {
  static const core::Regex re = core::Regex::MustCompile(R"re(\[([^\]]+) left\])re");
  return re;
}

}  // namespace

namespace internal {

std::string_view withoutArticle(std::string_view s) {
  if (s.size() > 2 && (s[0] == 'a' || s[0] == 'A') && s[1] == ' ') return s.substr(2);
  if (s.size() > 3 && (s[0] == 'a' || s[0] == 'A') && (s[1] == 'n' || s[1] == 'N') && s[2] == ' ') {
    return s.substr(3);
  }
  return s;
}

bool isHitType(EventType t) { return t == EventType::Damage || t == EventType::Miss || t == EventType::PowerDrain; }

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

}  // namespace vantorel::timeline
