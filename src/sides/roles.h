#ifndef VANTOREL_SIDES_ROLES_H_
#define VANTOREL_SIDES_ROLES_H_

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "models/encounter.h"
#include "models/naming.h"

namespace vantorel::sides {

// Roles tells, for one fight, which allies are players and which are pets,
// mercenaries or companions, with their owners where known. It never
// changes once made.
class Roles {
 public:
  // Owner is the name itself for a player, the owner for a pet, and "" for
  // an ownerless pet or a name the roles do not hold.
  std::string Owner(std::string_view name) const;
  bool Player(std::string_view name) const;
  // Pet gives the owner ("" when unknown) when the name is a pet at all.
  std::optional<std::string> Pet(std::string_view name) const;
  // Players lists the players in byte order.
  std::vector<std::string> Players() const;
  // Problem warns when the fight has more players than a raid can hold.
  std::string Problem() const;

 private:
  friend class Builder;
  std::set<std::string, std::less<>> players_;
  std::map<std::string, std::string, std::less<>> pets_;  // name -> owner or ""
};

// Builder collects the names of a fight and the abilities they used; the
// live story feeds one event by event.
class Builder {
 public:
  // Saw notes one appearance of a name, with the ability it used or "".
  // An interception marks its interceptor as a channeler's pet.
  void Saw(std::string_view name, std::string_view ability);
  // Roles classifies every name seen so far, in a new Roles.
  sides::Roles Roles() const;

 private:
  friend Builder NewBuilder(models::NameTest is_ally, models::NameTest is_proven);
  // ownerOf reads an ally owner from a pet's name in either form the game
  // writes: "Bob's wolf" or "Fluffy <Bob's pet>".
  std::string ownerOf(std::string_view name) const;
  models::NameTest is_ally_;
  models::NameTest is_proven_;  // may be empty: no one is proven
  std::set<std::string, std::less<>> named_;  // used an ability with a capital
  std::set<std::string, std::less<>> interceptors_;  // channelers' pets
  std::set<std::string, std::less<>> seen_;
};

// NewBuilder makes a builder with an ally test and an optional proof test.
Builder NewBuilder(models::NameTest is_ally, models::NameTest is_proven = nullptr);

// Of gives the roles of a stored fight from its ally and proven marks, its
// combatants and the abilities each source used.
Roles Of(const models::Encounter& fight);

}  // namespace vantorel::sides

#endif  // VANTOREL_SIDES_ROLES_H_
