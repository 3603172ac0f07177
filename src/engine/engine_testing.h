/*
 * Builds finished fights without running a parser, for code that only reads them. FightBuilder
 * owns one encounter while it is filled: Combatant and Fight give direct access to totals, and
 * Event adds to the ledger. The two sides are never reconciled, so whoever sets a total must also
 * set whatever should agree with it. Done gives the fight away and must be the last call.
 */
#ifndef VANTOREL_ENGINE_ENGINE_TESTING_H_
#define VANTOREL_ENGINE_ENGINE_TESTING_H_

// Test support: fights built by hand, with their combatants' totals set
// directly and their events appended to the ledger.

#include <chrono>
#include <memory>
#include <string>

#include "models/encounter.h"

namespace vantorel::engine::testing {

using models::EventType;
using models::FailKind;
using models::SwingType;

inline constexpr int64_t kStartUnix = 1700000000;  // 22:13:20 UTC

// Filled by position, as in {"Ann", "Gorak", "Slash", 5000}, where the defaults make it landed
// ability damage. Swapping two of the string fields would still compile but change what every such
// row means.
struct Ev {
  std::string source;
  std::string target;
  std::string ability;
  double amount = 0;
  SwingType swing = SwingType::Ability;
  EventType type = EventType::Damage;
  FailKind fail = FailKind::Landed;
};

class FightBuilder {
 public:
  FightBuilder(std::string title, std::string zone, int64_t start_unix, int64_t seconds)
      : fight_(models::NewEncounter(zone, core::Time::FromUnix(start_unix))) {
    fight_->Title = std::move(title);
    fight_->EndTime = fight_->StartTime + std::chrono::seconds(seconds);
    fight_->LastEventTime = fight_->EndTime;
  }

  // Combatant adds a name with its ally mark; set its sums on the result.
  models::CombatantStats& Combatant(const std::string& name, bool ally) {
    // Naming someone a second time replaces the entry with fresh stats, so earlier sums are lost;
    // keep the returned reference instead.
    return fight_->Combatants.insert_or_assign(name, models::NewCombatantStats(name, ally)).first->second;
  }

  FightBuilder& Event(const Ev& ev) {
    models::CombatEvent e;
    // Events are spaced 100 ms by their position: the first is at the start, the third at 200 ms.
    // The fight's end stays as the constructor set it.
    e.Timestamp = fight_->StartTime + std::chrono::milliseconds(100 * fight_->Events.Len());
    e.Source = ev.source;
    e.Target = ev.target;
    e.Ability = ev.ability;
    e.Amount = ev.amount;
    e.Swing = ev.swing;
    e.Type = ev.type;
    e.Fail = ev.fail;
    // The event's own index serves as its line number; the builder adds no raw lines for it to
    // point to.
    fight_->Events.Append(e, fight_->Events.Len());
    return *this;
  }

  models::Encounter& Fight() { return *fight_; }
  // Leaves the builder empty: after this call Fight, Event and Combatant would go through a null
  // pointer.
  std::shared_ptr<const models::Encounter> Done() { return std::move(fight_); }

 private:
  std::unique_ptr<models::Encounter> fight_;
};

// GorakFight is a 75 s fight of three players, a pet and a healer against
// Gorak: the allies dealt 150K (Ann 90K, her wolf 10K, Bob 50K).
inline std::shared_ptr<const models::Encounter> GorakFight() {
  FightBuilder b("Gorak", "Test Zone", kStartUnix, 75);
  models::CombatantStats& ann = b.Combatant("Ann", true);
  ann.Damage = 90000;
  ann.DamageTaken = 50000;
  ann.Hits = 10;
  ann.Crits = 3;
  ann.MultiAttacks = 1;
  ann.Kills = 1;
  // The pet is a combatant of its own, so its 10000 is not part of Ann's 90000.
  b.Combatant("Ann's wolf", true).Damage = 10000;
  models::CombatantStats& bob = b.Combatant("Bob", true);
  bob.Damage = 50000;
  bob.Hits = 4;
  models::CombatantStats& cid = b.Combatant("Cid", true);
  cid.Heal = 5000;
  cid.WardAbsorbed = 2500;
  b.Combatant("Dee", true);  // did nothing
  b.Combatant("Gorak", false).Damage = 1000000;
  // Both sides together: 150000 from the allies and 1000000 from Gorak.
  b.Fight().TotalDamage = 1150000;
  b.Fight().TotalWardAbsorbed = 2500;
  b.Fight().TotalBleedThrough = 500;

  // The ledger does not add up to the sums above: Ann's landed hits here come to 27500, not 90000.
  // The failed Trip and Strike carry amounts, so a reader that ignores Fail gets 30000 and 20000
  // too much.
  b.Event({"Ann", "Gorak", "Slash", 5000})
      .Event({"Ann's wolf", "Gorak", "Bite", 16000})
      .Event({"Ann", "Gorak", "Slash", 12000})
      .Event({"Ann", "Gorak", "Stab", 4000})
      .Event({"Ann", "Gorak", "Kick", 3000})
      .Event({"Ann", "Gorak", "Bash", 2000})
      .Event({"Ann", "Gorak", "Jab", 1000})
      .Event({"Ann", "Gorak", "Poke", 500})
      .Event({"Ann", "Gorak", "Trip", 30000, SwingType::Ability, EventType::Damage, FailKind::Missed})
      .Event({"Ann", "Gorak", "Trip", 0, SwingType::Ability, EventType::Damage, FailKind::Avoided})
      .Event({"Ann", "Gorak", "Gouge", 0, SwingType::Ability, EventType::Damage, FailKind::Missed})
      .Event({"Bob", "Gorak", "crush", 15000, SwingType::AutoAttack})
      .Event({"Bob", "Gorak", "Strike", 11000})
      .Event({"Bob", "Gorak", "Strike", 20000, SwingType::Ability, EventType::Damage, FailKind::Missed})
      .Event({"Gorak", "Ann", "Crush", 50000})
      .Event({"Cid", "Ann", "Divine Light", 3000, SwingType::Heal, EventType::Heal})
      .Event({"Cid", "Ann", "Ward of Faith", 2000, SwingType::Heal, EventType::WardAbsorb});
  return b.Done();
}

}  // namespace vantorel::engine::testing

#endif  // VANTOREL_ENGINE_ENGINE_TESTING_H_
