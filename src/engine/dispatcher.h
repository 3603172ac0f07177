#ifndef VANTOREL_ENGINE_DISPATCHER_H_
#define VANTOREL_ENGINE_DISPATCHER_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "classes/learner.h"
#include "classes/stage_names.h"
#include "core/log.h"
#include "core/time.h"
#include "engine/curse.h"
#include "engine/fight_reader.h"
#include "engine/hooks.h"
#include "engine/insights.h"
#include "engine/log_clock.h"
#include "engine/tracker.h"
#include "models/events.h"
#include "regex/parser.h"

namespace vantorel::engine {

// LineClues is what the dispatcher reads of a line's text alone, before it
// looks at any state: a thread that reads lines ahead reads these too.
struct LineClues {
  // Each field is set by its own initializer: without a constructor of its
  // own the compiler clears the whole record first, once for every line.
  LineClues() {}

  bool MayOpenInsight = false;  // InsightReader::MayOpen
  bool CureCurseReset = false;  // IsOwnCureCurseReset
  std::optional<StatMonReading> Stat;
  std::vector<std::string> Linked;  // LinkedPlayers
  bool ItemLink = false;  // holds kItemLinkMarker
};

// ReadClues reads a line's clues; any thread may call it.
LineClues ReadClues(const regex::Header& line);

// ParserOptions configure a dispatcher when it is made.
struct ParserOptions {
  // The line parser's options. Their power-ward choice is the tracker's
  // too (it overrides Tracker.PowerWardsAsReplenish).
  regex::Options Parsing;
  // Tell every event to Log.
  bool Verbose = false;
  // Where the verbose events and PrintFights' lines go (Info); the
  // process's sink by default.
  core::Log Log;
  // The tracker's options and class learner. Whoever wires the program
  // gives the keep test of the lines that tell a fight's story (none keeps
  // no line without combat). A SimulationSpeed above 0 is also the log
  // clock's replay speed.
  TrackerOptions Tracker;
};

// ParserParts are the optional parts outside the engine that a dispatcher
// hands lines and events to, given when it is made.
struct ParserParts {
  std::shared_ptr<Triggers> TriggerEngine;
  std::shared_ptr<LootReader> Loot;
  // EventCallback gets every event once the tracker completed it, lent
  // for the call: a callback that keeps one copies it.
  std::function<void(const models::CombatEvent&)> EventCallback;
  // The Cure Curse tracker; a new one when none is given.
  std::shared_ptr<CurseTracker> Curses;
};

// Parser, the line dispatcher, is the one entry point of every log line:
// ProcessLine reads the line's head once and hands the line, by that head,
// and the events parsed from it, to the log clock, the loot reader, the
// tracker, the curse tracker, the trigger engine and the event callback,
// in a fixed order.
//
// Threads: exactly one thread feeds a dispatcher at a time; it has no lock
// of its own and holds none while it calls the parts, each of which guards
// itself. The tracker's listeners, the trigger engine and the event
// callback therefore run on the feeding thread with no engine lock held.
// The setters and the zone and player getters belong to the feeding
// thread (or to the time before lines flow); the parts it hands out may be
// used from any thread.
class Parser {
 public:
  // Use New.
  Parser(ParserOptions options, ParserParts parts, const core::Clock& wall);
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  // SetPlayerName names the log owner for the line parser, the tracker and
  // the trigger engine; the trigger engine hears only a name other than
  // the one it was last told.
  void SetPlayerName(std::string_view name);
  // SetServer names the game server (the tracker proves the players it
  // remembers for it).
  void SetServer(std::string_view server);
  // SetCurrentZone sets the zone (also when empty; the tracker ignores an
  // empty one). SetCurrentZoneEntered gives the tracker the entry time too.
  void SetCurrentZone(std::string_view zone);
  void SetCurrentZoneEntered(std::string_view zone, core::Time entered);
  // ForgetPeople forgets what the names of one server taught: the
  // tracker's allies and proofs, the curse casts, the class guesses and the
  // name masks.
  void ForgetPeople();

