#include "web/zone_runs.h"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

namespace vantorel::web {

namespace {

std::string zoneOf(const storage::Header& h) { return h.Zone.empty() ? std::string(kUnknownZone) : h.Zone; }

}  // namespace

core::Time fightEnd(const storage::Header& h) {
  if (!h.EndTime.IsZero()) return h.EndTime;
  return h.StartTime + std::chrono::duration_cast<core::Duration>(std::chrono::duration<double>(h.DurationSec));
}

void ZoneRun::add(const storage::HeaderRef& h) {
  Headers.push_back(h);
  ++Fights;
  if (h->FightKind() == "named") ++Named;
  DurationSec += h->DurationSec;
  Damage += h->Damage;
  Heal += h->Heal;
  Kills += h->Kills;
  Deaths += h->Deaths;
  End = std::max(End, fightEnd(*h));
}

std::vector<ZoneRun> zoneRuns(const std::vector<storage::HeaderRef>& records) {
  std::vector<storage::HeaderRef> sorted = records;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const storage::HeaderRef& a, const storage::HeaderRef& b) { return a->StartTime < b->StartTime; });
  constexpr auto kGap = std::chrono::hours(1);
  std::vector<ZoneRun> runs;
  for (const storage::HeaderRef& h : sorted) {
    const std::string zone = zoneOf(*h);
    bool join = !runs.empty() && runs.back().Zone == zone && runs.back().Entered == h->ZoneEntered;
    if (join && h->ZoneEntered.IsZero() && h->StartTime > runs.back().End + kGap) join = false;
    if (!join) {
      ZoneRun run;
      run.Ref = fmt::format("zone-{}", h->ID);
      run.Zone = zone;
      run.Entered = h->ZoneEntered;
      run.Start = !h->ZoneEntered.IsZero() && h->ZoneEntered < h->StartTime ? h->ZoneEntered : h->StartTime;
      runs.push_back(std::move(run));
    }
    runs.back().add(h);
  }
  return runs;
}

}  // namespace vantorel::web
