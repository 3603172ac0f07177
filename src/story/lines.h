#ifndef VANTOREL_STORY_LINES_H_
#define VANTOREL_STORY_LINES_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/re.h"
#include "core/time.h"
#include "models/encounter.h"
#include "models/ledger.h"
#include "models/naming.h"
#include "regex/header.h"
#include "story/entry.h"

// Turning raw log lines and kill events into story entries. Nothing here
// holds state besides the compiled patterns, which are read-only.
namespace vantorel::story {

// NameSet is a set of names: raid names (lower case) or enemies (as
// written).
using NameSet = std::set<std::string, std::less<>>;

// StoryClock gives the seconds from a fight's start to a point in time.
using StoryClock = std::function<double(core::Time)>;

// Keep reports whether a line, by the head the dispatcher read, is a story
// line worth keeping with a fight: its text after the line head (the body
// past "]" and the one blank after it) starts with a mob link (mob speech)
// or a colour code (a coloured warning), or contains " gains control of ".
// A line that does not open with "(" has no body and is never kept. It is
// cheap (prefix tests and a substring search) because the tracker asks it
// for every line under its write lock.
bool Keep(const regex::Header& line);

// Used by the story's tellers within this package.

// numberPattern matches a number in a line: a digit followed by digits,
// commas and points.
const core::Regex& numberPattern();

struct SplitLine {
  core::Time At;             // the line's Unix second in local time
  std::string_view Message;  // after the line head, trimmed
};

// split gives a line's time and message by its head: the line needs a time
// (regex::Header::Seconds) and some text after its first "]"
// (regex::Header::Body), which is the message once trimmed.
std::optional<SplitLine> split(const regex::Header& line);

// clean replaces mob and player links by their names, deletes colour
// codes and trims the text.
std::string clean(std::string_view text);

// hasNoise reports the warnings not worth telling: the insight lines, lines
// starting with "*" and "is now ready for use!" notices.
bool hasNoise(std::string_view text);

// mentioned lists the enemies longer than 3 bytes whose names occur in the
// text (case-sensitive), longest first.
std::vector<std::string> mentioned(std::string_view text, const NameSet& enemies);

// lineEntry makes the entry a kept line tells, if any: "says" for mob
// speech (not by the raid or a raid member's pet), "warning" for a coloured
// line that is not noise, "control" for a mob of the fight gaining control
// of someone. Lines more than 15 s before the start tell nothing.
std::optional<Entry> lineEntry(const regex::Header& line, const StoryClock& clock, const NameSet& raid,
                               const NameSet& enemies);

// killEntry makes the entry of a Kill event at t seconds: "death" when a
// player died (naming the killer when it is an enemy), "killed" when an
// enemy died; nothing for anyone else.
std::optional<Entry> killEntry(const models::NameTest& is_player, const NameSet& enemies, double t,
                               const models::EventView& kill);

// joinEntry is the "joins" entry of a mob arriving at t seconds.
Entry joinEntry(std::string_view name, double t);

// raidNames is "you" plus, in lower case, every ally of the fight whose
// name is one word.
NameSet raidNames(const models::Encounter& fight);

// clockFrom gives the seconds from start to a point in time (whole seconds
// plus the fraction; negative before the start).
StoryClock clockFrom(core::Time start);

// abilityUse reports whether an event uses a named ability the way a mob's
// ability use is told: an ability, no auto-attack swing, and the type
// Damage, Heal, Miss or Status. mobUse adds that the source is an enemy.
bool abilityUse(const models::EventView& e);
bool mobUse(const models::EventView& e, const NameSet& enemies);

// newAppearance reports whether a sighting at t begins a new arrival of a
// mob seen n times before, last at last: the first sighting, or one 20 s or
// more after the one before (a mob unseen that long had left).
bool newAppearance(int64_t n, core::Time last, core::Time t);

}  // namespace vantorel::story

#endif  // VANTOREL_STORY_LINES_H_
