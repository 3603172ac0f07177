#ifndef VANTOREL_ENGINE_TRACKER_TESTING_H_
#define VANTOREL_ENGINE_TRACKER_TESTING_H_

// Test support for the tracker: a wall clock moved by hand, events built
// by hand at whole seconds after a fixed start, and a small driver that
// feeds a line and its events the way the line dispatcher does.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/time.h"
#include "engine/tracker.h"
#include "models/events.h"
#include "regex/header.h"

namespace vantorel::engine::testing {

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

// Feed drives the tracker with one line and its events as the dispatcher
// does: the line begins, its events are booked, the line ends.
class Feed {
 public:
  explicit Feed(EncounterTracker& t) : t_(&t) {}

  void Line(const std::string& line, std::vector<CombatEvent> events = {}) {
    const regex::Header head = regex::ParseHeader(line);
    const LineMark before = t_->BeginLine(head);
    for (CombatEvent& e : events) {
      e.RawLine = line;
      t_->ProcessEvent(e);
    }
    t_->EndLine(before, head);
  }
  // Event feeds a line made for one event.
  void Event(CombatEvent e) {
    std::string line = Head(core::Seconds(e.Timestamp - At(0)), e.Source + " -> " + e.Target);
    Line(line, {std::move(e)});
  }

 private:
  EncounterTracker* t_;
};

}  // namespace vantorel::engine::testing

#endif  // VANTOREL_ENGINE_TRACKER_TESTING_H_
