#ifndef VANTOREL_STORY_TESTING_FIGHTS_H_
#define VANTOREL_STORY_TESTING_FIGHTS_H_

// What the story's tests share: fights built by hand with events at any
// time, fights read from hand-written logs through the line dispatcher, and
// failure output of the story's records as JSON.

#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/json_writer.h"
#include "engine/dispatcher.h"
#include "models/encounter.h"
#include "story/combat.h"
#include "story/lines.h"
#include "story/mobs.h"
#include "story/story.h"
#include "testsupport/events.h"
#include "story/testing/print.h"

namespace vantorel::story {

// JSON is a story record as the pages get it.
template <typename T>
std::string JSON(const T& v) {
  core::JSONWriter w;
  WriteJSON(w, v);
  return w.Take();
}

inline void PrintTo(const Row& v, std::ostream* os) { *os << JSON(v); }
inline void PrintTo(const Mob& v, std::ostream* os) { *os << JSON(v); }
inline void PrintTo(const Outcome& v, std::ostream* os) { *os << JSON(v); }
inline void PrintTo(const AbilityUse& v, std::ostream* os) { *os << JSON(v); }

namespace testing {

using testsupport::At;
using testsupport::Ev;
using testsupport::Hit;
using testsupport::Kill;
using testsupport::Miss;
using testsupport::Ward;
using models::EventType;
using models::FailKind;
using models::SwingType;

// TestFight is a fight that began at testsupport::At(0), lasted the given
// seconds and holds the events added, in order.
class TestFight {
 public:
  explicit TestFight(double seconds, std::string title = "Gorak", std::string zone = "Test Zone")
      : fight_(models::NewEncounter(zone, At(0))) {
    fight_->Title = std::move(title);
    fight_->EndTime = At(seconds);
    fight_->LastEventTime = fight_->EndTime;
  }

  // Players adds proven allies; Enemies adds combatants of the other side,
  // each with the damage it took.
  TestFight& Players(const std::vector<std::string>& names) {
    for (const std::string& n : names) {
      fight_->Combatants.insert_or_assign(n, models::NewCombatantStats(n, true));
      fight_->Prove(n);
    }
    return *this;
  }
  TestFight& Enemy(const std::string& name, double taken = 0) {
    models::CombatantStats& c =
        fight_->Combatants.insert_or_assign(name, models::NewCombatantStats(name, false)).first->second;
    c.DamageTaken = taken;
    return *this;
  }

  // Add stores events in the ledger in the order given.
  TestFight& Add(const std::vector<models::CombatEvent>& events) {
    for (const models::CombatEvent& e : events) fight_->Events.Append(e, fight_->Events.Len());
    return *this;
  }

  const models::Encounter& Fight() const { return *fight_; }

 private:
  std::unique_ptr<models::Encounter> fight_;
};

// With gives an event with a field or two changed.
template <typename F>
models::CombatEvent With(models::CombatEvent e, F change) {
  change(e);
  return e;
}

// Fights runs log lines through a dispatcher that keeps the fights' raw
// lines and gives the finished fights, oldest first.
inline std::vector<engine::FightPtr> Fights(const std::vector<std::string>& lines) {
  core::ManualClock wall;
  std::unique_ptr<engine::Parser> p = engine::New({.Tracker = {.ReleaseLines = false, .KeepExtra = Keep}}, {}, wall);
  for (const std::string& line : lines) p->ProcessLine(line);
  p->Finish();
  return p->GetEncounters();
}

// ReadTestFile reads a file of testdata/story.
inline std::string ReadTestFile(const std::string& name) {
  std::ifstream in(std::string(VANTOREL_TESTDATA) + "/story/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace testing
}  // namespace vantorel::story

#endif  // VANTOREL_STORY_TESTING_FIGHTS_H_
