// The players table JSON of a fight and the outline under a fight in the
// fight tree.

#include "web/players.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

#include "groups/groups.h"
#include "web/fights.h"
#include "web/funcs.h"
#include "web/set_cache.h"
#include "web/sets.h"
#include "web/tree_family.h"
#include "web/write_json.h"

namespace vantorel::web {

namespace {

// One person's sums gathered from the events.
struct PersonExtras {
  // Auto attacks add to melee and ability swings to spell, by the event's swing type alone.
  double melee = 0;
  double spell = 0;
  int64_t multi = 0;
  int64_t healCrits = 0;
  // Both lines hold one raw sum per time step and get their full length when the record is made,
  // since the event loop writes to them by index.
  std::vector<double> dmgLine;
  std::vector<double> healLine;
};

double share(double part, double whole) { return whole > 0 ? part / whole * 100 : 0; }
// Keeps rates finite: with no measured time the divisor is 1, so a rate equals the total.
double orOne(double seconds) { return seconds > 0 ? seconds : 1; }
template <typename N>
double per(N count, int64_t of) {
  // 30 of 40 gives 75; a count of nothing gives 0 instead of a division by zero.
  return of > 0 ? static_cast<double>(count) / static_cast<double>(of) * 100 : 0;
}

// The name is escaped but the page is taken as it is, so the page must not bring a query of its
// own.
std::string nameURL(std::string_view page, std::string_view name) {
  return std::string(page) + "?c=" + QueryEscape(name);
}

}  // namespace

// Combatant must be set before the call. The two side totals must be those of the combatant's own
// side, as the damage and healing percentages are shares of them.
PlayerRow PlayerNumbers::row(std::string_view page, double sideDamage, double sideHeal) const {
  const drilldown::Combatant& c = *Combatant;
  const drilldown::Stat& d = c.Damage;
  const drilldown::Stat& h = c.Healed;
  const drilldown::Stat& t = c.DamageTaken;
  // Two clocks give two rates: 9000 damage in a 60-second fight by someone with 45 seconds of
  // their own is 150 EncDPS (over f1) and 200 DPS (over o1).
  const double f1 = orOne(Fight);
  const double o1 = orOne(Own);
  PlayerRow r;
  r.Name = c.Name;
  r.Ally = c.Ally;
  r.URL = nameURL(page, c.Name);
  r.Dur = Own;
  // A combatant's own time may come out longer than the fight, so the percentage is capped.
  r.Active = Fight > 0 ? std::min(Own / Fight * 100, 100.0) : 0;
  r.Deaths = c.Deaths;
  r.Kills = c.Kills;
  r.Dmg = d.Total;
  r.DmgPct = share(d.Total, sideDamage);
  r.EncDPS = d.Total / f1;
  r.DPS = d.Total / o1;
  r.Melee = Melee;
  r.Spell = Spell;
  r.Hits = d.Hits;
  r.Swings = d.Swings;
  r.Misses = d.Misses;
  r.Avoided = d.Avoids;
  r.ToHit = per(d.Hits, d.Swings);
  // Critical hits and their tiers are shares of the hits, while ToHit is a share of the swings, so
  // misses don't lower them.
  r.CritPct = per(d.Crits, d.Hits);
  r.LegPct = per(d.L, d.Hits);
  r.FabPct = per(d.F, d.Hits);
  r.MythPct = per(d.M, d.Hits);
  r.MaxHit = d.Max;
  r.AvgHit = d.Hits > 0 ? d.Total / static_cast<double>(d.Hits) : 0;
  r.MedHit = Median;
  r.MultiPct = per(Multi, d.Hits);
  r.Heal = h.Total;
  r.HealPct = share(h.Total, sideHeal);
  r.EncHPS = h.Total / f1;
  r.HPS = h.Total / o1;
  r.HealCount = h.Hits;
  r.HealCritPct = per(HealCrits, h.Hits);
  r.MaxHeal = h.Max;
  r.Wards = Wards;
  r.Taken = t.Total;
  r.TakenPs = t.Total / f1;
  r.HitsTaken = t.Hits;
  // Counts the swings aimed at the combatant: 2 misses and 3 avoids in 10 swings give 50.
  r.AvoidPct = per(t.Misses + t.Avoids, t.Swings);
  r.HealsTaken = c.HealsTaken.Total;
  r.Cures = c.Cures.Total;
  r.Power = c.PowerReplenish.Total;
  r.Drain = c.PowerDrain.Total;
  r.Threat = c.Threat.Total;
  r.ThreatPs = c.Threat.Total / f1;
  return r;
}

// A pet gets its owner and no class, even if a guess could be had for its name. For others an
// unknown guess leaves the class fields untouched, and ClassSure needs the guess to hold a Class,
// not just a Name.
void markAlly(PlayerRow& r, const sides::Roles& roles, const classes::ClassLookup& classOf) {
  const std::optional<std::string> owner = roles.Pet(r.Name);
  r.Pet = owner.has_value();
  if (owner) r.Owner = *owner;
  if (r.Pet) return;
  const classes::Guess g = classOf(r.Name);
  if (!g.Known()) return;
  r.Class = g.Name;
  r.Archetype = g.Archetype;
  r.ClassSure = !g.Class.empty();
}

// The result has one value per sum, rounded to whole numbers: 900 in a 3-second step gives 300. A
// step without length gives zeros.
std::vector<double> perSecond(const std::vector<double>& sums, double stepSeconds) {
  std::vector<double> out;
  out.reserve(sums.size());
  for (double s : sums) out.push_back(stepSeconds > 0 ? std::round(s / stepSeconds) : 0);
  return out;
}

// Numbers start at 1 with the group of the highest damage: groups that did 500 and 800 get 2 and
// 1. Groups with equal damage keep the order they came in.
std::map<std::string, int64_t, std::less<>> numberGroups(const std::vector<std::vector<std::string>>& groups,
                                                         const std::vector<drilldown::Combatant>& combatants) {
  std::map<std::string_view, double, std::less<>> damage;
  for (const drilldown::Combatant& c : combatants) damage.emplace(c.Name, c.Damage.Total);
  std::vector<std::pair<double, const std::vector<std::string>*>> sums;
  for (const auto& g : groups) {
    double sum = 0;
    for (const std::string& name : g) {
      // A member without a combatant record adds no damage but is still numbered with the group.
      if (auto it = damage.find(name); it != damage.end()) sum += it->second;
    }
    sums.emplace_back(sum, &g);
  }
  std::stable_sort(sums.begin(), sums.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::map<std::string, int64_t, std::less<>> out;
  for (size_t i = 0; i < sums.size(); ++i) {
    // The first number stays, so a name listed in two groups belongs to the one with more damage.
    for (const std::string& name : *sums[i].second) out.emplace(name, static_cast<int64_t>(i + 1));
  }
  return out;
}

std::map<std::string, int64_t, std::less<>> raidGroups(const models::Encounter& fight, const sides::Roles& roles,
                                                        const std::vector<drilldown::Combatant>& combatants) {
  // The inference is told which names are players through the roles, so they must already have
  // been worked out for this fight.
  const auto groups =
      groups::Infer(fight.Events.Views(), [&roles](std::string_view name) { return roles.Player(name); });
  return numberGroups(groups, combatants);
}

classes::ClassLookup fightClassOf(const models::Encounter& fight, classes::Learner learner) {
  if (!learner) learner = classes::NewLearner();
  classes::CasterSpells used;
  for (const models::EventView& e : fight.Events.Views()) {
    // Neither landing nor amount is tested: an ability that missed is noted for its caster like
    // one that hit.
    if (!e.Source.empty() && !e.Ability.empty()) used[std::string(e.Source)].emplace(e.Ability);
  }
  return learner.InFight(used, fight.StartTime, fight.Classes);
}

// Builds the table in two passes: the events give the sums by person and step that the combatant
// records lack, then each combatant with activity is joined with its sums into a row. Roles,
// classes, groups and side totals are settled in between, because the rows read them.
PlayerData buildPlayerData(const models::Encounter& fight, std::string_view page, classes::Learner learner) {
  if (!learner) learner = classes::NewLearner();
  PlayerData data;
  data.Title = fight.Title;
  const double seconds = fight.Duration();
  data.Duration = seconds;
  // Aims at 3-second steps but keeps the line between 8 and 40 points: 60 seconds give 20 steps of
  // 3, 10 seconds give 8 of 1.25, and 300 seconds give 40 of 7.5.
  const int steps = std::clamp(static_cast<int>(std::ceil(seconds / 3)), 8, 40);
  data.Slice = seconds / steps;

  const models::ViewSeq events = fight.Events.Views();
  const std::vector<drilldown::Combatant> combatants =
      drilldown::Combatants(events, [&fight](std::string_view n) { return fight.IsAlly(n); });
  const sides::Roles roles = sides::Of(fight);
  data.Problem = roles.Problem();

  std::map<std::string, PersonExtras, std::less<>> extras;
  for (const models::EventView& e : events) {
    if (e.Source.empty()) continue;
    // What passes here feeds the lines and the counts alike, so they cover landed, positive
    // amounts without threat position events.
    if (e.Fail != models::FailKind::Landed || e.Amount <= 0 || e.ThreatPosition) continue;
    const double at = core::Seconds(e.Timestamp - fight.StartTime) / data.Slice;
    // An event at the very end would fall one past the last step: at 60 seconds of 60, 60 / 3 is
    // 20, which is held to 19. One before the start goes into step 0.
    const int step = std::clamp(static_cast<int>(std::max(at, 0.0)), 0, steps - 1);
    // The record is made at the first damage or heal that counts, so someone who did neither has
    // none and is given the zeros below.
    auto person = [&]() -> PersonExtras& {
      auto it = extras.find(e.Source);
      if (it == extras.end()) {
        it = extras.emplace(std::string(e.Source), PersonExtras{}).first;
        it->second.dmgLine.assign(steps, 0);
        it->second.healLine.assign(steps, 0);
      }
      return it->second;
    };
    switch (e.Swing) {
      case models::SwingType::AutoAttack:
      case models::SwingType::Ability: {
        PersonExtras& x = person();
        (e.Swing == models::SwingType::AutoAttack ? x.melee : x.spell) += e.Amount;
        if (e.IsMultiAttack) ++x.multi;
        x.dmgLine[step] += e.Amount;
        break;
      }
      case models::SwingType::Heal: {
        PersonExtras& x = person();
        if (e.CriticalTier != models::CriticalTier::None) ++x.healCrits;
        x.healLine[step] += e.Amount;
        break;
      }
      // Other swing types add nothing here; cures, power and threat reach the row from the
      // combatant's own stats.
      default:
        break;
    }
  }

  const classes::ClassLookup classOf = fightClassOf(fight, std::move(learner));
  const auto groupOf = raidGroups(fight, roles, combatants);

  // Must be complete before the first row is built, since every row's percentages divide by them.
  // Combatants that get no row below are summed too.
  double allyDamage = 0, allyHeal = 0, otherDamage = 0, otherHeal = 0;
  for (const drilldown::Combatant& c : combatants) {
    (c.Ally ? allyDamage : otherDamage) += c.Damage.Total;
    (c.Ally ? allyHeal : otherHeal) += c.Healed.Total;
  }

  // Its lines have the full number of steps, so a row without sums still gets as many points as
  // the others.
  const PersonExtras none{0, 0, 0, 0, std::vector<double>(steps, 0), std::vector<double>(steps, 0)};
  for (const drilldown::Combatant& c : combatants) {
    // Threat and power drain aren't among these, so a combatant with nothing else gets no row.
    if (c.Damage.Swings + c.Healed.Swings + c.DamageTaken.Swings + c.Cures.Swings + c.PowerReplenish.Swings <= 0) {
      continue;
    }
    const auto found = extras.find(c.Name);
    const PersonExtras& x = found == extras.end() ? none : found->second;
    PlayerNumbers n;
    n.Combatant = &c;
    n.Own = c.Duration();
    n.Fight = seconds;
    n.Melee = x.melee;
    n.Spell = x.spell;
    n.Multi = x.multi;
    n.HealCrits = x.healCrits;
    if (auto it = fight.Combatants.find(c.Name); it != fight.Combatants.end()) n.Wards = it->second.WardAbsorbed;
    n.Median = c.Damage.Median();
    PlayerRow r = c.Ally ? n.row(page, allyDamage, allyHeal) : n.row(page, otherDamage, otherHeal);
    if (c.Ally) {
      markAlly(r, roles, classOf);
      // A pet is looked up under its owner's name and shares the owner's group. This relies on
      // markAlly having filled Owner just before.
      const std::string& groupName = r.Owner.empty() ? c.Name : r.Owner;
      if (auto g = groupOf.find(groupName); g != groupOf.end()) r.Group = g->second;
    }
    r.DmgLine = perSecond(x.dmgLine, data.Slice);
    r.HealLine = perSecond(x.healLine, data.Slice);
    data.Rows.push_back(std::move(r));
  }
  return data;
}

// Pets are left out while enemies stay in, marked by their class name for the link. The sorted
// pointers lead into data.Rows, so the table's own order is untouched.
std::vector<OutlineNode> outlinePlayers(std::string_view page, const PlayerData& data) {
  std::vector<const PlayerRow*> rows;
  for (const PlayerRow& r : data.Rows) {
    if (!r.Pet) rows.push_back(&r);
  }
  // Healing decides between equal damage, which puts healers who did no damage in a useful order;
  // a tie in both keeps the table's order.
  std::stable_sort(rows.begin(), rows.end(), [](const PlayerRow* a, const PlayerRow* b) {
    if (a->Dmg != b->Dmg) return a->Dmg > b->Dmg;
    return a->Heal > b->Heal;
  });
  std::vector<OutlineNode> out;
  for (const PlayerRow* r : rows) {
    OutlineNode n;
    n.Title = r->Name;
    n.URL = nameURL(page, r->Name);
    n.Total = r->Dmg;
    n.Children = true;
    if (!r->Ally) n.Cls = "enemy-link";
    n.Sub = r->Class;
    n.Arch = r->Archetype;
    out.push_back(std::move(n));
  }
  return out;
}

std::vector<OutlineNode> outlineCategories(std::string_view page, std::string_view name,
                                           const std::vector<drilldown::CategoryRow>& rows) {
  std::vector<OutlineNode> out;
  for (const drilldown::CategoryRow& row : rows) {
    OutlineNode n;
    n.Title = row.Label;
    // Extends the combatant's link: page?c=NAME becomes page?c=NAME&cat=KEY, the two parameters
    // handleOutline reads.
    n.URL = nameURL(page, name) + "&cat=" + QueryEscape(row.Key);
    n.Total = row.Total;
    n.Children = true;
    out.push_back(std::move(n));
  }
  return out;
}

// The abilities come by value because they are sorted here, highest total first. Children is left
// unset, as this is the lowest level of the outline.
std::vector<OutlineNode> outlineAbilities(std::string_view page, std::string_view name,
                                          const drilldown::Category& category,
                                          std::vector<drilldown::Stat> abilities, bool withAbility) {
  std::stable_sort(abilities.begin(), abilities.end(),
                   [](const drilldown::Stat& a, const drilldown::Stat& b) { return a.Total > b.Total; });
  const std::string tail = "c=" + QueryEscape(name) + "&cat=" + QueryEscape(category.Key);
  std::vector<OutlineNode> out;
  for (const drilldown::Stat& a : abilities) {
    OutlineNode n;
    // Only the title gets this text; the link below keeps the empty name, so it still carries the
    // ability's real key.
    n.Title = a.Name.empty() ? "(unnamed)" : a.Name;
    // With the ability the link reads page?a=ABILITY&c=NAME&cat=KEY; without it, rows of one
    // category share the same link.
    n.URL = std::string(page) + "?" + (withAbility ? "a=" + QueryEscape(a.Name) + "&" : "") + tail;
    n.Total = a.Total;
    out.push_back(std::move(n));
  }
  return out;
}

// "live" is let through even when the session check refuses it; any other refused session returns
// that check's error before anything is loaded.
core::Result<LoadedFight> loadForData(const FightLoader& fights, const Request& r) {
  const std::string session = r.PathValue("session");
  const std::string ref = r.PathValue("id");
  if (auto ok = checkSession(session); !ok && session != "live") return std::unexpected(ok.error());
  return fights.loadRef(session, ref);
}

void TreeFamily::handlePlayerData(const Request& r, Response& w) const {
  const std::string page = encounterRefURL(r.PathValue("session"), r.PathValue("id"));
  const classes::Learner learner = classes_;
  // A zone reference names a set rather than a single fight, so it must be caught before
  // loadForData; the set gives its own player data.
  if (isZoneRef(r.PathValue("id"))) {
    auto set = sets_.loadSet(r.PathValue("session"), r.PathValue("id"));
    if (!set) return Error(w, 404, set.error().message());
    return writeJSON(w, (*set)->PlayerData(page, learner));
  }
  auto loaded = loadForData(fights_, r);
  if (!loaded) return Error(w, 404, loaded.error().message());
  writeJSON(w, buildPlayerData(*loaded->Fight, page, learner));
}

// The query picks the level: without c the players, with c alone that combatant's categories, with
// c and cat the abilities. For a single fight, a cat without c is ignored, since the empty name is
// tested first.
void TreeFamily::handleOutline(const Request& r, Response& w) const {
  const std::string page = encounterRefURL(r.PathValue("session"), r.PathValue("id"));
  const classes::Learner learner = classes_;
  const std::string name = r.Query("c");
  const std::string cat = r.Query("cat");
  if (isZoneRef(r.PathValue("id"))) {
    auto set = sets_.loadSet(r.PathValue("session"), r.PathValue("id"));
    if (!set) return Error(w, 404, set.error().message());
    // A set gets the same name and category and picks the level itself; an error there is answered
    // 404 like a failed load.
    auto level = setOutline(**set, page, name, cat, learner);
    if (!level) return Error(w, 404, level.error().message());
    return writeJSON(w, *level);
  }
  auto loaded = loadForData(fights_, r);
  if (!loaded) return Error(w, 404, loaded.error().message());
  const models::Encounter& fight = *loaded->Fight;
  OutlineLevel level;
  if (name.empty()) {
    // The players level is made from the full player table, so its totals and classes agree with
    // what handlePlayerData sends.
    level.Children = outlinePlayers(page, buildPlayerData(fight, page, learner));
    return writeJSON(w, level);
  }
  const models::ViewSeq events = fight.Events.Views();
  if (cat.empty()) {
    level.Children = outlineCategories(page, name, drilldown::CombatantCategories(events, name));
    return writeJSON(w, level);
  }
  // The key comes from the request, so an unknown one is answered 404 before the category is
  // dereferenced.
  const std::optional<drilldown::Category> category = drilldown::CategoryByKey(cat);
  if (!category) return Error(w, 404, "unknown category");
  level.Children = outlineAbilities(page, name, *category, drilldown::Abilities(events, name, *category).Abilities, true);
  writeJSON(w, level);
}

}  // namespace vantorel::web
