#ifndef VANTOREL_WEB_SETS_H_
#define VANTOREL_WEB_SETS_H_

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "classes/learner.h"
#include "core/error.h"
#include "core/time.h"
#include "drilldown/drilldown.h"
#include "engine/parse_sum.h"
#include "regex/parser.h"
#include "sides/roles.h"
#include "totals/set.h"
#include "web/graph_timeline.h"
#include "web/players.h"
#include "web/zone_runs.h"

// Fight sets: a zone run or a picked set opened as one big fight. Every
// figure comes from the summed totals of its fights, so a set has persons'
// categories and abilities but no single swings, no story and no chart
// below the raid.
namespace vantorel::web {

// SetView is one summed set. It never changes once made, except its used
// time, which the server writes under its set lock; every request that
// gets it shares it.
struct SetView {
  std::string key;
  core::Time used;
  std::shared_ptr<const ZoneRun> run;
  std::shared_ptr<const totals::Set> set;
  std::shared_ptr<const sides::Roles> roles;
  // One per person of the set, by damage dealt, most first, then name.
  std::vector<drilldown::Combatant> all;

  // over gives the person's seconds: those of the fights the person took
  // part in, or the whole set's when the person has none.
  double over(std::string_view name) const;
  // classOf guesses the class of everyone who used an ability, as of the
  // run's first fight; an empty learner is replaced by a fresh one.
  classes::ClassLookup classOf(classes::Learner learner) const;
  // PlayerData is the players table of the set: one line point per fight,
  // no raid groups, rates over each person's own fights.
  web::PlayerData PlayerData(std::string_view page, classes::Learner learner) const;
  // parseSum is the set condensed for the chat parse and the Discord post;
  // pets fold into their owners.
  engine::ParseSum parseSum() const;
  // categories gives the person's drill categories that have swings.
  std::vector<drilldown::CategoryRow> categories(std::string_view name) const;
  // timeline is the set's graph: totals only, summed from the rows, pets
  // folded into their owners and pets of no known owner under their own
  // names.
  TimelineData timeline(classes::Learner learner) const;
};

// setKey names a set as summed: the session, the run's reference, the
// parse options, and per fight its session, id, archived mark, line count,
// end, kind and title; any change to those sums the set again.
std::string setKey(std::string_view session, const ZoneRun& run, const regex::Options& options);

// statedOf gathers the classes the run's fights state, a later fight's
// statement standing over an earlier one's.
classes::StatedClasses statedOf(const ZoneRun& run);

// setRoles tells players from pets over a set: the proven players are the
// fights' owners and players and the players remembered for their game
// servers (knownNames).
sides::Roles setRoles(const ZoneRun& run, const totals::Set& set,
                      const std::function<std::vector<std::string>(std::string_view server)>& knownNames);

// setCombatant gives a person's drill statistics from the set's totals;
// its Duration is the person's active seconds.
drilldown::Combatant setCombatant(const totals::Set& set, const totals::Person& person);

// newSetView makes the view of a summed run.
std::shared_ptr<SetView> newSetView(std::string key, core::Time now, std::shared_ptr<const ZoneRun> run,
                                    std::shared_ptr<const totals::Set> set, sides::Roles roles);

// runMeta gives the title card's two lines of a run: its zone and fight
// counts, and when it was fought ("zoned in Mar 7 21:04, last fight ended
// 21:58 · 41:07 of fighting").
std::pair<std::string, std::string> runMeta(const ZoneRun& run, core::Time end, double seconds);

// setOutline gives one level of the tree's outline under a set: its
// players without a name; a person's categories without a category; else
// the category's abilities, whose addresses stop at the category. An
// unknown category key: "unknown category".
core::Result<OutlineLevel> setOutline(const SetView& view, std::string_view page, std::string_view name,
                                      std::string_view category, classes::Learner learner);

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_SETS_H_
