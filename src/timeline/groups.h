#ifndef VANTOREL_TIMELINE_GROUPS_H_
#define VANTOREL_TIMELINE_GROUPS_H_

#include <variant>

#include "timeline/model.h"
#include "timeline/tokens.h"

// The statements that open a group of indented lines: cycle (repeating
// entries), show (a one-value show, or with per a list with a row per
// key) and map (a table of answers), and the lines of each group. The
// caller gives each record the line's tags where it takes them, appends
// it to the open block and makes it the open group; the checks that need
// the whole block come when it closes.
namespace vantorel::timeline::internal {

// cycle reads "every T (times N)" after the word cycle.
Expected<Loop> cycle(Cursor& cur);

// loopEntry reads an indented line of a cycle: an entry at its time in
// the first cycle, as read off a fight.
Expected<Entry> loopEntry(Cursor& cur);

// show reads "Name" after the word show, then per and its key for a list,
// and the settings of the show's own line.
Expected<std::variant<Track, Static>> show(Cursor& cur);

// showLine reads an indented line of a one-value show: text or color.
Expected<void> showLine(Cursor& cur, Static& s);

// trackLine reads an indented line of a list: begin, end, timeout, idle,
// sort key, text, replace or color.
Expected<void> trackLine(Cursor& cur, Track& t);

// map reads "Name" after the word map; the table starts empty.
Expected<Map> map(Cursor& cur);

// mapLine reads an indented line of a map: a key (stored lower-cased,
// once) and its answer, each a word or a quoted text.
Expected<void> mapLine(Cursor& cur, Map& m);

}  // namespace vantorel::timeline::internal

#endif  // VANTOREL_TIMELINE_GROUPS_H_
