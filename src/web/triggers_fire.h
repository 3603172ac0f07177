#ifndef VANTOREL_WEB_TRIGGERS_FIRE_H_
#define VANTOREL_WEB_TRIGGERS_FIRE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "models/encounter.h"

// What the trigger builder suggests in its ability box: the abilities of
// the fights the tracker still holds.
namespace vantorel::web {

// AbilityUse is one suggested ability.
struct AbilityUse {
  std::string Name;   // in the letter case first seen
  bool Mine = false;  // the player used it at least once
  int64_t Count = 0;  // its uses

  bool operator==(const AbilityUse&) const = default;
};

// kMostAbilities is how many abilities the box suggests at most.
inline constexpr size_t kMostAbilities = 300;

// recentAbilities counts every event of the fights that names an ability
// and is a swing (not swing type 0), one count per ability whatever its
// letter case, and orders them: the player's own first, then the most
// used, then by name in byte order; at most kMostAbilities.
std::vector<AbilityUse> recentAbilities(std::string_view player,
                                        const std::vector<std::shared_ptr<const models::Encounter>>& fights);

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_TRIGGERS_FIRE_H_
