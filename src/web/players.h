#ifndef VANTOREL_WEB_PLAYERS_H_
#define VANTOREL_WEB_PLAYERS_H_

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "classes/learner.h"
#include "core/json_record.h"
#include "drilldown/drilldown.h"
#include "models/encounter.h"
#include "sides/roles.h"

// The players table of a fight as JSON, and the outline the fight tree
// opens level by level under a fight: players, their categories, then
// the abilities of one category.
namespace vantorel::web {

// PlayerRow is one combatant's row. Every rate has a guard, so no row
// holds an infinite or undefined number.
struct PlayerRow {
  std::string Name;
  bool Ally = false;
  bool Pet = false;
  std::string Owner;
  std::string URL;
  std::string Class;
  std::string Archetype;
  bool ClassSure = false;
  int64_t Group = 0;
  double Dur = 0;
  double Active = 0;
  int64_t Deaths = 0;
  int64_t Kills = 0;
  double Dmg = 0;
  double DmgPct = 0;
  double EncDPS = 0;
  double DPS = 0;
  double Melee = 0;
  double Spell = 0;
  int64_t Hits = 0;
  int64_t Swings = 0;
  int64_t Misses = 0;
  int64_t Avoided = 0;
  double ToHit = 0;
  double CritPct = 0;
  double LegPct = 0;
  double FabPct = 0;
  double MythPct = 0;
  double MaxHit = 0;
  double AvgHit = 0;
  double MedHit = 0;
  double MultiPct = 0;
  double Heal = 0;
  double HealPct = 0;
  double EncHPS = 0;
  double HPS = 0;
  int64_t HealCount = 0;
  double HealCritPct = 0;
  double MaxHeal = 0;
  double Wards = 0;
  double Taken = 0;
  double TakenPs = 0;
  int64_t HitsTaken = 0;
  double AvoidPct = 0;
  double HealsTaken = 0;
  double Cures = 0;
  double Power = 0;
  double Drain = 0;
  double Threat = 0;
  double ThreatPs = 0;
  std::vector<double> DmgLine;
  std::vector<double> HealLine;
  int64_t Fights = 0;  // a run's or set's form: fights the person was in
};

template <typename V, core::RecordOf<PlayerRow> R>
void JSONFields(V& v, R& r) {
  using core::Omit;
  v("name", r.Name);
  v("ally", r.Ally);
  v("pet", r.Pet, Omit::kEmpty);
  v("owner", r.Owner, Omit::kEmpty);
  v("url", r.URL);
  v("class", r.Class, Omit::kEmpty);
  v("archetype", r.Archetype, Omit::kEmpty);
  v("classSure", r.ClassSure, Omit::kEmpty);
  v("group", r.Group, Omit::kEmpty);
  v("dur", r.Dur);
  v("active", r.Active);
  v("deaths", r.Deaths);
  v("kills", r.Kills);
  v("dmg", r.Dmg);
  v("dmgPct", r.DmgPct);
  v("encDps", r.EncDPS);
  v("dps", r.DPS);
  v("melee", r.Melee);
  v("spell", r.Spell);
  v("hits", r.Hits);
  v("swings", r.Swings);
  v("misses", r.Misses);
  v("avoided", r.Avoided);
  v("toHit", r.ToHit);
  v("critPct", r.CritPct);
  v("legPct", r.LegPct);
  v("fabPct", r.FabPct);
  v("mythPct", r.MythPct);
  v("maxHit", r.MaxHit);
  v("avgHit", r.AvgHit);
  v("medHit", r.MedHit);
  v("multiPct", r.MultiPct);
  v("heal", r.Heal);
  v("healPct", r.HealPct);
  v("encHps", r.EncHPS);
  v("hps", r.HPS);
  v("healCount", r.HealCount);
  v("healCritPct", r.HealCritPct);
  v("maxHeal", r.MaxHeal);
  v("wards", r.Wards);
  v("taken", r.Taken);
  v("takenPs", r.TakenPs);
  v("hitsTaken", r.HitsTaken);
  v("avoidPct", r.AvoidPct);
  v("healsTaken", r.HealsTaken);
  v("cures", r.Cures);
  v("power", r.Power);
  v("drain", r.Drain);
  v("threat", r.Threat);
  v("threatPs", r.ThreatPs);
  v("dmgLine", r.DmgLine);
  v("healLine", r.HealLine);
  v("fights", r.Fights, Omit::kEmpty);
}

// PlayerData is the players table answer.
struct PlayerData {
  std::string Title;
  double Duration = 0;
  double Slice = 0;  // seconds per step of the lines
  std::vector<PlayerRow> Rows;
  bool NoGroups = false;
  bool PerFight = false;
  int64_t Fights = 0;
  std::string Problem;
};

template <typename V, core::RecordOf<PlayerData> R>
void JSONFields(V& v, R& r) {
  using core::Omit;
  v("title", r.Title);
  v("duration", r.Duration);
  v("slice", r.Slice);
  v("rows", r.Rows);
  v("noGroups", r.NoGroups, Omit::kEmpty);
  v("perFight", r.PerFight, Omit::kEmpty);
  v("fights", r.Fights, Omit::kEmpty);
  v("problem", r.Problem, Omit::kEmpty);
}

// OutlineNode is one node of the outline.
struct OutlineNode {
  std::string Title;
  std::string URL;
  std::string Cls;  // "enemy-link" for a combatant not on the player's side
  double Total = 0;
  bool Children = false;
  std::string Sub;
  std::string Arch;
};

template <typename V, core::RecordOf<OutlineNode> R>
void JSONFields(V& v, R& r) {
  using core::Omit;
  v("title", r.Title);
  v("url", r.URL);
  v("cls", r.Cls, Omit::kEmpty);
  v("total", r.Total);
  v("children", r.Children);
  v("sub", r.Sub, Omit::kEmpty);
  v("arch", r.Arch, Omit::kEmpty);
}

// OutlineLevel is the outline answer: the nodes of one level.
struct OutlineLevel {
  std::vector<OutlineNode> Children;
};

template <typename V, core::RecordOf<OutlineLevel> R>
void JSONFields(V& v, R& r) {
  v("children", r.Children);
}

// PlayerNumbers is what one row is made from.
struct PlayerNumbers {
  const drilldown::Combatant* Combatant = nullptr;
  double Own = 0;    // the combatant's own seconds (O)
  double Fight = 0;  // the fight's seconds (F)
  double Melee = 0;
  double Spell = 0;
  int64_t Multi = 0;
  int64_t HealCrits = 0;
  double Wards = 0;
  double Median = 0;

