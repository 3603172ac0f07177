/*
 * Takes an ended fight through its optional steps, keeping it on the calling thread or in a job
 * for the worker.
 */
#include "app/fight_end.h"

#include <chrono>
#include <utility>

namespace vantorel::app {

core::Duration IdleFightPace(Mode mode, double speed) {
  if (FollowsLog(mode)) return std::chrono::milliseconds(500);
  if (Simulates(mode)) return SimulationTick(speed);
  return core::Duration::zero();
}

void FightEnd::Run(const engine::FightPtr& fight) const {
  if (s_.Alerts) s_.Alerts(fight);
  // The fight is saved with what the tracker says now, wherever it is saved.
  const std::string player = s_.Fights->GetPlayerName();
  const core::Duration timeout = s_.Fights->GetCombatTimeout();
  if (s_.Worker != nullptr) {
    // The job holds this, so the FightEnd must outlive it; player and timeout are copies, as the
    // tracker may have moved on by then.
    s_.Worker->Push([this, fight, player, timeout] {
      keep(fight, player, timeout);
      if (s_.Report) s_.Report(fight);
    }, fight->EstimatedBytes());
  } else {
    // Report is not called on this path, even when it is set.
    keep(fight, player, timeout);
  }
  if (s_.Feed) s_.Feed(fight);
  if (s_.Copy) s_.Copy(fight);
  if (s_.Discord) s_.Discord(fight);
}

void FightEnd::keep(const engine::FightPtr& fight, const std::string& player, core::Duration timeout) const {
  if (s_.Save) s_.Save(fight, player, timeout);
  if (s_.Marks) s_.Marks();
  if (s_.Dashboard) s_.Dashboard(fight);
}

}  // namespace vantorel::app
