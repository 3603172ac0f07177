#ifndef VANTOREL_REGEX_SHAPES_H_
#define VANTOREL_REGEX_SHAPES_H_

// Internal to package regex: the combat line shapes, the hit scanner, the
// roster and command reader, and the name and amount rules the line
// parser's handlers share. Everything here is pure; the compiled patterns
// are built once and shared by every parser of the process.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "models/events.h"
#include "prefilter/prefilter.h"

namespace vantorel::regex {

// The most groups any shape has, counting the whole match.
inline constexpr size_t kMaxGroups = 12;
using GroupTexts = std::array<std::string_view, kMaxGroups>;

// The hit shape's groups: whole match, attacker, verb, victim, critical
// phrase, damage.
using HitGroups = std::array<std::string_view, 6>;

// The 13 combat shape patterns, in the order they are tried.
extern const std::string_view kHitByPattern;
extern const std::string_view kHitPattern;
extern const std::string_view kHealPattern;
extern const std::string_view kMissPattern;
extern const std::string_view kNoDamagePattern;
extern const std::string_view kKillPattern;
extern const std::string_view kDrainPattern;
extern const std::string_view kWardPattern;
extern const std::string_view kRefreshPattern;
extern const std::string_view kThreatPattern;
extern const std::string_view kCurePattern;
extern const std::string_view kInterceptPattern;

// matchHit recognises the hit shape without running its pattern (through
// scanHit). It gives exactly what kHitPattern's leftmost-first submatch
// search would give: match or no match, and the same group texts (cut from
// the message).
std::optional<HitGroups> matchHit(std::string_view message);

// The scanners of the other shapes: each gives exactly what its pattern's
// leftmost-first submatch search gives (match or not, every group by its
// number in the pattern; a group that took no part is empty).
using scanner = bool (*)(std::string_view message, GroupTexts& groups);
bool scanHit(std::string_view message, GroupTexts& groups);
bool scanHitBy(std::string_view message, GroupTexts& groups);
bool scanHeal(std::string_view message, GroupTexts& groups);
bool scanMiss(std::string_view message, GroupTexts& groups);
bool scanNoDamage(std::string_view message, GroupTexts& groups);
bool scanKill(std::string_view message, GroupTexts& groups);
bool scanDrain(std::string_view message, GroupTexts& groups);
bool scanWard(std::string_view message, GroupTexts& groups);
bool scanRefresh(std::string_view message, GroupTexts& groups);
bool scanThreat(std::string_view message, GroupTexts& groups);
bool scanCure(std::string_view message, GroupTexts& groups);
bool scanIntercept(std::string_view message, GroupTexts& groups);

// Messages longer than this go to the pattern itself: the scanners
// backtrack, RE2 stays linear however a long line is made.
inline constexpr size_t kMaxScanned = 512;

// keywords finds in one pass over a message which of a fixed list of texts
// (at most 64, each at least 2 bytes) it holds, as a bit per text.
class keywords {
 public:
  // add gives the bit of a text, adding it when new; 0 when the list is
  // full or the text too short.
  uint64_t add(std::string_view word);
  uint64_t find(std::string_view text) const;

 private:
  struct word {
    std::string text;
    uint64_t bit;
    // The first bytes of the text (up to 8) as read by an 8-byte load, and
    // the mask that keeps just those bytes.
    uint64_t head = 0, mask = 0;
  };
  using list = std::vector<word>;

  // Whether a word begins with a byte.
  std::array<bool, 256> lead_{};
  // Words by their first two bytes: an index into buckets_, 0 for none.
  std::vector<uint8_t> first_ = std::vector<uint8_t>(65536, 0);
  std::vector<list> buckets_ = std::vector<list>(1);
  size_t count_ = 0;

  // The quick search, while every word has 4 bytes or more and they begin
  // with at most 4 distinct bytes: only places holding such a byte are
  // looked at (found 64 bytes at a time), and each is looked up by its
  // first 4 bytes in a small open-addressed table.
  struct quad {
    uint32_t key = 0;
    uint8_t words = 0;  // index into quadWords_; 0 for an empty slot
  };
  static constexpr size_t kQuads = 256;
  static size_t quadSlot(uint32_t key) { return (key * 0x9E3779B1u) >> 24; }
  bool quick_ = true;
  std::array<unsigned char, 4> leads_{};
  size_t leadCount_ = 0;
  std::array<quad, kQuads> quads_{};
  std::vector<list> quadWords_ = std::vector<list>(1);

  static uint64_t matchAt(const list& words, const unsigned char* d, size_t i, size_t n, size_t from,
                          uint64_t found);
  uint64_t quadAt(const unsigned char* d, size_t i, size_t n, uint64_t found) const;
  uint64_t findQuick(const unsigned char* d, size_t n) const;
};

// G names the groups the shapes' handlers read, so that a shape resolves
// each name to its group number once rather than on every lookup.
enum class G : uint8_t {
  ability, amount, attack, attacker, bleed, crit, crit1, curer, damage, from, healer, interceptor, killer, left,
  owner, target, unit, verb, victim, warder, way, what, whose, why, you, youWhat, zone, count
};

// kGroupNames spells each G as the patterns do.
inline constexpr std::array<std::string_view, static_cast<size_t>(G::count)> kGroupNames = {
    "ability", "amount", "attack", "attacker", "bleed",  "crit",  "crit1",  "curer", "damage",
    "from",    "healer", "interceptor", "killer", "left", "owner", "target", "unit",  "verb",
    "victim",  "warder", "way",    "what",     "whose",  "why",   "you",    "youWhat", "zone"};

// shape is one line shape: its prefiltered pattern, the group number of
// each named group, the scanner that stands in for the pattern, and its
// required sets as keyword bits (one mask per set, each needing a bit; not
// every set need be there, since the scanner checks the rest).
struct shape {
  prefilter::Regexp re;
  std::vector<std::pair<std::string, int>> pos;
  // The group number of each G, -1 when the shape has no such group.
  std::array<int8_t, static_cast<size_t>(G::count)> at{};
  scanner scan = nullptr;
  std::vector<uint64_t> need;
  bool keyed = false;  // need stands for the sets

