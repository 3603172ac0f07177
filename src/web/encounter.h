#ifndef VANTOREL_WEB_ENCOUNTER_H_
#define VANTOREL_WEB_ENCOUNTER_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/time.h"
#include "drilldown/drilldown.h"
#include "models/encounter.h"
#include "models/events.h"
#include "storage/storage.h"
#include "web/encounters.h"
#include "web/graph_timeline.h"
#include "web/marks.h"
#include "web/request.h"
#include "web/tables.h"
#include "web/view.h"
#include "web/zone_runs.h"

// The encounter page: one fight beside the fight tree, read from the whole
// raid (level 1) through one combatant's categories (2) and one category's
// abilities (3) down to one ability's single swings (4).
namespace vantorel::web {

// DrillState is one drill page's position: the fight and the query.
struct DrillState {
  std::string session;
  std::string ref;
  std::string combatant;  // c
  std::string category;   // cat, a category key
  std::string ability;    // a
  std::string scope;      // "all" shows everyone at level 1
  std::string filter;     // q, trimmed
  bool hasAbility = false;  // the query names a, even empty
  bool set = false;         // the state belongs to a zone run or picked set
  // classic keeps the server-built level-1 table (classic=1) on every
  // link, so that sorting and filtering it does not leave it.
  bool classic = false;

  // url gives a level's address of this fight: scope "all" when set, c
  // above level 1, cat above 2, a above 3, keys in sorted order; the filter
  // is not carried.
  std::string url(int level) const;
  // sortURL gives the level's address sorted by a column, keeping the
  // filter.
  SortLink sortURL(int level) const;
};

struct ComparePage;
struct TimelineDraftView;

// Crumb is one step of the breadcrumb.
struct Crumb {
  std::string Label;
  std::string URL;
};

// Stat is one labelled total of the title card.
struct Stat {
  std::string Label;
  std::string Value;
};

// EncounterPage is what the page template "encounter" shows. Fields the
// page does not offer yet (the story, graphs, comparison, marks, guides)
// keep their empty values.
struct EncounterPage {
  std::string Session;
  std::string Ref;
  bool Live = false;
  std::shared_ptr<const ZoneRun> Zone;  // a zone run's or picked set's page
  bool Classic = false;
  std::optional<TreePane> Pane;  // only for a whole-page answer
  std::string Title;
  std::string Meta;  // the zone
  std::string When;  // "Mar 7 21:04:09 · 1:05"
  std::vector<Stat> Stats;
  std::vector<Crumb> Crumbs;
  int Level = 1;
  std::optional<View> Story;  // the story view, when shown
  std::string StoryURL;
  std::string ParseURL;
  bool Graphs = false;
  std::string GraphsURL;
  std::string Scope;
  std::string Filter;
  std::string Summary;
  web::Table Table;
  std::string BaseURL;
  std::string DraftURL;
  std::string Chart;  // "timeline", "player", "rotation", "hits"
  std::string ChartSrc;
  std::vector<ChartMeasure> ChartMeasures;  // the graphs view's measure buttons
  storage::HeaderRef Header;  // none for the fight in progress
  std::string Error;
  std::string Allies;    // level 1, allies only
  std::string Everyone;  // level 1, scope "all"
  std::string ChatParse;
  std::string DiscordParse;
  std::optional<MarkView> Mark;              // saved fights only
  std::optional<ZoneGuideButton> ZoneGuide;  // saved fights that aren't trash
  // The comparison shown in place of the parse view, when set.
  std::shared_ptr<const ComparePage> Compare;
  // The timeline draft shown in place of the fight's body, when set.
  std::shared_ptr<const TimelineDraftView> Draft;
};

// inPane points a table's header links and every cell's links at the
// encounter pane.
void inPane(Table& t);

// raidStats gives the title card's totals over the allies: "Total damage",
// "Total DPS", "Healing", "Kills", "Deaths".
std::vector<Stat> raidStats(const std::vector<drilldown::Combatant>& combatants, double seconds);

// whenText is the title card's time: the start as "Mar 7 21:04:09", " · ",
// and the length as formatDuration.
std::string whenText(core::Time start, double seconds);

// A table and the one-line summary for the page's filter bar.
using BuiltTable = std::pair<Table, std::string>;

// combatantTable is level 1: the combatants who dealt, healed, took
// damage or cured, allies only unless the scope is "all", filtered by name.
BuiltTable combatantTable(const std::vector<drilldown::Combatant>& combatants, const Request& r,
                          const SortLink& sortLink, double seconds, const DrillState& st);

// categoryTable is level 2: the combatant's categories with swings.
BuiltTable categoryTable(const std::vector<drilldown::CategoryRow>& rows, const Request& r, const SortLink& sortLink,
                         double seconds, const DrillState& st);

// abilityTable is level 3: one category's abilities with an "All" footer.
// blows maps an ability to its killing-blow remark.
BuiltTable abilityTable(const std::vector<drilldown::Stat>& abilities, const Request& r, const SortLink& sortLink,
                        const std::map<std::string, std::string, std::less<>>& blows, double seconds,
                        const drilldown::Stat& all, const drilldown::Category& category, const DrillState& st);

// LineFunc gives an event's (line text, line address); BlowFunc its
// (killing-blow remark, link), an empty remark for no killing blow.
using LineFunc = std::function<std::pair<std::string, std::string>(const models::Event&)>;
using BlowFunc = std::function<std::pair<std::string, std::string>(const models::Event&)>;

// swingTable is level 4: single swings. Past limit rows (when above 0) it
// keeps the first limit rows in the sorted order and every later killing
// blow.
BuiltTable swingTable(const std::vector<models::Event>& events, core::Time start, const Request& r,
                      const SortLink& sortLink, int limit, const LineFunc& line, const BlowFunc& blow);

// The killing blows of a fight, for the ability and swing levels: the
// remarks per ability in a category, and a function marking the swings
// that killed the combatant (empty when there are none).
std::map<std::string, std::string, std::less<>> killingAbilities(const models::Encounter& fight,
                                                                 std::string_view combatant,
                                                                 const drilldown::Category& category,
                                                                 std::string_view baseURL);
BlowFunc killingSwings(const models::Encounter& fight, std::string_view combatant,
                       const drilldown::Category& category, std::string_view baseURL);
// discordParseOf is the fight's Discord text for the copy menu.
std::string discordParseOf(const models::Encounter& fight);

// encounterPageView is what the "encounter" templates read.
View encounterPageView(const EncounterPage& p);

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_ENCOUNTER_H_
