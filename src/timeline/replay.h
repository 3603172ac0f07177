#ifndef VANTOREL_TIMELINE_REPLAY_H_
#define VANTOREL_TIMELINE_REPLAY_H_

#include <cstdint>
#include <functional>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/time.h"
#include "timeline/model.h"
#include "timeline/runner.h"

// Replay runs timelines over a saved log through a runner of its own, as
// the live log would have fed them, and sums up how well the log kept to
// the timelines' times.
namespace vantorel::timeline {

namespace internal {
struct DraftLine;
}  // namespace internal

// kMaxReplayLine is the longest line a replay reads (its line end not
// counted); a longer one ends the replay.
inline constexpr size_t kMaxReplayLine = 4 << 20;

// Replayed is what a replay reported, and the read error that ended it
// early, if any.
struct Replayed {
  std::vector<Output> Outputs;
  std::optional<core::Error> Err;
};

// Watch is called after each fed line with the runner and the line's time.
using Watch = std::function<void(Runner&, core::Time)>;

// ReplayWatch feeds the log's lines with a valid head from `from` up to
// and including `to` (a zero time: no limit on that side) to a new runner
// for the timelines and player, then moves time on an hour past the last
// fed line. A read error (a line over kMaxReplayLine is one) ends it with
// the outputs gathered so far and no final advance.
Replayed ReplayWatch(const Timelines& timelines, std::string_view me, std::istream& log, const Watch& watch,
                     core::Time from, core::Time to);
// ReplayParsed is ReplayWatch over the whole of a log the drafter has
// already read and parsed for the same player, with no watch: the lines
// are not parsed again, and nothing is read that could fail.
std::vector<Output> ReplayParsed(const Timelines& timelines, std::string_view me, const std::vector<internal::DraftLine>& lines);
// Replay is ReplayWatch over the whole log with no watch.
Replayed Replay(const Timelines& timelines, std::string_view me, std::istream& log);

// EntryStat sums the sync, seen and ignored reports of one entry.
struct EntryStat {
  std::string Timeline;
  std::string Entry;
  int64_t Matched = 0;  // sync and seen
  int64_t Ignored = 0;
  double AvgDrift = 0;  // seconds, over the matched
  double MaxDrift = 0;  // seconds: the matched drift farthest from 0, signed
};

struct ReplayStatsResult {
  std::vector<EntryStat> Entries;  // by timeline, then entry, byte order
  int64_t Starts = 0;
  int64_t Alerts = 0;
};

// ReplayStats sums a replay's outputs per block and entry, and counts its
// starts and fired alerts.
ReplayStatsResult ReplayStats(const std::vector<Output>& outputs);

}  // namespace vantorel::timeline

#endif  // VANTOREL_TIMELINE_REPLAY_H_
