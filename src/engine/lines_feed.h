#ifndef VANTOREL_ENGINE_LINES_FEED_H_
#define VANTOREL_ENGINE_LINES_FEED_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "engine/fight_reader.h"
#include "models/encounter.h"

namespace vantorel::engine {

// LinesFeed follows what the open fight gained for those who watch it
// line by line: the fight-lines batches (what joined since the last batch)
// and the growth of its estimated size, told each time it passed another
// step. It has no lock: its owner guards it.
class LinesFeed {
 public:
  using GrowthListener = std::function<void(size_t)>;

  // Restart begins counting for a fight that just started.
  void Restart();
  // Batch is what joined fight since the last batch (its first events
  // stored, as the ledger may hold fewer than that in wards still held),
  // if anything did.
  std::optional<FightLines> Batch(const models::Encounter& fight, int64_t stored);

  // WatchGrowth sets the one growth listener and its step (at least 1); an
  // empty fn removes it.
  void WatchGrowth(size_t step, GrowthListener fn);
  // Grown is the fight's estimated size (its raw lines as counted so far
  // and its events) when it reached the next step since the last told,
  // else 0; each raw line is counted once, as it joins.
  size_t Grown(const models::Encounter& fight);
  // GrowthWatcher is the growth listener, if any.
  std::shared_ptr<const GrowthListener> GrowthWatcher() const { return onGrowth_; }

 private:
  int64_t heardLines_ = 0;
  int64_t heardEvents_ = 0;
  std::shared_ptr<const GrowthListener> onGrowth_;
  size_t growthStep_ = 0;
  size_t grownLines_ = 0;
  size_t grownBytes_ = 0;
  size_t nextGrowth_ = 0;
};

}  // namespace vantorel::engine

#endif  // VANTOREL_ENGINE_LINES_FEED_H_
