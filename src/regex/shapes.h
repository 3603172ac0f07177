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

#include "core/keywords.h"
#include "models/events.h"
#include "prefilter/prefilter.h"
#include "regex/buffers.h"

namespace vantorel::regex::internal {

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

// ScanResult is what a shape's scanner found: a match, no match, or nothing
// to go by, when the search ran out of budget (the pattern must then
// decide).
enum class ScanResult : uint8_t { NoMatch, Matched, GaveUp };

// matchHit recognises the hit shape without running its pattern (through
// scanHit). It gives exactly what kHitPattern's leftmost-first submatch
// search would give: match or no match, and the same group texts (cut from
// the message).
std::optional<HitGroups> matchHit(std::string_view message);

// The scanners of the shapes: unless it gives up, each gives exactly what
// its pattern's leftmost-first submatch search gives (match or not, every
// group by its number in the pattern; a group that took no part is empty).
using Scanner = ScanResult (*)(std::string_view message, GroupTexts& groups);
ScanResult scanHit(std::string_view message, GroupTexts& groups);
// scanHitOneLine is scanHit for a message known to hold no line feed, with
// groups that hold no texts yet (it sets only those of a match); it never
// gives up.
ScanResult scanHitOneLine(std::string_view message, GroupTexts& groups);
ScanResult scanHitBy(std::string_view message, GroupTexts& groups);
ScanResult scanHeal(std::string_view message, GroupTexts& groups);
ScanResult scanMiss(std::string_view message, GroupTexts& groups);
ScanResult scanNoDamage(std::string_view message, GroupTexts& groups);
ScanResult scanKill(std::string_view message, GroupTexts& groups);
ScanResult scanDrain(std::string_view message, GroupTexts& groups);
ScanResult scanWard(std::string_view message, GroupTexts& groups);
ScanResult scanRefresh(std::string_view message, GroupTexts& groups);
ScanResult scanThreat(std::string_view message, GroupTexts& groups);
ScanResult scanCure(std::string_view message, GroupTexts& groups);
ScanResult scanIntercept(std::string_view message, GroupTexts& groups);

// kSearchPlayerPattern is one player of a /who search's results ("[125
// Fury] Galdra (Erudite Fury)"): level, class, name and the optional text
// in brackets. scanSearchPlayer reads it as the pattern does; a raid's
// listing has a line for each member, and the pattern's groups cost more
// than all the rest of such a line's road.
extern const std::string_view kSearchPlayerPattern;
ScanResult scanSearchPlayer(std::string_view message, GroupTexts& groups);

// Messages longer than this go to the pattern itself: the scanners
// backtrack, RE2 stays linear however a long line is made.
inline constexpr size_t kMaxScanned = 512;

using Keywords = core::Keywords;

// G names the groups the shapes' handlers read, so that a shape resolves
// each name to its group number once rather than on every lookup.
enum class G : uint8_t {
  Ability, Amount, Attack, Attacker, Bleed, Crit, Crit1, Curer, Damage, From, Healer, Interceptor, Killer, Left,
  Owner, Target, Unit, Verb, Victim, Warder, Way, What, Whose, Why, You, YouWhat, Zone, Count
};

// kGroupNames spells each G as the patterns do.
inline constexpr std::array<std::string_view, static_cast<size_t>(G::Count)> kGroupNames = {
    "ability", "amount", "attack", "attacker", "bleed",  "crit",  "crit1",  "curer", "damage",
    "from",    "healer", "interceptor", "killer", "left", "owner", "target", "unit",  "verb",
    "victim",  "warder", "way",    "what",     "whose",  "why",   "you",    "youWhat", "zone"};

// Shape is one line shape: its prefiltered pattern, the group number of
// each named group, the scanner that stands in for the pattern (none: the
// pattern itself is run), and its required sets as keyword bits (one mask
// per set, each needing a bit; not every set need be there, since the
// scanner checks the rest).
struct Shape {
  prefilter::Regexp re;
  std::vector<std::pair<std::string, int>> pos;
  // The group number of each G, -1 when the shape has no such group.
  std::array<int8_t, static_cast<size_t>(G::Count)> at{};
  Scanner scan = nullptr;
  std::vector<uint64_t> need;
  bool keyed = false;  // need stands for the sets

