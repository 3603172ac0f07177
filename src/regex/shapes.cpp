#include "regex/shapes.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/byte_scan.h"
#include "core/check.h"
#include "core/re.h"
#include "core/strings.h"
#include "regex/ascii.h"
#include "regex/numbers.h"

namespace vantorel::regex::internal {

// The amount pattern inside these is kAmountPattern; the critical phrase is
// "(?:a .*?critical of )".
const std::string_view kHitByPattern =
    R"re(^(?P<victim>.+?) (?:is|are) (?P<verb>(?:critically )?(?:hit|multi attack(?:ed)?)) by (?P<ability>.+?) for (?P<crit>(?:a .*?critical of ))?(?P<damage>.+?) damage\.)re";
const std::string_view kHitPattern =
    R"re(^(?P<attacker>.+?) (?P<verb>(?:critically )?(?:hits?|flurry|flurries|multi attacks?|double attacks?|aoe attacks?|bash(?:es)?)) (?P<victim>.+?) for (?P<crit>(?:a .*?critical of ))?(?P<damage>.+?) damage\.)re";
const std::string_view kHealPattern =
    R"re(^(?P<healer>.+?) (?P<verb>(?:critically heals|heals)) (?P<target>.+?) for (?P<crit>(?:a .*?critical of ))?(?P<amount>[\d,.]+(?:[KMBT]|Qi?|Sx)?) hit points?\.)re";
const std::string_view kMissPattern =
    R"re(^(?P<attacker>.+?) (?:try|tries) to (?P<attack>[^ ]+) (?P<victim>.+?), but (?P<why>.+)\.)re";
const std::string_view kNoDamagePattern =
    R"re(^(?P<attacker>.+?) (?P<verb>(?:critically )?(?:hits?|flurry|flurries|multi attacks?|double attacks?|aoe attacks?)) (?P<victim>.+?) but fails? to infl[ie]ct any damage\.)re";
const std::string_view kKillPattern = R"re(^(?P<killer>.+?) (?:has|have) killed (?P<victim>.+)\.)re";
const std::string_view kDrainPattern =
    R"re(^(?P<attacker>(?:YOUR|.+?['’]s?)) (?P<ability>.+?) (?P<verb>(?:slash|crushes|slashes|pierces|zaps|confounds|smites|burns|freezes|poisons|diseases)) (?P<victim>.+?) draining (?P<amount>[\d,.]+(?:[KMBT]|Qi?|Sx)?) points? of power\.)re";
const std::string_view kWardPattern =
    R"re(^(?P<warder>.+?) absorbs (?P<amount>[\d,.]+(?:[KMBT]|Qi?|Sx)?) points? of damage from being done to (?P<victim>.+?)(?: with (?P<bleed>[\d,.]+(?:[KMBT]|Qi?|Sx)?) points? of damage bleeding through)?\.(?: \((?P<left>[\d,.]+(?:[KMBT]|Qi?|Sx)?) points? remaining\))?)re";
const std::string_view kRefreshPattern =
    R"re(^(?P<healer>.+?) (?P<verb>(?:critically )?refreshes) (?P<target>.+?) for (?P<crit>(?:a .*?critical of ))?(?P<amount>[\d,.]+(?:[KMBT]|Qi?|Sx)?) mana points?\.)re";
const std::string_view kThreatPattern =
    R"re(^(?:(?P<you>YOUR)|(?P<owner>.+?)['’]s?) (?P<ability>.+?) (?P<crit1>critically )?(?P<way>(?:increases|reduces)) (?P<whose>.+?) hate (?:position )?with (?P<victim>.+?) (?:by |for )?(?P<crit>(?:a .*?critical of ))?(?P<amount>[\d,.]+(?:[KMBT]|Qi?|Sx)?) (?P<unit>(?:threat|positions?))\.)re";
const std::string_view kCurePattern =
    R"re(^(?P<curer>(?:YOUR|.+?['’]s?)) (?P<ability>.+?) (?P<verb>(?:dispels?|relieves?)) (?:(?P<you>YOU) of (?P<youWhat>.+?)|(?P<what>.+?) from (?P<victim>.+))\.)re";
const std::string_view kInterceptPattern =
    R"re(^(?P<interceptor>.+?) reduces? the damage from (?P<from>.+?) to (?P<victim>.+) by (?P<amount>[\d,.]+(?:[KMBT]|Qi?|Sx)?)\.)re";

// --- Shapes ---

int Shape::Group(std::string_view name) const {
  for (const auto& [n, i] : pos) {
    if (n == name) return i;
  }
  return -1;
}

Shape newShape(prefilter::Regexp re, Scanner scan) {
  Shape s;
  const auto& names = re.GroupNames();
  VANTOREL_CHECK(names.size() <= kMaxGroups, "regex: too many groups in {}", re.Re().pattern());
  for (size_t i = 1; i < names.size(); ++i) {
    if (!names[i].empty()) s.pos.emplace_back(names[i], static_cast<int>(i));
  }
  for (size_t g = 0; g < kGroupNames.size(); ++g) s.at[g] = static_cast<int8_t>(s.Group(kGroupNames[g]));
  s.re = std::move(re);
  s.scan = scan;
  return s;
}

Shape newShape(std::string_view pattern, Scanner scan) {
  return newShape(prefilter::MustCompile(pattern), scan);
}

bool match(const Shape& s, std::string_view message, uint64_t found, GroupTexts& groups) {
  if (!s.Possible(message, found)) return false;
  if (s.scan && message.size() <= kMaxScanned) {
    const ScanResult r = s.scan(message, groups);
    if (r != ScanResult::GaveUp) return r == ScanResult::Matched;
  }
  // The submatch search runs the fast matcher first and captures only on a
  // match, so a separate plain match first would scan matching lines twice.
  auto m = s.re.Re().FindSubmatch(message);
  if (!m) return false;
  groups = {};
  for (size_t i = 0; i < m->groups.size() && i < kMaxGroups; ++i) groups[i] = m->Group(i);
  return true;
}

void Shape::Key(Keywords& kw) {
  // The scanners reject a line quickly themselves: the prefilter only needs
  // the sets whose texts all begin with a blank or a comma, which are rare
  // in a line and so cheap to look for (the best set when no set does).
  auto blank_led = [](const prefilter::Set& set) {
    for (const std::string& text : set) {
      if (text.empty() || (text[0] != ' ' && text[0] != ',')) return false;
    }
    return !set.empty();
  };
  std::vector<prefilter::Set> sets;
  for (const prefilter::Set& set : re.Sets()) {
    if (blank_led(set)) sets.push_back(set);
  }
  if (sets.empty() && !re.Sets().empty()) sets.push_back(re.Sets()[0]);
  std::vector<uint64_t> masks;
  for (const prefilter::Set& set : sets) {
    uint64_t mask = 0;
    for (const std::string& text : set) {
      const uint64_t bit = kw.Add(text);
      if (bit == 0) return;
      mask |= bit;
    }
    masks.push_back(mask);
  }
  need = std::move(masks);
  keyed = true;
}

#if defined(__x86_64__) && defined(__GNUC__)
const bool kAvx2 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();
#else
const bool kAvx2 = false;
#endif

namespace {

// chatQuote tells whether the first double quote of a message, at q, makes
// it a chat line.
bool chatQuote(std::string_view message, size_t q) {
  while (q > 0 && (message[q - 1] == ' ' || message[q - 1] == '\t')) --q;
  return q >= 2 && message[q - 1] == ',';
}

// firstQuoteOrNewline is the place of the first double quote or line feed
// of a message, or its size when it has neither. Blocks of the vector width
// are looked at, the last one read ending at the message's end.
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2"))) size_t firstQuoteOrNewlineWide(std::string_view m) {
  const char* d = m.data();
  const size_t n = m.size();
  const core::WideByteSet ends('"', '\n');
  for (size_t p = 0;; p += 32) {
    if (p + 32 > n) p = n - 32;
    const uint32_t mask = ends.Mask32(d + p);
    if (mask != 0) return p + static_cast<size_t>(__builtin_ctz(mask));
    if (p + 32 == n) return n;
  }
}
#endif

size_t firstQuoteOrNewline(std::string_view m) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (kAvx2 && m.size() >= 32) return firstQuoteOrNewlineWide(m);
#endif
  return core::ByteSet('"', '\n').Find(m);
}

}  // namespace

