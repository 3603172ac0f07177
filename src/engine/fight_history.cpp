/*
 * Holds a bounded queue of finished fights and finds single raw lines in them by fight id and
 * index.
 */
#include "engine/fight_history.h"

#include <memory>
#include <utility>

namespace vantorel::engine {

void FightHistory::Add(FightPtr fight) {
  held_.push_back(std::move(fight));
  // Never lowered when old fights drop out, so it can exceed the number held.
  ++count_;
  while (held_.size() > kHeld) held_.pop_front();
}

void FightHistory::Lighten(const FightPtr& fight, bool events) {
  for (FightPtr& held : held_) {
    if (held != fight) continue;
    // Held fights are shared, so a slimmer copy takes the slot and the original stays untouched. A
    // fight no longer held matches nothing.
    auto light = std::make_shared<models::Encounter>(*held);
    light->RawLines.clear();
    if (events) light->Events = models::Ledger();
    held = std::move(light);
    break;
  }
}

std::optional<std::string> LineOf(const models::Encounter& fight, int64_t id, int64_t index) {
  if (index < 0 || fight.ID != id || static_cast<size_t>(index) >= fight.RawLines.size()) return std::nullopt;
  return std::string(fight.RawLines[static_cast<size_t>(index)]);
}

std::optional<std::string> FightHistory::LineText(int64_t id, int64_t index) const {
  for (const FightPtr& f : held_) {
    if (auto line = LineOf(*f, id, index)) return line;
  }
  return std::nullopt;
}

}  // namespace vantorel::engine
