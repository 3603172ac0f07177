#ifndef VANTOREL_ENGINE_HOOKS_H_
#define VANTOREL_ENGINE_HOOKS_H_

#include <memory>
#include <string_view>

#include "core/time.h"
#include "models/events.h"
#include "regex/header.h"

// What the line dispatcher hands to the parts of the program that live
// outside the encounter engine: the trigger engine and the loot reader.
// Both see the log on the dispatcher's thread, guard themselves with their
// own locks and never call back into the engine. Texts passed as views, and
// the line's parsed head with the views in it, are valid only during the
// call.
namespace vantorel::engine {

// Triggers is the dispatcher's view of the trigger engine.
class Triggers {
 public:
  virtual ~Triggers() = default;
  // ProcessEvent gets every parsed event with the dispatcher's zone after
  // the event was applied. The event stays valid, unchanged, until the
  // ProcessLine call of its line returns, and no longer: the dispatcher
  // reuses its storage line after line, so a line's events cost no
  // allocation however many parts look at them.
  virtual void ProcessEvent(const models::CombatEvent& event, std::string_view zone) = 0;
  // TakesEvents reports whether ProcessEvent would note an event now; when
  // it answers false the dispatcher does not hand over the line's events.
  // Asked once a line, before its events.
  virtual bool TakesEvents() const { return true; }
  // NotesEventsOnly reports whether ProcessEvent only keeps the event for
  // the line's own ProcessLine and does nothing with it at once. The
  // dispatcher may then book the whole line first and hand the events over
  // afterwards, each with the zone as it stands after the line and without
  // its raw line filled in. Asked once a line, after TakesEvents.
  virtual bool NotesEventsOnly() const { return false; }
  // ProcessLine gets every raw line, by its parsed head, last, with the
  // zone the dispatcher had when the line arrived. An empty line is counted
  // as a line too.
  virtual void ProcessLine(const regex::Header& line, std::string_view zone) = 0;
  // SetPlayer tells the engine the log owner's character name.
  virtual void SetPlayer(std::string_view name) = 0;
};

// kItemLinkMarker opens an item link in a line.
inline constexpr std::string_view kItemLinkMarker = "\\aITEM";

// LootReader is the dispatcher's view of the loot reader: it sees every
// line, whatever the line holds, and never fails.
class LootReader {
 public:
  virtual ~LootReader() = default;
  // Wants is a quick look at every line: only a line it wants can hold
  // loot, and only those reach ProcessLine, with what it takes to read them.
  // item_link tells whether the line holds kItemLinkMarker, which the
  // dispatcher's one pass over the line for its clues has found already.
  virtual bool Wants(const regex::Header& line, bool item_link) const = 0;
  // ProcessLine gets the raw line, by its parsed head, with the
  // dispatcher's zone, the time that zone was entered (zero if unknown) and
  // the player's name.
  virtual void ProcessLine(const regex::Header& line, std::string_view zone, core::Time zone_entered,
                           std::string_view player) = 0;
};

// NopTriggers is a trigger engine that reacts to nothing.
class NopTriggers final : public Triggers {
 public:
  void ProcessEvent(const models::CombatEvent&, std::string_view) override {}
  bool TakesEvents() const override { return false; }
  void ProcessLine(const regex::Header&, std::string_view) override {}
  void SetPlayer(std::string_view) override {}
};

// NopLootReader is a loot reader that finds no loot.
class NopLootReader final : public LootReader {
 public:
  bool Wants(const regex::Header&, bool) const override { return false; }
  void ProcessLine(const regex::Header&, std::string_view, core::Time, std::string_view) override {}
};

}  // namespace vantorel::engine

#endif  // VANTOREL_ENGINE_HOOKS_H_