bool isChatLine(std::string_view message) {
  const size_t q = message.find('"');
  return q != std::string_view::npos && chatQuote(message, q);
}

MessageLook lookAt(std::string_view message) {
  MessageLook look;
  const size_t at = firstQuoteOrNewline(message);
  if (at == message.size()) return look;
  if (message[at] == '"') {
    look.chat = chatQuote(message, at);
    look.newline = message.find('\n', at + 1) != std::string_view::npos;
  } else {
    look.newline = true;
    look.chat = isChatLine(message);
  }
  return look;
}

// --- Name rules ---

std::string_view trimPossessive(std::string_view name) {
  for (std::string_view suffix : {"'s", "’s", "'", "’"}) {
    if (name.ends_with(suffix)) return name.substr(0, name.size() - suffix.size());
  }
  return name;
}

namespace {

constexpr std::string_view kCurly = "’";

// apostropheLead finds, from position from on, the first byte that is an
// ASCII apostrophe or the first byte of a curly one; the text's size when
// there is none. A text of 16 bytes or more is looked at sixteen bytes at
// a time, the last block read ending at the text's end.
size_t apostropheLead(std::string_view s, size_t from) {
  return core::ByteSet('\'', kCurly[0]).Find(s, from);
}

bool hasApostrophe(std::string_view s) {
  return s.find('\'') != std::string_view::npos || s.find(kCurly) != std::string_view::npos;
}

// splitKeepEmpty cuts at every ASCII or curly apostrophe, keeping empty
// pieces.
std::vector<std::string_view> splitKeepEmpty(std::string_view s) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (size_t i = 0; i < s.size();) {
    if (s[i] == '\'') {
      out.push_back(s.substr(start, i - start));
      start = i = i + 1;
    } else if (s.compare(i, kCurly.size(), kCurly) == 0) {
      out.push_back(s.substr(start, i - start));
      start = i = i + kCurly.size();
    } else {
      ++i;
    }
  }
  out.push_back(s.substr(start));
  return out;
}

