#ifndef VANTOREL_WEB_RUN_TOTALS_H_
#define VANTOREL_WEB_RUN_TOTALS_H_

#include <memory>
#include <optional>

#include "core/error.h"
#include "engine/fight_reader.h"
#include "storage/storage.h"
#include "totals/set.h"
#include "totals/totals.h"
#include "web/zone_runs.h"

// Totals over runs: the pages that show several fights together work on
// the sum of the fights' compact totals, never on their events. A fight's
// totals come from the side file the session store keeps beside it when
// that is current, else from parsing the fight again (and are then stored).
namespace vantorel::web {

class FightLoader;

// TotalsSource is where a fight's totals come from. Any thread may call
// it; several workers do at once.
class TotalsSource {
 public:
  virtual ~TotalsSource() = default;
  // Totals gives the stored totals when the side file is current, else
  // none.
  virtual std::shared_ptr<const totals::Fight> Totals(const storage::Header& h) const = 0;
  // SaveTotals stores freshly computed totals.
  virtual core::Status SaveTotals(const storage::Header& h, const totals::Fight& t) const = 0;
  // Reparse parses the saved fight again; null when its lines hold no
  // fight.
  virtual core::Result<engine::FightPtr> Reparse(const storage::Header& h) const = 0;
};

// StoreTotals reads side files from the store and parses through the
// loader; both must outlive it.
std::unique_ptr<TotalsSource> StoreTotals(const storage::Manager& store, const FightLoader& loader);

// FightTotals is one fight's part of a sum: its totals, or an error, or
// neither for a fight without combat; and its seconds.
struct FightTotals {
  std::shared_ptr<const totals::Fight> Totals;
  std::optional<core::Error> Err;
  double Seconds = 0;
};

// fightTotals gives a fight's totals: stored ones with the record's
// seconds, else parsed ones (then stored; a failed store is logged and
// does not fail the call) with the parsed fight's length.
FightTotals fightTotals(const storage::Header& h, const TotalsSource& source);

// runWorkers is how many fights are summed at once: half the processors,
// at least 1 and at most 4.
int runWorkers(unsigned processors);

// runTotals adds up a run's fights on that many workers. The first fight
// in the run's order that fails, whichever failed first in time, fails
// the sum: "could not read a saved fight: <its error>". Fights without
// combat are left out; none with combat: "this zone has no combat".
core::Result<std::shared_ptr<const totals::Set>> runTotals(const ZoneRun& run, const TotalsSource& source,
                                                           int workers);

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_RUN_TOTALS_H_
