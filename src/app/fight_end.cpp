#include "app/fight_end.h"

#include <chrono>
#include <utility>

namespace vantorel::app {

core::Duration IdleFightPace(const Mode& mode, double speed) {
  if (mode.Live) return std::chrono::milliseconds(500);
  if (mode.Simulating) return SimulationTick(speed);
  return core::Duration::zero();
}

void FightEnd::Run(const engine::FightPtr& fight) const {
  if (s_.Alerts) s_.Alerts(fight);
  // The fight is saved with what the tracker says now, wherever it is saved.
  const std::string player = s_.Fights->GetPlayerName();
  const core::Duration timeout = s_.Fights->GetCombatTimeout();
  const bool saveHere = s_.Worker == nullptr || !s_.SaveOnWorker;
  if (saveHere) {
    if (s_.Save) s_.Save(fight, player, timeout);
    if (s_.Marks) s_.Marks();
  }
  if (s_.Dashboard) s_.Dashboard(fight);
  if (s_.Feed) s_.Feed(fight);
  if (s_.Worker != nullptr) {
    s_.Worker->Push([this, fight, player, timeout, saveThere = !saveHere] {
      if (saveThere) {
        if (s_.Save) s_.Save(fight, player, timeout);
        if (s_.Marks) s_.Marks();
      }
      if (s_.Report) s_.Report(fight);
    }, fight->EstimatedBytes());
  }
  if (s_.Copy) s_.Copy(fight);
  if (s_.Discord) s_.Discord(fight);
}

}  // namespace vantorel::app
