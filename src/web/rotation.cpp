// The rotation and hits documents of a combatant's drill category, and
// their routes.

#include "web/rotation.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>
#include <utility>

#include "web/fights.h"
#include "web/graph_family.h"
#include "web/write_json.h"

namespace vantorel::web {

namespace {

// The abilities a rotation lists; the rest are only counted.
constexpr size_t kRotationAbilities = 30;
// The swings a hits document lists; the rest are only counted.
constexpr size_t kMaxHits = 50'000;

// The marks a stored damage type carries ("crushing/warded"), read in
// place.
struct DamageMarks {
  bool warded = false;
  bool intercepted = false;
};

// Cuts the type at each slash and compares whole pieces, so "slashing/warded/intercepted" sets
// both marks and "crushing" sets neither. An empty type skips the loop and leaves both false.
DamageMarks marksOf(std::string_view type) {
  DamageMarks m;
  while (!type.empty()) {
    const size_t slash = type.find('/');
    const std::string_view piece = type.substr(0, slash);
    if (piece == "warded") m.warded = true;
    if (piece == "intercepted") m.intercepted = true;
    // The last piece must leave the loop here: npos + 1 wraps to 0, so remove_prefix would take
    // nothing off and the loop would never end.
    if (slash == std::string_view::npos) break;
    type.remove_prefix(slash + 1);
  }
  return m;
}

// Negative for an event stamped before the fight's start; both builders clamp it to 0 before it
// goes out.
double secondsIn(const models::Encounter& fight, const models::EventView& e) {
  return core::Seconds(e.Timestamp - fight.StartTime);
}

// One ability's uses while the rotation is read.
struct AbilityUses {
  std::string_view name;
  double total = 0;
  // Five slots, one for each value tierIndex can return.
  std::vector<double> tiers = std::vector<double>(5, 0);
  std::vector<RotationUse> uses;  // in the order first seen
  std::map<int64_t, size_t> bySecond;
};

}  // namespace

// Folds values outside 1 to 4 into 0, so the result can index the five tiers directly.
int tierIndex(models::CriticalTier tier) {
  const int t = static_cast<int>(tier);
  return t >= 1 && t <= 4 ? t : 0;
}

// Reads the events once into per-ability seconds, sums those seconds over all abilities, and only
// then sorts and cuts the list. Summing first is what lets the abilities beyond the limit still
// count in All.
RotationData buildRotation(const models::Encounter& fight, std::string_view combatant,
                           const drilldown::Category& category) {
  RotationData out;
  out.Duration = fight.Duration();
  std::vector<AbilityUses> abilities;
  std::unordered_map<std::string_view, size_t> index;
  // Each use's second, beside it, for the sum over all abilities.
  std::map<int64_t, RotationUse> all;

  const models::ViewSeq events = fight.Events.Views();
  for (const models::EventView& e : events) {
    if (e.Ability.empty() || !category.Matches(e, combatant)) continue;
    // A new ability gets the next free position in abilities; a known one keeps its own, and the
    // size passed here is ignored.
    const auto [at, added] = index.try_emplace(e.Ability, abilities.size());
    if (added) abilities.push_back({.name = e.Ability});
    AbilityUses& a = abilities[at->second];
    // Floor puts 2.1 and 2.9 both in second 2, and -0.5 in second -1, which the use's T then shows
    // as 0.
    const int64_t sec = static_cast<int64_t>(std::floor(secondsIn(fight, e)));
    const auto [slot, fresh] = a.bySecond.try_emplace(sec, a.uses.size());
    // The use is made before the failure check, so a second with nothing but misses still gets its
    // mark, with Hits at 0.
    if (fresh) a.uses.push_back({.T = std::max<int64_t>(0, sec)});
    if (e.Fail != models::FailKind::Landed) continue;
    RotationUse& use = a.uses[slot->second];
    ++use.Hits;
    use.Amount += e.Amount;
    use.Max = std::max(use.Max, e.Amount);
    const DamageMarks marks = marksOf(e.DamageType);
    // The hit's whole amount is added, not the part taken. A hit with both marks counts in both
    // sums, so they may add up to more than Amount.
    if (marks.warded) use.Warded += e.Amount;
    if (marks.intercepted) use.Intercepted += e.Amount;
    a.total += e.Amount;
    a.tiers[tierIndex(e.CriticalTier)] += e.Amount;
  }

  for (const AbilityUses& a : abilities) {
    for (const auto& [sec, i] : a.bySecond) {
      const RotationUse& use = a.uses[i];
      // Seconds in which every use failed stay in the ability's row but are left out of All.
      if (use.Hits <= 0) continue;
      auto [slot, fresh] = all.try_emplace(sec, RotationUse{.T = use.T});
      RotationUse& sum = slot->second;
      sum.Hits += use.Hits;
      sum.Amount += use.Amount;
      sum.Max = std::max(sum.Max, use.Max);
      sum.Warded += use.Warded;
      sum.Intercepted += use.Intercepted;
    }
  }
  // The map is ordered by second, so All comes out in time order.
  for (auto& [sec, use] : all) out.All.push_back(use);

  std::sort(abilities.begin(), abilities.end(), [](const AbilityUses& x, const AbilityUses& y) {
    if (x.total != y.total) return x.total > y.total;
    // Names are unique here, so equal totals still give one fixed order.
    return x.name < y.name;
  });
  if (abilities.size() > kRotationAbilities) {
    out.More = static_cast<int64_t>(abilities.size() - kRotationAbilities);
    abilities.resize(kRotationAbilities);
  }
  for (AbilityUses& a : abilities) {
    // Empties tiers and uses by moving them, so nothing may read abilities after this loop.
    out.Abilities.push_back({std::string(a.name), a.total, std::move(a.tiers), std::move(a.uses)});
  }
  return out;
}

HitsData buildHits(const models::Encounter& fight, std::string_view combatant, const drilldown::Category& category,
                   std::string_view ability) {
  HitsData out;
  out.Duration = fight.Duration();
  const models::ViewSeq events = fight.Events.Views();
  for (const models::EventView& e : events) {
    if (e.Ability != ability || !category.Matches(e, combatant)) continue;
    // Goes on counting past the limit, so More is exact: 50,002 matching swings give 50,000 rows
    // and More = 2.
    if (out.Hits.size() >= kMaxHits) {
      ++out.More;
      continue;
    }
    // A failed swing keeps its stored amount; the fourth number tells it apart from a landed one.
    out.Hits.push_back({std::max(0.0, secondsIn(fight, e)), e.Amount, static_cast<double>(tierIndex(e.CriticalTier)),
                        e.Fail != models::FailKind::Landed ? 1.0 : 0.0});
  }
  return out;
}

void GraphFamily::handleRotation(const Request& r, Response& w) const {
  const std::string c = r.Query("c");
  const std::optional<drilldown::Category> category = drilldown::CategoryByKey(r.Query("cat"));
  // The parameters are checked before the fight is loaded, so a bad request gets 400 even when the
  // fight doesn't exist.
  if (!category || c.empty()) return Error(w, 400, "need c and cat");
  auto loaded = loadForData(fights_, r);
  if (!loaded) return Error(w, 404, loaded.error().message());
  writeJSON(w, buildRotation(*loaded->Fight, c, *category));
}

void GraphFamily::handleHits(const Request& r, Response& w) const {
  const std::string c = r.Query("c");
  const std::optional<drilldown::Category> category = drilldown::CategoryByKey(r.Query("cat"));
  // Asks whether "a" is present, not whether it has text: "a=" is a valid request for the swings
  // without an ability.
  if (!category || c.empty() || !r.HasQuery("a")) return Error(w, 400, "need c, cat and a");
  auto loaded = loadForData(fights_, r);
  if (!loaded) return Error(w, 404, loaded.error().message());
  writeJSON(w, buildHits(*loaded->Fight, c, *category, r.Query("a")));
}

}  // namespace vantorel::web
