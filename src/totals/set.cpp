/*
 * Sums fights into totals for each person and for each of their rows, keyed by ability, swing and
 * direction. Add takes in one fight at a time; the const methods read what it gathered. Damage and
 * healing are also kept by fight in lists that share their index with seconds_, from which
 * PerFight works out rates. Category and Abilities choose among the rows that Rows returns and
 * leave the merging to the internal helpers.
 */
#include "totals/set.h"

#include <algorithm>

namespace vantorel::totals {

namespace {

bool isDamageSwing(std::string_view swing) { return swing == "melee" || swing == "ability"; }
constexpr std::string_view kHealingSwing = "healing";

// addAt adds v to the entry of a list at index i, lengthening it with 0s.
void addAt(std::vector<double>& list, size_t i, double v) {
  // The gap is filled too: adding at index 3 to a list of one gives two 0s before the new entry.
  if (list.size() <= i) list.resize(i + 1, 0);
  list[i] += v;
}

}  // namespace

Set NewSet() { return Set(); }

void Set::Add(const Fight& fight, double seconds) {
  // Taken before the count goes up, so it is also this fight's place in seconds_.
  const size_t index = static_cast<size_t>(Fights);
  ++Fights;
  Seconds += seconds;
  seconds_.push_back(seconds);

  for (const Combatant& c : fight.Combatants) {
    auto [it, added] = people_.try_emplace(c.Name);
    totals::Person& p = it->second;
    if (added) p.Name = c.Name;
    // Once an ally in some fight, an ally in the total.
    p.Ally = p.Ally || c.Ally;
    p.Wards += c.Wards;
    p.Kills += c.Kills;
    p.Deaths += c.Deaths;
    // Someone who did not act and only died or warded gets those counts above, but no fight and no
    // seconds.
    if (c.Acted || c.Kills > 0) {
      ++p.Fights;
      p.Seconds += seconds;
    }
    // At least 1 s, so a single action, with First equal to Last, still counts as active time.
    if (c.Acted) p.Active += std::max(c.Last - c.First, 1.0);
  }

  for (const Row& r : fight.Rows) {
    if (r.Out && r.Total > 0) {
      if (isDamageSwing(r.Swing)) {
        addAt(lines_[r.Name].dmg, index, r.Total);
      } else if (r.Swing == kHealingSwing) {
        addAt(lines_[r.Name].heal, index, r.Total);
      }
    }
    auto& mine = rows_[r.Name];
    auto [it, added] = mine.try_emplace(RowKey{r.Ability, r.Swing, r.Out}, r);
    // The first row was copied in whole, so adding it below would count it twice.
    if (added) continue;
    Row& sum = it->second;
    // A row whose hits are all marks has no say in Min and Max. While the sum itself has only
    // marks, its Min is replaced whatever it holds. This must run before Hits and Marks are added
    // below, or the test would see the new counts.
    if (r.Marks < r.Hits) {
      if (sum.Hits == sum.Marks || r.Min < sum.Min) sum.Min = r.Min;
      sum.Max = std::max(sum.Max, r.Max);
    }
    sum.Total += r.Total;
    sum.Hits += r.Hits;
    sum.Swings += r.Swings;
    sum.Misses += r.Misses;
    sum.Avoids += r.Avoids;
    sum.Crits += r.Crits;
    sum.L += r.L;
    sum.F += r.F;
    sum.M += r.M;
    sum.Multi += r.Multi;
    sum.Marks += r.Marks;
  }
}

// The pointers lead into this set and must not outlive it.
std::vector<const Person*> Set::People() const {
  std::vector<const totals::Person*> out;
  out.reserve(people_.size());
  for (const auto& [name, p] : people_) out.push_back(&p);
  return out;
}

const Person* Set::Person(std::string_view name) const {
  auto it = people_.find(name);
  return it == people_.end() ? nullptr : &it->second;
}

std::vector<const Row*> Set::Rows(std::string_view name) const {
  std::vector<const Row*> out;
  auto it = rows_.find(name);
  if (it == rows_.end()) return out;
  for (const auto& [key, r] : it->second) out.push_back(&r);
  return out;
}

std::set<std::string> Set::Used(std::string_view name) const {
  std::set<std::string> out;
  auto it = rows_.find(name);
  if (it == rows_.end()) return out;
  for (const auto& [key, r] : it->second) {
    if (key.out && !key.ability.empty()) out.insert(key.ability);
  }
  return out;
}

PerFightRates Set::PerFight(std::string_view name) const {
  // Stands in for a person without damage or healing, who then gets a 0 for each fight.
  static const Line kNone;
  auto it = lines_.find(name);
  const Line& l = it == lines_.end() ? kNone : it->second;
  auto rate = [&](const std::vector<double>& list, size_t i) {
    // A list ends at the person's last fight with output, so later fights read as 0. Dividing by
    // at least 1 s keeps short fights from inflating the rate: 300 in half a second gives 300, not
    // 600.
    return i < list.size() ? list[i] / std::max(seconds_[i], 1.0) : 0.0;
  };
  PerFightRates out;
  for (size_t i = 0; i < seconds_.size(); ++i) {
    out.Damage.push_back(rate(l.dmg, i));
    out.Healing.push_back(rate(l.heal, i));
  }
  return out;
}

// For an unknown name there are no rows, and the result has just its label.
drilldown::Stat Set::Category(std::string_view name, const drilldown::Category& category) const {
  drilldown::Stat out;
  out.Name = category.Label;
  bool had = false;
  for (const Row* r : Rows(name)) {
    if (internal::InCategory(category, r->Swing, r->Out)) internal::MergeRow(out, *r, had);
  }
  return out;
}

drilldown::AbilityStats Set::Abilities(std::string_view name, const drilldown::Category& category) const {
  // Rows come in key order: ability, swing name, out before in.
  return internal::AbilitiesOf(Rows(name), category);
}

}  // namespace vantorel::totals
