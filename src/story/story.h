#ifndef VANTOREL_STORY_STORY_H_
#define VANTOREL_STORY_STORY_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/chunked.h"
#include "core/json_writer.h"
#include "models/encounter.h"
#include "story/entry.h"
#include "story/lines.h"
#include "story/mobs.h"

// The told story of a finished fight: its entries in time order, grouped
// into rows of like lines with their rhythm, its mobs, deaths, party and
// outcome.
namespace vantorel::story {

// Row is like entries of a story grouped.
struct Row {
  std::string Kind;      // "says", "warning", "control", "ability" or "death"
  std::string Sample;    // the first entry's text; for deaths "Deaths in the " and the party word
  std::string Template;  // speech, warnings and control: the text with raid names and numbers replaced
  int64_t Count = 0;     // entries; for abilities the sum of their hits
  double First = 0;
  double Last = 0;
  int64_t Times = 0;  // bursts of the entries' times (more than 3 s apart)
  double Every = 0;   // rhythm of the bursts
  bool Steady = false;
  double GapMin = 0;
  double GapMax = 0;
  std::vector<std::string> Names;  // in order of first appearance
  std::string Effect;              // the first entry's
  int64_t Cured = 0;               // the first entry's
  bool Constant = false;           // an ability burst lasted 60 s or more

  bool operator==(const Row&) const = default;
};

// Followed is what a story tells about one name: the entries about it and
// its mob, if it is one (pointing into the story, valid while it lives).
struct Followed {
  std::vector<Entry> Entries;
  const story::Mob* Mob = nullptr;
};

// Story is a finished fight told. It never changes once told.
struct Story {
  double Duration = 0;
  story::Outcome Outcome;
  std::vector<Row> Rows;  // in order of first appearance
  std::vector<Mob> Mobs;
  int64_t Deaths = 0;   // player deaths
  int64_t Players = 0;  // distinct lower-cased player names
  std::string Party;    // "raid" above 6 players, else "group"
  int64_t Died = 0;     // distinct players who died
  std::vector<std::string> Again;  // died twice or more, in the order of the second death
  std::vector<Entry> Entries;      // stably sorted by time
  bool HasText = false;            // a raw line gave an entry
  std::string Problem;             // the roles' warning about too many players

  // Of gives the entries whose names hold the name or whose text contains
  // it (both case-sensitive), in story order, and its mob.
  Followed Of(std::string_view name) const;
  // Lines gives the rows of told lines and deaths; Abilities the rows of
  // mob abilities. Both keep row order.
  std::vector<Row> Lines() const;
  std::vector<Row> Abilities() const;

 private:
  std::vector<Row> rowsWhere(const std::function<bool(const Row&)>& keep) const;
};

// Tell tells a finished fight with its raw log lines: the fight's RawLines,
// or the saved lines of a stored fight. It reads the fight and changes
// nothing.
std::unique_ptr<Story> Tell(const models::Encounter& fight, const core::TextList& lines);
std::unique_ptr<Story> Tell(const models::Encounter& fight, std::span<const std::string> lines);

// WriteJSON writes a story with the keys "duration", "outcome", "rows" (a
// list even when empty), "mobs", "deaths", "players", "party", "died",
// "again", "entries" (null when empty), "hasText" and "problem" (left out
// when empty).
void WriteJSON(core::JSONWriter& w, const Story& s);
// WriteJSON writes a row with the keys "kind", "sample", "template" (left
// out when empty), "count", "first", "last", "times", "every", "steady",
// "gapMin", "gapMax", "names" (null when none), "effect", "cured" and
// "constant" (left out when empty).
void WriteJSON(core::JSONWriter& w, const Row& r);

// Used by the story's tellers within this package.

// rows groups the sorted entries into rows: all deaths in one row, mob
// abilities by their text, speech, warnings and control by their template.
// Joins and kills make no row.
std::vector<Row> rows(const std::vector<Entry>& entries, const NameSet& raid, std::string_view party);

// textTemplate replaces, in a text, every whole word that is a raid name
// (lower-cased) by "‹someone›" and every number by "#". Words are runs of
// ASCII letters, apostrophes and hyphens.
std::string textTemplate(std::string_view text, const NameSet& raid);

// replaceWord replaces every occurrence of a word (exact case) that has no
// ASCII letter just before or after it.
std::string replaceWord(std::string_view text, std::string_view word, std::string_view with);

}  // namespace vantorel::story

#endif  // VANTOREL_STORY_STORY_H_
