#ifndef VANTOREL_WEB_PLAYERCHART_H_
#define VANTOREL_WEB_PLAYERCHART_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_record.h"
#include "models/encounter.h"

// The player chart: one combatant's damage done, healing done, damage
// taken and healing received over the fight, against the raid's average
// damage per second.
namespace vantorel::web {

// PlayerStrip is one of the four lines, as per-second values per bucket.
struct PlayerStrip {
  std::string Key;
  std::string Label;
  double Total = 0;
  std::vector<double> Values;
};

template <typename V, core::RecordOf<PlayerStrip> R>
void JSONFields(V& v, R& r) {
  v("key", r.Key);
  v("label", r.Label);
  v("total", r.Total);
  v("values", r.Values);
}

// PlayerChartData is the player chart's document.
struct PlayerChartData {
  double Duration = 1;
  int64_t Slice = 1;
  std::vector<PlayerStrip> Strips;  // those with a total above 0
  // The damage per second of the average player who dealt damage; none
  // when no player did.
  std::optional<std::vector<double>> RaidAvg;
  std::vector<double> Deaths;  // seconds from the start
};

template <typename V, core::RecordOf<PlayerChartData> R>
void JSONFields(V& v, R& r) {
  v("duration", r.Duration);
  v("slice", r.Slice);
  v("strips", r.Strips);
  v("raidAvg", r.RaidAvg);
  v("deaths", r.Deaths);
}

// buildPlayerChart gives a combatant's chart in one pass over the fight's
// events; the name is matched exactly, so a pet's chart is its own.
PlayerChartData buildPlayerChart(const models::Encounter& fight, std::string_view combatant);

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_PLAYERCHART_H_
