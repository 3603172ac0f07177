#ifndef VANTOREL_TIMELINE_MODEL_H_
#define VANTOREL_TIMELINE_MODEL_H_

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/re.h"
#include "core/time.h"
#include "prefilter/prefilter.h"
#include "timeline/tags.h"

// The parsed timeline language: the player's alert scripts. One parse of a
// text gives an ordered list of Timeline records, one for every block and,
// right behind each block, one for every timer line the block holds.
//
// Conventions of every record:
// - Text is UTF-8. A name keeps the case it was written in; lookups by name
//   compare lower-cased forms.
// - A duration is a core::Duration; every time the language writes is
//   whole milliseconds, and 0 means not given unless a field says other.
// - Line is the 1-based source line that made the record (for a guide, the
//   file line the guide reader passes with each fence line).
// - Lists keep source order.
// - Fields in lower case are links or working lists, filled when a block
//   closes and when the parse ends. They point into the same parse result
//   and own nothing: a copy of a record still points into the original.
//
// A parse result owns all its records; nothing is shared between two
// parses. Once the parse is done nothing changes it, and any number of
// threads may read it.
namespace vantorel::timeline {

struct Entry;
struct Loop;
struct Track;
struct Static;
struct Timeline;

// MatchKind is what a match looks for, as the language writes it: "hit",
// "use", "cure", "absorb", "engage", "death", "chat", "emote" or "line".
// kNone is a match not read from a text; its name is "".
enum class MatchKind : uint8_t { kHit, kUse, kCure, kAbsorb, kEngage, kDeath, kChat, kEmote, kLine, kNone };

// MatchKindName gives the kind's word; MatchKindOf the kind a lower-case
// word names, kNone for any other word.
std::string_view MatchKindName(MatchKind kind);
MatchKind MatchKindOf(std::string_view word);

// Matcher is what to look for in the log.
struct Matcher {
  MatchKind Kind = MatchKind::kNone;
  // hit, use, cure, absorb: the ability, affliction or ward as written,
  // empty for any; engage, death: the who.
  std::string Name;
  // hit, use, cure, absorb: the who after "by" and after "on"; empty for
  // no condition.
  std::string By;
  std::string On;
  // chat, emote, line written with a /regex/: "(?i)" and the pattern as
  // written; not valid otherwise.
  core::Regex Re;
  // chat, emote, line written with a "text": the text lower-cased; a line
  // fits when it holds it, case ignored.
  std::string Text;
  int64_t Line = 0;
  // For a /regex/: the literals every match holds, so that most lines are
  // turned away before the pattern runs.
  prefilter::Filter pre;
};

// A who is stored as "me", "boss", "group" or "raid"; "$name" for a
// capture (lower case, with its "$"); "" for anyone; a quoted name as
// written. A quoted name spelled like a stored form is that form.

// Entry is something expected at a time on a block's clock.
struct Entry {
  std::string Name;
  // After the clock's start; for an entry of a cycle, after the cycle's
  // From once the block is closed.
  core::Duration At{0};
  // The sync or seen match.
  std::optional<Matcher> Sync;
  // The match is ignored for this long after it is taken.
  core::Duration Once{0};
  // The window around At in which the match counts.
  core::Duration Early{0};
  core::Duration Late{0};
  bool Optional = false;  // "?": it may not happen
  bool SeenOnly = false;  // written "seen": recognised, the clock stays
  // The cycle that holds it.
  const timeline::Loop* Loop = nullptr;
  timeline::Tags Tags;
  int64_t Line = 0;
};

// Loop is a cycle: "cycle every T (times N)" with indented entries.
struct Loop {
  // The earliest At of its entries as written: the first cycle's start on
  // the clock.
  core::Duration From{0};
  core::Duration Every{0};  // always above 0
  int64_t Times = 0;        // 0: as long as the clock runs
  std::vector<Entry> Entries;
  int64_t index = 0;  // place among the block's cycles, from 0
  timeline::Tags Tags;
  int64_t Line = 0;
};

// Value is one operand as written: a bare word ("$player",
// "${Spirits:killed}", "me", "5") or the content of a quoted text.
struct Value {
  std::string Text;
  bool Quoted = false;

