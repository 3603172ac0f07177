#ifndef VANTOREL_ENGINE_DISPATCHER_H_
#define VANTOREL_ENGINE_DISPATCHER_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/time.h"
#include "engine/curse.h"
#include "engine/hooks.h"
#include "engine/log_clock.h"
#include "engine/tracker.h"
#include "models/events.h"
#include "regex/parser.h"

namespace vantorel::engine {

// Parser, the line dispatcher, is the one entry point of every log line:
// ProcessLine hands the line, and the events parsed from it, to the log
// clock, the loot reader, the tracker, the curse tracker, the trigger
// engine and the event callback, in a fixed order.
//
// Threads: exactly one thread feeds a dispatcher at a time; it has no lock
// of its own and holds none while it calls the parts, each of which guards
// itself. The tracker's listeners, the trigger engine and the event
// callback therefore run on the feeding thread with no engine lock held.
class Parser {
 public:
  using EventCallback = std::function<void(const EventPtr&)>;

  // The zone the player is believed to be in: replaced by every zone event
  // and by the zone setters.
  std::string CurrentZone = "Unknown Zone";
  // The log owner's character name; empty until set.
  std::string PlayerName;
  // Print every event to standard output.
  bool Verbose = false;
  std::unique_ptr<EncounterTracker> Tracker;
  // One line parser per dispatcher: it remembers wards and interceptions
  // between lines.
  regex::LineParser Lines;
  // Optional parts, attached by the owner before lines flow.
  EventCallback EventHandler;
  std::shared_ptr<Triggers> TriggerEngine;
  std::shared_ptr<LootReader> Loot;
  std::unique_ptr<CurseTracker> Curses;
  LogClock Clock;

  // Use New.
  explicit Parser(const core::Clock& wall);
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  // SetPlayerName names the log owner for the line parser, the tracker and
  // the trigger engine.
  void SetPlayerName(std::string_view name);
  // SetOptions replaces the line parser's options and passes the power-ward
  // choice to the tracker.
  void SetOptions(const regex::Options& options);
  // SetServer names the game server (the tracker proves the players it
  // remembers for it).
  void SetServer(std::string_view server);
  // SetCurrentZone sets the zone (also when empty; the tracker ignores an
  // empty one). SetCurrentZoneEntered gives the tracker the entry time too.
  void SetCurrentZone(std::string_view zone);
  void SetCurrentZoneEntered(std::string_view zone, core::Time entered);

  // ProcessLine is the road of one line, given without its line end.
  void ProcessLine(std::string_view line);
  // Finish ends the open fight, so that its end listeners run.
  void Finish();
  // GetEncounters gives the tracker's held finished fights, oldest first.
  std::vector<FightPtr> GetEncounters() const;
  // PrintFights writes the console line of every finished fight to
  // standard output.
  void PrintFights();

 private:
  // ownName is the line parser's character name, or "YOU".
  std::string_view ownName() const;
  void dispatch(std::vector<models::CombatEvent>& events);

  std::string triggerPlayer_;
  int64_t lineNo_ = 0;
  insightReader insights_;
};

// New gives a ready dispatcher: a new tracker whose keep test is the
// story's, a line parser with the default options that asks the tracker
// whether a fight runs, a curse tracker without casts, a log clock that saw
// no time and the zone "Unknown Zone". Idle time and the log clock run on
// the given wall clock, which must outlive the dispatcher.
std::unique_ptr<Parser> New(const core::Clock& wall = core::SystemClock::Get());

// formatEvent is the console text of one event as verbose output prints it
// (with its line end); empty for events that print nothing.
std::string formatEvent(const models::CombatEvent& e);

}  // namespace vantorel::engine

#endif  // VANTOREL_ENGINE_DISPATCHER_H_