// trimLeftQuotes drops every leading "'" and "’", and blanks too when asked.
std::string_view trimLeftQuotes(std::string_view s, bool blanks) {
  for (;;) {
    if (!s.empty() && (s[0] == '\'' || (blanks && s[0] == ' '))) {
      s.remove_prefix(1);
    } else if (s.starts_with(kCurly)) {
      s.remove_prefix(kCurly.size());
    } else {
      return s;
    }
  }
}

std::string joinApostrophe(const std::vector<std::string_view>& pieces, size_t from, size_t to) {
  std::string out;
  for (size_t i = from; i < to; ++i) {
    if (i > from) out += '\'';
    out += pieces[i];
  }
  return out;
}

const core::Regex& ownerOfPetPattern() {
  static const core::Regex re = core::Regex::MustCompile(R"re([A-Za-z]* ?<(?P<owner>[A-Za-z]+)['’]s? .+>)re");
  return re;
}

}  // namespace

void compileNamePatterns() { ownerOfPetPattern(); }

OwnerAbility ownerAndAbility(std::string_view text) {
  OwnerAbility r;
  if (!hasApostrophe(text)) {
    r.owner = std::string(text);
    return r;
  }
  r.apostrophe = true;
  const auto pieces = splitKeepEmpty(text);
  size_t owner_end = pieces.size();
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i + 1 == pieces.size()) break;
    std::string_view cur = pieces[i], next = pieces[i + 1];
    if (next.starts_with("s ") || (next.starts_with(" ") && (cur.ends_with('s') || cur.ends_with('z')))) {
      owner_end = i + 1;
      std::string rest = joinApostrophe(pieces, i + 1, pieces.size());
      std::string_view a = trimLeftQuotes(rest, true);
      if (a.starts_with("s ")) a.remove_prefix(2);
      r.ability = std::string(core::TrimSpace(a));
      break;
    }
  }
  std::string owner = joinApostrophe(pieces, 0, owner_end);
  r.owner = std::string(trimLeftQuotes(owner, false));
  return r;
}

