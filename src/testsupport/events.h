#ifndef VANTOREL_TESTSUPPORT_EVENTS_H_
#define VANTOREL_TESTSUPPORT_EVENTS_H_

// Events and log lines built by hand at whole seconds after a fixed start,
// for the tests that feed a tracker or a parser, and a wall clock moved by
// hand.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "core/time.h"
#include "models/events.h"

namespace vantorel::testsupport {

using models::CombatEvent;
using models::CriticalTier;
using models::EventType;
using models::FailKind;
using models::SwingType;

inline constexpr int64_t kT0 = 1700000000;  // 22:13:20 UTC

using core::ManualClock;

inline core::Time At(double sec) {
  return core::Time::FromUnixNano(core::Time::FromUnix(kT0).UnixNano() + static_cast<int64_t>(sec * 1e9));
}

// Ev is an event at `sec` seconds after kT0.
inline CombatEvent Ev(EventType type, double sec, std::string source, std::string target, double amount = 0,
                      std::string ability = "") {
  CombatEvent e;
  e.Type = type;
  e.Timestamp = At(sec);
  e.UnixTime = e.Timestamp.Unix();
  e.Source = std::move(source);
  e.Target = std::move(target);
  e.Amount = amount;
  e.Ability = std::move(ability);
  return e;
}

inline CombatEvent Hit(double sec, std::string source, std::string target, double amount,
                       std::string ability = "Slash") {
  return Ev(EventType::Damage, sec, std::move(source), std::move(target), amount, std::move(ability));
}
inline CombatEvent Miss(double sec, std::string source, std::string target) {
  return Ev(EventType::Miss, sec, std::move(source), std::move(target), 0, "Slash");
}
inline CombatEvent Kill(double sec, std::string source, std::string target) {
  return Ev(EventType::Kill, sec, std::move(source), std::move(target));
}
inline CombatEvent Ward(double sec, std::string source, std::string target, double amount,
                        double bleed = 0) {
  CombatEvent e = Ev(EventType::WardAbsorb, sec, std::move(source), std::move(target), amount, "Ward");
  e.BleedThrough = bleed;
  return e;
}
inline CombatEvent ZoneEv(double sec, std::string zone) {
  CombatEvent e = Ev(EventType::Zone, sec, "", "");
  e.Zone = std::move(zone);
  return e;
}

// Head gives a raw line at `sec` seconds after kT0.
inline std::string Head(double sec, std::string_view text) {
  return fmt::format("({})[date] {}", At(sec).Unix(), text);
}

// L gives a raw log line at whole `sec` seconds after kT0, with a short
// date part.
inline std::string L(int64_t sec, std::string_view text) { return fmt::format("({})[d] {}", kT0 + sec, text); }

}  // namespace vantorel::testsupport

#endif  // VANTOREL_TESTSUPPORT_EVENTS_H_