  // group gives the number of a named group, -1 when the shape has none.
  int group(std::string_view name) const;
  // key turns the required sets into keyword bits of kw when they fit.
  void key(keywords& kw);
  // possible is the prefilter's answer from the message's keyword bits.
  bool possible(std::string_view message, uint64_t found) const {
    if (!keyed) return re.Possible(message);
    for (uint64_t n : need) {
      if ((found & n) == 0) return false;
    }
    return true;
  }
};

shape newShape(std::string_view pattern);
shape newShape(prefilter::Regexp re);

// parts is a shape's match against a message. The groups live with the
// caller, who keeps them from line to line rather than clearing a new set
// for each.
struct parts {
  std::string_view message;
  GroupTexts& groups;
  const shape* sh = nullptr;

  // get gives a named group's text; "" when the group took no part.
  std::string_view get(std::string_view name) const;
  std::string_view get(G name) const {
    const int i = sh ? sh->at[static_cast<size_t>(name)] : -1;
    return i < 0 ? std::string_view() : groups[static_cast<size_t>(i)];
  }
};

// match tries a shape on a message whose keyword bits are known: the
// prefilter first, then the scanner
// (or, without one, the pattern). Neither step can reject a message that
// the pattern matches.
bool match(const shape& s, std::string_view message, uint64_t found, parts& out);

// isChatLine recognises what a player or mob says in chat: the game writes
// a speaker, a verb phrase, a comma and the quoted words, so the first
// double quote of the message directly follows a comma (blanks between
// allowed) that is not the message's first character.
bool isChatLine(std::string_view message);

// --- Name rules ---

// trimPossessive drops one trailing "'s", "’s", "'" or "’".
std::string_view trimPossessive(std::string_view name);

struct ownerAbility {
  std::string owner;
  std::string ability;
  bool apostrophe = false;  // the text held an apostrophe at all
};

// ownerAndAbility splits "Bob's Fireball" into Bob and Fireball; a text
// without an apostrophe comes back whole with no ability.
ownerAbility ownerAndAbility(std::string_view text);

struct ownerAbilityView {
  std::string_view owner;
  std::string_view ability;
  bool apostrophe = false;
};

// splitOwner gives what ownerAndAbility gives, cut from the text itself
// where it can be (no apostrophe, or one ASCII apostrophe); otherwise the
// texts are made in held and the views point there.
ownerAbilityView splitOwner(std::string_view text, ownerAbility& held);

// hitsSelfOrPet is true when the target is the name or the name's pet
// ("Fluffy <Bob's pet>").
bool hitsSelfOrPet(std::string_view name, std::string_view target);

// withoutPlace drops " in <place>" from a kill's victim.
std::string_view withoutPlace(std::string_view victim);

// --- Hits ---

models::CriticalTier critTier(std::string_view verb, std::string_view phrase);

// specialOf gives the special-hit word of a hit verb (flurries → flurry,
// multi attack → multi, critically hits → hits).
std::string_view specialOf(std::string_view verb);

struct amountAndType {
  double amount = 0;
  std::string kind;
};

// damageList reads "100 cold and 50 magic" into its parts.
std::vector<amountAndType> damageList(std::string_view damage);

struct damagePart {
  double amount = 0;
  std::string_view kind;
};

// damageParts reads like damageList into buffers of the calling thread,
// without allocating once they have grown: the result, and the kinds in it,
// hold until the thread's next call.
const std::vector<damagePart>& damageParts(std::string_view damage);

// autoAttackName names an auto-attack after its damage kinds: crushing →
// crush, slashing/heat → slash/burn; the warded and intercepted marks go.
std::string autoAttackName(std::string_view damageType);

// The damage-kind table read three ways; a word not in the table comes back
// unchanged.
std::string_view verbOfKind(std::string_view kind);
std::string_view kindOfVerb(std::string_view verb);
std::string_view kindOfThirdPerson(std::string_view verb);

// --- Misses ---

struct missReason {
  models::FailKind fail = models::FailKind::Landed;
  std::string mitigation;
  std::string special;
};

// whyMissed reads the text after ", but " of a miss line against the
// victim as the line writes it.
missReason whyMissed(std::string_view why, std::string_view victim);

// --- Roster, group and overlay-command lines ---

// parseMisc reads a message that matched no combat shape.
std::optional<models::CombatEvent> parseMisc(std::string_view message, const models::CombatEvent& base);

// These compile their patterns now rather than at first use, so that the
// line parser has every table ready before its first line.
void compileRosterPatterns();
void compileNamePatterns();

}  // namespace vantorel::regex

#endif  // VANTOREL_REGEX_SHAPES_H_