OwnerAbilityView splitOwner(std::string_view text, OwnerAbility& held) {
  // The apostrophes of the text, in order. ownerAndAbility cuts the text
  // at them into pieces and joins pieces back with ASCII apostrophes: where
  // every apostrophe it joins at is an ASCII one, what it joins is a piece
  // of the text as it stands, and is cut from it here instead.
  struct Mark {
    size_t at, len;
  };
  std::array<Mark, 8> marks;
  size_t n = 0;
  for (size_t i = apostropheLead(text, 0); i < text.size(); i = apostropheLead(text, i + 1)) {
    size_t len = 0;
    if (text[i] == '\'') {
      len = 1;
    } else if (text.substr(i).starts_with(kCurly)) {
      len = kCurly.size();
    }
    if (len == 0) continue;
    if (n == marks.size()) {
      held = ownerAndAbility(text);
      return {held.owner, held.ability, held.apostrophe};
    }
    marks[n++] = {i, len};
    i += len - 1;
  }
  if (n == 0) return {text, {}, false};
  auto piece = [&](size_t k) {
    const size_t from = k == 0 ? 0 : marks[k - 1].at + marks[k - 1].len;
    const size_t to = k == n ? text.size() : marks[k].at;
    return text.substr(from, to - from);
  };
  // The owner ends at the first apostrophe followed by "s " or by a blank
  // after a name ending in s or z; the rest is the ability.
  size_t split = n;
  for (size_t k = 0; k < n; ++k) {
    const std::string_view cur = piece(k), next = piece(k + 1);
    if (next.starts_with("s ") || (next.starts_with(" ") && (cur.ends_with('s') || cur.ends_with('z')))) {
      split = k;
      break;
    }
  }
  for (size_t k = 0; k < n; ++k) {
    if (k != split && marks[k].len != 1) {
      held = ownerAndAbility(text);
      return {held.owner, held.ability, held.apostrophe};
    }
  }
  if (split == n) return {trimLeftQuotes(text, false), {}, true};
  std::string_view a = trimLeftQuotes(text.substr(marks[split].at + marks[split].len), true);
  if (a.starts_with("s ")) a.remove_prefix(2);
  return {trimLeftQuotes(text.substr(0, marks[split].at), false), trimSpace(a), true};
}

bool hitsSelfOrPet(std::string_view name, std::string_view target) {
  if (target == name) return true;
  if (target.find('<') == std::string_view::npos) return false;
  return ownerOfPetPattern().ReplaceAll(target, "${owner}") == name;
}

std::string_view withoutPlace(std::string_view victim) {
  for (size_t p = victim.find(" in ", 1); p != std::string_view::npos; p = victim.find(" in ", p + 1)) {
    if (p + 4 < victim.size()) return victim.substr(0, p);
  }
  return victim;
}

// --- Hits ---

models::CriticalTier critTier(std::string_view verb, std::string_view phrase) {
  using models::CriticalTier;
  if (!phrase.empty()) {
    if (core::Contains(phrase, "Mythical")) return CriticalTier::Mythical;
    if (core::Contains(phrase, "Fabled")) return CriticalTier::Fabled;
    if (core::Contains(phrase, "Legendary")) return CriticalTier::Legendary;
    return CriticalTier::Critical;
  }
  return verb.starts_with("critically") ? CriticalTier::Critical : CriticalTier::None;
}

namespace {

struct WordPair {
  std::string_view from, to;
};

constexpr WordPair kMultiWords[] = {
    {"flurries", "flurry"},      {"multi attack", "multi"},    {"multi attacks", "multi"},
    {"double attack", "double"}, {"double attacks", "double"}, {"aoe attack", "aoe"},
    {"aoe attacks", "aoe"},
};

// The damage-kind table: kind, auto-attack verb, third-person verb.
struct DamageKind {
  std::string_view kind, verb, third;
};

constexpr DamageKind kDamageKinds[] = {
    {"crushing", "crush", "crushes"},    {"slashing", "slash", "slashes"},
    {"piercing", "pierce", "pierces"},   {"magic", "zap", "zaps"},
    {"mental", "confound", "confounds"}, {"divine", "smite", "smites"},
    {"heat", "burn", "burns"},           {"cold", "freeze", "freezes"},
    {"poison", "poison", "poisons"},     {"disease", "disease", "diseases"},
};

}  // namespace

std::string_view specialOf(std::string_view verb) {
  if (verb.size() > 10 && verb.starts_with("critically ")) verb.remove_prefix(11);
  for (const auto& w : kMultiWords) {
    if (w.from == verb) return w.to;
  }
  return verb;
}

std::string_view verbOfKind(std::string_view kind) {
  for (const auto& k : kDamageKinds) {
    if (k.kind == kind) return k.verb;
  }
  return kind;
}

std::string_view kindOfVerb(std::string_view verb) {
  for (const auto& k : kDamageKinds) {
    if (k.verb == verb) return k.kind;
  }
  return verb;
}

std::string_view kindOfThirdPerson(std::string_view verb) {
  if (verb == "slash") return "slashing";
  for (const auto& k : kDamageKinds) {
    if (k.third == verb) return k.kind;
  }
  return verb;
}

