#ifndef VANTOREL_TESTSUPPORT_CHART_FIGHTS_H_
#define VANTOREL_TESTSUPPORT_CHART_FIGHTS_H_

// Fights made by hand for the chart tests: events at chosen times, with
// the player Aldar, his wolf and an ally nobody owns ("a spirit") on the
// raid's side.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "models/encounter.h"

namespace vantorel::web::testing {

// ChartEv is one event, `at` seconds after the fight's start.
struct ChartEv {
  double at = 0;
  std::string source;
  std::string target;
  std::string ability;
  double amount = 0;
  models::SwingType swing = models::SwingType::Ability;
  models::EventType type = models::EventType::Damage;
  models::FailKind fail = models::FailKind::Landed;
  models::CriticalTier tier = models::CriticalTier::None;
  bool dispel = false;
  std::string damageType;
};

// chartFight makes a fight of that many seconds from 2023-11-14 22:13:20
// UTC. Aldar and the players named are proven allies, "Aldar's wolf" and
// "a spirit" allies; any other name in the events is an enemy.
inline std::shared_ptr<const models::Encounter> chartFight(double seconds, const std::vector<ChartEv>& events,
                                                           const std::vector<std::string>& players = {}) {
  const core::Time start = core::Time::FromUnix(1700000000);
  auto fight = models::NewEncounter("Keep", start);
  fight->Title = "a gnoll";
  fight->EndTime = start + std::chrono::duration_cast<core::Duration>(std::chrono::duration<double>(seconds));
  fight->LastEventTime = fight->EndTime;
  std::vector<std::string> allies = {"Aldar", "Aldar's wolf", "a spirit"};
  allies.insert(allies.end(), players.begin(), players.end());
  for (const std::string& name : allies) fight->Combatants.emplace(name, models::NewCombatantStats(name, true));
  fight->Prove("Aldar");
  for (const std::string& name : players) fight->Prove(name);
  for (const ChartEv& ev : events) {
    for (const std::string& name : {ev.source, ev.target}) {
      if (!name.empty() && !fight->Combatants.contains(name)) {
        fight->Combatants.emplace(name, models::NewCombatantStats(name, false));
      }
    }
    models::CombatEvent e;
    e.Timestamp = start + std::chrono::duration_cast<core::Duration>(std::chrono::duration<double>(ev.at));
    e.UnixTime = e.Timestamp.Unix();
    e.Source = ev.source;
    e.Target = ev.target;
    e.Ability = ev.ability;
    e.Amount = ev.amount;
    e.Swing = ev.swing;
    e.Type = ev.type;
    e.Fail = ev.fail;
    e.CriticalTier = ev.tier;
    e.IsDispel = ev.dispel;
    e.DamageType = ev.damageType;
    fight->Events.Append(e, fight->Events.Len());
  }
  return fight;
}

}  // namespace vantorel::web::testing

#endif  // VANTOREL_TESTSUPPORT_CHART_FIGHTS_H_
