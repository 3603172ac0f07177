#ifndef VANTOREL_WEB_TRIGGERS_CYCLES_H_
#define VANTOREL_WEB_TRIGGERS_CYCLES_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "storage/storage.h"
#include "timeline/cycle_finder.h"
#include "timeline/guide.h"
#include "web/pages.h"

// The cycles of a boss's section: which of the boss's abilities run on a
// clock across every saved fight with that boss in the guide's zone, as
// the cycle finder sees them.
namespace vantorel::web {

// GuideCyclesView is the result shown under the section box's header.
struct GuideCyclesView {
  std::string Boss;  // the name the section's block starts on
  std::optional<timeline::CycleFind> Find;
  std::string Err;
};

// bossPulls gives the saved fights of the section's boss: named fights in
// the guide's zone (when it names one) whose mobs the guide finds, fitting
// their zone version, at exactly this section; in the store's order. None
// without a store.
std::vector<storage::HeaderRef> bossPulls(const storage::Manager* store, const timeline::Guide& guide,
                                          int64_t section);

// guideCyclesData is what the template "guide_cycles" reads.
View guideCyclesData(const GuideCyclesView& c);

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_TRIGGERS_CYCLES_H_
