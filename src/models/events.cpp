/*
 * Gives event types and critical tiers their display names and takes a stored damage type apart.
 * Both String overloads return views of literals, so a result stays valid for the whole run.
 * SplitDamageType gathers the pieces as views and builds owned text at the end.
 */
#include "models/events.h"

#include <algorithm>

#include "core/strings.h"

namespace vantorel::models {

std::string_view String(EventType t) {
  switch (t) {
    case EventType::Damage: return "Damage";
    case EventType::Heal: return "Heal";
    case EventType::WardAbsorb: return "WardAbsorb";
    case EventType::DamageReduction: return "DamageReduction";
    case EventType::PowerDrain: return "PowerDrain";
    case EventType::PowerRefresh: return "PowerRefresh";
    case EventType::Threat: return "Threat";
    case EventType::Miss: return "Miss";
    case EventType::Status: return "Status";
    case EventType::Zone: return "Zone";
    case EventType::Kill: return "Kill";
    case EventType::Dispel: return "Dispel";
    case EventType::WhoGroupStart: return "WhoGroupStart";
    case EventType::WhoGroupMember: return "WhoGroupMember";
    case EventType::WhoGroupEnd: return "WhoGroupEnd";
    case EventType::WhoSolo: return "WhoSolo";
    case EventType::GroupDisband: return "GroupDisband";
    case EventType::GroupJoin: return "GroupJoin";
    // A type added to the enum without a case here reads as "Unknown", and this default keeps the
    // compiler from warning about it.
    default: return "Unknown";
  }
}

std::string_view String(CriticalTier t) {
  switch (t) {
    case CriticalTier::Critical: return "Critical";
    case CriticalTier::Legendary: return "Legendary Critical";
    case CriticalTier::Fabled: return "Fabled Critical";
    case CriticalTier::Mythical: return "Mythical Critical";
    default: return "None";
  }
}

SplitDamage SplitDamageType(std::string_view damage_type) {
  SplitDamage out;
  std::vector<std::string_view> kept;
  for (std::string_view piece : core::Split(damage_type, "/")) {
    // A doubled slash yields an empty piece; kept, it would put a stray slash into Types.
    if (piece.empty()) continue;
    if (piece == "warded") {
      out.Warded = true;
    } else if (piece == "intercepted") {
      out.Intercepted = true;
    } else if (std::find(kept.begin(), kept.end(), piece) == kept.end()) {
      kept.push_back(piece);
    }
  }
  // Falling back to the input does not clear the flags: "warded" gives Types "warded" with Warded
  // true.
  out.Types = kept.empty() ? std::string(damage_type) : core::Join(kept, "/");
  return out;
}

}  // namespace vantorel::models
