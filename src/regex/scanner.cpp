// The hit scanner: the hit shape is the most frequent line of a raid log,
// so it is recognised with plain prefix and substring tests instead of a
// pattern run with five groups. The order of trial mirrors the pattern's
// leftmost-first search: the shortest attacker first, the optional
// "critically " tried before its absence, the verbs in the pattern's
// alternation order (the longer form of each first), the shortest victim,
// the optional critical phrase tried first with the shortest text inside
// it, and the shortest damage text.

#include <cstring>

#include "regex/shapes.h"

namespace vantorel::regex {

namespace {

constexpr std::string_view kCritically = "critically ";
constexpr std::string_view kFor = " for ";
constexpr std::string_view kDamage = " damage.";
constexpr std::string_view kCriticalOf = "critical of ";

constexpr std::string_view kHitVerbs[] = {
    "hits",           "hit",           "flurry",      "flurries",   "multi attacks", "multi attack",
    "double attacks", "double attack", "aoe attacks", "aoe attack", "bashes",        "bash",
};

struct hitTail {
  std::string_view victim;
  std::string_view crit;
  std::string_view damage;
  const char* end = nullptr;  // one past the closing " damage."
};

// shortestDamage: the damage text runs to the first " damage." after at
// least one byte.
bool shortestDamage(std::string_view t, hitTail& out) {
  if (t.size() < 2) return false;
  size_t p = t.find(kDamage, 1);
  if (p == std::string_view::npos) return false;
  out.damage = t.substr(0, p);
  out.end = t.data() + p + kDamage.size();
  return true;
}

// hitAmount: an optional critical phrase "a ... critical of " before the
// damage text.
bool hitAmount(std::string_view t, hitTail& out) {
  if (t.starts_with("a ")) {
    for (size_t p = t.find(kCriticalOf, 2); p != std::string_view::npos; p = t.find(kCriticalOf, p + 1)) {
      if (shortestDamage(t.substr(p + kCriticalOf.size()), out)) {
        out.crit = t.substr(0, p + kCriticalOf.size());
        return true;
      }
    }
  }
  out.crit = {};
  return shortestDamage(t, out);
}

// hitObject: the victim runs to the first " for " after which an amount
// reads.
bool hitObject(std::string_view t, hitTail& out) {
  for (size_t p = t.find(kFor, 1); p != std::string_view::npos; p = t.find(kFor, p + 1)) {
    if (hitAmount(t.substr(p + kFor.size()), out)) {
      out.victim = t.substr(0, p);
      return true;
    }
  }
  return false;
}

}  // namespace

std::optional<HitGroups> matchHit(std::string_view message) {
  // The pattern's "." never matches a line feed, so no match can reach past
  // the first one.
  if (const void* nl = std::memchr(message.data(), '\n', message.size())) {
    message = message.substr(0, static_cast<size_t>(static_cast<const char*>(nl) - message.data()));
  }
  if (message.find(kFor) == std::string_view::npos || message.find(kDamage) == std::string_view::npos) {
    return std::nullopt;
  }
  for (size_t b = message.find(' ', 1); b != std::string_view::npos; b = message.find(' ', b + 1)) {
    const std::string_view rest = message.substr(b + 1);
    for (int critical = 1; critical >= 0; --critical) {
      std::string_view text = rest;
      if (critical) {
        if (!text.starts_with(kCritically)) continue;
        text.remove_prefix(kCritically.size());
      }
      for (std::string_view verb : kHitVerbs) {
        if (text.size() <= verb.size() || text[verb.size()] != ' ' || !text.starts_with(verb)) {
          continue;
        }
        hitTail tail;
        if (!hitObject(text.substr(verb.size() + 1), tail)) continue;
        const size_t verbLen = verb.size() + (critical ? kCritically.size() : 0);
        HitGroups g;
        g[0] = message.substr(0, static_cast<size_t>(tail.end - message.data()));
        g[1] = message.substr(0, b);
        g[2] = message.substr(b + 1, verbLen);
        g[3] = tail.victim;
        g[4] = tail.crit;
        g[5] = tail.damage;
        return g;
      }
    }
  }
  return std::nullopt;
}

}  // namespace vantorel::regex
