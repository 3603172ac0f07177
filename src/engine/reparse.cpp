/*
 * Runs saved lines through a fresh dispatcher and folds whatever fights come out into one. Reparse
 * sets up names, zone, sides and time-out first, then feeds the lines and collects each fight
 * through the end-of-fight callback. With several pieces, absorb joins the later ones to a copy of
 * the first, in order, and leaves the summing to addTotals.
 */
#include "engine/reparse.h"

#include <memory>
#include <utility>

#include "engine/dispatcher.h"

namespace vantorel::engine {

namespace {

// absorb merges a later piece of the same saved fight into the first one.
void absorb(models::Encounter& first, const models::Encounter& later) {
  // The piece is shared read-only: move from a snapshot of its ledger.
  models::Ledger events = later.Events;
  first.Events.MoveFrom(events, core::Duration::zero());
  first.Stats.insert(first.Stats.end(), later.Stats.begin(), later.Stats.end());
  first.Insights.insert(first.Insights.end(), later.Insights.begin(), later.Insights.end());
  // Stat names are only appended while one dispatcher runs, so the longer list begins with the
  // shorter one and fits the snapshots of both pieces.
  if (later.StatNames.size() > first.StatNames.size()) first.StatNames = later.StatNames;
  first.EndTime = later.EndTime;
  internal::addTotals(first, later);
}

}  // namespace

FightPtr Reparse(std::span<const std::string> lines, std::string_view player, std::string_view zone,
                 core::Duration timeout, const std::vector<std::string>& allies, const std::vector<std::string>& proven,
                 const sides::Mobs& mobs, const regex::Options& options) {
  ParserOptions o{.Parsing = options};
  // A time-out of zero or less leaves the tracker's default in place.
  if (timeout > core::Duration::zero()) o.Tracker.CombatTimeout = timeout;
  o.Tracker.KeepLines = false;
  std::unique_ptr<Parser> p = New(std::move(o));
  p->SetPlayerName(player);
  if (!zone.empty()) p->SetCurrentZone(zone);
  EncounterTracker& tracker = p->Tracker();
  // Sides have to be known before the first line is processed, since the fights are built up as
  // the lines arrive.
  tracker.SeedAllies(allies);
  tracker.ProvePlayers(proven);
  tracker.UseMobs(mobs);

  // The tracker holds only its last 20 fights; a saved fight may fall apart
  // into more pieces than that, so every piece is collected as it ends.
  std::vector<FightPtr> pieces;
  tracker.OnFightEnd([&pieces](const FightPtr& fight) { pieces.push_back(fight); });

  for (const std::string& line : lines) p->ProcessLine(line);
  // Finish ends a fight that is still open after the last line, which hands it to the callback;
  // without this call that piece would be missing.
  p->Finish();

  if (pieces.empty()) return nullptr;
  if (pieces.size() == 1) return pieces.front();
  // The pieces are shared read-only, so the merge works on a copy of the first. A lone piece needs
  // no copy and is returned as it is.
  auto merged = std::make_shared<models::Encounter>(*pieces.front());
  for (size_t i = 1; i < pieces.size(); ++i) absorb(*merged, *pieces[i]);
  return merged;
}

namespace internal {

void addTotals(models::Encounter& into, const models::Encounter& from) {
  into.TotalDamage += from.TotalDamage;
  into.TotalHeal += from.TotalHeal;
  into.TotalWardAbsorbed += from.TotalWardAbsorbed;
  into.TotalBleedThrough += from.TotalBleedThrough;
  into.Proven.insert(from.Proven.begin(), from.Proven.end());

  for (const auto& [name, src] : from.Combatants) {
    auto it = into.Combatants.find(name);
    if (it == into.Combatants.end()) {
      // A copied record brings its ally mark along with its numbers.
      into.Combatants.emplace(name, src);
      continue;
    }
    models::CombatantStats& dst = it->second;
    dst.IsAlly = dst.IsAlly || src.IsAlly;
    // Each sum and count is added by hand: a field left out here would keep the first piece's
    // value in a merged fight. The test of addTotals has lists of the same fields to extend.
    dst.Damage += src.Damage;
    dst.DamageTaken += src.DamageTaken;
    dst.Heal += src.Heal;
    dst.HealTaken += src.HealTaken;
    dst.WardAbsorbed += src.WardAbsorbed;
    dst.BleedThrough += src.BleedThrough;
    dst.PowerDrain += src.PowerDrain;
    dst.PowerReplenish += src.PowerReplenish;
    dst.Kills += src.Kills;
    dst.Deaths += src.Deaths;
    dst.Cures += src.Cures;
    dst.Dispels += src.Dispels;
    dst.Hits += src.Hits;
    dst.Swings += src.Swings;
    dst.Misses += src.Misses;
    dst.Crits += src.Crits;
    dst.LegendaryCrits += src.LegendaryCrits;
    dst.FabledCrits += src.FabledCrits;
    dst.MythicalCrits += src.MythicalCrits;
    dst.MultiAttacks += src.MultiAttacks;
  }
}

}  // namespace internal

}  // namespace vantorel::engine
