// The encounter page: one fight at one drill level, whole in the split
// view or only its body for the split view's own pane.

#include <algorithm>

#include <fmt/format.h>

#include "core/log.h"
#include "core/strings.h"
#include "discord/discord.h"
#include "engine/parse_sum.h"
#include "web/compare.h"
#include "web/timeline_draft.h"
#include "web/chart_panel.h"
#include "web/encounter.h"
#include "web/encounters.h"
#include "web/encounters_family.h"
#include "web/fight_actions.h"
#include "web/fights.h"
#include "web/funcs.h"
#include "web/marks.h"
#include "web/pages.h"
#include "web/story.h"

namespace vantorel::web {

namespace {

// The most swings level 4 lists (killing blows past it still show).
constexpr int kSwingLimit = 2000;

View flag(bool b) { return View(b); }

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

// encodeQuery writes the pairs with their keys in sorted order.
std::string encodeQuery(QueryPairs q) {
  // Callers append pairs in whatever order suits them, and the sort makes equal queries give equal
  // addresses: view=story then c=X comes out as "c=X&view=story". It is stable, so pairs with the
  // same key would keep the order they were appended in.
  std::stable_sort(q.begin(), q.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string out;
  for (const auto& [k, v] : q) {
    if (!out.empty()) out += '&';
    out += QueryEscape(k) + "=" + QueryEscape(v);
  }
  return out;
}

// The level, not the state, decides which keys are written, so one state can give the address of
// every step above it: at level 3 this yields c and cat and leaves a out even when an ability is
// set. At level 4 an empty ability is still written as "a=", which keeps the key in the query and
// so keeps pageLevel at 4.
QueryPairs levelQuery(const DrillState& st, int level) {
  QueryPairs q;
  if (st.scope == "all") q.emplace_back("scope", "all");
  if (st.classic) q.emplace_back("classic", "1");
  if (level > 1) q.emplace_back("c", st.combatant);
  if (level > 2) q.emplace_back("cat", st.category);
  if (level > 3) q.emplace_back("a", st.ability);
  return q;
}

std::string withQuery(std::string base, const QueryPairs& q) {
  const std::string query = encodeQuery(q);
  // An empty query adds nothing, so level 1 with no scope and no classic is the bare fight address
  // without a trailing "?".
  if (!query.empty()) base += "?" + query;
  return base;
}

// pageLevel: 1 without a combatant, 2 without a category, else 4 when the
// query names an ability and 3 when it does not.
int pageLevel(const DrillState& st) {
  // The checks run from the outside in, so a deeper key without its parents is ignored: a query
  // with only a is level 1, and c with a but no cat is level 2.
  if (st.combatant.empty()) return 1;
  if (st.category.empty()) return 2;
  return st.hasAbility ? 4 : 3;
}

// The first crumb leads back to the list and the second is the fight, so separators and marks
// start at index 2. With three crumbs, index 1 is a link, index 2 has a separator and is last, and
// the last one is never a link because it is the page being shown.
View crumbsView(const std::vector<Crumb>& crumbs) {
  ViewList list;
  for (size_t i = 0; i < crumbs.size(); ++i) {
    View c;
    c.set("crumbFirst", flag(i == 0));
    c.set("crumbSep", flag(i >= 2));
    c.set("crumbLast", flag(i + 1 == crumbs.size()));
    c.set("crumbLink", flag(i > 0 && i + 1 < crumbs.size()));
    c.set("crumbMarked", flag(i >= 2));
    c.set("crumbLabel", crumbs[i].Label);
    c.set("crumbURL", safeURL(crumbs[i].URL));
    list.push_back(c);
  }
  View v;
  v.set("crumbList", list);
  return v;
}

}  // namespace

std::string DrillState::url(int level) const {
  return withQuery(encounterRefURL(session, ref), levelQuery(*this, level));
}

// The returned function holds its own copy of the state, so it stays valid after the DrillState is
// gone. Unlike url, it carries the filter: level 2 sorted down by "dps" with filter "ab" gives
// "?c=X&desc=1&q=ab&sort=dps".
SortLink DrillState::sortURL(int level) const {
  return [st = *this, level](std::string_view key, bool desc) {
    QueryPairs q = levelQuery(st, level);
    q.emplace_back("sort", std::string(key));
    q.emplace_back("desc", desc ? "1" : "0");
    if (!st.filter.empty()) q.emplace_back("q", st.filter);
    return withQuery(encounterRefURL(st.session, st.ref), q);
  };
}

// The drill tables' killing-blow marks come from the fight's told deaths,
// only in the category of incoming damage.
std::map<std::string, std::string, std::less<>> killingAbilities(const models::Encounter& fight,
                                                                 std::string_view combatant,
                                                                 const drilldown::Category& category,
                                                                 std::string_view) {
  std::map<std::string, std::string, std::less<>> out;
  // This calls the overload that takes the category's key rather than the Category, so it does not
  // recurse. The result is copied into a map with a transparent comparator, the type abilityTable
  // expects.
  for (auto& [ability, tooltip] : web::killingAbilities(fight, combatant, category.Key)) {
    out.emplace(ability, std::move(tooltip));
  }
  return out;
}

BlowFunc killingSwings(const models::Encounter& fight, std::string_view combatant, const drilldown::Category& category,
                       std::string_view baseURL) {
  // The overload called here takes the address before the category key, the reverse of this
  // function's own order; both are strings, so swapping them would still compile.
  SwingMarker marker = web::killingSwings(fight, combatant, baseURL, category.Key);
  // An empty marker becomes an empty BlowFunc, which must be tested before it is called. Wrapping
  // it in the lambda below would instead give a function that looks callable and throws when used.
  if (!marker) return nullptr;
  return [marker = std::move(marker)](const models::Event& e) {
    std::optional<SwingMark> mark = marker(e);
    if (!mark) return std::pair<std::string, std::string>();
    return std::pair{std::move(mark->Tooltip), std::move(mark->URL)};
  };
}

std::string discordParseOf(const models::Encounter& fight) { return discord::FormatDiscordParse(&fight, "dps"); }

// Builds the page and the HTTP status together. It reads the query into st, loads the fight, fills
// the title card, crumbs, tabs and chart address, and last builds the one table that belongs to
// the level. Any status other than 200 comes with page.Error set and the rest of the page only
// partly filled.
std::pair<EncounterPage, int> EncountersFamily::buildEncounterPage(const Request& r) const {
  EncounterPage page;
  DrillState st;
  st.session = r.PathValue("session");
  st.ref = r.PathValue("id");
  st.combatant = r.Query("c");
  st.category = r.Query("cat");
  st.ability = r.Query("a");
  st.scope = r.Query("scope");
  st.filter = std::string(core::TrimSpace(r.Query("q")));
  // Kept apart from the value because an empty ability is a valid one: "a=" opens the swings with
  // no ability name at level 4, while no a at all stays at level 3.
  st.hasAbility = r.HasQuery("a");
  st.classic = r.Query("classic") == "1";
  page.Session = st.session;
  page.Ref = st.ref;
  // Moves the page out, so each call has to be returned at once; page must not be used after it.
  auto fail = [&page](int status, std::string text) {
    page.Error = std::move(text);
    return std::pair{std::move(page), status};
  };

  // Zone runs and picked sets are summed on a page of their own.
  if (isZoneRef(st.ref)) return buildSetPage(r, std::move(st));
  auto loaded = d_.Fights->loadRef(st.session, st.ref);
  if (!loaded) {
    const std::string& msg = loaded.error().message();
    // Only the malformed id message counts as a bad request; every other load failure is reported
    // as not found.
    return fail(msg == kInvalidEncounterID ? 400 : 404, msg);
  }
  // A reference into what loaded holds, so loaded has to stay in scope until the tables are built.
  const models::Encounter& fight = *loaded->Fight;

  page.Live = st.session == "live";
  page.Title = fight.Title.empty() ? "Unknown Encounter" : fight.Title;
  page.Header = loaded->Record;
  page.Scope = st.scope;
  page.Filter = st.filter;
  page.BaseURL = encounterRefURL(st.session, st.ref);
  page.Classic = st.classic;
  // Drafts and zone guides need authoring to be configured and a saved fight with a record that is
  // not trash. The Header test has to come before FightKind, since the fight in progress has no
  // record.
  if (d_.Authoring != nullptr && page.Header && !page.Live && page.Header->FightKind() != "trash") {
    page.DraftURL = page.BaseURL + "/draft";
    page.ZoneGuide = zoneGuideFor(*d_.Authoring, fight, page.Header->FightKind());
    // zoneGuideFor may give no button, and the address is filled in only when it does.
    if (page.ZoneGuide) page.ZoneGuide->URL = page.BaseURL + "/zoneguide";
  }
  if (!page.Live && d_.Marks) page.Mark = d_.Marks(fight, page.Header.get(), page.BaseURL);
  page.ChatParse = engine::FormatChatParse(&fight);
  page.DiscordParse = discordParseOf(fight);
  page.Meta = fight.Zone;
  const double seconds = fight.Duration();
  page.When = whenText(fight.StartTime, seconds);

  const models::ViewSeq events = fight.Events.Views();
  const std::vector<drilldown::Combatant> combatants =
      drilldown::Combatants(events, [&fight](std::string_view n) { return fight.IsAlly(n); });
  page.Stats = raidStats(combatants, seconds);

  // The live page goes back to the plain list, while a saved fight's link carries its session so
  // that the list opens on the same one.
  page.Crumbs.push_back({"Encounters", page.Live ? "/encounters" : pageURL({"encounters"}, {{"session", st.session}})});
  page.Crumbs.push_back({page.Title, st.url(1)});
  page.Level = pageLevel(st);

  std::optional<drilldown::Category> category;
  // Levels 3 and 4 both dereference category for their crumb and table, so an unknown key has to
  // end here with a 404.
  if (page.Level >= 3) {
    category = drilldown::CategoryByKey(st.category);
    if (!category) return fail(404, "unknown category");
  }
  if (page.Level >= 2) page.Crumbs.push_back({st.combatant, st.url(2)});
  if (page.Level >= 3) page.Crumbs.push_back({category->Label, st.url(3)});
  if (page.Level >= 4) page.Crumbs.push_back({st.ability.empty() ? "(none)" : st.ability, st.url(4)});

  const SortLink sortLink = st.sortURL(page.Level);
  const std::string view = r.Query("view");
  // The story exists for the whole raid and for one combatant; deeper levels ignore view=story.
  // The level's table is still built below in either case.
  if (page.Level <= 2 && view == "story") {
    page.Story = storyPageView(buildStory(fight, page.Header.get(), page.BaseURL, st.combatant));
  }
  // Level 1 gets a chart only in the graphs view, while levels 2 to 4 always name theirs. Each
  // chart address repeats just the keys that identify its level.
  if (page.Level == 1 && view == "graphs") {
    page.Graphs = true;
    page.Chart = "timeline";
    page.ChartSrc = page.BaseURL + "/timeline";
    page.ChartMeasures.assign(chartMeasures().begin(), chartMeasures().end());
  } else if (page.Level == 2) {
    page.Chart = "player";
    page.ChartSrc = page.BaseURL + "/playerchart?" + encodeQuery({{"c", st.combatant}});
  } else if (page.Level == 3) {
    page.Chart = "rotation";
    page.ChartSrc = page.BaseURL + "/rotation?" + encodeQuery({{"c", st.combatant}, {"cat", st.category}});
  } else if (page.Level == 4) {
    page.Chart = "hits";
    page.ChartSrc =
        page.BaseURL + "/hits?" + encodeQuery({{"c", st.combatant}, {"cat", st.category}, {"a", st.ability}});
  }
  // Below level 2 these addresses stay empty, which is how encounterPageView knows to leave the
  // story and graphs tabs out. The story and parse links keep the combatant, so switching between
  // them stays on the same one; graphs always goes to the whole raid.
  if (page.Level <= 2) {
    QueryPairs story = {{"view", "story"}};
    if (!st.combatant.empty()) story.emplace_back("c", st.combatant);
    page.StoryURL = page.BaseURL + "?" + encodeQuery(story);
    page.GraphsURL = page.BaseURL + "?view=graphs";
    if (page.ParseURL.empty()) {
      page.ParseURL = st.combatant.empty() ? page.BaseURL : page.BaseURL + "?c=" + QueryEscape(st.combatant);
    }
  }

  BuiltTable built;
  switch (page.Level) {
    case 1: {
      built = combatantTable(combatants, r, sortLink, seconds, st);
      // Both links of the scope switch come from a copy of the state, so st keeps the scope
      // requested. They keep classic, giving "?classic=1" and "?classic=1&scope=all", but drop the
      // filter.
      DrillState scoped = st;
      scoped.scope.clear();
      page.Allies = scoped.url(1);
      scoped.scope = "all";
      page.Everyone = scoped.url(1);
      break;
    }
    case 2:
      built = categoryTable(drilldown::CombatantCategories(events, st.combatant), r, sortLink, seconds, st);
      break;
    case 3: {
      // The rows and the total for the footer come from one pass over the events, so both describe
      // the same swings.
      const drilldown::AbilityStats stats = drilldown::Abilities(events, st.combatant, *category);
      built = abilityTable(stats.Abilities, r, sortLink, killingAbilities(fight, st.combatant, *category, page.BaseURL),
                           seconds, stats.All, *category, st);
      break;
    }
    default: {
      const std::string base = page.BaseURL;
      // The text is left empty and only the address is given, so the log line can be asked for by
      // event id when wanted, not loaded for up to 2000 rows.
      LineFunc line = [base](const models::Event& e) {
        return std::pair{std::string(), fmt::format("{}/line?e={}", base, e.ID())};
      };
      built = swingTable(drilldown::Swings(events, st.combatant, *category, st.ability), fight.StartTime, r,
                         sortLink, kSwingLimit, line, killingSwings(fight, st.combatant, *category, page.BaseURL));
      break;
    }
  }
  page.Table = std::move(built.first);
  page.Summary = std::move(built.second);
  // Has to follow the move into page.Table, since it rewrites the links of the table that will be
  // shown.
  inPane(page.Table);
  return {std::move(page), 200};
}

View encounterPageView(const EncounterPage& p) {
  // Every key the templates read is set, so that none is looked up in an
  // enclosing record.
  View v;
  v.set("pageTitle", p.Title);
  v.set("live", flag(p.Live));
  v.set("hasZoneBadge", flag(p.Zone != nullptr));
  v.set("zoneBadge", std::string(p.Zone == nullptr ? "" : p.Zone->Picked ? "Picked fights" : "Zone run"));
  v.set("meta", p.Meta);
  v.set("when", p.When);
  ViewList stats;
  for (const Stat& s : p.Stats) {
    View sv;
    sv.set("statLabel", s.Label);
    sv.set("statValue", s.Value);
    stats.push_back(sv);
  }
  v.set("stats", stats);
  const bool story = p.Story.has_value();
  // Levels 3 and 4 leave ParseURL empty, so their parse tab falls back to the fight's own address.
  v.set("parseURL", safeURL(p.ParseURL.empty() ? p.BaseURL : p.ParseURL));
  v.set("parseActive", flag(!story && !p.Graphs && !p.Compare));
  v.set("hasGraphsTab", flag(!p.GraphsURL.empty()));
  v.set("graphsURL", safeURL(p.GraphsURL));
  v.set("graphsActive", flag(p.Graphs));
  v.set("hasStoryTab", flag(!p.StoryURL.empty()));
  v.set("storyURL", safeURL(p.StoryURL));
  v.set("storyActive", flag(story));
  v.set("compareURL", safeURL(p.BaseURL + "/compare"));
  v.set("compareActive", flag(p.Compare != nullptr));
  v.set("hasCompare", flag(p.Compare != nullptr));
  if (p.Compare) v.set("compareView", compareView(*p.Compare));
  v.set("hasDraft", flag(p.Draft != nullptr));
  if (p.Draft) v.set("draftView", timelineDraftData(*p.Draft));
  v.set("hasDraftURL", flag(!p.DraftURL.empty()));
  v.set("draftURL", safeURL(p.DraftURL));
  v.set("chatParse", p.ChatParse);
  v.set("discordParse", p.DiscordParse);
  v.set("logURL", safeURL(p.BaseURL + "/log"));
  v.set("saveLogURL", safeURL(p.BaseURL + "/log?save=1"));
  // Level 1 has just the list and the fight, two crumbs, so the trail first appears at level 2
  // with three.
  v.set("hasCrumbs", flag(p.Crumbs.size() > 2));
  v.set("crumbs", crumbsView(p.Crumbs));
  v.set("hasStory", flag(story));
  if (story) v.set("storyView", *p.Story);
  v.set("graphs", flag(p.Graphs));
  setChartPanelView(v, p);
  // Level 1 normally shows the players table from its own address; the server-built table and its
  // filter bar take over for classic and for every deeper level.
  const bool players = p.Level == 1 && !p.Classic;
  v.set("playersTable", flag(players));
  v.set("playersSrc", safeURL(p.BaseURL + "/players"));
  v.set("scopeAll", flag(p.Scope == "all"));
  v.set("scope", p.Scope);
  v.set("filterBar", flag(!players));
  v.set("levelOne", flag(p.Level == 1));
  v.set("alliesURL", safeURL(p.Allies));
  v.set("everyoneURL", safeURL(p.Everyone));
  // The filter form goes to the address of the current scope, so filtering with everyone shown
  // does not fall back to allies only.
  v.set("filterURL", safeURL(p.Scope == "all" ? p.Everyone : p.Allies));
  v.set("filter", p.Filter);
  v.set("summary", p.Summary);
  v.set("classicLevelOne", flag(p.Level == 1 && p.Classic));
  v.set("newViewURL", safeURL(p.BaseURL));
  v.set("menuID", "playerColumnsMenu");
  v.set("listColumns", flag(false));
  v.set("pageTable", tableView(p.Table));
  if (p.Pane) v.set("pane", treePaneView(*p.Pane));
  // Actions on a saved fight.
  v.set("hasMark", flag(p.Mark.has_value()));
  if (p.Mark) v.set("mark", markPopoverView(*p.Mark));
  // The zone guide button needs the story view to be open as well as a guide to offer.
  v.set("hasZoneGuide", flag(p.ZoneGuide.has_value() && p.Story.has_value()));
  if (p.ZoneGuide) v.set("zoneGuide", zoneGuideView(*p.ZoneGuide));
  v.set("discordURL", safeURL(p.BaseURL + "/discord"));
  v.set("saved", flag(p.Header != nullptr || p.Zone != nullptr));
  // A single fight's record wins over a zone run. A run sums up its fights instead: the total, how
  // many are kept now, whether all are, and the tag they share.
  if (p.Header) {
    KeepTarget t;
    t.BaseURL = p.BaseURL;
    t.Kept = p.Header->IsKept();
    t.Tag = p.Header->ArchiveTag;
    t.Note = p.Header->UserNote();
    v.set("keep", keepButtonsView(t));
  } else if (p.Zone) {
    KeepTarget t;
    t.BaseURL = p.BaseURL;
    t.Single = false;
    t.Fights = static_cast<int64_t>(p.Zone->Headers.size());
    t.Kept = allKept(p.Zone->Headers);
    t.KeptNow = keptCount(p.Zone->Headers);
    t.Tag = sharedTag(p.Zone->Headers);
    v.set("keep", keepButtonsView(t));
  }
  return v;
}

// Takes the page by mutable reference because the title and tree pane must be filled in before the
// view is built from it. Pane answers skip this step and so carry no tree.
void EncountersFamily::fightPage(Response& w, const Request& r, EncounterPage& page) const {
  if (page.Title.empty()) page.Title = "Unknown Encounter";
  page.Pane = treePane(page.Session, encView());
  const View data = encounterPageView(page);
  d_.Render->render(w, r, "encounter", "encounters", page.Title, &data);
}

void EncountersFamily::handleEncounter(const Request& r, Response& w) const {
  auto [page, status] = buildEncounterPage(r);
  if (status != 200) return Error(w, status, page.Error);
  // The same address serves both the whole split view and its pane; the request's headers decide
  // which.
  if (!isPaneRequest(r)) {
    fightPage(w, r, page);
    w.headers.Set("Vary", "HX-Request, HX-Target");
    return;
  }
  fightPane(w, page, "encounter");
}

void EncountersFamily::fightPane(Response& w, const EncounterPage& page, std::string_view what) const {
  w.headers.Set("Content-Type", "text/html; charset=utf-8");
  // The body differs with these request headers, so a cache has to store the pane and the whole
  // page separately; otherwise a reload could show a bare pane.
  w.headers.Set("Vary", "HX-Request, HX-Target");
  w.headers.Set("HX-Title", fmt::format("{} · Vantorel", page.Title));
  const View data = encounterPageView(page);
  // The body is rendered completely before any of it is written, so a template failure is logged
  // and no half-finished markup is sent. The what argument only names the pane in that log line.
  auto body = d_.Render->renderInPage("encounter", "encounter_body", "encounters", page.Title, data);
  if (!body) {
    core::Log().Error(fmt::format("[Web] render {} pane: {}", what, body.error().message()));
    return;
  }
  w.Write(*body);
}

}  // namespace vantorel::web