namespace {

// replaceAllInto is core::ReplaceAll (left to right, no overlaps) written
// into a buffer that keeps its room.
void replaceAllInto(std::string& out, std::string_view s, std::string_view from, std::string_view to) {
  out.clear();
  for (size_t at = s.find(from); at != std::string_view::npos; at = s.find(from)) {
    out.append(s.substr(0, at)).append(to);
    s.remove_prefix(at + from.size());
  }
  out.append(s);
}

}  // namespace

namespace {

// needsRewrite: most damage texts hold neither " and " nor "points of ";
// they are read in place. (One walk over the short text looks for both.)
bool needsRewrite(std::string_view damage) {
  for (size_t i = 0; i < damage.size(); ++i) {
    if (damage[i] == ' ') {
      if (damage.substr(i).starts_with(" and ")) return true;
    } else if (damage[i] == 'p') {
      if (damage.substr(i).starts_with("points of ")) return true;
    }
  }
  return false;
}

// forEachPart hands on the parts of a damage text that needs no rewriting,
// cut at each separator sep, in order; it stops when add returns false.
template <typename F>
void forEachPart(std::string_view damage, std::string_view sep, F add) {
  for (;;) {
    const size_t at = damage.find(sep);
    std::string_view piece = trimSpace(damage.substr(0, at));
    if (!piece.empty()) {
      const size_t blank = piece.find(' ');
      std::string_view number = piece.substr(0, blank);
      std::string_view kind = blank == std::string_view::npos ? std::string_view() : piece.substr(blank + 1);
      if (!add(DamagePart{ParseEQ2Number(number).value_or(0), trimSpace(kind)})) return;
    }
    if (at == std::string_view::npos) return;
    damage.remove_prefix(at + sep.size());
  }
}

// inPlaceSeparator is what the parts of a damage text are cut at when they
// can be cut where they stand, or "" when the text must be rewritten. A
// text with " and " whose parts are joined by it alone, with no ", ", cuts
// at " and " into the very pieces that rewriting each " and " (left to
// right, no overlaps) into ", " and cutting at ", " gives: every ", " of
// the rewritten text is then one of them.
std::string_view inPlaceSeparator(std::string_view damage) {
  if (!needsRewrite(damage)) return ", ";
  if (core::Contains(damage, "points of ") || core::Contains(damage, ", ")) return {};
  return " and ";
}

}  // namespace

const std::vector<DamagePart>& DamageParts::Read(std::string_view damage) {
  parts_.clear();
  std::string_view sep = inPlaceSeparator(damage);
  if (sep.empty()) {
    replaceAllInto(joined_, damage, " and ", ", ");
    replaceAllInto(rewritten_, joined_, "points of ", "");
    damage = rewritten_;
    sep = ", ";
  }
  forEachPart(damage, sep, [this](const DamagePart& part) {
    parts_.push_back(part);
    return true;
  });
  return parts_;
}

namespace {

// oneAmountOneKind reads the commonest damage text, one amount that
// quickNumber reads ("1,234", "12.5K") and one kind in lower-case letters
// ("1,234 heat"), to the part that cutting and ParseEQ2Number give it; false
// for any other text. With a single blank, and no ", " (the amount does not
// end in a comma), the text is one piece cut at that blank, and its amount
// has nothing around it that ParseEQ2Number would trim.
bool oneAmountOneKind(std::string_view damage, DamagePart& part) {
  size_t blank = 0;
  while (blank < damage.size() && damage[blank] != ' ') ++blank;
  if (blank == 0 || blank + 1 >= damage.size() || damage[blank - 1] == ',') return false;
  const std::string_view kind = damage.substr(blank + 1);
  for (const char c : kind) {
    if (c < 'a' || c > 'z') return false;
  }
  double amount;
  if (!quickNumber(damage.substr(0, blank), amount)) return false;
  part = DamagePart{amount, kind};
  return true;
}

}  // namespace

bool DamageRead::ReadInPlace(std::string_view damage) {
  Ok = false;
  Plain = false;
  N = 0;
  if (oneAmountOneKind(damage, Parts[0])) {
    N = 1;
    Ok = Plain = true;
    return true;
  }
  const std::string_view sep = inPlaceSeparator(damage);
  if (sep.empty()) return false;
  bool fits = true;
  forEachPart(damage, sep, [&](const DamagePart& part) {
    if (N == kMaxParts) return fits = false;
    Parts[N++] = part;
    return true;
  });
  Ok = fits;
  return Ok;
}

