// Fight titles, kinds and bosses, and bosses learnt from surge abilities.

#include <algorithm>
#include <string>
#include <vector>

#include "engine/tracker.h"
#include "sides/lists.h"

namespace vantorel::engine {

namespace {

constexpr std::string_view kUnknownEncounter = "Unknown Encounter";

// Candidate is the best name offered so far in one category.
struct Candidate {
  const std::string* name = nullptr;
  double score = 0;

  void offer(const std::string& n, double s) {
    if (name == nullptr || s > score || (s == score && n < *name)) {
      name = &n;
      score = s;
    }
  }
};

}  // namespace

EncounterTracker::NameSlot& EncounterTracker::verdictOf(NameSlot& slot, const std::string& name) {
  if (slot.whyAt != verdictGen_) {
    slot.why = knownMobs_.Why(current_->Zone, name);
    slot.whyAt = verdictGen_;
  }
  return slot;
}

void EncounterTracker::updateEncounterTitleLocked() {
  if (!current_) return;
  models::Encounter& fight = *current_;
  // A mark or a learnt boss anywhere makes every verdict stale.
  if (const uint64_t at = knownMobs_.Changes(); at != verdictsAt_) {
    verdictsAt_ = at;
    ++verdictGen_;
  }
  // Every name of the fight has its slot but "" as a target: that one is
  // asked afresh each time.
  NameSlot spare;
  auto slotOf = [&](const std::string& name) -> NameSlot& {
    if (auto it = slots_.find(name); it != slots_.end()) return it->second;
    spare = NameSlot{};
    return spare;
  };
  Candidate named;
  Candidate trash;
  auto offer = [&](NameSlot& slot, const std::string& name, double score) {
    if (verdictOf(slot, name).why.Boss) {
      named.offer(name, score);
    } else {
      trash.offer(name, score);
    }
  };
  auto true_enemy = [this](NameSlot& slot, const std::string& name) {
    const NameSlot& s = sidesOf(slot, name);
    return s.side.enemy && !s.side.ours;
  };
  auto none = [&] { return named.name == nullptr && trash.name == nullptr; };

  // What our side hit hardest; failing that, the enemy that hit hardest;
  // failing that, whatever we hit that is not ours.
  for (const auto& [name, damage] : targetDamage_) {
    NameSlot& slot = slotOf(name);
    if (true_enemy(slot, name)) offer(slot, name, damage);
  }
  if (none()) {
    for (NameSlot* slot : combatants_) {
      if (true_enemy(*slot, *slot->name)) offer(*slot, *slot->name, slot->stats->Damage);
    }
  }
  if (none()) {
    for (const auto& [name, damage] : targetDamage_) {
      NameSlot& slot = slotOf(name);
      if (!sidesOf(slot, name).side.ours) offer(slot, name, damage);
    }
  }

  // Bosses come from marks, lists and surges, not from the look of a name.
  // Built in place: the list rarely changes, so its storage is reused.
  size_t bosses = 0;
  for (NameSlot* s : combatants_) {  // sorted by bytes
    const std::string& name = *s->name;
    NameSlot& slot = *s;
    if (slot.stats->IsAlly || !true_enemy(slot, name)) continue;
    const sides::BossReason why = verdictOf(slot, name).why;
    if (!why.Boss || why.Reason == "name") continue;
    if (bosses < fight.Bosses.size()) {
      if (fight.Bosses[bosses] != name) fight.Bosses[bosses] = name;
    } else {
      fight.Bosses.push_back(name);
    }
    ++bosses;
  }
  fight.Bosses.resize(bosses);

  if (named.name != nullptr) {
    NameSlot& slot = slotOf(*named.name);
    if (!slot.title) slot.title = sides::EncounterTitle(fight.Zone, *named.name);
    fight.Title = *slot.title;
    fight.Kind = "named";
  } else if (trash.name != nullptr) {
    fight.Title = *trash.name;
    fight.Kind = "trash";
  } else if (fight.Title.empty()) {
    fight.Title = kUnknownEncounter;
    fight.Kind = "trash";
  }
}

void EncounterTracker::noteSurgeLocked(const models::CombatEvent& e, NameSlot* src, uint32_t ability) {
  if (!raid_ || e.Ability.empty() || src == nullptr || src->surge) return;
  AbilityFacts& facts = abilityLocked(ability);
  if (facts.surge < 0) {
    auto it = surge_.find(e.Ability);
    if (it == surge_.end()) it = surge_.emplace(e.Ability, sides::SurgeAbility(e.Ability)).first;
    facts.surge = it->second ? 1 : 0;
  }
  if (facts.surge == 0 || !sides_.Enemy(e.Source) || sides_.Ours(e.Source)) return;
  src->surge = true;
  // A new boss changes the title from this very event on.
  if (knownMobs_.Learn(current_->Zone, e.Source, "boss", "surge")) titleSec_ = 0;
}

void EncounterTracker::UseMobs(sides::Mobs store) {
  if (!store) return;
  std::unique_lock lock(mu_);
  knownMobs_ = std::move(store);
  ++verdictGen_;  // the new store's count says nothing of the old one's
}

}  // namespace vantorel::engine
