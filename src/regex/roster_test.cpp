/*
 * Runs roster, overlay-command and group-status messages through a LineParser and compares the
 * events it returns with hand-built ones. Small helpers build the expected events, and a single
 * table pairs each message with its list, where an empty list means that the line must yield
 * nothing. One parser serves the whole table, so the rows run in order against the same object.
 */
#include <gtest/gtest.h>

#include "models/archetype.h"
#include "regex/parser.h"
#include "testsupport/parser_events.h"

namespace vantorel::regex {
namespace {

using models::CombatEvent;
using models::EventType;
using testsupport::Line;

CombatEvent Of(EventType t) { return CombatEvent{.Type = t}; }

// Mirrors what parseMisc fills in for a listed player: Source repeats the combat name, which for
// "Al Bob" is the first word, "Al". Race stays empty for "Lvl" lines, since only the bracketed
// form can carry one. The archetype comes from the same ResolveArchetype the parser calls, so
// these rows don't check the class mapping itself.
CombatEvent Member(std::string name, std::string combat_name, int64_t level, std::string cls,
                   std::string race) {
  auto m = std::make_shared<models::GroupRosterMember>();
  m->Name = std::move(name);
  m->CombatName = std::move(combat_name);
  m->Level = level;
  // Must come before the next line, which moves cls away.
  m->Archetype = models::ResolveArchetype(cls);
  m->Class = std::move(cls);
  m->Race = std::move(race);
  // CombatName is copied here while m still owns the member; the move below leaves m null.
  CombatEvent e{.Source = m->CombatName, .Type = EventType::WhoGroupMember};
  e.WhoMember = std::move(m);
  return e;
}

TEST(ParserRoster, Table) {
  struct Case {
    std::string message;
    std::vector<CombatEvent> want;
  };
  CombatEvent head = Of(EventType::WhoGroupStart);
  // Only the row with a "for" clause sets Target, and the closing colon is not part of it.
  CombatEvent head_for = head;
  head_for.Target = "Antonica";
  // one is copied before any count is set, so the two differ only in WhoCount.
  CombatEvent six = Of(EventType::WhoGroupEnd), one = six;
  six.WhoCount = 6;
  one.WhoCount = 1;
  // Some rows pin edge cases: a level of 99999999999999999999 doesn't fit in int64_t and becomes
  // 0, while "Warlock\xC3\xA9" ends in a byte that is no ASCII letter and so is no member line.
  std::vector<Case> cases = {
      {"Unknown command: 'HudMode'", {Of(EventType::OverlayModeSwitch)}},
      {"Unknown command: 'hudmode' with some arguments", {Of(EventType::OverlayModeSwitch)}},
      {"unknown COMMAND:'overlay'", {Of(EventType::OverlayToggle)}},
      {"Unknown command: 'toggleoverlay'", {Of(EventType::OverlayToggle)}},
      {"Unknown command: 'lockoverlay'", {Of(EventType::OverlayLockToggle)}},
      {"Unknown command: 'dps'", {Of(EventType::OverlayMeterDPS)}},
      {"Unknown command: 'LiveDPS'", {Of(EventType::OverlayMeterDPS)}},
      {"Unknown command: 'togglemode'", {Of(EventType::OverlayModeSwitch)}},
      {"Unknown command: 'switchoverlay'", {Of(EventType::OverlayModeSwitch)}},
      {"Unknown command: 'hps'", {Of(EventType::OverlayMeterHPS)}},
      {"Unknown command: 'livehps'", {Of(EventType::OverlayMeterHPS)}},
      {"Unknown command: 'meter'", {Of(EventType::OverlayMeterCycle)}},
      {"Unknown command: 'hudmeter'", {Of(EventType::OverlayMeterCycle)}},
      {"Unknown command: 'curses'", {Of(EventType::OverlayMeterCurses)}},
      {"Unknown command: 'curecurse'", {Of(EventType::OverlayMeterCurses)}},
      {"Unknown command: 'dance'", {}},

      {"Al Bob Lvl 90 Warlock", {Member("Al Bob", "Al", 90, "Warlock", "")}},
      {"Al  Lvl 1 Troubador", {Member("Al", "Al", 1, "Troubador", "")}},
      {"Al Lvl 99999999999999999999 Fury", {Member("Al", "Al", 0, "Fury", "")}},
      {"Al lvl 90 Warlock", {}},
      {"Al Lvl 90 Warlock.", {}},
      {"Al Lvl 90 Warlock\xC3\xA9", {}},
      {"Al Lvl 90 Shadow Knight z", {Member("Al", "Al", 90, "Shadow Knight z", "")}},

      {"/whoraid search results for Antonica:", {head_for}},
      {"/whogroup search results", {head}},
      {"/WHOGROUP Search Results:", {head}},

      {"[90 Templar] Al (Barbarian)", {Member("Al", "Al", 90, "Templar", "Barbarian")}},
      {"[90 Shadow Knight] Al", {Member("Al", "Al", 90, "Shadow Knight", "")}},

      {"6 players found.", {six}},
      {"1 player found", {one}},

      {"Not in a group", {Of(EventType::WhoSolo)}},
      {"NOT IN A GROUP.", {Of(EventType::WhoSolo)}},
      {"You have left the group.", {Of(EventType::GroupDisband)}},
      {"The group has disbanded", {Of(EventType::GroupDisband)}},
      {"You have been removed from the group.", {Of(EventType::GroupDisband)}},
      {"you have joined the group", {Of(EventType::GroupJoin)}},
      {"You have joined the group. Welcome!", {}},
      // The first letter in either case; a look-alike letter is no match.
      {"not in a group.", {Of(EventType::WhoSolo)}},
      {"the group has disbanded.", {Of(EventType::GroupDisband)}},
      {"YOU HAVE BEEN REMOVED FROM THE GROUP", {Of(EventType::GroupDisband)}},
      {"UNKNOWN command: 'hps'", {Of(EventType::OverlayMeterHPS)}},
      {"\xEF\xBC\xAEot in a group", {}},
      {"", {}},
  };
  LineParser p = NewLineParser("Bob");
  for (const auto& c : cases) testsupport::ExpectEvents(p.Parse(Line(c.message)), c.want, c.message);
}

}  // namespace
}  // namespace vantorel::regex