  // row gives the row, without pet, owner, class, group, lines and fight
  // count, with its share of its side's damage and healing; its url is the
  // page's address, "?c=" and the name.
  PlayerRow row(std::string_view page, double sideDamage, double sideHeal) const;
};

// markAlly marks an ally's row as a pet with its owner when the roles say
// so, and otherwise gives it the guessed class, when there is one.
void markAlly(PlayerRow& r, const sides::Roles& roles, const classes::ClassLookup& classOf);

// fightClassOf gives a fight's class lookup: what its record states, else
// what each caster's spells in the fight support. The learner records the
// fight's spells; an empty one is replaced by a fresh learner.
classes::ClassLookup fightClassOf(const models::Encounter& fight, classes::Learner learner);

// buildPlayerData gives the players table of a fight whose page is at the
// address. The learner records the fight's spells; an empty one is
// replaced by a fresh learner.
PlayerData buildPlayerData(const models::Encounter& fight, std::string_view page, classes::Learner learner);

// raidGroups numbers the groups inferred from the fight's events by their
// members' damage, the highest 1; names in no group are left out.
std::map<std::string, int64_t, std::less<>> raidGroups(const models::Encounter& fight, const sides::Roles& roles,
                                                        const std::vector<drilldown::Combatant>& combatants);
// numberGroups gives each member the place of its group when the groups
// are stable-sorted by their members' damage, highest first, counting
// from 1; a member who is no combatant counts 0.
std::map<std::string, int64_t, std::less<>> numberGroups(const std::vector<std::vector<std::string>>& groups,
                                                         const std::vector<drilldown::Combatant>& combatants);
// perSecond turns step sums into whole-number rates (halves away from 0).
std::vector<double> perSecond(const std::vector<double>& sums, double stepSeconds);

// outlinePlayers gives the outline's player level: pets left out, by
// damage then healing, highest first.
std::vector<OutlineNode> outlinePlayers(std::string_view page, const PlayerData& data);
// outlineCategories gives the category level under a person.
std::vector<OutlineNode> outlineCategories(std::string_view page, std::string_view name,
                                           const std::vector<drilldown::CategoryRow>& rows);
// outlineAbilities gives a category's ability level, by total, highest
// first. withAbility: each address names its ability (a fight's); else it
// stops at the category (a set's, which has no single swings).
std::vector<OutlineNode> outlineAbilities(std::string_view page, std::string_view name,
                                          const drilldown::Category& category,
                                          std::vector<drilldown::Stat> abilities, bool withAbility);

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_PLAYERS_H_
