#ifndef VANTOREL_ENGINE_FIGHT_HISTORY_H_
#define VANTOREL_ENGINE_FIGHT_HISTORY_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "engine/fight_reader.h"
#include "models/encounter.h"

namespace vantorel::engine {

// FightHistory holds the last finished fights, oldest first, and counts
// every fight stored. It has no lock: its owner guards it.
class FightHistory {
 public:
  // How many finished fights are held.
  static constexpr size_t kHeld = 20;

  // Add stores a finished fight, letting go of the oldest beyond kHeld.
  void Add(FightPtr fight);
  // Lighten replaces the held copy of fight by one without its raw lines
  // (and without its events when events is set); the handles others hold
  // keep them.
  void Lighten(const FightPtr& fight, bool events);

  std::vector<FightPtr> All() const { return {held_.begin(), held_.end()}; }
  // Count is the number of fights stored since the start.
  int64_t Count() const { return count_; }
  // LineText gives a raw line of a held fight by fight id and 0-based
  // index.
  std::optional<std::string> LineText(int64_t id, int64_t index) const;

 private:
  std::deque<FightPtr> held_;
  int64_t count_ = 0;
};

// LineOf gives the raw line at index of fight when its id is id.
std::optional<std::string> LineOf(const models::Encounter& fight, int64_t id, int64_t index);

}  // namespace vantorel::engine

#endif  // VANTOREL_ENGINE_FIGHT_HISTORY_H_
