#ifndef VANTOREL_TESTSUPPORT_FIGHTS_H_
#define VANTOREL_TESTSUPPORT_FIGHTS_H_

// Fights built by hand, with their combatants' totals set directly and
// their events appended to the ledger, and readers of what a fight holds.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/time.h"
#include "models/encounter.h"

namespace vantorel::testsupport {

inline constexpr int64_t kStartUnix = 1700000000;  // 22:13:20 UTC

class FightBuilder {
 public:
  // Ev is an event of the fight; each comes 100 ms after the one before.
  struct Ev {
    std::string source;
    std::string target;
    std::string ability;
    double amount = 0;
    models::SwingType swing = models::SwingType::Ability;
    models::EventType type = models::EventType::Damage;
    models::FailKind fail = models::FailKind::Landed;
  };

  FightBuilder(std::string title, std::string zone, int64_t start_unix, int64_t seconds)
      : fight_(models::NewEncounter(zone, core::Time::FromUnix(start_unix))) {
    fight_->Title = std::move(title);
    fight_->EndTime = fight_->StartTime + std::chrono::seconds(seconds);
    fight_->LastEventTime = fight_->EndTime;
  }

  // Combatant adds a name with its ally mark; set its sums on the result.
  models::CombatantStats& Combatant(const std::string& name, bool ally) {
    return fight_->Combatants.insert_or_assign(name, models::NewCombatantStats(name, ally)).first->second;
  }

  FightBuilder& Event(const Ev& ev) {
    models::CombatEvent e;
    e.Timestamp = fight_->StartTime + std::chrono::milliseconds(100 * fight_->Events.Len());
    e.Source = ev.source;
    e.Target = ev.target;
    e.Ability = ev.ability;
    e.Amount = ev.amount;
    e.Swing = ev.swing;
    e.Type = ev.type;
    e.Fail = ev.fail;
    fight_->Events.Append(e, fight_->Events.Len());
    return *this;
  }

  models::Encounter& Fight() { return *fight_; }
  std::shared_ptr<const models::Encounter> Done() { return std::move(fight_); }

 private:
  std::unique_ptr<models::Encounter> fight_;
};

// GorakFight is a 75 s fight of three players, a pet and a healer against
// Gorak: the allies dealt 150K (Ann 90K, her wolf 10K, Bob 50K).
std::shared_ptr<const models::Encounter> GorakFight();

// 2024-03-15T20:00:00Z; the session ids made at it end in 20240315-200000.
inline constexpr core::Time kNow = core::Time::FromUnix(1710532800);
inline constexpr core::Duration kDay = std::chrono::hours(24);

// FightSpec describes a fight to make, by default a 30 s fight ten minutes
// before kNow in which YOU hit a Ravasect once.
struct FightSpec {
  int64_t id = 1;
  std::string title = "a Ravasect";
  std::string zone = "Hall [Heroic]";
  core::Time start = kNow.Add(-std::chrono::minutes(10));
  int seconds = 30;
  std::vector<std::string> lines = {"(1710532200)[Fri Mar 15 19:50:00 2024] YOU hit a Ravasect for 10 damage."};
  std::vector<std::string> bosses;
  // ally name -> damage dealt
  std::map<std::string, double> allies = {{"YOU", 10}};
  std::vector<std::string> enemies = {"a Ravasect"};
  std::vector<std::string> proven = {"YOU"};
  bool stats = false;
};

// MakeFight makes the fight the FightSpec describes; each ally healed half its damage
// and killed once, each enemy died once.
std::shared_ptr<const models::Encounter> MakeFight(const FightSpec& s);
// MakeFight makes the default fight with the given id.
std::shared_ptr<const models::Encounter> MakeFight(int64_t id);

// RawLines copies the fight's raw lines.
std::vector<std::string> RawLines(const models::Encounter& fight);

// LineNos lists the input line number of each of the fight's events, -1
// where an event has none.
std::vector<int64_t> LineNos(const models::Encounter& fight);

}  // namespace vantorel::testsupport

#endif  // VANTOREL_TESTSUPPORT_FIGHTS_H_
