// Fight sets: the one summed set the server keeps, its key, its roles and
// people, and its players table, parse and outline.

#include "web/sets.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <set>

#include <fmt/format.h>

#include "web/meter.h"
#include "web/set_cache.h"

namespace vantorel::web {

namespace {

// How long the kept set serves again after its last use.
constexpr auto kSetReuse = std::chrono::seconds(300);

// The base instant of a set combatant's active span: only its length
// counts, and the zero time means "never acted".
constexpr core::Time kSpanBase = core::Time::FromUnix(1);

// Indexed by tm_mon, which counts from 0, so the names do not depend on the locale.
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Only the clock is padded to two digits: March 7 at 21:04 gives "Mar 7 21:04".
std::string monthDayClock(const std::tm& tm) {
  return fmt::format("{} {} {:02d}:{:02d}", kMonths[tm.tm_mon % 12], tm.tm_mday, tm.tm_hour, tm.tm_min);
}

// Dereferences without a check, so the key must be one that CategoryByKey knows. The calls below
// pass literals; a key that comes from a request is looked up and tested in setOutline instead.
drilldown::Category categoryOf(std::string_view key) { return *drilldown::CategoryByKey(key); }

std::string_view tf(bool b) { return b ? "true" : "false"; }

}  // namespace

// Builds plain text: a head with the session, reference and options, then one part per fight, each
// opened by a bar, in the run's order. Equal runs give equal keys whichever objects hold them, and
// a removed fight changes the key because its part is gone.
std::string setKey(std::string_view session, const ZoneRun& run, const regex::Options& options) {
  std::string key = fmt::format(
      "{}/{} {{MultiDamageAsOne:{} RecalcWardedHits:{} IncludeInterceptFocus:{} ACTChannelerPets:{} "
      "PowerWardsAsReplenish:{}}}",
      session, run.Ref, tf(options.MultiDamageAsOne), tf(options.RecalcWardedHits), tf(options.IncludeInterceptFocus),
      tf(options.ACTChannelerPets), tf(options.PowerWardsAsReplenish));
  for (const storage::HeaderRef& h : run.Headers) {
    // The fight's own session is written beside its id because a picked set can take fights from
    // several sessions, where the same id may occur twice.
    key += fmt::format("|{}/{}/{}/{}/{}/{}/{}", h->SessionID, h->ID, tf(h->Archived), h->Lines,
                       fightEnd(*h).UnixNano(), h->FightKind(), h->Title);
  }
  return key;
}

// Works in two steps: it collects the proven names from the records and the remembered players,
// then shows the builder every person of the set with the abilities they used. Without knownNames
// the records alone give the proof.
sides::Roles setRoles(const ZoneRun& run, const totals::Set& set,
                      const std::function<std::vector<std::string>(std::string_view server)>& knownNames) {
  std::set<std::string, std::less<>> proven;
  // A set, so that knownNames is asked once per server however many fights were fought there.
  std::set<std::string, std::less<>> servers;
  for (const storage::HeaderRef& h : run.Headers) {
    proven.insert(h->Player);
    proven.insert(h->Players.begin(), h->Players.end());
    servers.insert(h->Server);
  }
  if (knownNames) {
    for (const std::string& server : servers) {
      for (std::string& name : knownNames(server)) proven.insert(std::move(name));
    }
  }
  sides::Builder builder = sides::NewBuilder(
      [&set](std::string_view name) {
        // A name the set has no person for counts as no ally.
        const totals::Person* p = set.Person(name);
        return p != nullptr && p->Ally;
      },
      [&proven](std::string_view name) { return proven.contains(name); });
  for (const totals::Person* p : set.People()) {
    // The empty ability comes first so that a person who used none still reaches the builder.
    builder.Saw(p->Name, "");
    for (const std::string& ability : set.Used(p->Name)) builder.Saw(p->Name, ability);
  }
  return builder.Roles();
}

// Asks the set for one category per figure, then turns the active seconds into a made-up span.
drilldown::Combatant setCombatant(const totals::Set& set, const totals::Person& person) {
  drilldown::Combatant c;
  c.Name = person.Name;
  c.Ally = person.Ally;
  c.Kills = person.Kills;
  c.Deaths = person.Deaths;
  c.Damage = set.Category(person.Name, categoryOf("outgoing-damage"));
  c.Healed = set.Category(person.Name, categoryOf("healed-out"));
  c.DamageTaken = set.Category(person.Name, categoryOf("incoming-damage"));
  c.HealsTaken = set.Category(person.Name, categoryOf("healed-in"));
  c.PowerDrain = set.Category(person.Name, categoryOf("power-drain-out"));
  c.PowerReplenish = set.Category(person.Name, categoryOf("power-replenish-out"));
  c.Cures = set.Category(person.Name, categoryOf("cure-dispel-out"));
  c.Threat = set.Category(person.Name, categoryOf("threat-out"));
  // Active seconds of 2.5 put First at Unix second 1 and Last at 3.5. With none, both keep their
  // default.
  if (person.Active > 0) {
    c.First = kSpanBase;
    c.Last = kSpanBase + std::chrono::duration_cast<core::Duration>(std::chrono::duration<double>(person.Active));
  }
  return c;
}

std::shared_ptr<SetView> newSetView(std::string key, core::Time now, std::shared_ptr<const ZoneRun> run,
                                    std::shared_ptr<const totals::Set> set, sides::Roles roles) {
  auto v = std::make_shared<SetView>();
  v->key = std::move(key);
  v->used = now;
  v->run = std::move(run);
  v->set = std::move(set);
  v->roles = std::make_shared<const sides::Roles>(std::move(roles));
  // Goes through v->set because the parameter was moved from above.
  for (const totals::Person* p : v->set->People()) v->all.push_back(setCombatant(*v->set, *p));
  drilldown::Sort(v->all);
  return v;
}

// The divisor for rates per second. The fallback also covers a name the set does not know and a
// person with zero seconds.
double SetView::over(std::string_view name) const {
  const totals::Person* p = set->Person(name);
  return p != nullptr && p->Seconds > 0 ? p->Seconds : set->Seconds;
}

classes::StatedClasses statedOf(const ZoneRun& run) {
  classes::StatedClasses stated;
  for (const storage::HeaderRef& h : run.Headers) {
    // A later fight's statement stands.
    for (const auto& [name, id] : h->Classes) stated.insert_or_assign(name, id);
  }
  return stated;
}

// Hands the learner three things: the abilities used by each person, the time of the first fight,
// and the classes stated in the records.
classes::ClassLookup SetView::classOf(classes::Learner learner) const {
  if (!learner) learner = classes::NewLearner();
  classes::CasterSpells used;
  for (const totals::Person* p : set->People()) {
    std::set<std::string> abilities = set->Used(p->Name);
    // Skipped before used[] is touched, since that would add an empty entry for the person.
    if (abilities.empty()) continue;
    used[p->Name].insert(abilities.begin(), abilities.end());
  }
  // The check comes first because front() on an empty vector is undefined; a run without fights
  // passes the zero time.
  const core::Time start = run->Headers.empty() ? core::Time() : run->Headers.front()->StartTime;
  return learner.InFight(used, start, statedOf(*run));
}

// Needs two passes over the combatants: every row is given the damage and healing totals of its
// own side, so both sums must be complete before the first row is made.
web::PlayerData SetView::PlayerData(std::string_view page, classes::Learner learner) const {
  web::PlayerData data;
  data.Title = run->Title();
  data.Duration = set->Seconds;
  data.NoGroups = true;
  data.PerFight = true;
  data.Fights = set->Fights;
  double allyDamage = 0, allyHeal = 0, otherDamage = 0, otherHeal = 0;
  for (const drilldown::Combatant& c : all) {
    (c.Ally ? allyDamage : otherDamage) += c.Damage.Total;
    (c.Ally ? allyHeal : otherHeal) += c.Healed.Total;
  }
  // Made once for the whole set and shared by all ally rows.
  const classes::ClassLookup guess = classOf(std::move(learner));
  const drilldown::Category melee = categoryOf("auto-attack-out");
  const drilldown::Category spell = categoryOf("skill-ability-out");
  for (const drilldown::Combatant& c : all) {
    // Someone whose only swings are threat, power drain or heals received gets no row.
    if (c.Healed.Swings + c.Damage.Swings + c.DamageTaken.Swings + c.Cures.Swings + c.PowerReplenish.Swings <= 0) {
      continue;
    }
    // Relies on all having been built from the people of this same set.
    const totals::Person& person = *set->Person(c.Name);
    PlayerNumbers n;
    // Points into all, which stays unchanged after newSetView has sorted it.
    n.Combatant = &c;
    // Own is the time spent acting, Fight the length of the fights taken part in; someone active
    // for 2 s in fights of 60 s has 2 and 60.
    n.Own = person.Active;
    n.Fight = over(c.Name);
    n.Melee = set->Category(c.Name, melee).Total;
    n.Spell = set->Category(c.Name, spell).Total;
    for (const totals::Row* row : set->Rows(c.Name)) {
      if (row->Out) n.Multi += row->Multi;
    }
    n.HealCrits = c.Healed.Crits;
    n.Wards = person.Wards;
    PlayerRow r = c.Ally ? n.row(page, allyDamage, allyHeal) : n.row(page, otherDamage, otherHeal);
    r.Fights = person.Fights;
    if (c.Ally) markAlly(r, *roles, guess);
    const totals::PerFightRates rates = set->PerFight(c.Name);
    // Rounded to whole numbers, halves away from zero: 300 damage in a 40 s fight is 7.5 and
    // becomes 8.
    for (double d : rates.Damage) r.DmgLine.push_back(std::round(d));
    for (double h : rates.Healing) r.HealLine.push_back(std::round(h));
    data.Rows.push_back(std::move(r));
  }
  return data;
}

// Pets are listed as allies with their own amounts; the Owner function passed along is what lets
// them be folded later. A largest hit keeps the name of whoever struck it, pet or not.
engine::ParseSum SetView::parseSum() const {
  engine::ParseSum sum;
  sum.Title = run->Title();
  sum.Zone = run->Zone;
  sum.Duration = set->Seconds;
  sum.End = run->End;
  sum.Owner = engine::ParseOwner(*roles);
  for (const drilldown::Combatant& c : all) {
    if (!c.Ally) continue;
    sum.Allies.push_back({c.Name, c.Damage.Total, c.Healed.Total});
    for (const totals::Row* row : set->Rows(c.Name)) {
      // Only outgoing melee or ability rows that landed at least once can hold the largest hit.
      if (!row->Out || (row->Swing != "melee" && row->Swing != "ability") || row->Hits < 1) continue;
      // The strict comparison lets the first of equal hits stand, and all runs from the highest
      // damage down. MaxNamedHit is tracked apart because a plain swing without an ability name
      // can hold MaxHit.
      if (row->Max > sum.MaxHit.Amount) sum.MaxHit = {c.Name, row->Ability, row->Max};
      if (!row->Ability.empty() && row->Max > sum.MaxNamedHit.Amount) sum.MaxNamedHit = {c.Name, row->Ability, row->Max};
    }
  }
  return sum;
}

std::vector<drilldown::CategoryRow> SetView::categories(std::string_view name) const {
  std::vector<drilldown::CategoryRow> out;
  for (const drilldown::Category& category : drilldown::Categories()) {
    drilldown::Stat stat = set->Category(name, category);
    if (stat.Swings < 1) continue;
    drilldown::CategoryRow row;
    // The row inherits from both types, so each base part is assigned through its own cast.
    static_cast<drilldown::Category&>(row) = category;
    static_cast<drilldown::Stat&>(row) = std::move(stat);
    out.push_back(std::move(row));
  }
  return out;
}

std::pair<std::string, std::string> runMeta(const ZoneRun& run, core::Time end, double seconds) {
  std::string meta = run.Zone + " · ";
  // A pick that does not lie within one run has Of at 0 and gets the plain count.
  if (run.Picked && run.Of > 0) {
    meta += fmt::format("{} of this run's {} fights", run.Fights, run.Of);
  } else {
    meta += fmt::format("{} fights", run.Fights);
  }
  if (run.Named > 0) meta += fmt::format(" ({} named)", run.Named);
  if (run.Left > 0) meta += fmt::format(" · {} left out: the same fight from another log", run.Left);

  const std::tm first = run.Start.Local();
  const std::string from =
      run.Entered.IsZero() ? "first fight " + monthDayClock(first) : "zoned in " + monthDayClock(run.Entered.Local());
  const std::tm last = end.Local();
  // The day is compared with that of the first fight, also when the line opens with the zone
  // entry. An end at 00:04 on the next day is written with its date.
  const bool sameDay =
      last.tm_year == first.tm_year && last.tm_mon == first.tm_mon && last.tm_mday == first.tm_mday;
  const std::string ended = sameDay ? fmt::format("{:02d}:{:02d}", last.tm_hour, last.tm_min) : monthDayClock(last);
  return {std::move(meta), fmt::format("{}, last fight ended {} · {} of fighting", from, ended, formatDuration(seconds))};
}

// Goes one level deeper with each argument given. The learner is used only for the players, the
// one level that shows classes.
core::Result<OutlineLevel> setOutline(const SetView& view, std::string_view page, std::string_view name,
                                      std::string_view category, classes::Learner learner) {
  OutlineLevel level;
  if (name.empty()) {
    level.Children = outlinePlayers(page, view.PlayerData(page, std::move(learner)));
  } else if (category.empty()) {
    level.Children = outlineCategories(page, name, view.categories(name));
  } else {
    const std::optional<drilldown::Category> c = drilldown::CategoryByKey(category);
    if (!c) return core::Fail(std::string("unknown category"));
    level.Children = outlineAbilities(page, name, *c, view.set->Abilities(name, *c).Abilities, false);
  }
  return level;
}

// The options are asked for on every call, so a changed setting gives another key at the next
// load.
std::string SetCache::setKey(std::string_view session, const ZoneRun& run) const {
  return web::setKey(session, run, o_.ParseOptions ? o_.ParseOptions() : regex::Options());
}

core::Result<std::shared_ptr<const SetView>> SetCache::loadSet(std::string_view session, std::string_view ref) const {
  // Resolved and keyed before the lock, so a reference that is refused leaves the kept view in
  // place.
  auto run = zoneRunFor(session, ref);
  if (!run) return std::unexpected(run.error());
  const std::string key = setKey(session, *run);
  // Held for the whole load: a set asked for twice at once is summed once.
  std::lock_guard lock(mu_);
  // Strictly less: 299 s after the last use the view serves again, at 300 s it is summed anew.
  if (kept_ && kept_->key == key && clock_->Now() - kept_->used < kSetReuse) {
    kept_->used = clock_->Now();
    return kept_;
  }
  // Dropped before the new sum starts, so a failed sum leaves nothing kept. Requests still holding
  // the old view keep it alive through their own pointers.
  kept_.reset();
  auto shared = std::make_shared<const ZoneRun>(std::move(*run));
  auto sum = runTotals(*shared);
  if (!sum) return std::unexpected(sum.error());
  // Worked out on its own line because the run and the sum are both moved away in the next one.
  sides::Roles roles = web::setRoles(*shared, **sum, o_.KnownNames);
  kept_ = newSetView(key, clock_->Now(), std::move(shared), std::move(*sum), std::move(roles));
  return kept_;
}

}  // namespace vantorel::web
