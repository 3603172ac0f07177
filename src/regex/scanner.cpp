// The shape scanners: the combat shapes are recognised by the matcher of
// scan.h, each composed piece for piece from its pattern, instead of a
// pattern run with its groups (RE2's submatch engines are slow on these
// lazy patterns). The commonest shapes (hit, heal, miss) are walked by hand
// instead, in one pass that their patterns' form allows. The patterns stay
// the reference: a differential test holds each scanner to its pattern.

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/byte_scan.h"
#include "regex/scan.h"
#include "regex/shapes.h"

namespace vantorel::regex::internal {

namespace {

using scan::Alt;
using scan::Cap;
using scan::Opt;
using scan::Seq;
template <scan::Text T>
constexpr scan::Literal<T> L{};

// ".+?" and ".*?" followed by a text that begins with the given byte(s).
constexpr scan::Lazy upTo(char a) { return {a, a, 1}; }
constexpr scan::Lazy upTo(char a, char b) { return {a, b, 1}; }
// "(?:YOUR|.+?['’]s?)", the owner of an ability.
constexpr auto kOwnerPart = Alt(L<"YOUR">, Seq(upTo('\'', '\xE2'), scan::Apostrophe{}, Opt(L<"s">)));
// "(?:a .*?critical of )"
constexpr auto kCritPhrase = Seq(L<"a ">, scan::Lazy{'c', 'c', 0}, L<"critical of ">);
// "points?"
constexpr auto kPoints = Seq(L<" point">, Opt(L<"s">));

constexpr auto kHit =
    Seq(Cap(1, upTo(' ')), L<" ">,
        Cap(2, Seq(Opt(L<"critically ">),
                   Alt(Seq(L<"hit">, Opt(L<"s">)), L<"flurry">, L<"flurries">, Seq(L<"multi attack">, Opt(L<"s">)),
                       Seq(L<"double attack">, Opt(L<"s">)), Seq(L<"aoe attack">, Opt(L<"s">)),
                       Seq(L<"bash">, Opt(L<"es">))))),
        L<" ">, Cap(3, upTo(' ')), L<" for ">, Opt(Cap(4, kCritPhrase)), Cap(5, upTo(' ')), L<" damage.">);

constexpr auto kHitBy =
    Seq(Cap(1, upTo(' ')), L<" ">, Alt(L<"is">, L<"are">), L<" ">,
        Cap(2, Seq(Opt(L<"critically ">), Alt(L<"hit">, Seq(L<"multi attack">, Opt(L<"ed">))))), L<" by ">,
        Cap(3, upTo(' ')), L<" for ">, Opt(Cap(4, kCritPhrase)), Cap(5, upTo(' ')), L<" damage.">);

constexpr auto kHeal = Seq(Cap(1, upTo(' ')), L<" ">, Cap(2, Alt(L<"critically heals">, L<"heals">)), L<" ">,
                           Cap(3, upTo(' ')), L<" for ">, Opt(Cap(4, kCritPhrase)), Cap(5, scan::Amount{}),
                           L<" hit point">, Opt(L<"s">), L<".">);

constexpr auto kMiss = Seq(Cap(1, upTo(' ')), L<" ">, Alt(L<"try">, L<"tries">), L<" to ">, Cap(2, scan::NotBlanks{}),
                           L<" ">, Cap(3, upTo(',')), L<", but ">, Cap(4, scan::Greedy{'.'}), L<".">);

constexpr auto kNoDamage =
    Seq(Cap(1, upTo(' ')), L<" ">,
        Cap(2, Seq(Opt(L<"critically ">), Alt(Seq(L<"hit">, Opt(L<"s">)), L<"flurry">, L<"flurries">,
                                              Seq(L<"multi attack">, Opt(L<"s">)),
                                              Seq(L<"double attack">, Opt(L<"s">)),
                                              Seq(L<"aoe attack">, Opt(L<"s">))))),
        L<" ">, Cap(3, upTo(' ')), L<" but fail">, Opt(L<"s">), L<" to infl">, Alt(L<"i">, L<"e">),
        L<"ct any damage.">);

constexpr auto kKill =
    Seq(Cap(1, upTo(' ')), L<" ">, Alt(L<"has">, L<"have">), L<" killed ">, Cap(2, scan::Greedy{'.'}), L<".">);

constexpr auto kDrain =
    Seq(Cap(1, kOwnerPart), L<" ">, Cap(2, upTo(' ')), L<" ">,
        Cap(3, Alt(L<"slash">, L<"crushes">, L<"slashes">, L<"pierces">, L<"zaps">, L<"confounds">, L<"smites">,
                   L<"burns">, L<"freezes">, L<"poisons">, L<"diseases">)),
        L<" ">, Cap(4, upTo(' ')), L<" draining ">, Cap(5, scan::Amount{}), kPoints, L<" of power.">);

constexpr auto kWard =
    Seq(Cap(1, upTo(' ')), L<" absorbs ">, Cap(2, scan::Amount{}), kPoints, L<" of damage from being done to ">,
        Cap(3, upTo(' ', '.')),
        Opt(Seq(L<" with ">, Cap(4, scan::Amount{}), kPoints, L<" of damage bleeding through">)), L<".">,
        Opt(Seq(L<" (">, Cap(5, scan::Amount{}), kPoints, L<" remaining)">)));

constexpr auto kRefresh = Seq(Cap(1, upTo(' ')), L<" ">, Cap(2, Seq(Opt(L<"critically ">), L<"refreshes">)), L<" ">,
                              Cap(3, upTo(' ')), L<" for ">, Opt(Cap(4, kCritPhrase)), Cap(5, scan::Amount{}),
                              L<" mana point">, Opt(L<"s">), L<".">);

constexpr auto kThreat =
    Seq(Alt(Cap(1, L<"YOUR">), Seq(Cap(2, upTo('\'', '\xE2')), scan::Apostrophe{}, Opt(L<"s">))), L<" ">,
        Cap(3, upTo(' ')), L<" ">, Opt(Cap(4, L<"critically ">)), Cap(5, Alt(L<"increases">, L<"reduces">)),
        L<" ">, Cap(6, upTo(' ')), L<" hate ">, Opt(L<"position ">), L<"with ">, Cap(7, upTo(' ')), L<" ">,
        Opt(Alt(L<"by ">, L<"for ">)), Opt(Cap(8, kCritPhrase)), Cap(9, scan::Amount{}), L<" ">,
        Cap(10, Alt(L<"threat">, Seq(L<"position">, Opt(L<"s">)))), L<".">);

constexpr auto kCure =
    Seq(Cap(1, kOwnerPart), L<" ">, Cap(2, upTo(' ')), L<" ">,
        Cap(3, Alt(Seq(L<"dispel">, Opt(L<"s">)), Seq(L<"relieve">, Opt(L<"s">)))), L<" ">,
        Alt(Seq(Cap(4, L<"YOU">), L<" of ">, Cap(5, upTo('.'))),
            Seq(Cap(6, upTo(' ')), L<" from ">, Cap(7, scan::Greedy{'.'}))),
        L<".">);

constexpr auto kIntercept = Seq(Cap(1, upTo(' ')), L<" reduce">, Opt(L<"s">), L<" the damage from ">,
                                Cap(2, upTo(' ')), L<" to ">, Cap(3, scan::Greedy{' '}), L<" by ">,
                                Cap(4, scan::Amount{}), L<".">);

}  // namespace

namespace {

constexpr size_t kNone = std::string_view::npos;

// startsAt tells whether the literal w lies at p of m.
template <size_t N>
[[gnu::always_inline]] inline bool startsAt(std::string_view m, size_t p, const char (&w)[N]) {
  return m.size() >= p + N - 1 && std::memcmp(m.data() + p, w, N - 1) == 0;
}

// nextBlank is the first blank of m from p on, or kNone: sixteen bytes
// are looked at a time, as the words between blanks are short.
inline size_t nextBlank(std::string_view m, size_t p) {
  const size_t at = core::ByteSet(' ').Find(m, p);
  return at < m.size() ? at : kNone;
}

// findFrom is the first place from p on where the literal w lies (whose
// first byte is a blank).
template <size_t N>
[[gnu::always_inline]] inline size_t findFrom(std::string_view m, size_t p, const char (&w)[N]) {
  static_assert(N > 2);
  for (p = nextBlank(m, p); p != kNone; p = nextBlank(m, p + 1)) {
    if (startsAt(m, p, w)) return p;
  }
  return kNone;
}

// hitVerbEnd is where the verb of kHit that begins at p ends, when a blank
// follows it; kNone otherwise. Only one of the verbs can be followed by a
// blank, so the first that is settles the verb.
size_t hitVerbEnd(std::string_view m, size_t p) {
  if (startsAt(m, p, "critically ")) p += 11;
  // The end of a verb that is the word w, maybe followed by the suffix x.
  auto ends = [&]<size_t N, size_t X>(const char(&w)[N], const char(&x)[X]) -> size_t {
    if (!startsAt(m, p, w)) return kNone;
    size_t q = p + N - 1;
    if constexpr (X > 1) {
      if (startsAt(m, q, x) && q + X - 1 < m.size() && m[q + X - 1] == ' ') return q + X - 1;
    }
    return q < m.size() && m[q] == ' ' ? q : kNone;
  };
  if (p >= m.size()) return kNone;
  switch (m[p]) {
    case 'h':
      return ends("hit", "s");
    case 'f': {
      const size_t e = ends("flurry", "");
      return e != kNone ? e : ends("flurries", "");
    }
    case 'm':
      return ends("multi attack", "s");
    case 'd':
      return ends("double attack", "s");
    case 'a':
      return ends("aoe attack", "s");
    case 'b':
      return ends("bash", "es");
    default:
      return kNone;
  }
}

// pastEither is where the literal a, or else b, that lies at p ends; kNone
// when neither lies there.
template <size_t A, size_t B>
[[gnu::always_inline]] inline size_t pastEither(std::string_view m, size_t p, const char (&a)[A], const char (&b)[B]) {
  if (startsAt(m, p, a)) return p + A - 1;
  return startsAt(m, p, b) ? p + B - 1 : kNone;
}

// isHitVerbLead tells the bytes a verb of kHit (or "critically") begins with.
inline bool isHitVerbLead(char c) {
  return c == 'h' || c == 'c' || c == 'f' || c == 'm' || c == 'd' || c == 'a' || c == 'b';
}

}  // namespace

// The hit is the commonest line of a night, and its pattern's leftmost-first
// search needs no backtracking to settle: the attacker ends at the first
// blank followed by a verb and a blank whose rest fits; the victim runs to
// the first " for " after it, the damage to the first " damage." after
// that, and the rest fits exactly when a " damage." lies far enough to the
// right. A later attacker would only find a later " for ", so when the
// first verb's rest does not fit, nothing does. A line feed, which "."
// does not match, sends the rare message that holds one the general way.
ScanResult scanHit(std::string_view m, GroupTexts& g) {
  if (std::memchr(m.data(), '\n', m.size()) != nullptr) return scan::run(kHit, m, g);
  scan::clear(g);
  return scanHitOneLine(m, g);
}

ScanResult scanHitOneLine(std::string_view m, GroupTexts& g) {
  const size_t lastDamage = m.ends_with(" damage.") ? m.size() - 8 : m.rfind(" damage.");
  if (lastDamage == kNone) return ScanResult::NoMatch;
  for (size_t at = nextBlank(m, 1); at != kNone; at = nextBlank(m, at + 1)) {
    if (at + 1 == m.size() || !isHitVerbLead(m[at + 1])) continue;
    const size_t verbEnd = hitVerbEnd(m, at + 1);
    if (verbEnd == kNone) continue;
    const size_t victim = verbEnd + 1;
    const size_t forAt = findFrom(m, victim + 1, " for ");
    if (forAt == kNone || lastDamage < forAt + 6) return ScanResult::NoMatch;
    size_t damage = forAt + 5;
    if (startsAt(m, damage, "a ")) {
      // "a .*?critical of ": the first such text, when the damage still fits after it.
      const size_t crit = m.find("critical of ", damage + 2);
      if (crit != kNone && lastDamage >= crit + 13) {
        g[4] = m.substr(damage, crit + 12 - damage);
        damage = crit + 12;
      }
    }
    const size_t end = findFrom(m, damage + 1, " damage.");
    g[0] = m.substr(0, end + 8);
    g[1] = m.substr(0, at);
    g[2] = m.substr(at + 1, verbEnd - at - 1);
    g[3] = m.substr(victim, forAt - victim);
    g[5] = m.substr(damage, end - damage);
    return ScanResult::Matched;
  }
  return ScanResult::NoMatch;
}

std::optional<HitGroups> matchHit(std::string_view message) {
  GroupTexts g;
  if (scanHit(message, g) != ScanResult::Matched) return std::nullopt;
  HitGroups out;
  std::copy_n(g.begin(), out.size(), out.begin());
  return out;
}

ScanResult scanHitBy(std::string_view m, GroupTexts& g) { return scan::run(kHitBy, m, g); }

namespace {

// healTail is where " hit point", an optional "s" and "." that begin at x
// end, or kNone.
size_t healTail(std::string_view m, size_t x) {
  if (!startsAt(m, x, " hit point")) return kNone;
  x += 10;
  if (startsAt(m, x, "s.")) return x + 2;
  return startsAt(m, x, ".") ? x + 1 : kNone;
}

// healAmount is where the heal's amount that begins at p, and the words
// after it, end (kNone when they do not fit), with the amount's own end in
// amountEnd. Its digits run as far as they go (a shorter run is followed by
// a digit, which neither a suffix nor a blank is); the suffixes are tried in
// the pattern's order.
size_t healAmount(std::string_view m, size_t p, size_t& amountEnd) {
  size_t run = p;
  while (run < m.size() && scan::amountByte(m[run])) ++run;
  if (run == p) return kNone;
  auto ending = [&](size_t q) {
    const size_t e = healTail(m, q);
    if (e != kNone) amountEnd = q;
    return e;
  };
  const char c = run < m.size() ? m[run] : '\0';
  size_t e = kNone;
  if (c == 'K' || c == 'M' || c == 'B' || c == 'T') {
    e = ending(run + 1);
  } else if (c == 'Q') {
    if (startsAt(m, run + 1, "i")) e = ending(run + 2);
    if (e == kNone) e = ending(run + 1);
  } else if (c == 'S' && startsAt(m, run + 1, "x")) {
    e = ending(run + 2);
  }
  return e != kNone ? e : ending(run);
}

}  // namespace

// A heal settles as a hit does: the healer ends at the first blank followed
// by a verb, and whether the rest fits after a " for " depends on nothing
// before it, so a later healer, with fewer " for "s to choose from, fits no
// better. The target runs to the first " for " whose rest fits.
ScanResult scanHeal(std::string_view m, GroupTexts& g) {
  if (std::memchr(m.data(), '\n', m.size()) != nullptr) return scan::run(kHeal, m, g);
  scan::clear(g);
  for (size_t at = nextBlank(m, 1); at != kNone; at = nextBlank(m, at + 1)) {
    const size_t target = pastEither(m, at, " critically heals ", " heals ");
    if (target == kNone) continue;
    const size_t verbEnd = target - 1;
    for (size_t forAt = findFrom(m, target + 1, " for "); forAt != kNone; forAt = findFrom(m, forAt + 1, " for ")) {
      const size_t after = forAt + 5;
      size_t amount = after, amountEnd = 0, end = kNone;
      if (startsAt(m, after, "a ")) {
        // "a .*?critical of ": each such text in turn, until the amount fits after one.
        for (size_t crit = m.find("critical of ", after + 2); crit != kNone; crit = m.find("critical of ", crit + 1)) {
          end = healAmount(m, crit + 12, amountEnd);
          if (end != kNone) {
            g[4] = m.substr(after, crit + 12 - after);
            amount = crit + 12;
            break;
          }
        }
      }
      if (end == kNone) end = healAmount(m, after, amountEnd);
      if (end == kNone) continue;
      g[0] = m.substr(0, end);
      g[1] = m.substr(0, at);
      g[2] = m.substr(at + 1, verbEnd - at - 1);
      g[3] = m.substr(target, forAt - target);
      g[5] = m.substr(amount, amountEnd - amount);
      return ScanResult::Matched;
    }
    return ScanResult::NoMatch;
  }
  return ScanResult::NoMatch;
}

// A miss settles in one walk too: the attacker ends at the first blank
// followed by "try to" or "tries to" and an attack word; the victim runs to
// the first ", but " after it, and the reason to the message's last "."
// (".+" takes all it can). The rest fits exactly when that "." lies beyond
// the ", but ", and a later attacker would only find a later one.
ScanResult scanMiss(std::string_view m, GroupTexts& g) {
  if (std::memchr(m.data(), '\n', m.size()) != nullptr) return scan::run(kMiss, m, g);
  scan::clear(g);
  const size_t lastDot = m.rfind('.');
  if (lastDot == kNone) return ScanResult::NoMatch;
  for (size_t at = nextBlank(m, 1); at != kNone; at = nextBlank(m, at + 1)) {
    const size_t attack = pastEither(m, at, " try to ", " tries to ");
    if (attack == kNone) continue;
    const size_t attackEnd = nextBlank(m, attack);
    if (attackEnd == kNone || attackEnd == attack) continue;
    const size_t victim = attackEnd + 1;
    const size_t but = m.find(", but ", victim + 1);
    if (but == kNone || lastDot < but + 7) return ScanResult::NoMatch;
    g[0] = m.substr(0, lastDot + 1);
    g[1] = m.substr(0, at);
    g[2] = m.substr(attack, attackEnd - attack);
    g[3] = m.substr(victim, but - victim);
    g[4] = m.substr(but + 6, lastDot - but - 6);
    return ScanResult::Matched;
  }
  return ScanResult::NoMatch;
}

ScanResult scanNoDamage(std::string_view m, GroupTexts& g) { return scan::run(kNoDamage, m, g); }
ScanResult scanKill(std::string_view m, GroupTexts& g) { return scan::run(kKill, m, g); }
ScanResult scanDrain(std::string_view m, GroupTexts& g) { return scan::run(kDrain, m, g); }
ScanResult scanWard(std::string_view m, GroupTexts& g) { return scan::run(kWard, m, g); }
ScanResult scanRefresh(std::string_view m, GroupTexts& g) { return scan::run(kRefresh, m, g); }
ScanResult scanThreat(std::string_view m, GroupTexts& g) { return scan::run(kThreat, m, g); }
ScanResult scanCure(std::string_view m, GroupTexts& g) { return scan::run(kCure, m, g); }
ScanResult scanIntercept(std::string_view m, GroupTexts& g) { return scan::run(kIntercept, m, g); }

}  // namespace vantorel::regex::internal
