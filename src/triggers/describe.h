#ifndef VANTOREL_TRIGGERS_DESCRIBE_H_
#define VANTOREL_TRIGGERS_DESCRIBE_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "timeline/guide.h"
#include "triggers/records.h"

// A trigger record in other words: one plain-English sentence for the
// player, lines of the timeline language for a guide, and back again from
// a guide's trigger item when the builder's form can show it.
namespace vantorel::triggers {

// Describe tells what the trigger does in one sentence: "When a log line
// matches “...”, say “...” and start a 10s timer."
std::string Describe(const Trigger& t);

// GuideFence is the timeline block of a trigger (each line ending in a
// line feed): a timer line when it has a timer, then its trigger line. A
// timer that starts on its own ability's use, with nothing else to do, is
// one timer line ending in "use". Empty when there is nothing to write.
std::string GuideFence(const Trigger& t);

// FromGuide reads a guide's trigger item back into a record when it is one
// trigger line (and its one timer) of a shape the record can hold; none
// otherwise. Its place in the guide gives the id, category and zone, which
// stay empty.
std::optional<Trigger> FromGuide(const timeline::Trigger& item);

namespace internal {

// joinAnd: "a", "a and b", "a, b and c". Called with at least one item.
std::string joinAnd(const std::vector<std::string>& items);
// joinOr: "a", "a or b", "a, b or c".
std::string joinOr(const std::vector<std::string>& items);

// The line writer.

// oneLine joins a text's words with single blanks.
std::string oneLine(std::string_view s);
// quote writes oneLine of a text in double quotes, inner ones escaped.
std::string quote(std::string_view s);
// text writes each "${name}" as "$name".
std::string text(std::string_view s);
// oneRegexLine drops every carriage return and line feed.
std::string oneRegexLine(std::string_view s);
// regexInLine writes a pattern between slashes, a leading "(?i)" dropped
// and each "/" escaped.
std::string regexInLine(std::string_view pattern);
// matchFor is the match of the record's trigger line; empty when it has
// none (no ability name, or no pattern).
std::string matchFor(const Trigger& t);
// alertWhat is what the trigger line does: speech, tone and bar text.
std::string alertWhat(const Trigger& t);
// timerLine is the record's timer line, named name.
std::string timerLine(const Trigger& t, std::string_view name);
// triggerLine is the record's trigger line, starting the timer name when
// one is given; empty when it has no match, or nothing to do or start.
std::string triggerLine(const Trigger& t, std::string_view name);

}  // namespace internal

}  // namespace vantorel::triggers

#endif  // VANTOREL_TRIGGERS_DESCRIBE_H_
