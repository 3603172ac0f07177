#ifndef VANTOREL_STORY_LIVE_H_
#define VANTOREL_STORY_LIVE_H_

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/time.h"
#include "models/encounter.h"
#include "models/ledger.h"
#include "models/naming.h"
#include "sides/roles.h"
#include "story/entry.h"
#include "story/lines.h"

namespace vantorel::story {

// Live tells the story of the fight in progress, one stored event and one
// kept raw line at a time. It is not safe for concurrent use: its owner
// calls it under a lock of its own. The ally and proof tests it is given
// may take the tracker's read lock, so it must not be fed while the
// tracker's write lock is held.
class Live {
 public:
  Live(const Live&) = delete;
  Live& operator=(const Live&) = delete;

  // Event gives the entries one stored event causes, possibly none: for a
  // Kill at most its kill or death entry; otherwise the "joins" entries of
  // mobs announced by it, then an "ability" entry when a mob starts a run
  // of uses of an ability (uses at most 8 s apart make one run).
  std::vector<Entry> Event(const models::EventView& e);

  // Line gives what a raw line tells, with this fight's clock, raid names
  // and enemies.
  std::optional<Entry> Line(std::string_view line) const;

 private:
  friend std::unique_ptr<Live> NewLive(core::Time start, models::NameTest is_ally, models::NameTest is_proven);
  Live(core::Time start, models::NameTest is_ally, models::NameTest is_proven);

  // One enemy's sightings.
  struct Sighted {
    int n = 0;
    core::Time last;
    std::vector<core::Time> arrivals;  // not yet reported
  };
  // The key of hit_: one mob's ability.
  struct AbilityKey {
    std::string mob;
    std::string ability;
    auto operator<=>(const AbilityKey&) const = default;
  };

  double at(core::Time t) const;
  void see(std::string_view name);
  void sight(std::string_view name, core::Time t, std::vector<Entry>& out);

  core::Time start_;
  // Holds only the names seen so far with their ally marks, so that the
  // roles, raid names and enemies are worked out as for a stored fight.
  std::unique_ptr<models::Encounter> fight_;
  models::NameTest is_ally_;
  sides::Builder roles_;
  NameSet raid_;
  NameSet enemies_;
  std::map<AbilityKey, double> hit_;  // the second of each mob ability's last use
  std::map<std::string, Sighted, std::less<>> mobs_;
};

// NewLive starts the story of a fight that began at start. is_ally is the
// tracker's ally test; is_proven its proof test, which may be empty.
std::unique_ptr<Live> NewLive(core::Time start, models::NameTest is_ally, models::NameTest is_proven = nullptr);

}  // namespace vantorel::story

#endif  // VANTOREL_STORY_LIVE_H_
