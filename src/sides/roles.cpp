/*
 * Sorts the names of one fight into players and pets. Names and their abilities go in through
 * Builder::Saw, which only fills sets; Builder::Roles then runs the ally and proof tests over each
 * seen name and files it in one of the two containers that the queries read. Of drives the same
 * path for a stored fight.
 */
#include "sides/roles.h"

#include <fmt/format.h>

#include "core/strings.h"
#include "models/events.h"

namespace vantorel::sides {

namespace {

// Only the first number takes part in the test in Problem; the other two are printed, so all three
// must agree: 4 * 6 = 24.
constexpr int kRaidSize = 24;
constexpr int kRaidGroups = 4;
constexpr int kGroupSize = 6;

}  // namespace

std::string Roles::Owner(std::string_view name) const {
  if (players_.contains(name)) return std::string(name);
  auto it = pets_.find(name);
  return it == pets_.end() ? "" : it->second;
}

bool Roles::Player(std::string_view name) const { return players_.contains(name); }

std::optional<std::string> Roles::Pet(std::string_view name) const {
  auto it = pets_.find(name);
  if (it == pets_.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> Roles::Players() const { return {players_.begin(), players_.end()}; }

std::string Roles::Problem() const {
  const auto n = players_.size();
  if (n <= static_cast<size_t>(kRaidSize)) return "";
  return fmt::format(
      "{} players in one fight, but a raid holds {} ({} groups of {}): some pets or mobs were taken for players.", n,
      kRaidSize, kRaidGroups, kGroupSize);
}

Builder NewBuilder(models::NameTest is_ally, models::NameTest is_proven) {
  Builder b;
  b.is_ally_ = std::move(is_ally);
  b.is_proven_ = std::move(is_proven);
  return b;
}

void Builder::Saw(std::string_view name, std::string_view ability) {
  if (name.empty()) return;
  if (!seen_.contains(name)) seen_.emplace(name);
  if (ability == models::kInterceptionAbility) {
    // The game writes no owner on an interception, and its capital would
    // otherwise make the pet a player of its own.
    if (!interceptors_.contains(name)) interceptors_.emplace(name);
    return;
  }
  if (!ability.empty() && !named_.contains(name) && core::IsUpperFirst(ability)) named_.emplace(name);
}

std::string Builder::ownerOf(std::string_view name) const {
  if (!is_ally_) return "";
  if (std::string owner = models::PetOwner(name, is_ally_); !owner.empty()) return owner;
  return models::TaggedPetOwner(name, is_ally_);
}

Roles Builder::Roles() const {
  sides::Roles r;
  for (const std::string& name : seen_) {
    const bool ally = is_ally_ && is_ally_(name);
    const bool proven = is_proven_ && is_proven_(name);
    if (!ally && !proven) continue;
    // Proof comes before the form of the name, so a proven name is a player even when it is no
    // ally or is spelled like a pet.
    if (proven) {
      r.players_.insert(name);
      continue;
    }
    // Must come before the test for a blank: "Alice's wolf" holds one too and would lose its owner
    // there.
    if (std::string owner = ownerOf(name); !owner.empty()) {
      r.pets_.emplace(name, std::move(owner));
    } else if (interceptors_.contains(name) || name.find(' ') != std::string::npos || name == "Unknown") {
      r.pets_.emplace(name, "");
    } else if (named_.contains(name)) {
      r.players_.insert(name);
    } else {
      r.pets_.emplace(name, "");
    }
  }
  return r;
}

Roles Of(const models::Encounter& fight) {
  Builder b = NewBuilder([&fight](std::string_view n) { return fight.IsAlly(n); },
                         [&fight](std::string_view n) { return fight.IsProven(n); });
  // No ability is known here, but a combatant that no event names is still classified.
  for (const auto& [name, stats] : fight.Combatants) b.Saw(name, "");
  for (const models::EventView e : fight.Events.Views()) {
    b.Saw(e.Source, e.Ability);
    // The ability belongs to the source, so the target gets none.
    b.Saw(e.Target, "");
  }
  return b.Roles();
}

}  // namespace vantorel::sides
