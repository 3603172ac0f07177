#ifndef VANTOREL_TIMELINE_MATCHES_H_
#define VANTOREL_TIMELINE_MATCHES_H_

#include <string>

#include "timeline/model.h"
#include "timeline/tokens.h"

// Entries (something expected at a time on a block's clock) and matches
// (what to look for in the log), read from a line's cursor.
namespace vantorel::timeline::internal {

// entry reads `<time> "Name"` and its settings in any order: `sync
// <match>` or `seen <match>` (once), `~N` or `~early,late` (a later one
// wins), `?`, `once N`. The window is 3 s either side unless `~` sets it.
// The caller appends the entry and gives it the line's tags.
Expected<Entry> entry(Cursor& cur);

// matcher reads one match from the cursor's position and stops after it,
// so the caller goes on with what follows. A /regex/ is compiled as
// "(?i)" and the written pattern, with the prefilter of the same text.
Expected<Matcher> matcher(Cursor& cur);

// byOn reads "by W" and "on W" while the next word is one of them, in
// either order, into By and On; a repeat replaces.
Expected<void> byOn(Cursor& cur, Matcher& m);

// who reads the who after engage, death, by and on: "me", "boss",
// "group", "raid", "" for anyone, "$name" lower-cased, or a quoted name
// as written.
Expected<std::string> who(Cursor& cur);

}  // namespace vantorel::timeline::internal

#endif  // VANTOREL_TIMELINE_MATCHES_H_
