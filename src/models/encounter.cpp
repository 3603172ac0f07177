/*
 * Works out a fight's figures from the sums, times and events stored in it. Results are computed
 * anew on each call, so they follow an open fight as it grows; Prove is the one method that
 * changes it.
 */
#include "models/encounter.h"

#include <algorithm>

#include "models/naming.h"

namespace vantorel::models {

double CombatantStats::CritRate() const {
  return Hits == 0 ? 0 : static_cast<double>(Crits) / static_cast<double>(Hits) * 100;
}

double CombatantStats::MultiAttackRate() const {
  return Hits == 0 ? 0 : static_cast<double>(MultiAttacks) / static_cast<double>(Hits) * 100;
}

CombatantStats NewCombatantStats(std::string_view name, bool ally) {
  CombatantStats s;
  s.Name = name;
  s.IsAlly = ally;
  return s;
}

// The floor of 1 also keeps TotalDPS from dividing by zero: 300 damage in a single instant gives
// 300.
double Encounter::Duration() const { return std::max(1.0, core::Seconds(EndTime - StartTime)); }

core::Time Encounter::SpanEnd() const {
  core::Time end = EndTime;
  // Looks at each event, so the result does not depend on their order.
  for (const EventView& e : Events.Views()) {
    if (e.Timestamp > end) end = e.Timestamp;
  }
  return end;
}

double Encounter::TotalDPS() const {
  double damage = 0;
  for (const auto& [name, c] : Combatants) {
    if (c.IsAlly) damage += c.Damage;
  }
  return damage / Duration();
}

double Encounter::BleedThroughRate() const {
  const double warded = TotalWardAbsorbed + TotalBleedThrough;
  // Written as a negation so that NaN gives 0 too. With 300 absorbed and 100 through, the rate is
  // 25.
  if (!(warded > 0)) return 0;
  return TotalBleedThrough / warded * 100;
}

bool Encounter::IsAlly(std::string_view name) const {
  auto it = Combatants.find(name);
  return it != Combatants.end() && it->second.IsAlly;
}

bool Encounter::IsProven(std::string_view name) const { return Proven.contains(name); }

void Encounter::Prove(std::string_view name) {
  // Most calls repeat a name: look before making a node.
  auto it = Proven.lower_bound(name);
  if (it == Proven.end() || *it != name) Proven.emplace_hint(it, name);
}

std::set<std::string, std::less<>> Encounter::Enemies() const {
  std::set<std::string, std::less<>> out;
  for (const auto& [name, c] : Combatants) {
    if (!c.IsAlly && !name.empty() && name != "Unknown") out.insert(name);
  }
  return out;
}

bool Encounter::NamedMob(std::string_view name) const {
  // An undecided fight, with an empty Kind, goes on to the tests below.
  if (Kind == "trash") return false;
  if (!Bosses.empty()) return std::find(Bosses.begin(), Bosses.end(), name) != Bosses.end();
  return IsNamedMob(name);
}

std::vector<std::string> Encounter::NamedMobs() const {
  if (Kind != "named") return {};
  if (!Bosses.empty()) return Bosses;
  // Points at the map's own keys, which stay valid as Combatants is not changed here.
  std::vector<std::pair<const std::string*, double>> candidates;  // name, damage taken
  double top = 0;
  for (const auto& [name, c] : Combatants) {
    if (c.IsAlly || name.empty() || name == "Unknown" || !IsNamedMob(name)) continue;
    candidates.emplace_back(&name, c.DamageTaken);
    top = std::max(top, c.DamageTaken);
  }
  std::vector<std::string> out;
  for (const auto& [name, taken] : candidates) {
    // With a top of 1000, a mob that took 200 stays and one that took 199 goes. With a top of 0
    // all candidates stay.
    if (taken >= 0.2 * top) out.push_back(*name);
  }
  if (out.empty() && IsNamedMob(Title)) out.push_back(Title);
  std::sort(out.begin(), out.end());
  return out;
}

size_t Encounter::EstimatedBytes() const {
  size_t n = static_cast<size_t>(Events.Len()) * kEventEstimate;
  for (const std::string_view line : RawLines) n += LineEstimate(line);
  return n;
}

std::unique_ptr<Encounter> NewEncounter(std::string_view zone, core::Time start) {
  auto e = std::make_unique<Encounter>();
  e->Zone = zone;
  // All three times start equal, so the idle test has a real time to measure from before any
  // further event.
  e->StartTime = start;
  e->EndTime = start;
  e->LastEventTime = start;
  return e;
}

}  // namespace vantorel::models
