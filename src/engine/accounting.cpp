// What one booked event adds to the open fight: held wards, combatant sums
// and counts, fight totals, damage per target, and the proofs that keep the
// sides and the fight's proven players up to date.

#include <algorithm>
#include <shared_mutex>
#include <utility>

#include "engine/tracker.h"

namespace vantorel::engine {

using models::CombatEvent;
using models::CriticalTier;
using models::EventType;
using models::FailKind;
using models::SwingType;

void EncounterTracker::flushHeld() {
  std::vector<Pending> due;
  {
    std::unique_lock lock(mu_);
    std::vector<HeldWard> held = std::move(held_);
    held_.clear();
    // These are the tracker's own copies: the caller's events were handed
    // on long ago and stay as they were.
    for (HeldWard& w : held) {
      w.evt.OnPower = false;
      Pending p = processLocked(w.evt, w.line);
      if (p.Due()) due.push_back(std::move(p));
    }
    stampLocked();
  }
  for (Pending& p : due) runPending(std::move(p));
}

void EncounterTracker::addCombatantLocked(NameSlot& slot, const std::string& name) {
  models::Encounter& fight = *current_;
  auto it = fight.Combatants.find(name);
  if (it == fight.Combatants.end()) {
    it = fight.Combatants.emplace(name, models::NewCombatantStats(name, sidesOf(slot, name).side.ally)).first;
    if (sides_.Proven(name)) fight.Prove(name);
  }
  slot.stats = &it->second;  // map nodes stay put
  auto at = std::lower_bound(combatants_.begin(), combatants_.end(), name,
                             [](const NameSlot* s, const std::string& n) { return *s->name < n; });
  combatants_.insert(at, &slot);
}

// Twice an event; only a name's first event in the fight adds it.
inline models::CombatantStats& EncounterTracker::getOrCreateCombatant(NameSlot& slot, const std::string& name) {
  if (slot.stats == nullptr) addCombatantLocked(slot, name);
  slot.stats->IsAlly = sidesOf(slot, name).side.ally;  // follows what the sides learn during the fight
  return *slot.stats;
}

void EncounterTracker::updateMetricsLocked(const CombatEvent& e, NameSlot* src_slot, NameSlot* tgt_slot) {
  models::Encounter& fight = *current_;
  models::CombatantStats* src = src_slot ? &getOrCreateCombatant(*src_slot, e.Source) : nullptr;
  models::CombatantStats* tgt = tgt_slot ? &getOrCreateCombatant(*tgt_slot, e.Target) : nullptr;

  if (e.Type == EventType::Kill) {
    if (src) ++src->Kills;
    if (tgt) ++tgt->Deaths;
    return;
  }
  switch (e.Swing) {
    case SwingType::AutoAttack:
    case SwingType::Ability:
      if (src) ++src->Swings;
      if (e.Fail != FailKind::Landed) {
        if (src) ++src->Misses;
        return;
      }
      if (src) {
        ++src->Hits;
        src->Damage += e.Amount;
        if (e.IsMultiAttack) ++src->MultiAttacks;
        if (e.CriticalTier != CriticalTier::None) {
          ++src->Crits;
          if (e.CriticalTier == CriticalTier::Legendary) ++src->LegendaryCrits;
          if (e.CriticalTier == CriticalTier::Fabled) ++src->FabledCrits;
          if (e.CriticalTier == CriticalTier::Mythical) ++src->MythicalCrits;
        }
      }
      if (tgt) tgt->DamageTaken += e.Amount;
      // Damage by our side to anyone not plainly ours: what titles go by.
      if (!(src_slot ? sidesOf(*src_slot, e.Source).side.enemy : sides_.Enemy(e.Source)) &&
          (tgt_slot ? sidesOf(*tgt_slot, e.Target).side.enemy || !tgt_slot->side.ally
                   : sides_.Enemy(e.Target) || !sides_.Ally(e.Target))) {
        if (tgt_slot == nullptr) {
          targetDamage_[e.Target] += e.Amount;
        } else {
          if (tgt_slot->dealt == nullptr) tgt_slot->dealt = &targetDamage_[e.Target];  // nodes stay put
          *tgt_slot->dealt += e.Amount;
        }
      }
      fight.TotalDamage += e.Amount;  // every side's damage counts
      return;
    case SwingType::Heal:
      if (src) src->Heal += e.Amount;
      if (tgt) tgt->HealTaken += e.Amount;
      fight.TotalHeal += e.Amount;
      if (e.Type == EventType::WardAbsorb) {
        if (src) src->WardAbsorbed += e.Amount;
        fight.TotalWardAbsorbed += e.Amount;
        if (tgt) tgt->BleedThrough += e.BleedThrough;
        fight.TotalBleedThrough += e.BleedThrough;
      }
      return;
    case SwingType::PowerDrain:
      if (src) src->PowerDrain += e.Amount;
      return;
    case SwingType::PowerReplenish:
      if (src) src->PowerReplenish += e.Amount;
      return;
    case SwingType::Cure:
      if (src) {
        ++src->Cures;
        if (e.IsDispel) ++src->Dispels;
      }
      return;
    default:
      return;  // threat only makes the records
  }
}

void EncounterTracker::provedLocked(const std::vector<std::string>& names) {
  if (!current_) return;
  for (const std::string& name : names) {
    auto it = current_->Combatants.find(name);
    if (it == current_->Combatants.end()) continue;  // joins Proven when it first appears
    it->second.IsAlly = true;
    current_->Prove(name);
  }
}

void EncounterTracker::recallKnownLocked() {
  if (!known_) return;
  // Remembered names are not new sightings: keep them out of the store.
  auto callback = std::move(sides_.OnProof);
  sides_.OnProof = nullptr;
  provedLocked(sides_.Prove(known_.Names(server_)));
  sides_.OnProof = std::move(callback);
}

void EncounterTracker::SetPowerWardsAsReplenish(bool on) {
  std::unique_lock lock(mu_);
  powerWardsAsReplenish_ = on;
}

void EncounterTracker::SeedAllies(const std::vector<std::string>& names) {
  std::unique_lock lock(mu_);
  sides_.Seed(names);
}

void EncounterTracker::ProvePlayers(const std::vector<std::string>& names) {
  std::unique_lock lock(mu_);
  provedLocked(sides_.Prove(names));
}

void EncounterTracker::UseKnown(sides::Known store) {
  std::unique_lock lock(mu_);
  known_ = std::move(store);
  sides_.OnProof = [this](std::string_view name) {
    // Runs under the tracker's write lock (Known's own lock comes after).
    known_.Add(server_, name, clock_->Now());
  };
  recallKnownLocked();
}

void EncounterTracker::SetServer(std::string_view server) {
  std::unique_lock lock(mu_);
  server_ = server;
  recallKnownLocked();
}

void EncounterTracker::ForgetPeople() {
  std::unique_lock lock(mu_);
  sides_.Forget();
}

}  // namespace vantorel::engine
