// Totals over runs: one fight's totals, and a whole run's summed on a few
// workers.

#include "web/run_totals.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "core/log.h"
#include "web/fights.h"
#include "web/server.h"
#include "web/set_cache.h"

namespace vantorel::web {

namespace {

// Holds nothing but two references, so calls from several workers meet only in the store and the
// loader.
class StoreTotalsSource final : public TotalsSource {
 public:
  StoreTotalsSource(const storage::Manager& store, const FightLoader& loader) : store_(store), loader_(loader) {}
  std::shared_ptr<const totals::Fight> Totals(const storage::Header& h) const override { return store_.Totals(h); }
  core::Status SaveTotals(const storage::Header& h, const totals::Fight& t) const override {
    return store_.SaveTotals(h, t);
  }
  core::Result<engine::FightPtr> Reparse(const storage::Header& h) const override { return loader_.reparse(h); }

 private:
  const storage::Manager& store_;
  const FightLoader& loader_;
};

}  // namespace

std::unique_ptr<TotalsSource> StoreTotals(const storage::Manager& store, const FightLoader& loader) {
  return std::make_unique<StoreTotalsSource>(store, loader);
}

FightTotals fightTotals(const storage::Header& h, const TotalsSource& source) {
  FightTotals out;
  // With stored totals the call ends here and the fight is not parsed.
  if (auto stored = source.Totals(h)) {
    out.Totals = std::move(stored);
    out.Seconds = h.DurationSec;
    return out;
  }
  auto fight = source.Reparse(h);
  if (!fight) {
    out.Err = fight.error();
    return out;
  }
  // Lines without combat: neither totals nor an error is set, and runTotals passes over the slot.
  if (*fight == nullptr) return out;
  auto sums = std::make_shared<const totals::Fight>(totals::Of(**fight));
  // The sums are complete in memory already, so a failed write still leaves a good answer.
  if (auto st = source.SaveTotals(h, *sums); !st) {
    core::Log().Error(
        fmt::format("[Web] could not write the side file of {}/{}: {}", h.SessionID, h.ID, st.error().message()));
  }
  out.Totals = std::move(sums);
  out.Seconds = (*fight)->Duration();
  return out;
}

// 6 processors give 3 workers and 16 give 8, cut to 4. hardware_concurrency may give 0 for
// unknown, which is raised to 1.
int runWorkers(unsigned processors) { return std::clamp(static_cast<int>(processors / 2), 1, 4); }

core::Result<std::shared_ptr<const totals::Set>> runTotals(const ZoneRun& run, const TotalsSource& source,
                                                           int workers) {
  const size_t n = run.Headers.size();
  // Each worker takes the next position and writes only its own slot.
  std::vector<FightTotals> slots(n);
  std::atomic<size_t> next{0};
  {
    // The inner scope joins the threads at its end, so the slots are fully written before they are
    // read.
    std::vector<std::jthread> pool;
    // Two fights on four workers start two threads. An empty run starts one, which finds no
    // position and ends.
    const int count = std::max(1, std::min(workers, static_cast<int>(n)));
    for (int i = 0; i < count; ++i) {
      pool.emplace_back([&] {
        for (size_t at = next++; at < n; at = next++) slots[at] = fightTotals(*run.Headers[at], source);
      });
    }
  }
  // Adding in the run's order, not in order of finishing, keeps the sum and the reported error the
  // same each time.
  auto set = std::make_shared<totals::Set>(totals::NewSet());
  for (const FightTotals& slot : slots) {
    if (slot.Err) return core::Fail(core::Wrap("could not read a saved fight: ", *slot.Err));
    if (slot.Totals) set->Add(*slot.Totals, slot.Seconds);
  }
  if (set->Fights == 0) return core::Fail(std::string("this zone has no combat"));
  return std::shared_ptr<const totals::Set>(std::move(set));
}

core::Result<std::shared_ptr<const totals::Set>> SetCache::runTotals(const ZoneRun& run) const {
  const int workers = runWorkers(std::thread::hardware_concurrency());
  // The qualified name is needed: plain runTotals would mean this method.
  if (totals_) return web::runTotals(run, *totals_, workers);
  if (o_.Store == nullptr) return core::Fail(std::string(kSessionNotFound));
  // The temporary source lives until the call returns, after the workers are joined.
  return web::runTotals(run, *StoreTotals(*o_.Store, *o_.Fights), workers);
}

// Only the clock's address is kept, so it has to outlive its use here.
void SetCache::UseTotals(std::shared_ptr<const TotalsSource> source, const core::Clock& clock) {
  totals_ = std::move(source);
  clock_ = &clock;
}

}  // namespace vantorel::web
