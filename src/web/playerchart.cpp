// The player chart document and its route.

#include "web/playerchart.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>

#include "sides/roles.h"
#include "web/fights.h"
#include "web/graph_timeline.h"
#include "web/graph_family.h"
#include "web/write_json.h"

namespace vantorel::web {

namespace {

// Buckets one combatant's events into per-second lines of damage and healing, done and received,
// set against the average damage per second of the players. buildPlayerChart sums raw amounts in
// one pass while a roles builder sees the same names, and turns sums into rates once the pass is
// over. handlePlayerChart loads the fight and writes the chart as JSON. The Strip values index the
// sums, the totals and kStripNames alike, so their order must stay the same in all.
enum Strip { kDamage, kHealing, kTaken, kHealed, kStrips };

constexpr std::array<std::pair<std::string_view, std::string_view>, kStrips> kStripNames = {{
    {"damage", "Damage done"},
    {"healing", "Healing done"},
    {"taken", "Damage taken"},
    {"healed", "Healing received"},
}};

}  // namespace

PlayerChartData buildPlayerChart(const models::Encounter& fight, std::string_view combatant) {
  const ChartBuckets buckets = bucketsOf(fight.Duration());
  const double slice = static_cast<double>(buckets.slice);
  PlayerChartData out;
  out.Duration = buckets.total;
  out.Slice = buckets.slice;

  std::array<std::vector<double>, kStrips> sums;
  std::array<double, kStrips> totals{};
  for (std::vector<double>& s : sums) s.assign(buckets.n, 0);
  // Damage per source and bucket: which sources are players is known only
  // once the roles have seen every event, so the raid's sums wait for it.
  std::unordered_map<std::string_view, std::vector<double>> dealt;
  sides::Builder roles = sides::NewBuilder([&fight](std::string_view n) { return fight.IsAlly(n); },
                                           [&fight](std::string_view n) { return fight.IsProven(n); });
  for (const auto& [name, stats] : fight.Combatants) roles.Saw(name, "");

  const models::ViewSeq events = fight.Events.Views();
  for (const models::EventView& e : events) {
    roles.Saw(e.Source, e.Ability);
    roles.Saw(e.Target, "");
    // An event stamped before the fight's start counts at second 0, so no negative time reaches
    // the bucket lookup.
    const double t = std::max(0.0, core::Seconds(e.Timestamp - fight.StartTime));
    const int64_t b = buckets.at(t);
    // A kill gives a death mark when the combatant is its target, and its amount is never booked.
    if (e.Type == models::EventType::Kill) {
      if (e.Target == combatant) out.Deaths.push_back(t);
      continue;
    }
    if (e.Fail != models::FailKind::Landed || e.Amount <= 0) continue;
    const auto book = [&](Strip s) {
      sums[s][b] += e.Amount;
      totals[s] += e.Amount;
    };
    // Source and target are tested apart: damage a combatant does to itself goes into both its
    // done and its taken line. Damage without a source can still count as taken, but stays out of
    // the raid's sums.
    if (e.Type == models::EventType::Damage) {
      if (e.Source == combatant) book(kDamage);
      if (e.Target == combatant) book(kTaken);
      if (!e.Source.empty()) {
        auto [line, added] = dealt.try_emplace(e.Source);
        if (added) line->second.assign(buckets.n, 0);
        line->second[b] += e.Amount;
      }
    } else if (e.Swing == models::SwingType::Heal) {
      if (e.Source == combatant) book(kHealing);
      if (e.Target == combatant) book(kHealed);
    }
  }

  for (int s = 0; s < kStrips; ++s) {
    if (totals[s] <= 0) continue;
    PlayerStrip ps{std::string(kStripNames[s].first), std::string(kStripNames[s].second), totals[s], {}};
    for (double v : sums[s]) ps.Values.push_back(std::round(v / slice));
    out.Strips.push_back(std::move(ps));
  }

  const sides::Roles known = roles.Roles();
  std::vector<double> raid(buckets.n, 0);
  int64_t dealers = 0;
  for (const auto& [source, line] : dealt) {
    // A player who landed damage anywhere in the fight counts as a dealer for the whole of it, so
    // idle buckets pull the average down.
    if (!known.Player(source)) continue;
    ++dealers;
    for (int64_t b = 0; b < buckets.n; ++b) raid[b] += line[b];
  }
  if (dealers > 0) {
    // With a 5-second slice and 3 dealers, 6000 damage in a bucket gives 6000 / 5 / 3 = 400.
    for (double& v : raid) v = std::round(v / slice / static_cast<double>(dealers));
    out.RaidAvg = std::move(raid);
  }
  return out;
}

void GraphFamily::handlePlayerChart(const Request& r, Response& w) const {
  const std::string c = r.Query("c");
  if (c.empty()) return Error(w, 400, "need c");
  auto loaded = loadForData(fights_, r);
  if (!loaded) return Error(w, 404, loaded.error().message());
  writeJSON(w, buildPlayerChart(*loaded->Fight, c));
}

}  // namespace vantorel::web
