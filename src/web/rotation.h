#ifndef VANTOREL_WEB_ROTATION_H_
#define VANTOREL_WEB_ROTATION_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_record.h"
#include "drilldown/drilldown.h"
#include "models/encounter.h"

// The charts under one combatant's drill category: the rotation (a row per
// ability with a mark for every second it was used, and its amount by crit
// tier) and every single hit of one ability. Both read a single fight's
// events once and match names exactly, so a pet's events are its own.
namespace vantorel::web {

// RotationUse is one second of use: of one ability, or of all together.
struct RotationUse {
  int64_t T = 0;  // the whole second from the start, at least 0
  int64_t Hits = 0;  // landed hits; 0 when every use that second failed
  double Amount = 0;
  double Max = 0;
  double Warded = 0;       // amount of hits a ward took part of
  double Intercepted = 0;  // amount of hits an interception took part of
};

template <typename V, core::RecordOf<RotationUse> R>
void JSONFields(V& v, R& r) {
  using core::Omit;
  v("t", r.T);
  v("hits", r.Hits);
  v("amount", r.Amount);
  v("max", r.Max);
  v("warded", r.Warded, Omit::kEmpty);
  v("intercepted", r.Intercepted, Omit::kEmpty);
}

// RotationAbility is one ability's row.
struct RotationAbility {
  std::string Name;
  double Total = 0;
  std::vector<double> Tiers;  // landed amount by crit tier: none, critical, legendary, fabled, mythical
  std::vector<RotationUse> Uses;
};

template <typename V, core::RecordOf<RotationAbility> R>
void JSONFields(V& v, R& r) {
  v("name", r.Name);
  v("total", r.Total);
  v("tiers", r.Tiers);
  v("uses", r.Uses);
}

// RotationData is the rotation chart's document.
struct RotationData {
  double Duration = 1;
  std::vector<RotationAbility> Abilities;  // the 30 biggest
  int64_t More = 0;                        // left out after them
  std::vector<RotationUse> All;            // every landed second, all abilities together
};

template <typename V, core::RecordOf<RotationData> R>
void JSONFields(V& v, R& r) {
  v("duration", r.Duration);
  v("abilities", r.Abilities);
  v("more", r.More);
  v("all", r.All);
}

// buildRotation gives a combatant's rotation in one drill category.
RotationData buildRotation(const models::Encounter& fight, std::string_view combatant,
                           const drilldown::Category& category);

// HitsData is every swing of one ability: per swing its second from the
// start (at least 0), amount, crit tier (0 to 4) and 1 when it failed.
struct HitsData {
  double Duration = 1;
  std::vector<std::vector<double>> Hits;
  int64_t More = 0;  // swings left out after the first 50,000
};

template <typename V, core::RecordOf<HitsData> R>
void JSONFields(V& v, R& r) {
  v("duration", r.Duration);
  v("hits", r.Hits);
  v("more", r.More);
}

// buildHits lists the swings of an ability ("" for those without one)
// that the category matches for the combatant.
HitsData buildHits(const models::Encounter& fight, std::string_view combatant, const drilldown::Category& category,
                   std::string_view ability);

// tierIndex gives an event's crit tier as an index: 1 to 4, else 0.
int tierIndex(models::CriticalTier tier);

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_ROTATION_H_
