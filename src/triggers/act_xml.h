#ifndef VANTOREL_TRIGGERS_ACT_XML_H_
#define VANTOREL_TRIGGERS_ACT_XML_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/time.h"
#include "triggers/records.h"

// ACT (Advanced Combat Tracker) keeps custom triggers as Trigger elements
// and spell timers as Spell elements, and players pass them around as
// files, links and chat pastes. The reader picks the elements out of any
// text rather than parsing a document, so one element pasted in a chat
// line reads as well as a whole export; the writer writes what both tools
// share. Neither keeps state: any thread may call them.
namespace vantorel::triggers {

// ACTTimer is one Spell element as read. Lengths of time are seconds.
struct ACTTimer {
  std::string Name;
  double Seconds = 0;
  double Warning = 0;
  std::string WarnTTS;  // speech and tone at the warning
  std::string WarnSound;
  std::string StartTTS;  // speech and tone when it starts
  std::string StartSound;
  double Linger = 0;  // on screen after zero
  std::string Color;  // "#rrggbb" or empty
  std::string Category;
  bool Enabled = true;
  bool KeepRunning = false;
  bool OnlyWhiteList = false;
  bool RestrictCategory = false;

  // AbilityTrigger is the trigger a timer that no trigger names becomes:
  // it starts when the ability of the timer's name is used, as ACT starts
  // such timers.
  Trigger AbilityTrigger() const;
};

// UnmatchedTimer is a trigger that names a timer the text lacks.
struct UnmatchedTimer {
  std::string Trigger;
  std::string TimerName;
};

// SkippedEntry is a trigger whose pattern the regular expressions refuse.
struct SkippedEntry {
  std::string What;    // the trigger's name
  std::string Reason;  // why, ending in the short reason in parentheses
};

// CategoryCount is how many imported triggers one category holds.
struct CategoryCount {
  std::string Name;
  int Count = 0;
};

// ImportResult is what one reading gives.
struct ImportResult {
  // Those of Trigger elements in text order, then those of timers no
  // trigger names, in the order each timer name first appeared.
  std::vector<Trigger> Triggers;
  int Linked = 0;         // triggers that got their timer
  int AbilityTimers = 0;  // timers that became triggers of their own
  std::vector<UnmatchedTimer> Unmatched;
  std::vector<SkippedEntry> Skipped;
  std::vector<ACTTimer> Timers;  // the timers that became triggers, in their order
  // Triggers and timers of the text past the reading's bounds, not read.
  int LeftOut = 0;

  // Enabled counts the triggers switched on.
  int Enabled() const;
  // Categories counts the triggers of each category ("General" for an
  // empty one), most first, equal counts by name in byte order.
  std::vector<CategoryCount> Categories() const;
};

// The most triggers one reading takes (refused patterns and timers that
// become triggers included), the most timers it keeps, and the most bytes
// of their XML, patterns and names it holds: an export of any size reads
// in bounded time and memory.
inline constexpr size_t kACTReadLimit = 2000;
inline constexpr size_t kACTKeptLimit = size_t{16} << 20;

// ParseACT reads the Trigger and Spell elements of a text. A refused
// pattern skips only its own element; a trigger that names a missing timer
// keeps no timer and is listed. Past limit triggers, kACTReadLimit timers
// or kACTKeptLimit bytes the rest is only counted (LeftOut); a trigger
// naming a timer left out keeps no timer. Errors: "nothing to import" for
// a blank text, "no ACT triggers or timers found" when nothing was read
// or skipped. The ids count on from the clock's time in nanoseconds.
core::Result<ImportResult> ParseACT(std::string_view text, const core::Clock& clock = core::SystemClock::Get(),
                                    size_t limit = kACTReadLimit);

// ExportACTXML writes a trigger as one Trigger element and, when it has a
// timer, a line feed and a Spell element; an empty text for none.
std::string ExportACTXML(const Trigger* t);
std::string ExportACTXML(const Trigger& t);

namespace internal {

// An element's attributes as written, names kept; a later value of a
// repeated name wins when looked up.
using ACTAttrs = std::vector<std::pair<std::string_view, std::string>>;

// readAttrs reads every double-quoted attribute of an element's attribute
// text, values decoded.
ACTAttrs readAttrs(std::string_view attrText);

// attr gives the value of the first of names that is present, even an
// empty one; empty when none is.
std::string attr(const ACTAttrs& attrs, std::initializer_list<std::string_view> names);

// actBool reads "T", "1", "TRUE" and "F", "0", "FALSE" in any case after
// trimming; anything else is the default.
bool actBool(std::string_view value, bool def);

// actColor reads ACT's signed decimal ARGB colour as "#rrggbb"; empty for
// anything that is not a whole number.
std::string actColor(std::string_view value);

// actWav reads a timer's sound setting: "tts <speech>", "beep" (the tone
// "ping"), or a sound file (the tone "siren"). Gives speech and tone.
std::pair<std::string, std::string> actWav(std::string_view value);

// parseACTTimer reads a Spell element's attributes; none without a name
// or a length above 0.
std::optional<ACTTimer> parseACTTimer(const ACTAttrs& attrs);

// triggerFromACT reads a Trigger element's attributes; none without a
// pattern.
std::optional<Trigger> triggerFromACT(const ACTAttrs& attrs);

// apply puts a timer's settings on a trigger.
void apply(const ACTTimer& timer, Trigger& t);

// shortRegexError names what a refused pattern uses: a lookahead, a
// lookbehind, a backreference, or the engine's error in short. The
// pattern's own text is read too: the engine reports a lookbehind as "(?<".
std::string shortRegexError(std::string_view err, std::string_view pattern);
std::string shortRegexErrorText(std::string_view err);

// decodeEntities replaces every character reference of a text: numeric
// ones ("&#65;", "&#x41;", ";" optional), where 0, a surrogate or a value
// past U+10FFFF gives U+FFFD and 0x80 to 0x9F are read as Windows-1252
// does, and named ones of HTML 5, the longest listed old name winning when
// the ";" is missing. A reference that names nothing stays as written.
std::string decodeEntities(std::string_view text);

// escapeXMLAttr writes "&", the double quote, "<" and ">" as references.
std::string escapeXMLAttr(std::string_view value);

}  // namespace internal

}  // namespace vantorel::triggers

#endif  // VANTOREL_TRIGGERS_ACT_XML_H_
