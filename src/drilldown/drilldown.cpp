/*
 * Turns a fight's event views into statistics at several depths: per name, per name and category,
 * per ability, and down to single events. The per-name and per-category paths filter each event
 * and hand it to Stat::Add, the one place that decides what counts as a hit, a miss or an amount.
 * Grouping maps keep positions into result vectors, so sorting comes last, once no more events are
 * booked. Map keys are views into the events' texts, which must outlive the call and, for
 * AbilitiesByName, its result.
 */
#include "drilldown/drilldown.h"

#include <algorithm>
#include <array>
#include <unordered_map>

namespace vantorel::drilldown {

using models::EventView;
using models::SwingType;

// The two ends move independently, so events may arrive out of time order. Starting from zero
// values, the first t becomes both ends.
void MoveSpan(core::Time& first, core::Time& last, core::Time t) {
  if (first.IsZero() || t.Before(first)) first = t;
  if (t.After(last)) last = t;
}

namespace {

// The floor of one second keeps rates over very short spans bounded: events 0.4 seconds apart give
// 1.0, events 2.5 seconds apart give 2.5.
double spanSeconds(core::Time first, core::Time last) { return std::max(1.0, core::Seconds(last - first)); }

}  // namespace

Stat Stat::Sums() {
  Stat s;
  s.keepAmounts_ = false;
  return s;
}

void Stat::Add(const EventView& e) {
  ++Swings;
  // Count and span are updated before any return below, so misses and avoids lower ToHit and
  // stretch Duration too.
  MoveSpan(First, Last, e.Timestamp);
  if (e.Fail == models::FailKind::Missed) {
    ++Misses;
    return;
  }
  if (e.Fail == models::FailKind::Avoided) {
    ++Avoids;
    return;
  }
  ++Hits;
  if (e.Swing == SwingType::Threat && e.ThreatPosition) return;  // a position change has no amount
  Total += e.Amount;
  // The first amount replaces the initial 0 whatever its size; otherwise positive amounts would
  // leave Min at 0. Amounts 30 then 20 give Min 30, then 20. The counter is separate from amounts_
  // because a sums-only Stat leaves that vector empty.
  if (counted_++ == 0 || e.Amount < Min) Min = e.Amount;
  if (e.Amount > Max) Max = e.Amount;
  if (keepAmounts_) amounts_.push_back(e.Amount);
  switch (e.CriticalTier) {
    // Returning here skips the shared Crits increment after the switch.
    case models::CriticalTier::None:
      return;
    case models::CriticalTier::Legendary:
      ++L;
      break;
    case models::CriticalTier::Fabled:
      ++F;
      break;
    case models::CriticalTier::Mythical:
      ++M;
      break;
    // A critical of another tier has no counter of its own but still reaches Crits, so L + F + M
    // may be less than Crits.
    default:
      break;
  }
  ++Crits;
}

double Stat::Average() const { return Hits == 0 ? 0 : Total / static_cast<double>(Hits); }

double Stat::Median() const {
  if (amounts_.empty()) return 0;
  // Sorting a copy keeps the method const and amounts_ in booking order; each call pays for the
  // copy and the sort.
  std::vector<double> sorted = amounts_;
  std::sort(sorted.begin(), sorted.end());
  const size_t n = sorted.size();
  if (n % 2 == 1) return sorted[n / 2];
  // With 10, 20, 30, 40, n is 4 and the middle pair is sorted[1] and sorted[2], giving 25.
  return (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
}

double Stat::CritRate() const {
  // The casts avoid integer division, which would turn 3 crits in 4 hits into 0 instead of 75.
  return Hits == 0 ? 0 : static_cast<double>(Crits) / static_cast<double>(Hits) * 100;
}

double Stat::ToHit() const {
  return Swings == 0 ? 0 : static_cast<double>(Hits) / static_cast<double>(Swings) * 100;
}

double Stat::Duration() const { return spanSeconds(First, Last); }

// Positive values below 1 are used as given: a Total of 60 over 0.5 seconds is 120.
double Stat::PerSecond(double seconds) const { return Total / (seconds <= 0 ? 1 : seconds); }

// The zero test must come first, since spanSeconds alone would report 1 for a name that never
// acted.
double Combatant::Duration() const { return First.IsZero() ? 0 : spanSeconds(First, Last); }

bool Category::has(SwingType s) const {
  return std::find(SwingTypes.begin(), SwingTypes.end(), s) != SwingTypes.end();
}

bool Category::Matches(const EventView& e, std::string_view name) const {
  return has(e.Swing) && name == (Outgoing ? e.Source : e.Target);
}

std::span<const Category> Categories() {
  using S = SwingType;
  // Built once on first use and deliberately not destroyed, so spans handed out stay valid until
  // the program ends. The array size must follow the number of rows: too few initializers would
  // leave blank categories at the end.
  static const auto* table = new std::array<Category, 14>{{
      {"outgoing-damage", "Outgoing Damage", {S::AutoAttack, S::Ability}, true},
      {"auto-attack-out", "Auto-Attack (Out)", {S::AutoAttack}, true},
      {"skill-ability-out", "Skill/Ability (Out)", {S::Ability}, true},
      {"healed-out", "Healed (Out)", {S::Heal}, true},
      {"power-drain-out", "Power Drain (Out)", {S::PowerDrain}, true},
      {"power-replenish-out", "Power Replenish (Out)", {S::PowerReplenish}, true},
      {"cure-dispel-out", "Cure/Dispel (Out)", {S::Cure}, true},
      {"threat-out", "Threat (Out)", {S::Threat}, true},
      {"incoming-damage", "Incoming Damage", {S::AutoAttack, S::Ability}, false},
      {"healed-in", "Healed (Inc)", {S::Heal}, false},
      {"power-drain-in", "Power Drain (Inc)", {S::PowerDrain}, false},
      {"power-replenish-in", "Power Replenish (Inc)", {S::PowerReplenish}, false},
      {"cure-dispel-in", "Cure/Dispel (Inc)", {S::Cure}, false},
      {"threat-in", "Threat (Inc)", {S::Threat}, false},
  }};
  return *table;
}

std::optional<Category> CategoryByKey(std::string_view key) {
  for (const Category& c : Categories()) {
    if (c.Key == key) return c;
  }
  return std::nullopt;
}

namespace {

// statOf is the source's Stat that an action of the swing is booked into.
Stat* statOf(Combatant& c, SwingType s) {
  switch (s) {
    case SwingType::AutoAttack:
    case SwingType::Ability:
      return &c.Damage;
    case SwingType::Heal:
      return &c.Healed;
    case SwingType::PowerDrain:
      return &c.PowerDrain;
    case SwingType::PowerReplenish:
      return &c.PowerReplenish;
    case SwingType::Threat:
      return &c.Threat;
    case SwingType::Cure:
      return &c.Cures;
    // Callers must test for null: a swing without a Stat still moves the source's time span.
    default:
      return nullptr;
  }
}

}  // namespace

std::vector<Combatant> Combatants(const models::ViewSeq& events, const models::NameTest& is_ally) {
  // Keys view the ledger's texts, which live as long as events does.
  std::unordered_map<std::string_view, size_t, models::ViewTextHash, models::ViewTextEqual> index;
  std::vector<Combatant> out;
  auto get = [&](std::string_view name) -> Combatant& {
    // out.size() is read before the append, so it is exactly the position the new record gets.
    auto [it, added] = index.try_emplace(name, out.size());
    if (added) {
      Combatant& c = out.emplace_back();
      c.Name = name;
      c.Ally = is_ally ? is_ally(name) : false;
    }
    // The map holds positions because growing the vector moves its records. A returned reference
    // is good only until the next call that adds a name.
    return out[it->second];
  };
  for (const EventView e : events) {
    // Kills are handled before the Swing test, which would drop a kill whose Swing is None. They
    // leave First and Last alone.
    if (e.Type == models::EventType::Kill) {
      if (!e.Source.empty()) ++get(e.Source).Kills;
      if (!e.Target.empty()) ++get(e.Target).Deaths;
      continue;
    }
    if (e.Swing == SwingType::None) continue;
    if (!e.Source.empty()) {
      // This reference must not be used past this block, as looking up the target may reallocate
      // the vector.
      Combatant& c = get(e.Source);
      MoveSpan(c.First, c.Last, e.Timestamp);
      if (Stat* s = statOf(c, e.Swing)) s->Add(e);
    }
    if (!e.Target.empty()) {
      // For other swings the bare lookup still matters: it puts the target in the list even if
      // nothing is booked for it.
      if (models::IsDamage(e.Swing)) {
        get(e.Target).DamageTaken.Add(e);
      } else if (e.Swing == SwingType::Heal) {
        get(e.Target).HealsTaken.Add(e);
      } else {
        get(e.Target);
      }
    }
  }
  // Sorting invalidates the positions held in index, so it has to follow the last lookup.
  Sort(out);
  return out;
}

void Sort(std::vector<Combatant>& list) {
  std::sort(list.begin(), list.end(), [](const Combatant& a, const Combatant& b) {
    if (a.Damage.Total != b.Damage.Total) return a.Damage.Total > b.Damage.Total;
    // Names are unique in the list Combatants builds, so this tie-break makes its order fully
    // determined although std::sort is not stable.
    return a.Name < b.Name;
  });
}

std::vector<CategoryRow> CombatantCategories(const models::ViewSeq& events, std::string_view name) {
  std::vector<CategoryRow> rows;
  for (const Category& c : Categories()) rows.push_back(CategoryRow{c, Stat{}});
  for (const EventView e : events) {
    if (e.Swing == SwingType::None || (e.Source != name && e.Target != name)) continue;
    // There is no break after a match: a melee swing by the name feeds both outgoing-damage and
    // auto-attack-out.
    for (CategoryRow& row : rows) {
      if (row.Matches(e, name)) row.Add(e);
    }
  }
  // Swings counts failed attempts as well, so a row with nothing but misses stays.
  std::erase_if(rows, [](const CategoryRow& r) { return r.Swings == 0; });
  return rows;
}

namespace {

// AbilityTally builds one name's AbilityStats event by event.
struct AbilityTally {
  AbilityStats stats;
  // ability -> place in stats.Abilities
  std::unordered_map<std::string_view, size_t, models::ViewTextHash, models::ViewTextEqual> index;

  bool sums = false;  // stats of sums only

  explicit AbilityTally(bool sums_only = false) : sums(sums_only) {
    // The assignment replaces the whole Stat, name included, so it must precede setting the name.
    if (sums) stats.All = Stat::Sums();
    stats.All.Name = "All";
  }

  void add(const EventView& e) {
    auto [it, added] = index.try_emplace(e.Ability, stats.Abilities.size());
    // The new Stat lands at the position just stored in index, and the same choice of sums or full
    // applies as for All.
    if (added) stats.Abilities.emplace_back(sums ? Stat::Sums() : Stat()).Name = e.Ability;
    stats.Abilities[it->second].Add(e);
    stats.All.Add(e);
  }

  // Callable on an rvalue only, because it moves the stats out and the sort leaves index stale;
  // the tally is spent afterwards.
  AbilityStats finish() && {
    // The stable sort keeps abilities equal in both total and swings in order of first appearance.
    std::stable_sort(stats.Abilities.begin(), stats.Abilities.end(), [](const Stat& a, const Stat& b) {
      if (a.Total != b.Total) return a.Total > b.Total;
      return a.Swings > b.Swings;
    });
    return std::move(stats);
  }
};

}  // namespace

AbilityStats Abilities(const models::ViewSeq& events, std::string_view name, const Category& category) {
  AbilityTally tally;
  for (const EventView e : events) {
    if (category.Matches(e, name)) tally.add(e);
  }
  return std::move(tally).finish();
}

std::unordered_map<std::string_view, AbilityStats> AbilitiesByName(const models::ViewSeq& events,
                                                                   const Category& category, bool sums_only) {
  std::unordered_map<std::string_view, AbilityTally, models::ViewTextHash, models::ViewTextEqual> tallies;
  for (const EventView e : events) {
    const std::string_view name = category.Outgoing ? e.Source : e.Target;
    // The name comes from the side Matches compares, so here only the swing type decides. The
    // tally is constructed at a name's first matching event, so names without one get no entry.
    if (category.Matches(e, name)) tallies.try_emplace(name, sums_only).first->second.add(e);
  }
  std::unordered_map<std::string_view, AbilityStats> out;
  out.reserve(tallies.size());
  for (auto& [name, tally] : tallies) out.emplace(name, std::move(tally).finish());
  return out;
}

std::vector<models::Event> Swings(const models::ViewSeq& events, std::string_view name, const Category& category,
                                  std::string_view ability) {
  std::vector<models::Event> out;
  for (const EventView e : events) {
    if (e.Ability == ability && category.Matches(e, name)) out.push_back(e.ToEvent());
  }
  return out;
}

}  // namespace vantorel::drilldown
