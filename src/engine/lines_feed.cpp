/*
 * Tracks how far a fight has been reported, as counts into its raw lines and events. Batches and
 * growth keep separate positions, so asking for one does not use up the other. The positions fit
 * one fight only, hence Restart before the next one is followed.
 */
#include "engine/lines_feed.h"

#include <algorithm>
#include <utility>

namespace vantorel::engine {

void LinesFeed::Restart() {
  heardLines_ = 0;
  heardEvents_ = 0;
  grownLines_ = 0;
  grownBytes_ = 0;
  nextGrowth_ = growthStep_;
}

std::optional<FightLines> LinesFeed::Batch(const models::Encounter& fight, int64_t stored) {
  const auto lines = static_cast<int64_t>(fight.RawLines.size());
  // Growth of either kind is enough for a batch; its other list is then empty.
  if (lines <= heardLines_ && stored <= heardEvents_) return std::nullopt;
  FightLines batch;
  batch.Start = fight.StartTime;
  batch.Damage = fight.TotalDamage;
  for (int64_t i = heardLines_; i < lines; ++i) batch.Lines.emplace_back(fight.RawLines[static_cast<size_t>(i)]);
  for (int64_t i = heardEvents_; i < stored; ++i) batch.Events.push_back(fight.Events.At(i));
  heardLines_ = lines;
  heardEvents_ = stored;
  return batch;
}

void LinesFeed::WatchGrowth(size_t step, GrowthListener fn) {
  onGrowth_ = fn ? std::make_shared<const GrowthListener>(std::move(fn)) : nullptr;
  growthStep_ = std::max<size_t>(step, 1);
  nextGrowth_ = growthStep_;
}

size_t LinesFeed::Grown(const models::Encounter& fight) {
  if (!onGrowth_) return 0;
  const core::TextList& lines = fight.RawLines;
  for (const size_t n = lines.size(); grownLines_ < n; ++grownLines_) {
    grownBytes_ += models::Encounter::LineEstimate(lines[grownLines_]);
  }
  const size_t bytes = grownBytes_ + static_cast<size_t>(fight.Events.Len()) * models::Encounter::kEventEstimate;
  if (bytes < nextGrowth_) return 0;
  // Counted from the size just told, not from multiples of the step: with step 100, a jump to 250
  // is told once and the next at 350.
  nextGrowth_ = bytes + growthStep_;
  return bytes;
}

}  // namespace vantorel::engine
