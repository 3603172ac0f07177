// The page of a zone run or picked set: the encounter page filled from the
// set's summed totals, at the raid, a person's categories, or one
// category's abilities.

#include <fmt/format.h>

#include "discord/discord.h"
#include "web/encounter.h"
#include "web/encounters_family.h"
#include "web/fights.h"
#include "web/funcs.h"
#include "web/set_cache.h"
#include "web/sets.h"

namespace vantorel::web {

// Gives the page with its HTTP status. st is taken by value because its set and classic marks are
// overwritten before any address is built from it.
std::pair<EncounterPage, int> EncountersFamily::buildSetPage(const Request& r, DrillState st) const {
  EncounterPage page;
  page.Session = st.session;
  page.Ref = st.ref;
  // A set's level 1 is always the browser players table.
  st.set = true;
  st.classic = false;
  auto loaded = d_.Sets->loadSet(st.session, st.ref);
  if (!loaded) {
    // Only the session and the reference are filled in when a load fails, and the load's own
    // message becomes the page's error.
    page.Error = loaded.error().message();
    return {std::move(page), 404};
  }
  // The view is borrowed from loaded, whose shared pointer keeps it alive for this call even if
  // another request makes the cache keep a different set meanwhile.
  const SetView& view = **loaded;
  const ZoneRun& run = *view.run;
  const double seconds = view.set->Seconds;
  page.Title = run.Title();
  page.Zone = view.run;
  page.Level = 1;
  page.Scope = st.scope;
  page.Filter = st.filter;
  page.BaseURL = encounterRefURL(st.session, st.ref);
  const engine::ParseSum sum = view.parseSum();
  page.ChatParse = sum.Chat();
  page.DiscordParse = discord::FormatParse("dps", sum);
  std::tie(page.Meta, page.When) = runMeta(run, run.End, seconds);
  page.Stats = raidStats(view.all, seconds);
  page.Crumbs.push_back({"Encounters", pageURL({"encounters"}, {{"session", st.session}})});
  page.Crumbs.push_back({page.Title, st.url(1)});

  // The view parameter is read only without a person, so an address with both c=Bob and
  // view=graphs gives Bob's table.
  if (st.combatant.empty()) {
    page.GraphsURL = page.BaseURL + "?view=graphs";
    if (r.Query("view") == "graphs") {
      page.Graphs = true;
      page.Chart = "timeline";
      page.ChartSrc = page.BaseURL + "/timeline";
      page.ChartMeasures.assign(chartMeasures().begin(), chartMeasures().end());
      return {std::move(page), 200};
    }
    // Copied so that the two links differ from the present state in scope alone, keeping its other
    // parts.
    DrillState scoped = st;
    scoped.scope.clear();
    page.Allies = scoped.url(1);
    scoped.scope = "all";
    page.Everyone = scoped.url(1);
    return {std::move(page), 200};
  }

  // A set has no level 4: single swings live in each fight's own page.
  page.Level = st.category.empty() ? 2 : 3;
  page.Crumbs.push_back({st.combatant, st.url(2)});
  // The divisor for this person's rates: fights of 20 and 40 s give 60, even when the whole run
  // has 150.
  const double own = view.over(st.combatant);
  BuiltTable built;
  if (page.Level == 2) {
    built = categoryTable(view.categories(st.combatant), r, st.sortURL(2), own, st);
  } else {
    const std::optional<drilldown::Category> category = drilldown::CategoryByKey(st.category);
    if (!category) {
      // A fresh page, so the title, stats and crumbs already filled in do not go out with the
      // error.
      EncounterPage unknown;
      unknown.Error = "unknown category";
      return {std::move(unknown), 404};
    }
    page.Crumbs.push_back({category->Label, st.url(3)});
    const drilldown::AbilityStats stats = view.set->Abilities(st.combatant, *category);
    built = abilityTable(stats.Abilities, r, st.sortURL(3), {}, own, stats.All, *category, st);
  }
  page.Table = std::move(built.first);
  page.Summary = std::move(built.second);
  inPane(page.Table);
  return {std::move(page), 200};
}

}  // namespace vantorel::web
