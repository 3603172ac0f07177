#ifndef VANTOREL_TOTALS_SET_H_
#define VANTOREL_TOTALS_SET_H_

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "drilldown/drilldown.h"
#include "totals/totals.h"

namespace vantorel::totals {

// Person is one name's sums over the fights of a Set.
struct Person {
  std::string Name;
  bool Ally = false;   // an ally in any fight added
  int64_t Fights = 0;  // fights in which the person acted or killed
  double Seconds = 0;  // the seconds of those fights
  // Over the fights in which the person acted: the seconds from its first
  // to its last action, at least 1 a fight.
  double Active = 0;
  int64_t Kills = 0;
  int64_t Deaths = 0;
  double Wards = 0;  // damage absorbed by the person's wards
};

// PerFightRates is one person's damage and healing per second in each fight
// of a Set, by fight index.
struct PerFightRates {
  std::vector<double> Damage;
  std::vector<double> Healing;
};

// Set adds up the totals of several fights: a zone run, a picked set, or a
// single fight compared like a set. It is filled once and then only read;
// it holds no lock. References it hands out live as long as the Set.
class Set {
 public:
  int64_t Fights = 0;  // fights added
  double Seconds = 0;  // the seconds given with them

  // Add adds one fight's totals with the fight's length in seconds. The
  // fight's index is the number of fights added before it.
  void Add(const Fight& fight, double seconds);

  // People lists every person by name, ascending byte order.
  std::vector<const totals::Person*> People() const;
  // Person finds a person by name, or gives nullptr.
  const totals::Person* Person(std::string_view name) const;
  // Rows gives the person's summed rows in no fixed order; none for an
  // unknown name.
  std::vector<const Row*> Rows(std::string_view name) const;
  // Used gives the non-empty abilities of the person's outgoing rows.
  std::set<std::string> Used(std::string_view name) const;
  // PerFight gives one entry per fight added: the person's outgoing damage
  // (melee and ability) and healing of that fight over its seconds (at
  // least 1); 0 where the person had none.
  PerFightRates PerFight(std::string_view name) const;
  // Category sums the person's rows of a drill-down category into one Stat
  // named by the category's label.
  drilldown::Stat Category(std::string_view name, const drilldown::Category& category) const;
  // Abilities gives the person's per-ability sums in a category, largest
  // total first, then most swings, with "All" over them.
  drilldown::AbilityStats Abilities(std::string_view name, const drilldown::Category& category) const;

 private:
  // RowKey orders a person's rows by ability, swing name, then out before
  // in: the order Abilities merges them in.
  struct RowKey {
    std::string ability;
    std::string swing;
    bool out;
    bool operator<(const RowKey& o) const {
      if (ability != o.ability) return ability < o.ability;
      if (swing != o.swing) return swing < o.swing;
      return out && !o.out;
    }
  };
  struct Line {
    std::vector<double> dmg;
    std::vector<double> heal;
  };

  std::map<std::string, totals::Person, std::less<>> people_;
  std::map<std::string, std::map<RowKey, Row>, std::less<>> rows_;
  std::vector<double> seconds_;  // of each fight, by fight index
  std::map<std::string, Line, std::less<>> lines_;
};

// NewSet gives an empty Set.
Set NewSet();

}  // namespace vantorel::totals

#endif  // VANTOREL_TOTALS_SET_H_
