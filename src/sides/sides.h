#ifndef VANTOREL_SIDES_SIDES_H_
#define VANTOREL_SIDES_SIDES_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "models/events.h"

namespace vantorel::sides {

// NameHash lets the name sets be searched with a string_view.
struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
using NameSet = std::unordered_set<std::string, NameHash, std::equal_to<>>;

// Sides tells who stands on the user's side while a log is read: allies
// (the user, the group or raid and their pets), enemies, and proven players
// (names known to belong to player characters). It learns them from player
// links in raw lines, from the game's group listings and from combat
// events. "YOU" is always an ally and proven; "Unknown" is never proven and
// an event from it teaches nothing.
//
// Sides has no lock: its owner (the tracker) calls every changing method
// under its own write lock. OnProof runs inside such a call and must not
// take the owner's lock.
class Sides {
 public:
  // A fresh object as Forget leaves it, without OnProof.
  Sides();

  // OnProof is called once for each name that becomes proven, "YOU"
  // excepted. May be empty.
  std::function<void(std::string_view)> OnProof;

  // Forget resets allies and proven to {"YOU"}, clears enemies and the
  // roster; OnProof stays.
  void Forget();
  // Seed makes each non-empty name an ally (not proven; it stays an enemy
  // when it was one).
  void Seed(const std::vector<std::string>& names);

  bool Ally(std::string_view name) const { return allies_.contains(name); }
  bool Enemy(std::string_view name) const { return enemies_.contains(name); }
  bool Proven(std::string_view name) const { return proven_.contains(name); }
  // PetOwner gives the owner in "Owner's pet" when the owner is an ally,
  // else "".
  std::string PetOwner(std::string_view name) const;
  // Ours: an ally or a pet of an ally. A true enemy is Enemy and not Ours.
  bool Ours(std::string_view name) const;
  // Changes counts the changes to allies, enemies and proven names: what
  // was read of them holds while it stays the same.
  uint64_t Changes() const { return changes_; }

  // Prove makes the names proven players (and allies, no longer enemies)
  // and returns the names it accepted in input order, duplicates included;
  // empty names and "Unknown" are skipped.
  std::vector<std::string> Prove(const std::vector<std::string>& names);
  // Line proves the players linked in one raw log line.
  std::vector<std::string> Line(std::string_view raw_line);
  // Roster feeds one group-listing event to the roster and proves the
  // names it yields; character is the user's name ("" stands for "YOU").
  std::vector<std::string> Roster(const models::CombatEvent& e, std::string_view character);
  // Observe learns allies and enemies from one combat event.
  void Observe(const models::CombatEvent& e);
  // Seen is what Ally, Enemy and Ours said of one name.
  struct Seen {
    bool ally = false;
    bool enemy = false;
    bool ours = false;
  };
  // Observe, told what the event's source and target are as of the current
  // Changes(), does the same while it looks nothing up when the event
  // teaches nothing new: the common case, as every hit on a known enemy.
  void Observe(const models::CombatEvent& e, const Seen& src, const Seen& tgt);

 private:
  struct RosterState {
    bool capturing = false;
    bool solo = false;
    std::vector<models::GroupRosterMember> members;  // the user first, at most 24
  };

  std::vector<std::string> RosterNames(const models::CombatEvent& e, std::string_view character);
  // AdoptPet makes a pet of an ally an ally; true when the name is one.
  bool AdoptPet(const std::string& name);

  NameSet allies_;
  NameSet enemies_;
  NameSet proven_;
  RosterState roster_;
  uint64_t changes_ = 0;
};

// New gives a fresh Sides.
Sides New();

// LinkedPlayers gives the player names linked in a raw log line
// ("\aPC <id> <name>:<text>"), trimmed, in order, duplicates included.
std::vector<std::string> LinkedPlayers(std::string_view raw_line);

}  // namespace vantorel::sides

#endif  // VANTOREL_SIDES_SIDES_H_
