// Fight titles, kinds and bosses, and bosses learnt from surge abilities.

#include <algorithm>
#include <string>
#include <vector>

#include "engine/tracker.h"
#include "sides/lists.h"

namespace vantorel::engine {

namespace {

constexpr std::string_view kUnknownEncounter = "Unknown Encounter";

// candidate is the best name offered so far in one category.
struct candidate {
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

void EncounterTracker::updateEncounterTitleLocked() {
  if (!current_) return;
  models::Encounter& fight = *current_;
  candidate named;
  candidate trash;
  auto offer = [&](const std::string& name, double score) {
    if (knownMobs_.Why(fight.Zone, name).Boss) {
      named.offer(name, score);
    } else {
      trash.offer(name, score);
    }
  };
  auto trueEnemy = [this](const std::string& name) { return sides_.Enemy(name) && !sides_.Ours(name); };
  auto none = [&] { return named.name == nullptr && trash.name == nullptr; };

  // What our side hit hardest; failing that, the enemy that hit hardest;
  // failing that, whatever we hit that is not ours.
  for (const auto& [name, damage] : targetDamage_) {
    if (trueEnemy(name)) offer(name, damage);
  }
  if (none()) {
    for (const auto& [name, c] : fight.Combatants) {
      if (trueEnemy(name)) offer(name, c.Damage);
    }
  }
  if (none()) {
    for (const auto& [name, damage] : targetDamage_) {
      if (!sides_.Ours(name)) offer(name, damage);
    }
  }

  // Bosses come from marks, lists and surges, not from the look of a name.
  std::vector<std::string> bosses;
  for (const auto& [name, c] : fight.Combatants) {  // sorted by bytes
    if (c.IsAlly || !trueEnemy(name)) continue;
    const sides::BossReason why = knownMobs_.Why(fight.Zone, name);
    if (why.Boss && why.Reason != "name") bosses.push_back(name);
  }
  fight.Bosses = std::move(bosses);

  if (named.name != nullptr) {
    fight.Title = sides::EncounterTitle(fight.Zone, *named.name);
    fight.Kind = "named";
  } else if (trash.name != nullptr) {
    fight.Title = *trash.name;
    fight.Kind = "trash";
  } else if (fight.Title.empty()) {
    fight.Title = kUnknownEncounter;
    fight.Kind = "trash";
  }
}

void EncounterTracker::noteSurgeLocked(const models::CombatEvent& e) {
  if (!raid_ || e.Ability.empty() || e.Source.empty() || surgeMobs_.contains(e.Source)) return;
  auto it = surge_.find(e.Ability);
  if (it == surge_.end()) it = surge_.emplace(e.Ability, sides::SurgeAbility(e.Ability)).first;
  if (!it->second || !sides_.Enemy(e.Source) || sides_.Ours(e.Source)) return;
  surgeMobs_.insert(e.Source);
  // A new boss changes the title from this very event on.
  if (knownMobs_.Learn(current_->Zone, e.Source, "boss", "surge")) titleSec_ = 0;
}

void EncounterTracker::UseMobs(sides::Mobs store) {
  if (!store) return;
  std::unique_lock lock(mu_);
  knownMobs_ = std::move(store);
}

}  // namespace vantorel::engine
