/*
 * Builds finished encounters for tests and reads lists back out of them. One fixed fight goes
 * through FightBuilder, which sets combatant sums and appends events separately; the others are
 * filled straight from a FightSpec and get no events. Both kinds come back as shared pointers to
 * const, so callers can read a fight but not alter it.
 */
#include "testsupport/fights.h"

#include <utility>

namespace vantorel::testsupport {

using models::EventType;
using models::FailKind;
using models::SwingType;

std::shared_ptr<const models::Encounter> GorakFight() {
  FightBuilder b("Gorak", "Test Zone", kStartUnix, 75);
  models::CombatantStats& ann = b.Combatant("Ann", true);
  ann.Damage = 90000;
  ann.DamageTaken = 50000;
  ann.Hits = 10;
  ann.Crits = 3;
  ann.MultiAttacks = 1;
  ann.Kills = 1;
  b.Combatant("Ann's wolf", true).Damage = 10000;
  models::CombatantStats& bob = b.Combatant("Bob", true);
  bob.Damage = 50000;
  bob.Hits = 4;
  models::CombatantStats& cid = b.Combatant("Cid", true);
  cid.Heal = 5000;
  cid.WardAbsorbed = 2500;
  b.Combatant("Dee", true);  // did nothing
  b.Combatant("Gorak", false).Damage = 1000000;
  // The total counts both sides: 90000 + 10000 + 50000 from the allies plus Gorak's 1000000.
  b.Fight().TotalDamage = 1150000;
  b.Fight().TotalWardAbsorbed = 2500;
  b.Fight().TotalBleedThrough = 500;

  // Nothing reconciles these events with the sums above: Ann's landed hits add up to 27500, not
  // 90000. The missed Trip and Strike carry non-zero amounts, so code that sums amounts without
  // checking the fail kind gets a different result.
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
  // Done moves the encounter out of the builder, so b.Fight() and b.Event() must not be called
  // after it.
  return b.Done();
}

std::shared_ptr<const models::Encounter> MakeFight(const FightSpec& s) {
  auto f = models::NewEncounter(s.zone, s.start);
  f->ID = s.id;
  f->Title = s.title;
  f->StartTime = s.start;
  f->EndTime = s.start + std::chrono::seconds(s.seconds);
  f->LastEventTime = f->EndTime;
  f->Bosses = s.bosses;
  for (const auto& [name, dmg] : s.allies) {
    auto st = models::NewCombatantStats(name, true);
    st.Damage = dmg;
    st.Heal = dmg / 2;
    st.Kills = 1;
    f->Combatants[name] = st;
    // Only allies add to the total here, unlike in GorakFight; enemies get a death but no damage.
    f->TotalDamage += dmg;
  }
  // Enemies are stored after allies under the same key, so a name in both lists ends up as the
  // enemy while its damage stays in the total.
  for (const auto& name : s.enemies) {
    auto st = models::NewCombatantStats(name, false);
    st.Deaths = 1;
    f->Combatants[name] = st;
  }
  for (const auto& p : s.proven) f->Proven.insert(p);
  for (const auto& l : s.lines) f->RawLines.push_back(l);
  if (s.stats) f->Stats.push_back(models::StatSnapshot{s.start, {1, 2}});
  return std::shared_ptr<const models::Encounter>(std::move(f));
}

std::shared_ptr<const models::Encounter> MakeFight(int64_t id) {
  FightSpec s;
  s.id = id;
  return MakeFight(s);
}

std::vector<std::string> RawLines(const models::Encounter& fight) {
  std::vector<std::string> out;
  for (size_t i = 0; i < fight.RawLines.size(); ++i) out.emplace_back(fight.RawLines[i]);
  return out;
}

std::vector<int64_t> LineNos(const models::Encounter& fight) {
  std::vector<int64_t> out;
  // The -1 placeholder keeps the result aligned with the ledger: entry i belongs to event i.
  for (int64_t i = 0; i < fight.Events.Len(); ++i) out.push_back(fight.Events.LineNo(i).value_or(-1));
  return out;
}

}  // namespace vantorel::testsupport
