#ifndef VANTOREL_DRILLDOWN_DRILLDOWN_H_
#define VANTOREL_DRILLDOWN_DRILLDOWN_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/time.h"
#include "models/events.h"
#include "models/ledger.h"
#include "models/naming.h"

// Statistics behind every drill level of a fight: per combatant, per
// combatant and category of action, per ability within a category, and the
// single swings of one ability. Every function reads a fight's stored events
// (Views of its Ledger) and keeps nothing between calls; the caller hands in
// a fight nobody changes meanwhile (a finished fight or a snapshot).
namespace vantorel::drilldown {

// MoveSpan widens [first, last] to take in t; a zero first is no span yet.
void MoveSpan(core::Time& first, core::Time& last, core::Time t);

// Stat is the running statistics of one kind of action.
class Stat {
 public:
  // Sums is a Stat that keeps only its sums, not every amount, so that
  // Median gives 0: for stats made by the thousand whose medians nobody
  // reads.
  static Stat Sums();

  std::string Name;  // an ability, "All", a category label
  double Total = 0;  // sum of the counted amounts
  int64_t Hits = 0;  // swings that landed (threat-position changes too)
  int64_t Swings = 0;
  int64_t Misses = 0;  // Fail 1
  int64_t Avoids = 0;  // Fail 2
  int64_t Crits = 0;   // counted hits of any critical tier
  int64_t L = 0;       // of those, Legendary
  int64_t F = 0;       // Fabled
  int64_t M = 0;       // Mythical
  double Min = 0;
  double Max = 0;
  core::Time First;  // zero before the first event
  core::Time Last;

  // Add books one event. A miss or avoid counts only as such; a threat
  // position change only as a hit; anything else as a hit with its amount.
  void Add(const models::EventView& e);

  double Average() const;   // Total / Hits, 0 without hits
  double Median() const;    // of the counted amounts, 0 without any
  double CritRate() const;  // Crits / Hits in percent
  double ToHit() const;     // Hits / Swings in percent
  double Duration() const;  // seconds from First to Last, at least 1
  // PerSecond is Total over the seconds, taking 0 or less as 1.
  double PerSecond(double seconds) const;

 private:
  bool keepAmounts_ = true;
  int64_t counted_ = 0;  // hits that carried an amount
  std::vector<double> amounts_;
};

// Combatant is one name's statistics in a fight.
struct Combatant {
  std::string Name;
  bool Ally = false;
  Stat Damage;
  Stat Healed;
  Stat DamageTaken;
  Stat HealsTaken;
  Stat PowerDrain;
  Stat PowerReplenish;
  Stat Cures;
  Stat Threat;
  int64_t Kills = 0;
  int64_t Deaths = 0;
  core::Time First;  // first and last action as a source; zero if none
  core::Time Last;

  // Duration is 0 for a combatant that never acted, else seconds from First
  // to Last, at least 1.
  double Duration() const;
};

// Category is one row of the category table.
class Category {
 public:
  std::string Key;  // the id pages and other parts address it by
  std::string Label;
  std::vector<models::SwingType> SwingTypes;
  bool Outgoing = false;  // the name is the source; else the target

  // Matches says whether the event is one of the category's for the name
  // (compared exactly).
  bool Matches(const models::EventView& e, std::string_view name) const;

 private:
  bool has(models::SwingType s) const;
};

// CategoryRow is a category with its statistics.
struct CategoryRow : Category, Stat {};

// Categories is the fixed table of the 14 categories, in the order every
// list of them is shown.
std::span<const Category> Categories();

// CategoryByKey finds a category by its exact key.
std::optional<Category> CategoryByKey(std::string_view key);

// Combatants gives every name's statistics, sorted by Sort. The ally test
// may be empty (then no one is an ally).
std::vector<Combatant> Combatants(const models::ViewSeq& events, const models::NameTest& is_ally);

// Sort orders by damage dealt, most first, then by name.
void Sort(std::vector<Combatant>& list);

// CombatantCategories gives the name's rows of the category table that
// have swings, in table order. One event may feed several rows.
std::vector<CategoryRow> CombatantCategories(const models::ViewSeq& events, std::string_view name);

struct AbilityStats {
  std::vector<Stat> Abilities;  // by total, then swings, most first
  Stat All;                     // every event of the category, named "All"
};

// Abilities gives the name's statistics per ability in one category.
AbilityStats Abilities(const models::ViewSeq& events, std::string_view name, const Category& category);

// AbilitiesByName gives what Abilities gives, for every name with events
// of the category, in one pass over the events. The keys view the events'
// own texts and live as long as they do.
// With sums_only its stats keep no amounts (Stat::Sums), for callers that
// read no median.
std::unordered_map<std::string_view, AbilityStats> AbilitiesByName(const models::ViewSeq& events,
                                                                   const Category& category, bool sums_only = false);

// Swings lists, in stored order, the events of one ability that the
// category matches for the name.
std::vector<models::Event> Swings(const models::ViewSeq& events, std::string_view name, const Category& category,
                                  std::string_view ability);

}  // namespace vantorel::drilldown

#endif  // VANTOREL_DRILLDOWN_DRILLDOWN_H_