std::vector<AmountAndType> damageList(std::string_view damage) {
  DamageParts parts;
  std::vector<AmountAndType> out;
  for (const DamagePart& d : parts.Read(damage)) out.push_back({d.amount, std::string(d.kind)});
  return out;
}

std::string autoAttackName(std::string_view damage_type) {
  // One kind alone is its own verb (or itself, marks included).
  if (damage_type.find('/') == std::string_view::npos) return std::string(verbOfKind(damage_type));
  {
    // The kinds as models::SplitDamageType keeps them (no marks, no empty
    // pieces, each once), while they are few and there is one at least.
    std::array<std::string_view, 8> kept;
    size_t n = 0;
    bool few = true;
    for (std::string_view rest = damage_type; few;) {
      const size_t slash = rest.find('/');
      const std::string_view piece = rest.substr(0, slash);
      if (!piece.empty() && piece != "warded" && piece != "intercepted" &&
          std::find(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(n), piece) ==
              kept.begin() + static_cast<std::ptrdiff_t>(n)) {
        if (n == kept.size()) {
          few = false;
        } else {
          kept[n++] = piece;
        }
      }
      if (slash == std::string_view::npos) break;
      rest.remove_prefix(slash + 1);
    }
    if (few && n > 0) {
      std::string out;
      for (size_t i = 0; i < n; ++i) {
        if (i > 0) out += '/';
        out += verbOfKind(kept[i]);
      }
      return out;
    }
  }
  const std::string types = models::SplitDamageType(damage_type).Types;
  std::string out;
  bool first = true;
  for (std::string_view piece : core::Split(types, "/")) {
    if (!first) out += '/';
    first = false;
    out += verbOfKind(piece);
  }
  return out;
}

// --- Misses ---

namespace {

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

size_t lettersAt(std::string_view s, size_t i) {
  size_t j = i;
  while (j < s.size() && isLetter(s[j])) ++j;
  return j - i;
}

// missedAttack: a word right after a blank followed by " attack misses" or
// " misses" ("YOUR double attack misses").
std::optional<std::string_view> missedAttack(std::string_view w) {
  for (size_t b = w.find(' '); b != std::string_view::npos; b = w.find(' ', b + 1)) {
    size_t n = lettersAt(w, b + 1);
    if (n == 0) continue;
    std::string_view after = w.substr(b + 1 + n);
    if (after.starts_with(" attack misses") || after.starts_with(" misses")) return w.substr(b + 1, n);
  }
  return std::nullopt;
}

struct Avoided {
  std::string_view avoider, verb, kind;
};

// avoidedAttack: "<avoider> <verb> the <kind> attack".
std::optional<Avoided> avoidedAttack(std::string_view w) {
  for (size_t b = w.find(' ', 1); b != std::string_view::npos; b = w.find(' ', b + 1)) {
    size_t n = lettersAt(w, b + 1);
    if (n == 0) continue;
    std::string_view after = w.substr(b + 1 + n);
    if (!after.starts_with(" the ")) continue;
    size_t k = lettersAt(after, 5);
    if (k == 0 || !after.substr(5 + k).starts_with(" attack")) continue;
    return Avoided{w.substr(0, b), w.substr(b + 1, n), after.substr(5, k)};
  }
  return std::nullopt;
}

}  // namespace

MissReason whyMissed(std::string_view w, std::string_view v) {
  using models::FailKind;
  if (w == "misses" || w == "miss") return {FailKind::Missed, "miss", ""};
  if (auto word = missedAttack(w)) return {FailKind::Missed, "miss", std::string(*word)};
  if (auto a = avoidedAttack(w)) {
    std::string mitigation =
        a->avoider == v ? std::string(a->verb) : std::string(a->avoider) + " " + std::string(a->verb);
    return {FailKind::Avoided, std::move(mitigation), std::string(a->kind)};
  }
  // lastWord: the last blank (not the first byte) followed by a letter.
  for (size_t b = w.rfind(' '); b != std::string_view::npos && b >= 1; b = w.rfind(' ', b - 1)) {
    size_t n = lettersAt(w, b + 1);
    if (n == 0) continue;
    std::string_view word = w.substr(b + 1, n);
    std::string mitigation = w.substr(0, b) == v ? std::string(word) : std::string(core::TrimSpace(w));
    return {FailKind::Avoided, std::move(mitigation), ""};
  }
  return {FailKind::Avoided, std::string(w), ""};
}

}  // namespace vantorel::regex::internal
