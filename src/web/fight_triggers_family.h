#ifndef VANTOREL_WEB_FIGHT_TRIGGERS_FAMILY_H_
#define VANTOREL_WEB_FIGHT_TRIGGERS_FAMILY_H_

#include <functional>
#include <memory>
#include <string>

#include "web/interfaces.h"
#include "web/request.h"

// Triggers started from a saved fight: a line of its story, or an ability
// of one of its combatants. Both only send the player to the trigger
// builder with the form filled in; nothing is saved until the player saves
// there, but for the guide section that a story line's trigger goes into.
namespace vantorel::web {

class FightLoader;
class RouteTable;

// FightTriggersFamily answers "Make trigger" of a story row and "Add a
// timer for" of an ability row. It reads fights through the loader, the
// guides and their sections through the trigger faces (absent: the engine
// isn't running) and the player's name through PlayerName (may be empty).
// It keeps no state.
class FightTriggersFamily {
 public:
  struct Deps {
    const FightLoader* Fights = nullptr;  // required
    TriggerFaces Triggers;
    std::function<std::string()> PlayerName;
  };

  explicit FightTriggersFamily(Deps d) : d_(std::move(d)) {}

  // Register adds the family's rows to the table; each row keeps self,
  // the family itself, alive.
  void Register(RouteTable& table, std::shared_ptr<const FightTriggersFamily> self) const;

 private:
  void handleMakeTrigger(const Request& r, Response& w) const;
  void handleTriggerFromAbility(const Request& r, Response& w) const;

  const Deps d_;
};

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_FIGHT_TRIGGERS_FAMILY_H_
