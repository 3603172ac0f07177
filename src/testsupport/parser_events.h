#ifndef VANTOREL_TESTSUPPORT_PARSER_EVENTS_H_
#define VANTOREL_TESTSUPPORT_PARSER_EVENTS_H_

// Log lines to parse and comparisons of parsed events by content.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/strings.h"
#include "core/time.h"
#include "models/events.h"

namespace vantorel::testsupport {

inline constexpr int64_t kEpoch = 1700000000;

// Line writes a log line with the game's head around a message.
inline std::string Line(std::string_view message, int64_t epoch = kEpoch) {
  return fmt::format("({})[Tue Nov 14 22:13:20 2023] {}", epoch, message);
}

// Describe writes every field that a parsed event's content is judged by.
inline std::string Describe(const models::CombatEvent& e) {
  std::string who;
  if (e.WhoMember) {
    const auto& m = *e.WhoMember;
    who = fmt::format(" member={{{}|{}|{}|{}|{}|{}}}", m.Name, m.CombatName, m.Level, m.Class, m.Race,
                      m.Archetype);
  }
  return fmt::format(
      "type={} swing={} src={} tgt={} ability={} zone={} tier={} multi={} amount={} "
      "dmg={} special={} fail={} threatPos={} ooc={} affliction={} dispel={} bleed={} "
      "mitigation={} count={}{}",
      static_cast<int>(e.Type), static_cast<int>(e.Swing), core::Quote(e.Source), core::Quote(e.Target),
      core::Quote(e.Ability), core::Quote(e.Zone), static_cast<int>(e.CriticalTier), e.IsMultiAttack,
      e.Amount, core::Quote(e.DamageType), core::Quote(e.Special), static_cast<int>(e.Fail), e.ThreatPosition,
      e.OutOfCombat, core::Quote(e.Affliction), e.IsDispel, e.BleedThrough, core::Quote(e.Mitigation),
      e.WhoCount, who);
}

inline std::string Describe(const std::vector<models::CombatEvent>& events) {
  std::string out;
  for (const auto& e : events) out += "\n  " + Describe(e);
  return out.empty() ? "\n  (no events)" : out;
}

// ExpectEvents compares the content of parsed events with the wanted ones
// (time and raw line are checked by their own tests).
inline void ExpectEvents(const std::vector<models::CombatEvent>& got,
                         const std::vector<models::CombatEvent>& want, std::string_view context) {
  EXPECT_EQ(Describe(got), Describe(want)) << context;
}

// Fixed in-combat answers for the parser's callback.
inline bool Fighting(core::Time) { return true; }
inline bool Idle(core::Time) { return false; }

}  // namespace vantorel::testsupport

#endif  // VANTOREL_TESTSUPPORT_PARSER_EVENTS_H_
