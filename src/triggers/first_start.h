#ifndef VANTOREL_TRIGGERS_FIRST_START_H_
#define VANTOREL_TRIGGERS_FIRST_START_H_

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/time.h"
#include "timeline/same_triggers.h"
#include "triggers/records.h"

// The one-time move of the older trigger file into guides. Triggers that
// came from an ACT import go to the import guide "imported.md", those
// other players shared to "shared.md", and the player's own become guides
// of their own. The marker file "triggers-converted.txt", beside the old
// file, says what went where and stops the move from running again; the
// old file is never written.
namespace vantorel::triggers {

// The marker's name, and the sentence appended once the Triggers page's
// notice about the move was dismissed.
inline constexpr std::string_view kMoveMarker = "triggers-converted.txt";
inline constexpr std::string_view kMoveSeen = "The Triggers tab's notice about the move was seen on ";

// FirstStart is what the move did.
struct FirstStart {
  bool Ran = false;                  // the move ran this time
  std::vector<std::string> Written;  // a line per file written: the file and its count
  std::vector<std::string> Skipped;  // a line per trigger left out, with the reason

  // mark is the marker file's text, converted at that time.
  std::string mark(core::Time at) const;
};

// Converted reports whether the marker stands beside the old trigger file.
bool Converted(std::string_view path);

namespace internal {

// alreadyIn finds a trigger that reacts as this one would, converted,
// among the loaded guides' triggers: "file (name)" of the first found.
std::optional<std::string> alreadyIn(const Trigger& t, const timeline::Index& index);
// appendSections is the existing guide with the converted guide's
// sections after it, when both are guides of the same zone, the existing
// one has no class, and the two together load with no section twice.
std::optional<std::string> appendSections(std::string_view existing, std::string_view converted);
// saveNew saves a guide file, making its folders, with a history copy.
core::Status saveNew(std::string_view dir, std::string_view file, std::string_view text, const core::Clock& clock);
// addConverted puts a converted guide into the guides folder: a new file,
// or its sections appended to the file of that name, or else a file of a
// free name beside it ("X (triggers.json).md", then " 2", ...). Gives the
// name written.
core::Result<std::string> addConverted(std::string_view dir, std::string_view file, std::string_view text,
                                       const core::Clock& clock);
// triggerCount is "1 trigger" or "N triggers".
std::string triggerCount(int n);
// markerPath is the marker's path beside the old trigger file.
std::filesystem::path markerPath(std::string_view path);
// readOld reads the old trigger file: none when it is not there.
core::Result<std::optional<std::vector<Trigger>>> readOld(std::string_view path);

}  // namespace internal

}  // namespace vantorel::triggers

#endif  // VANTOREL_TRIGGERS_FIRST_START_H_
