#ifndef VANTOREL_MODELS_EVENTS_H_
#define VANTOREL_MODELS_EVENTS_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/json_record.h"
#include "core/time.h"

// The records every part of the program exchanges about the game's log.
namespace vantorel::models {

enum class EventType : int32_t {
  Damage = 1,
  Heal = 2,
  WardAbsorb = 3,
  DamageReduction = 4,
  PowerDrain = 5,
  PowerRefresh = 6,
  Threat = 7,
  Miss = 8,
  Status = 9,  // named, but no line produces it
  Zone = 10,
  Kill = 11,
  Dispel = 12,
  WhoGroupStart = 13,
  WhoGroupMember = 14,
  WhoGroupEnd = 15,
  WhoSolo = 16,
  GroupDisband = 17,
  GroupJoin = 18,
  // Overlay commands the player types into the game's chat; they stay
  // side by side, from OverlayToggle to OverlayMeterCurses, to be told by
  // their range.
  OverlayToggle = 19,
  OverlayLockToggle = 20,
  OverlayMeterDPS = 21,
  OverlayModeSwitch = 22,
  OverlayMeterHPS = 23,
  OverlayMeterCycle = 24,
  OverlayMeterCurses = 25,
};

// String gives the name of types 1 to 18 and "Unknown" for anything else
// (overlay commands included).
std::string_view String(EventType t);

// The kind of action; the numbers are fixed and have gaps.
enum class SwingType : int32_t {
  None = 0,
  AutoAttack = 1,
  Ability = 2,
  Heal = 3,  // heal, ward absorption or interception
  PowerDrain = 10,
  PowerReplenish = 13,
  Threat = 16,
  Cure = 20,  // cure or dispel
};

// kInterceptionAbility is the ability the line parser gives an
// interception: the interceptor is a channeler's pet, never a player.
inline constexpr std::string_view kInterceptionAbility = "Channeler Pet";

// IsDamage is true for auto-attacks and abilities only.
constexpr bool IsDamage(SwingType s) { return s == SwingType::AutoAttack || s == SwingType::Ability; }

enum class CriticalTier : int32_t {
  None = 0,
  Critical = 1,
  Legendary = 2,
  Fabled = 3,
  Mythical = 4,
};

// String gives "Critical", "Legendary Critical", "Fabled Critical",
// "Mythical Critical" for tiers 1 to 4 and "None" otherwise.
std::string_view String(CriticalTier t);

enum class FailKind : int32_t {
  Landed = 0,
  Missed = 1,
  Avoided = 2,  // parried, dodged, blocked...; the word is in Mitigation
};

// GroupRosterMember is one member of a group or raid listing.
struct GroupRosterMember {
  std::string Name;
  std::string CombatName;  // the name combat lines use
  int64_t Level = 0;
  std::string Class;
  std::string Race;
  std::string Archetype;
  bool IsUser = false;

  bool operator==(const GroupRosterMember&) const = default;
};

// A roster member's stored form: every member always written.
template <typename V, core::RecordOf<GroupRosterMember> R>
void JSONFields(V& v, R& m) {
  v("name", m.Name);
  v("combatName", m.CombatName);
  v("level", m.Level);
  v("class", m.Class);
  v("race", m.Race);
  v("archetype", m.Archetype);
  v("isUser", m.IsUser);
}

// CombatEvent is one event parsed from a log line. It belongs to whoever
// made it and is not changed once handed on (the tracker completes a held
// ward's OnPower and Swing before handing it on).
struct CombatEvent {
  core::Time Timestamp;
  int64_t UnixTime = 0;
  std::string Source;
  std::string Target;
  std::string Ability;
  std::string Zone;  // only on zone events
  EventType Type{};
  SwingType Swing = SwingType::None;
  models::CriticalTier CriticalTier = models::CriticalTier::None;
  bool IsMultiAttack = false;
  double Amount = 0;
  std::string DamageType;
  std::string Special;
  FailKind Fail = FailKind::Landed;
  bool ThreatPosition = false;
  bool OutOfCombat = false;
  std::string Affliction;
  bool IsDispel = false;
  double BleedThrough = 0;
  bool OnPower = false;
  std::string Mitigation;
  std::string RawLine;
  std::shared_ptr<const GroupRosterMember> WhoMember;  // roster-member events only
  int64_t WhoCount = 0;                                // roster-end events only
};

// StoredEvent is a stored event as read back from a fight's ledger: the
// fields of CombatEvent less the raw line, zone and roster fields, with
// its place in the ledger. Its Timestamp is exact to the millisecond. Text
// is std::string for an event that owns its texts (Event) and
// std::string_view for one that views the ledger's (EventView).
template <typename Text>
struct StoredEvent {
  int64_t Index = 0;
  core::Time Timestamp;
  Text Source;
  Text Target;
  Text Ability;
  EventType Type{};
  SwingType Swing = SwingType::None;
  models::CriticalTier CriticalTier = models::CriticalTier::None;
  bool IsMultiAttack = false;
  double Amount = 0;
  Text DamageType;
  Text Special;
  FailKind Fail = FailKind::Landed;
  bool ThreatPosition = false;
  Text Affliction;
  bool IsDispel = false;
  double BleedThrough = 0;
  bool OnPower = false;
  Text Mitigation;

  // ID is Index + 1: how pages link an event to its raw line. 0 is never an
  // id.
  uint32_t ID() const { return static_cast<uint32_t>(Index + 1); }

  // CopyFrom takes every field of a stored event of either kind of text.
  template <typename Other>
  void CopyFrom(const StoredEvent<Other>& o) {
    Index = o.Index;
    Timestamp = o.Timestamp;
    Source = Text(o.Source);
    Target = Text(o.Target);
    Ability = Text(o.Ability);
    Type = o.Type;
    Swing = o.Swing;
    CriticalTier = o.CriticalTier;
    IsMultiAttack = o.IsMultiAttack;
    Amount = o.Amount;
    DamageType = Text(o.DamageType);
    Special = Text(o.Special);
    Fail = o.Fail;
    ThreatPosition = o.ThreatPosition;
    Affliction = Text(o.Affliction);
    IsDispel = o.IsDispel;
    BleedThrough = o.BleedThrough;
    OnPower = o.OnPower;
    Mitigation = Text(o.Mitigation);
  }
};

// Event is a stored event that owns its texts.
using Event = StoredEvent<std::string>;

// StatSnapshot is one reading of the character's own stats; Values follow
// the fight's StatNames.
struct StatSnapshot {
  core::Time At;
  std::vector<double> Values;
};

// Insight is one reading of a mob's combat mitigation.
struct Insight {
  core::Time At;
  std::string Target;
  double CM = 0;
};

struct SplitDamage {
  std::string Types;
  bool Warded = false;
  bool Intercepted = false;
};

// SplitDamageType reads a stored damage type ("crushing/warded"): the
// distinct damage kinds in first-seen order with the "warded" and
// "intercepted" markers taken out as flags. When no kind is left the text
// comes back unchanged.
SplitDamage SplitDamageType(std::string_view damage_type);

}  // namespace vantorel::models

#endif  // VANTOREL_MODELS_EVENTS_H_