  // ProcessLine is the road of one line, given without its line end.
  void ProcessLine(std::string_view line);
  // ProcessLine of a line whose head was read and whose shape was matched
  // ahead (regex::ParseHeader, regex::Match), maybe on another thread.
  void ProcessLine(const regex::Header& line, const regex::Matched& match);
  // ProcessLine of a line whose clues were read ahead too (ReadClues); its
  // stat reading may be moved from.
  void ProcessLine(const regex::Header& line, const regex::Matched& match, LineClues& clues);
  // Finish ends the open fight, so that its end listeners run.
  void Finish();
  // GetEncounters gives the tracker's held finished fights, oldest first.
  std::vector<FightPtr> GetEncounters() const;
  // PrintFights tells the options' log the console line of every finished
  // fight.
  void PrintFights();

  // The zone the player is believed to be in: replaced by every zone event
  // and by the zone setters.
  std::string CurrentZone() const { return currentZone_; }
  // The log owner's character name; empty until set.
  std::string PlayerName() const { return playerName_; }
  // Tracker is the dispatcher's tracker, for the program that steers it
  // (time-outs, stores, the end of the run); Fights is its reading face.
  EncounterTracker& Tracker() { return *tracker_; }
  FightReader& Fights() { return *tracker_; }
  CurseTracker& Curses() { return *curses_; }
  const LogClock& Clock() const { return clock_; }
  // Names is the process's name masker, wired to the class learner and to
  // the tracker's pet owners and player name. A handle on the one masker;
  // once the dispatcher is gone its lookups answer "".
  classes::StageNames Names() const { return names_; }

 private:
  // ownName is the line parser's character name, or "YOU".
  std::string_view ownName() const;
  // processLine is the road of a line by its head and clues; match, when
  // given, is the line's match made ahead.
  void processLine(const regex::Header& line, const regex::Matched* match, LineClues& clues);
  // insightLine hands the line to the insight reader and a line it claims
  // to the tracker; false when the reader does not claim it.
  bool insightLine(const regex::Header& line, LineClues& clues);
  // dispatch hands a parsed line's events to the tracker and whoever else
  // hears them, then ends the line at the tracker.
  void dispatch(const regex::Header& line, std::span<models::CombatEvent> events,
                const std::vector<std::string>& linked);
  // noteEvent is what the dispatcher itself keeps of an event.
  void noteEvent(const models::CombatEvent& e);

  const bool verbose_;
  const core::Log log_;
  // Shared only so that the name masker can tell when it is gone.
  std::shared_ptr<EncounterTracker> tracker_;
  // One line parser per dispatcher: it remembers wards and interceptions
  // between lines.
  regex::LineParser lines_;
  const std::shared_ptr<Triggers> triggers_;
  const std::shared_ptr<LootReader> loot_;
  // The zone the line being handled arrived in, for the trigger engine.
  std::string arrivedIn_;
  const std::function<void(const models::CombatEvent&)> onEvent_;
  const std::shared_ptr<CurseTracker> curses_;
  LogClock clock_;
  classes::Learner classes_;
  classes::StageNames names_;
  std::string currentZone_ = "Unknown Zone";
  std::string playerName_;
  std::string triggersPlayer_;  // the name the trigger engine was last told
  InsightReader insights_;
};

// New gives a ready dispatcher: a new tracker with the options, a line parser that asks the
// tracker whether a fight runs, a curse tracker without casts unless one
// is given, a log clock that saw no time and the zone "Unknown Zone". Idle
// time and the log clock run on the given wall clock, which must outlive
// the dispatcher.
std::unique_ptr<Parser> New(ParserOptions options = {}, ParserParts parts = {},
                            const core::Clock& wall = core::SystemClock::Get());
// New with the default options and no parts.
std::unique_ptr<Parser> New(const core::Clock& wall);

// FormatEvent is the console text of one event as verbose output prints it
// (with its line end); empty for events that print nothing.
std::string FormatEvent(const models::CombatEvent& e);

}  // namespace vantorel::engine

#endif  // VANTOREL_ENGINE_DISPATCHER_H_
