#ifndef VANTOREL_ENGINE_TESTING_TRACKER_FEED_H_
#define VANTOREL_ENGINE_TESTING_TRACKER_FEED_H_

// A small driver that feeds the tracker a line and its events the way the
// line dispatcher does. Header-only and used by the engine's tests alone,
// so that the test-support library does not depend on the engine.

#include <string>
#include <utility>
#include <vector>

#include "engine/tracker.h"
#include "regex/header.h"
#include "testsupport/events.h"

namespace vantorel::testsupport {

// Feed drives the tracker with one line and its events as the dispatcher
// does: the line begins, its events are booked, the line ends.
class Feed {
 public:
  explicit Feed(engine::EncounterTracker& t) : t_(&t) {}

  void Line(const std::string& line, std::vector<CombatEvent> events = {}) {
    const regex::Header head = regex::ParseHeader(line);
    const engine::LineMark before = t_->BeginLine(head);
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
  engine::EncounterTracker* t_;
};

}  // namespace vantorel::testsupport

#endif  // VANTOREL_ENGINE_TESTING_TRACKER_FEED_H_