  bool operator==(const Value&) const = default;
};

// Cond is one "if": A Op B, Op one of "is", "not" (written "is not"), "<",
// ">", "<=", ">=".
struct Cond {
  timeline::Value A;
  timeline::Value B;
  std::string Op;
};

// ActionKind is what an action does: "add", "set" or "clear" as the
// language writes it; kNone ("") for an action not read from a text.
enum class ActionKind : uint8_t { kNone, kAdd, kSet, kClear };

// ActionKindName gives the kind's word.
std::string_view ActionKindName(ActionKind kind);

// Action is one add, set or clear of a when line.
struct Action {
  ActionKind Kind = ActionKind::kNone;
  std::string Target;  // the show's name as written
  std::string Field;   // lower case; "value" unless a field is named
  timeline::Value Value;  // what set sets
  double N = 0;           // what add adds; may be negative or fractional
  // The one-value show named by Target ("static" in the language's terms).
  const timeline::Static* staticShow = nullptr;
  // The list of that name: only a clear may name a list.
  const timeline::Track* track = nullptr;
};

// AlertKind says what an alert is about: "before", "at", "after", "seen"
// (an entry); "begin", "change", "end", "timeout" (a list's rows); "on" (a
// match). kNone ("") is an alert not read from a text.
enum class AlertKind : uint8_t { kNone, kBefore, kAt, kAfter, kSeen, kBegin, kChange, kEnd, kTimeout, kOn };

// AlertKindName gives the kind's word; AlertKindOf the kind of an entry or
// a list a lower-case word names, kNone for any other word ("on" too).
std::string_view AlertKindName(AlertKind kind);
AlertKind AlertKindOf(std::string_view word);

// Alert is one alert, when or trigger line, a timer's warning, or a timer's
// use listener.
struct Alert {
  AlertKind Kind = AlertKind::kNone;
  // The entry's or list's name as written (not for "on").
  std::string Target;
  core::Duration Offset{0};  // before, after: how far from the entry
  std::optional<Matcher> On;
  std::string TTS;
  std::string Bar;
  core::Duration BarFor{0};  // 0: the display's default
  std::string Color;
  std::string Sound;  // "chime", "siren", "ping" or "alarm"
  std::vector<Cond> If;
  std::vector<Action> Actions;
  bool When = false;
  std::string Timer;  // name of the timer to start
  timeline::Tags Tags;
  bool Off = false;
  std::string Card;  // the Live-page card that shows the bar text
  int64_t Line = 0;
  const Entry* entry = nullptr;
  const timeline::Track* track = nullptr;
  const Timeline* timer = nullptr;
};

// Track is a list: show "Name" per ...
struct Track {
  std::string Name;
  std::string Key;      // per $capture: the capture, lower case, no "$"
  std::string KeyText;  // per "text of $captures"; excludes Key
  std::vector<Matcher> Begin;  // what adds a row; at least one
  std::vector<Matcher> End;    // what removes a row
  core::Duration Timeout{0};   // 0: rows never time out
  core::Duration Idle{0};      // 0: rows never go idle
  bool SortByKey = false;
  std::string Show;  // what a row shows; empty: the key
  bool Countdown = false;
  bool Replace = false;
  std::string Color;
  timeline::Tags Tags;
  int64_t Line = 0;
};

// Static is a one-value show: show "Name" without per.
struct Static {
  std::string Name;
  std::string Show;  // empty: name and value
  std::string Color;
  timeline::Tags Tags;
  int64_t Line = 0;
};

// Map is a table of answers: lower-cased key to the answer as written.
struct Map {
  std::string Name;
  std::map<std::string, std::string> Entries;
  int64_t Line = 0;
};

// Reset is "reset <match> to "Entry"".
struct Reset {
  Matcher Match;
  std::string To;
  const Entry* entry = nullptr;
  timeline::Tags Tags;
  int64_t Line = 0;
};

// Timeline is one block, or one timer line's own clock.
struct Timeline {
  std::string Name;
  // Runs only in a zone whose name holds this text; empty for any zone.
  std::string Zone;
  // The match that starts the clock.
  std::optional<Matcher> Start;
  bool Always = false;  // from the first line on, never stopping
  bool Fight = false;   // during every fight
  std::vector<std::string> Class;
  // stop lines; for a timer, its cancel matches.
  std::vector<Matcher> Stops;
  core::Duration Idle{0};
  core::Duration After{0};  // for a timer, its length plus 1 s
  std::string Per;          // capture name, lower case, no "$"
  std::string Boss;
  std::vector<Entry> Entries;
  std::vector<timeline::Loop> Loops;
  std::vector<timeline::Reset> Resets;
  std::vector<timeline::Track> Tracks;
  std::vector<timeline::Static> Statics;
  std::vector<timeline::Map> Maps;
  std::string Color;
  std::vector<timeline::Alert> Alerts;
  timeline::Tags Tags;
  bool Off = false;
  bool Timer = false;  // a timer line's clock
  bool Keep = false;   // timer keep: a start while it runs is ignored
  core::Duration Warn{0};
  core::Duration Linger{0};
  int64_t Line = 0;
  // Entries, then every cycle's entries, cycle by cycle.
  std::vector<const Entry*> all;
  // The block's timer clocks, in order; each also follows the block in the
  // parse result.
  std::vector<const Timeline*> timers;
};

// Timelines is one parse result in order. Every element shares ownership
// of the whole result, so links between records stay valid while any
// element is held.
using Timelines = std::vector<std::shared_ptr<const Timeline>>;

// Error is a parse failure at a line.
struct Error {
  int64_t Line = 0;
  std::string Msg;

  // "line %d: %s".
  std::string String() const;

  bool operator==(const Error&) const = default;
};

// Expected is the result of a parse step.
template <typename T>
using Expected = std::expected<T, Error>;

namespace internal {

// An alert's kind says what it is about: an entry (before, at, after,
// seen) or a list's rows (begin, change, end, timeout).
inline bool aboutEntry(AlertKind kind) {
  return kind == AlertKind::kBefore || kind == AlertKind::kAt || kind == AlertKind::kAfter ||
         kind == AlertKind::kSeen;
}
inline bool aboutList(AlertKind kind) {
  return kind == AlertKind::kBegin || kind == AlertKind::kChange || kind == AlertKind::kEnd ||
         kind == AlertKind::kTimeout;
}

// modelFault checks what every successful parse promises: each block has
// a start; entry names, show names and map names are unique in their
// block (ignoring case) and no map shares a show's name; every cycle has
// entries and a period; every list has a begin, and a timeout when it
// counts down; all, timers and every link its record's kind calls for are
// set and point into the same result; timer names are unique across it.
// It gives "" when all holds, else the first fault found. Tests and the
// fuzz target run it on every result.
std::string modelFault(const Timelines& result);

}  // namespace internal

}  // namespace vantorel::timeline

#endif  // VANTOREL_TIMELINE_MODEL_H_