  // Group gives the number of a named group, -1 when the shape has none.
  int Group(std::string_view name) const;
  // Key turns the required sets into keyword bits of kw when they fit.
  void Key(Keywords& kw);
  // Possible is the prefilter's answer from the message's keyword bits.
  bool Possible(std::string_view message, uint64_t found) const {
    if (!keyed) return re.Possible(message);
    for (uint64_t n : need) {
      if ((found & n) == 0) return false;
    }
    return true;
  }
};

// newShape makes the shape of a pattern, read by the scanner when one is
// given.
Shape newShape(std::string_view pattern, Scanner scan);
Shape newShape(prefilter::Regexp re, Scanner scan);

// Parts is a shape's match against a message. The groups live with the
// caller, who keeps them from line to line rather than clearing a new set
// for each.
struct Parts {
  std::string_view message;
  const GroupTexts& groups;
  const Shape* shape = nullptr;

  // Get gives a named group's text; "" when the group took no part.
  std::string_view Get(G name) const {
    const int i = shape ? shape->at[static_cast<size_t>(name)] : -1;
    return i < 0 ? std::string_view() : groups[static_cast<size_t>(i)];
  }
};

// match tries a shape on a message whose keyword bits are known: the
// prefilter first, then the scanner (or, without one or when it gives up,
// the pattern). Neither step can reject a message that the pattern matches.
bool match(const Shape& s, std::string_view message, uint64_t found, GroupTexts& groups);

// isChatLine recognises what a player or mob says in chat: the game writes
// a speaker, a verb phrase, a comma and the quoted words, so the first
// double quote of the message directly follows a comma (blanks between
// allowed) that is not the message's first character.
bool isChatLine(std::string_view message);

// kAvx2: the processor has AVX2, which the longer walks over a message use
// (through functions built for it) when it is there.
extern const bool kAvx2;

// MessageLook is what one walk over a message tells before any shape is
// tried: whether it is a chat line (isChatLine) and whether it holds a line
// feed (which sends the hit scanner the general way).
struct MessageLook {
  bool chat = false;
  bool newline = false;
};
MessageLook lookAt(std::string_view message);

// --- Name rules ---

// trimPossessive drops one trailing "'s", "’s", "'" or "’".
std::string_view trimPossessive(std::string_view name);

struct OwnerAbility {
  std::string owner;
  std::string ability;
  bool apostrophe = false;  // the text held an apostrophe at all
};

// ownerAndAbility splits "Bob's Fireball" into Bob and Fireball; a text
// without an apostrophe comes back whole with no ability.
OwnerAbility ownerAndAbility(std::string_view text);

struct OwnerAbilityView {
  std::string_view owner;
  std::string_view ability;
  bool apostrophe = false;
};

// splitOwner gives what ownerAndAbility gives, cut from the text itself
// where it can be (no apostrophe, or one ASCII apostrophe); otherwise the
// texts are made in held and the views point there.
OwnerAbilityView splitOwner(std::string_view text, OwnerAbility& held);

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

struct AmountAndType {
  double amount = 0;
  std::string kind;
};

// damageList reads "100 cold and 50 magic" into its parts (as
// DamageParts::Read does, into texts of their own).
std::vector<AmountAndType> damageList(std::string_view damage);

// autoAttackName names an auto-attack after its damage kinds: crushing →
// crush, slashing/heat → slash/burn; the warded and intercepted marks go.
std::string autoAttackName(std::string_view damage_type);

// The damage-kind table read three ways; a word not in the table comes back
// unchanged.
std::string_view verbOfKind(std::string_view kind);
std::string_view kindOfVerb(std::string_view verb);
std::string_view kindOfThirdPerson(std::string_view verb);

// --- Misses ---

struct MissReason {
  models::FailKind fail = models::FailKind::Landed;
  std::string mitigation;
  std::string special;
};

// whyMissed reads the text after ", but " of a miss line against the
// victim as the line writes it.
MissReason whyMissed(std::string_view why, std::string_view victim);

// --- Roster, group and overlay-command lines ---

// parseMisc reads a message that matched no combat shape.
std::optional<models::CombatEvent> parseMisc(std::string_view message, const models::CombatEvent& base);

// These compile their patterns now rather than at first use, so that the
// line parser has every table ready before its first line.
void compileRosterPatterns();
void compileNamePatterns();

}  // namespace vantorel::regex::internal

#endif  // VANTOREL_REGEX_SHAPES_H_
