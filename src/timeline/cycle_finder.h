#ifndef VANTOREL_TIMELINE_CYCLE_FINDER_H_
#define VANTOREL_TIMELINE_CYCLE_FINDER_H_

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/time.h"
#include "timeline/draft.h"

// The cycle finder: which of a boss's abilities run on a clock across all
// the saved pulls of that boss. It drafts a timeline from the pulls,
// drafts again without those shorter than one full cycle, and replays the
// draft over the same lines to count how many casts its cycle lines would
// have caught. It keeps nothing between calls and writes nothing.
namespace vantorel::timeline {

// SavedPull is one saved fight handed to the finder.
struct SavedPull {
  std::string Boss;  // as the caller knows them; not read here
  std::string Zone;
  std::string Me;  // whose log the lines come from
  core::Time Start;
  core::Time End;
  std::vector<std::string> Lines;  // the raw log lines
};

// FoundEntry is one entry of a cycle found.
struct FoundEntry {
  std::string Name;     // as the draft names it
  double At = 0;        // after the pull's start in the first cycle, as written
  bool Sync = false;    // it syncs; false when only seen
  bool Unsure = false;  // a raid chat call
  int64_t Casts = 0;    // its signal's casts over all pulls
  int64_t Fits = 0;     // of those, at most, the lines the replay took for it
};

// FoundCycle is one cycle found.
struct FoundCycle {
  double Every = 0;  // the period in seconds, as written
  std::vector<FoundEntry> Entries;
  // The time into a pull after which the cycle stops coming; 0 when it
  // runs to the end.
  double Until = 0;
  std::string With;  // how it keeps step inside a slower cycle, or empty
};

// CycleFind is what FindCycles gives.
struct CycleFind {
  std::string Boss;
  std::vector<DraftPull> Pulls;      // the pulls the final draft used
  std::vector<std::string> Dropped;  // notes on saved pulls not used
  std::vector<FoundCycle> Cycles;
  std::vector<std::string> LeftOut;  // signals on no cycle, each with why
  // The lines to add to the section's block, headed by a summary; empty
  // when no cycle was found.
  std::string Text;
  std::string Draft;  // the whole draft guide the cycles come from
  int64_t Casts = 0;  // of all cycle lines together
  int64_t Fits = 0;   // of those, the casts the replay caught
};

// FindCycles finds the boss's cycles in its saved pulls. A pull saved
// twice (starts less than 5 s apart) counts once. The pulls are read in
// parallel, at most one per processor; a pull that fails to read fails
// the whole finding with its error, as do the first draft's errors.
core::Result<CycleFind> FindCycles(const std::vector<SavedPull>& pulls, std::string_view boss);

// WithCycles adds the cycle lines (Text of a CycleFind) at the end of the
// section's first timeline block, after one empty line; line ends stay as
// the section has them.
core::Result<std::string> WithCycles(std::string_view section, std::string_view cycles);

namespace internal {

// firstFullCycle is how long the first full cycle of the busiest cycle
// (or the slower one it keeps step inside) takes; 0 when there is none.
double firstFullCycle(const Analysis& a);
// medianOf is the upper median; infinity for no values.
double medianOf(std::vector<double> values);
// cycleLines cuts a draft's cycle lines out of its text: from the first
// cycle (with the comment before it) to the one-shots, the left-out list
// or the block's end.
std::string cycleLines(std::string_view draft);
// forBoss tells whether the replay needs a line: any line but one whose
// every event is an ally's doing that leaves the boss alone.
bool forBoss(const DraftLine& l, std::string_view boss, const sides::Sides& sides);
// findCycles is FindCycles reading at most `slots` pulls at a time.
core::Result<CycleFind> findCycles(const std::vector<SavedPull>& pulls, std::string_view boss, size_t slots);

}  // namespace internal

}  // namespace vantorel::timeline

#endif  // VANTOREL_TIMELINE_CYCLE_FINDER_H_
