#ifndef VANTOREL_TIMELINE_VIEW_H_
#define VANTOREL_TIMELINE_VIEW_H_

#include <memory>
#include <string>
#include <vector>

#include "timeline/model.h"

namespace vantorel::timeline {

// View is what of a block runs in the present zone version, Untold stage
// and class. It holds the records that run, in the block's order, and
// points at them in the block: a view shares every record with the block
// and its other views, so whatever is keyed by a record (an occurrence, a
// list's rows, a show's fields, a match of the runner's index) keeps its
// meaning from one view to the next. Only the block's frame and its
// cycles are its own.
struct View {
  // Cycle is one cycle as the view holds it: the cycle as written, and
  // those of its entries that run.
  struct Cycle {
    const Loop* loop = nullptr;
    std::vector<const Entry*> Entries;
  };

  // The block as written: its start, stops, stop times, class, zone, boss,
  // maps, colour, timers and tags are the view's.
  const Timeline* block = nullptr;
  std::vector<const Entry*> Entries;  // outside cycles
  std::vector<Cycle> Loops;           // none without entries
  std::vector<const Entry*> all;      // Entries, then every cycle's entries, cycle by cycle
  std::vector<const Reset*> Resets;
  std::vector<const Track*> Tracks;
  std::vector<const Static*> Statics;
  std::vector<const Alert*> Alerts;

  const std::string& Name() const { return block->Name; }
};

// WholeView is the view that holds every record of the block.
std::shared_ptr<const View> WholeView(const Timeline& block);

}  // namespace vantorel::timeline

#endif  // VANTOREL_TIMELINE_VIEW_H_
