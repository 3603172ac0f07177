#ifndef VANTOREL_TIMELINE_GUIDE_SAVE_H_
#define VANTOREL_TIMELINE_GUIDE_SAVE_H_

#include <cstdint>
#include <string_view>

#include "core/error.h"
#include "core/time.h"

// Saving guides with history. Every save to a file of the guides folder
// first keeps the file as it was: a copy goes into the folder
// "timelines-history" beside the guides folder, under the file's own
// relative path with the local date and time of the save in its name:
//   timelines-history/zones/Halls of Fate 2026-12-13 210507.md
// and " 2", " 3", ... before the extension when that name is taken. The
// new text then replaces the file through the atomic writer (a synced
// temporary file renamed over it), so neither a reader of the folder nor
// a power loss sees half a file.
//
// Only the newest copies of each file are kept: after a copy is written,
// older copies of the same file go once more than kHistoryCopies of them,
// or more than kHistoryBytes together, would stay (the newest one always
// stays). Copies of other files in the same folder are never touched.
//
// No lock of its own: callers serialise saves to the guides folder. Two
// saves of one file within one second get different history names as long
// as they don't run at the same time.
namespace vantorel::timeline {

// How many history copies of one file are kept, and how many bytes they
// may take together.
inline constexpr int kHistoryCopies = 20;
inline constexpr int64_t kHistoryBytes = int64_t{4} << 20;

// SaveFile keeps the history copy of folder/rel, then writes text there
// (mode 0644). rel is the path inside the guides folder with "/" between
// folders. A failed history copy means no save; a failed write leaves the
// old file and the copy.
core::Status SaveFile(std::string_view folder, std::string_view rel, std::string_view text,
                      const core::Clock& clock = core::SystemClock::Get());

// KeepHistory copies folder/rel as it is into the history folder, making
// the copy's folders (mode 0755). A file that can't be read (a new one) is
// not copied, and that is no error.
core::Status KeepHistory(std::string_view folder, std::string_view rel,
                         const core::Clock& clock = core::SystemClock::Get());

}  // namespace vantorel::timeline

#endif  // VANTOREL_TIMELINE_GUIDE_SAVE_H_
