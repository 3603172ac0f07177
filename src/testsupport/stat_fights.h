/*
 * Assembles one encounter through chained calls, for tests that need known stat readings. The
 * constructor fixes the start, the end and the stat names; Snapshot, Hit and Insight then append
 * to the same owned fight, turning their seconds into times through at. Done hands the fight over
 * and ends the builder's use.
 */
#ifndef VANTOREL_TESTSUPPORT_STAT_FIGHTS_H_
#define VANTOREL_TESTSUPPORT_STAT_FIGHTS_H_

// Fights that carry the log owner's stat readings, built by hand: stat
// snapshots, hits and insight readings at chosen seconds after the start.
// Add hits in time order, as the log would.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/time.h"
#include "models/encounter.h"

namespace vantorel::testsupport {

class StatFightBuilder {
 public:
  static constexpr int64_t kStart = 1700000000;  // 22:13:20 UTC

  StatFightBuilder(std::vector<std::string> stat_names, double seconds, std::string zone = "Hall of Tests")
      : fight_(models::NewEncounter(zone, core::Time::FromUnix(kStart))) {
    fight_->Title = "a test dummy";
    fight_->StatNames = std::move(stat_names);
    fight_->EndTime = at(seconds);
    fight_->LastEventTime = fight_->EndTime;
  }

  // Counts from the fight's own StartTime, so the fight must exist first. Anything below a
  // nanosecond is cut toward zero: 1.5 adds 1500000000 ns.
  core::Time at(double sec) const {
    return core::Time::FromUnixNano(fight_->StartTime.UnixNano() + static_cast<int64_t>(sec * 1e9));
  }

  StatFightBuilder& Snapshot(double sec, std::vector<double> values) {
    fight_->Stats.push_back(models::StatSnapshot{at(sec), std::move(values)});
    return *this;
  }

  // Both times of the event come from one at call, so they agree. A hit later than the
  // constructor's seconds leaves EndTime where it was.
  StatFightBuilder& Hit(double sec, std::string source, std::string target, std::string ability, double amount,
                        models::CriticalTier tier = models::CriticalTier::None) {
    models::CombatEvent e;
    e.Timestamp = at(sec);
    e.UnixTime = e.Timestamp.Unix();
    e.Type = models::EventType::Damage;
    e.Swing = models::SwingType::Ability;
    e.Source = std::move(source);
    e.Target = std::move(target);
    e.Ability = std::move(ability);
    e.Amount = amount;
    e.CriticalTier = tier;
    fight_->Events.Append(e, fight_->Events.Len());
    return *this;
  }

  StatFightBuilder& Insight(double sec, std::string target, double cm) {
    fight_->Insights.push_back(models::Insight{at(sec), std::move(target), cm});
    return *this;
  }

  models::Encounter& Fight() { return *fight_; }
  // Leaves fight_ null, so this must be the last call: Fight and the appending methods dereference
  // it.
  std::shared_ptr<const models::Encounter> Done() { return std::move(fight_); }

 private:
  std::unique_ptr<models::Encounter> fight_;
};

}  // namespace vantorel::testsupport

#endif  // VANTOREL_TESTSUPPORT_STAT_FIGHTS_H_
