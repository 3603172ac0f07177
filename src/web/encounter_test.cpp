/*
 * Checks a fight's drill tables and the pages built around them, in two layers. The first tests
 * hand made-up combatants, abilities and events straight to the table builders and compare cell
 * texts, links and summaries. The later ones use a fixture that feeds log lines to a parser, whose
 * tracker and session store sit behind a server, and then read either the page model or the HTML.
 * A fight stays open under the address live/0 until a test ends it; ending it saves it and gives
 * it an address in its session.
 */
#include "web/encounter.h"
#include "web/encounters_family.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/dispatcher.h"
#include "testsupport/events.h"
#include "testsupport/fights.h"
#include "testsupport/scratch_dir.h"
#include "web/meter.h"
#include "web/server.h"
#include "web/testing/client.h"

namespace vantorel::web {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// texts gives one column's texts, row by row.
std::vector<std::string> texts(const Table& t, size_t col) {
  std::vector<std::string> out;
  for (const Row& r : t.Rows) out.push_back(r.Cells.at(col).Text);
  return out;
}

// Finds a column by key, so tests need not depend on the order of columns. An unknown key records
// a failure and returns 0, which lets the test run on with the first column.
size_t column(const Table& t, std::string_view key) {
  for (size_t i = 0; i < t.Columns.size(); ++i) {
    if (t.Columns[i].Key == key) return i;
  }
  ADD_FAILURE() << "no column " << key;
  return 0;
}

Request query(std::string target) {
  Request r;
  r.method = "GET";
  r.target = std::move(target);
  return r;
}

// A single saved fight seen at level 1; tests add the combatant, category or filter they need.
DrillState fightState() {
  DrillState st;
  st.session = "session-1";
  st.ref = "4";
  return st;
}

// One state with every level filled in is asked for links of different depth. A link carries only
// what its level needs: level 1 drops the combatant, and level 2 drops the category. The
// parameters come in alphabetical order, so the expected strings can be compared whole.
TEST(DrillStateTest, LinksKeepTheirKeysSorted) {
  DrillState st = fightState();
  st.combatant = "Aldar & Co";
  st.category = "incoming-damage";
  st.ability = "";
  st.filter = "al";
  struct Case {
    std::string scope;
    int level;
    std::string url;
  };
  const Case cases[] = {
      {"", 1, "/encounters/session-1/4"},
      {"all", 1, "/encounters/session-1/4?scope=all"},
      {"", 2, "/encounters/session-1/4?c=Aldar+%26+Co"},
      {"all", 3, "/encounters/session-1/4?c=Aldar+%26+Co&cat=incoming-damage&scope=all"},
      {"", 4, "/encounters/session-1/4?a=&c=Aldar+%26+Co&cat=incoming-damage"},
  };
  for (const Case& c : cases) {
    // Only the scope changes between cases. It appears in the link when it is "all" and is left
    // out when empty.
    st.scope = c.scope;
    EXPECT_EQ(st.url(c.level), c.url) << c.level;
  }
  // Sort links keep the name filter; the level links do not.
  st.scope = "";
  EXPECT_EQ(st.sortURL(1)("dmg", true), "/encounters/session-1/4?desc=1&q=al&sort=dmg");
  EXPECT_EQ(st.sortURL(2)("name", false), "/encounters/session-1/4?c=Aldar+%26+Co&desc=0&q=al&sort=name");
  st.classic = true;
  EXPECT_EQ(st.url(1), "/encounters/session-1/4?classic=1");
}

// Swings follows from the damage, so a fighter with zero damage has not acted and stays off the
// table unless a test adds something. The default of 10 seconds sets the gap between first and
// last action.
drilldown::Combatant fighter(std::string name, bool ally, double damage, double seconds = 10) {
  drilldown::Combatant c;
  c.Name = std::move(name);
  c.Ally = ally;
  c.Damage.Total = damage;
  c.Damage.Swings = damage > 0 ? 1 : 0;
  c.First = core::Time::FromUnix(testsupport::kT0);
  c.Last = c.First + std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000));
  return c;
}

TEST(CombatantTableTest, ScopeFilterAndShares) {
  std::vector<drilldown::Combatant> list = {fighter("Aldar", true, 300), fighter("Bryn", true, 100),
                                            fighter("a gnoll", false, 50), fighter("a rat", false, 150)};
  // Only healing received: not listed.
  drilldown::Combatant idle = fighter("Cael", true, 0);
  // Being healed is not among the things that make a combatant show, so this entry proves that
  // HealsTaken alone does not list it.
  idle.HealsTaken.Swings = 3;
  list.push_back(idle);
  DrillState st = fightState();
  const SortLink link = st.sortURL(1);

  // With the scope left empty only the two allies remain. 3725 seconds are 62 minutes and 5
  // seconds, which gives the "62:05" in the summary.
  auto [allies, alliesSummary] = combatantTable(list, query("/"), link, 3725, st);
  EXPECT_THAT(texts(allies, 0), ElementsAre("Aldar", "Bryn"));
  EXPECT_EQ(alliesSummary, "2 allies · per-second columns use the encounter duration (62:05)");
  EXPECT_EQ(allies.Rows[0].Cells[0].Link, "/encounters/session-1/4?c=Aldar");

  st.scope = "all";
  auto [everyone, everyoneSummary] = combatantTable(list, query("/"), link, 3725, st);
  EXPECT_THAT(texts(everyone, 0), ElementsAre("Aldar", "Bryn", "a gnoll", "a rat"));
  // Each side's share is of its own side's damage.
  EXPECT_THAT(texts(everyone, column(everyone, "dmgpct")), ElementsAre("75.0%", "25.0%", "25.0%", "75.0%"));
  EXPECT_THAT(everyoneSummary, ::testing::StartsWith("4 combatants · "));

  st.filter = "zz";
  st.scope = "";
  auto [nobody, nobodySummary] = combatantTable(list, query("/"), link, 10, st);
  EXPECT_TRUE(nobody.Rows.empty());
  EXPECT_EQ(nobody.Empty, "No combatants match.");
  EXPECT_EQ(nobodySummary, "0 allies · per-second columns use the encounter duration (0:10)");

  // Durations round to whole seconds, halves up, and minutes pass 59.
  EXPECT_EQ(formatDuration(59.5), "1:00");
  EXPECT_EQ(formatDuration(3725), "62:05");
  // The fighter's own span is 3725 seconds while the encounter is given as 10, so "62:05" can only
  // come from the combatant's first and last action. The column index taken from the earlier table
  // still fits, since the set of columns is fixed.
  list = {fighter("Aldar", true, 10, 3725)};
  st.filter = "";
  EXPECT_THAT(texts(combatantTable(list, query("/"), link, 10, st).first, column(allies, "dur")),
              ElementsAre("62:05"));
}

// Hits and swings are equal, so these abilities have no misses.
drilldown::Stat ability(std::string name, double total, int64_t hits) {
  drilldown::Stat s;
  s.Name = std::move(name);
  s.Total = total;
  s.Hits = hits;
  s.Swings = hits;
  return s;
}

// Runs the same two abilities through each category, so both directions are covered. The unnamed
// ability must still be listed and linked, but without a timer button.
TEST(AbilityTableTest, TimersOnlyForNamedOutgoingAbilitiesAndAnAllFooter) {
  const std::vector<drilldown::Stat> list = {ability("Strike", 300, 3), ability("", 100, 1)};
  const drilldown::Stat all = ability("All", 400, 4);
  DrillState st = fightState();
  st.combatant = "Aldar";
  for (const drilldown::Category& cat : drilldown::Categories()) {
    st.category = cat.Key;
    auto [t, summary] = abilityTable(list, query("/"), st.sortURL(3), {}, 10, all, cat, st);
    EXPECT_THAT(texts(t, 0), ElementsAre("Strike", "(none)")) << cat.Key;
    EXPECT_EQ(t.Rows[1].Cells[0].Action, "") << cat.Key;
    if (cat.Outgoing) {
      EXPECT_EQ(t.Rows[0].Cells[0].Action, "/triggers/from-ability?a=Strike&c=Aldar&id=4&session=session-1");
      EXPECT_EQ(t.Rows[0].Cells[0].ActionLabel, "Add a timer for Strike");
    } else {
      EXPECT_EQ(t.Rows[0].Cells[0].Action, "") << cat.Key;
    }
    // The unnamed ability is addressed by an "a" parameter that is present but empty, which keeps
    // its level 4 link distinct from the level 3 one.
    EXPECT_EQ(t.Rows[1].Cells[0].Link, "/encounters/session-1/4?a=&c=Aldar&cat=" + cat.Key);
    ASSERT_TRUE(t.Footer);
    EXPECT_EQ(t.Footer->Class, "total-row");
    EXPECT_EQ(t.Footer->Cells[0].Text, "All");
    EXPECT_EQ(t.Footer->Cells[column(t, "pct")].Text, "100.0%");
    // The All row would otherwise be measured against the largest ability, 400 against 300.
    for (const Cell& c : t.Footer->Cells) EXPECT_EQ(c.Bar, 0);
    EXPECT_EQ(summary, "2 abilities · choose one for individual swings");
  }
}

// Covers the cut at the limit both in time order and sorted by amount. The three killing blows
// have to lie past row 2000 in either order, which decides how the events are made up.
TEST(SwingTableTest, PastTheLimitOnlyKillingBlowsFollow) {
  std::vector<models::Event> events;
  const core::Time start = core::Time::FromUnix(testsupport::kT0);
  for (int i = 0; i < 2500; ++i) {
    models::Event e;
    e.Index = i;
    e.Timestamp = start + std::chrono::milliseconds(100 * i);
    e.Source = "a gnoll";
    e.Target = "Aldar";
    e.Ability = "Bite";
    e.Amount = i;  // later swings hit harder
    events.push_back(e);
  }
  // Killing blows among the last 500, each a weak hit.
  for (int i : {2100, 2300, 2499}) events[static_cast<size_t>(i)].Amount = 0.5;
  const BlowFunc blow = [](const models::Event& e) {
    return e.Amount == 0.5 ? std::pair<std::string, std::string>{"killed Aldar", "/story"}
                           : std::pair<std::string, std::string>{};
  };
  const LineFunc line = [](const models::Event& e) {
    return std::pair{std::string(), "/encounters/s/4/line?e=" + std::to_string(e.ID())};
  };
  const SortLink link = fightState().sortURL(4);
  for (const char* target : {"/", "/?sort=amount"}) {
    auto [t, summary] = swingTable(events, start, query(target), link, 2000, line, blow);
    // 2000 rows within the limit plus the three killing blows.
    ASSERT_EQ(t.Rows.size(), 2003u) << target;
    EXPECT_EQ(t.Note, "Showing the first 2000 of 2500 swings.");
    EXPECT_EQ(summary, "2500 swings · click one for its log line");
    int blows = 0;
    for (size_t i = 0; i < t.Rows.size(); ++i) {
      if (t.Rows[i].Class != "blow-row") continue;
      ++blows;
      // The blows are added after the kept rows, so none may turn up among the first 2000.
      EXPECT_GE(i, 2000u) << target;
      EXPECT_EQ(t.Rows[i].Cells[0].Blow, "killed Aldar");
    }
    EXPECT_EQ(blows, 3);
    if (std::string_view(target) == "/") {
      EXPECT_EQ(t.Rows[0].LineURL, "/encounters/s/4/line?e=1");
      // Event 1999 starts 199.9 seconds into the fight, which rounds to 200 seconds, or 3:20.
      EXPECT_EQ(t.Rows[1999].Cells[0].Text, "+3:20");
    } else {
      // Descending by amount: the 2000 largest hits first.
      EXPECT_EQ(t.Rows[0].Cells[column(t, "amount")].Title, "2498");
      // From 2498 down to 497 there are 2002 values, but 2300 and 2100 were overwritten with 0.5,
      // which leaves exactly 2000. The title is compared because it holds the exact number where
      // the cell's text may be shortened, as in "1.5K".
      EXPECT_EQ(t.Rows[1999].Cells[column(t, "amount")].Title, "497");
    }
  }
  // Without events the summary leaves out the hint about log lines, although a line function is
  // given.
  auto [empty, emptySummary] = swingTable({}, start, query("/"), link, 2000, line, blow);
  EXPECT_EQ(emptySummary, "0 swings");
}

// Each event takes a different way through the amount, critical and special cells. The last one
// landed with plain "hits", so its special text falls back to the mitigation; the parry's
// mitigation shows up as its amount instead.
TEST(SwingTableTest, CellsOfMissesAvoidsAndCrits) {
  models::Event miss;
  miss.Fail = models::FailKind::Missed;
  models::Event parry;
  parry.Fail = models::FailKind::Avoided;
  parry.Mitigation = "parries";
  models::Event crit;
  crit.Amount = 1500;
  crit.CriticalTier = models::CriticalTier::Fabled;
  crit.Special = "hits";
  crit.Mitigation = "fails to inflict any damage";
  // The sort link and both callbacks are null on purpose: the table must build without them, and
  // the summary then has no log line hint.
  auto [t, summary] = swingTable({miss, parry, crit}, {}, query("/"), nullptr, 2000, nullptr, nullptr);
  EXPECT_THAT(texts(t, column(t, "amount")), ElementsAre("miss", "parries", "1.5K"));
  EXPECT_THAT(texts(t, column(t, "crit")), ElementsAre("–", "–", "Fabled Critical"));
  EXPECT_THAT(texts(t, column(t, "special")), ElementsAre("", "", "no damage"));
  EXPECT_EQ(summary, "3 swings");
}

// The rat's 900 damage and its death must not appear. The allied 3000 over 10 seconds gives the
// DPS of 300.
TEST(RaidStatsTest, AlliesOnly) {
  std::vector<drilldown::Combatant> list = {fighter("Aldar", true, 3000), fighter("a rat", false, 900)};
  list[0].Healed.Total = 1200;
  list[0].Kills = 2;
  list[1].Deaths = 1;
  std::vector<std::string> got;
  for (const Stat& s : raidStats(list, 10)) got.push_back(s.Label + "=" + s.Value);
  EXPECT_THAT(got, ElementsAre("Total damage=3K", "Total DPS=300", "Healing=1.2K", "Kills=2", "Deaths=0"));
}

// A dashboard over a tracker fed real lines and a session store.
class EncounterPageTest : public testsupport::ScratchDir {
 protected:
  // The store and the parser come first because the server is handed plain pointers to the store
  // and to the parser's tracker.
  void SetUp() override {
    store_ = storage::NewManager(Path("data"), clock_);
    parser_ = engine::New();
    auto s = NewServer({}, {.Tracker = &parser_->Tracker(), .Store = store_.get()});
    ASSERT_TRUE(s) << s.error().message();
    server_ = std::move(*s);
    // The fight-end pipeline's save and dashboard steps.
    parser_->Tracker().OnFightEnd([this](const engine::FightPtr& f) {
      store_->Save(f, parser_->Tracker().GetPlayerName(), parser_->Tracker().GetCombatTimeout());
      server_->FightEnded(f, encounterURL(store_->SessionID(), f->ID));
    });
  }
  // Fight plays a fight of YOU and Aldar against a gnoll and leaves it
  // open.
  void Fight() {
    for (const char* line : {
             "YOU hit a gnoll for 100 crushing damage.",
             "Aldar's Strike hits a gnoll for 250 crushing damage.",
             "a gnoll hits Aldar for 40 crushing damage.",
             "a gnoll tries to hit Aldar, but misses.",
         }) {
      parser_->ProcessLine(testsupport::L(tick_++, line));
    }
  }
  Response Get(const std::string& target, bool pane = false) {
    // These are the headers htmx sends when it swaps a page element; the server answers them with
    // the pane's content instead of a whole page.
    if (pane) return testing::Call(*server_, "GET", target, {{"HX-Request", "true"}, {"HX-Target", "encPane"}});
    return testing::Call(*server_, "GET", target);
  }

  // Members are destroyed in reverse order, so the server goes before the parser and the store it
  // points into. Keep this order when adding members.
  core::ManualClock clock_{testsupport::kNow};
  std::unique_ptr<storage::Manager> store_;
  std::unique_ptr<engine::Parser> parser_;
  std::unique_ptr<Server> server_;
  int64_t tick_ = 0;
};

TEST_F(EncounterPageTest, BadReferencesAnswerPlainText) {
  struct Case {
    std::string target;
    int status;
    std::string text;
  };
  // This has to run before Fight(), because live/0 answers normally as soon as a fight is open.
  const Case noFight = {"/encounters/live/0", 404, "no fight in progress"};
  const Response w = Get(noFight.target);
  EXPECT_EQ(w.status, 404);
  EXPECT_EQ(w.headers.Get("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(w.body, "no fight in progress\n");
  Fight();
  const std::string s = store_->SessionID();
  // An id that is no number is a bad request with status 400, while a well-formed one that matches
  // nothing is 404. An unknown category fails only along with a combatant; without one it is
  // ignored and the page loads at level 1.
  const Case cases[] = {
      {"/encounters/bad.id/1", 404, "invalid session"},
      {"/encounters/" + s + "/abc", 400, "invalid encounter id"},
      {"/encounters/" + s + "/99", 404, "encounter not found"},
      {"/encounters/" + s + "/zone-3", 404, "zone not found"},
      {"/encounters/" + s + "/set-1-2", 404, "fights not found"},
      {"/encounters/live/0?c=Aldar&cat=nope", 404, "unknown category"},
      {"/encounters/live/0?c=Aldar&cat=nope&a=", 404, "unknown category"},
      {"/encounters/live/0?cat=nope", 200, ""},
      {"/encounters/live/0?c=Aldar&cat=incoming-damage&a=", 200, ""},
  };
  for (const Case& c : cases) {
    const Response got = Get(c.target);
    EXPECT_EQ(got.status, c.status) << c.target;
    if (c.status != 200) {
      EXPECT_EQ(got.body, c.text + "\n") << c.target;
    }
  }
}

// The level follows from which parameters are present: "c" gives 2, "cat" on top of it 3, and "a"
// 4, even when empty. Levels 1 and 2 show a chart only for the graphs view, whereas levels 3 and 4
// have theirs whatever the view says.
TEST_F(EncounterPageTest, LevelsCrumbsAndCharts) {
  Fight();
  struct Case {
    std::string query;
    int level;
    std::vector<std::string> crumbs;
    std::string chart;
  };
  const Case cases[] = {
      {"", 1, {"Encounters", "a gnoll"}, ""},
      {"?cat=nope&view=story", 1, {"Encounters", "a gnoll"}, ""},
      {"?view=graphs", 1, {"Encounters", "a gnoll"}, "timeline"},
      {"?c=Aldar&view=graphs", 2, {"Encounters", "a gnoll", "Aldar"}, "player"},
      {"?c=Aldar&cat=incoming-damage&view=story", 3, {"Encounters", "a gnoll", "Aldar", "Incoming Damage"}, "rotation"},
      {"?c=Aldar&cat=incoming-damage&a=", 4, {"Encounters", "a gnoll", "Aldar", "Incoming Damage", "(none)"}, "hits"},
  };
  for (const Case& c : cases) {
    Request r = query("/encounters/live/0" + c.query);
    // The builder is called directly and not through the server's routing, so the path values have
    // to be filled in by hand.
    r.pathValues = {{"session", "live"}, {"id", "0"}};
    auto [page, status] = server_->Encounters().buildEncounterPage(r);
    ASSERT_EQ(status, 200) << c.query << page.Error;
    EXPECT_EQ(page.Level, c.level) << c.query;
    std::vector<std::string> labels;
    for (const Crumb& cr : page.Crumbs) labels.push_back(cr.Label);
    EXPECT_EQ(labels, c.crumbs) << c.query;
    EXPECT_EQ(page.Chart, c.chart) << c.query;
    EXPECT_EQ(page.Crumbs[0].URL, "/encounters");
    EXPECT_EQ(page.Table.Target, "#encPane");
    for (const Row& row : page.Table.Rows) EXPECT_EQ(row.Cells[0].Target, "#encPane");
    EXPECT_TRUE(page.Live);
    EXPECT_EQ(page.Header, nullptr);
    EXPECT_EQ(page.DraftURL, "");
  }
}

// Sends one address with and without the pane headers. Both answers must name those headers in
// Vary, or a cache could hand the bare pane to someone opening the full page.
TEST_F(EncounterPageTest, PaneRequestsGetTheBodyOnly) {
  Fight();
  const Response pane = Get("/encounters/live/0?c=Aldar", true);
  ASSERT_EQ(pane.status, 200);
  // The pane has no head element of its own, so the page title travels in a header.
  EXPECT_EQ(pane.headers.Get("HX-Title"), "a gnoll · Vantorel");
  EXPECT_EQ(pane.headers.Get("Vary"), "HX-Request, HX-Target");
  EXPECT_THAT(pane.body, Not(HasSubstr(R"(id="encSplit")")));
  EXPECT_THAT(pane.body, Not(HasSubstr("<html")));
  EXPECT_THAT(pane.body, HasSubstr(R"(<li class="crumb-sep" aria-hidden="true">›</li>)"));
  EXPECT_THAT(pane.body, HasSubstr(R"(hx-target="#encPane" hx-push-url="true">a gnoll</a>)"));
  EXPECT_THAT(pane.body, HasSubstr(R"(<span aria-current="page">Aldar</span>)"));

  const Response whole = Get("/encounters/live/0?c=Aldar");
  EXPECT_EQ(whole.headers.Get("Vary"), "HX-Request, HX-Target");
  EXPECT_THAT(whole.body, HasSubstr(R"(id="encSplit")"));
  EXPECT_THAT(whole.body, HasSubstr(R"(id="encPane")"));
  EXPECT_THAT(whole.body, HasSubstr("<html"));
}

// The story takes the place of the players table within the pane, and it must not show up when the
// view is not asked for.
TEST_F(EncounterPageTest, StoryTabShowsTheToldStoryInThePane) {
  Fight();
  const Response story = Get("/encounters/live/0?view=story", true);
  ASSERT_EQ(story.status, 200);
  EXPECT_THAT(story.body, HasSubstr(R"(<div class="story-view">)"));
  EXPECT_THAT(story.body, Not(HasSubstr(R"(data-table="players")")));
  const Response parse = Get("/encounters/live/0", true);
  EXPECT_THAT(parse.body, Not(HasSubstr(R"(<div class="story-view">)")));
}

TEST_F(EncounterPageTest, TemplateTabsBadgeAndBreadcrumb) {
  Fight();
  struct Case {
    std::string query;
    bool crumbs, graphsAndStory;
  };
  const Case cases[] = {
      {"?classic=1", false, true},
      {"?c=Aldar", true, true},
      {"?c=Aldar&cat=incoming-damage", true, false},
      {"?c=Aldar&cat=incoming-damage&a=", true, false},
  };
  // The breadcrumb is missing only at level 1, and the Graphs and Story tabs stop after level 2.
  // The comparison link stays away in all cases because the fight is still open.
  for (const Case& c : cases) {
    const std::string body = Get("/encounters/live/0" + c.query, true).body;
    EXPECT_EQ(body.find(R"(aria-label="Breadcrumb")") != std::string::npos, c.crumbs) << c.query;
    EXPECT_EQ(body.find(">Graphs</a>") != std::string::npos, c.graphsAndStory) << c.query;
    EXPECT_EQ(body.find(">Story</a>") != std::string::npos, c.graphsAndStory) << c.query;
    EXPECT_THAT(body, HasSubstr(R"(class="active" aria-current="page">Parse</a>)")) << c.query;
    EXPECT_THAT(body, HasSubstr("In progress")) << c.query;
    EXPECT_THAT(body, Not(HasSubstr("Compare players"))) << c.query;
  }
  // Level 3 of an incoming category: no timer buttons.
  EXPECT_THAT(Get("/encounters/live/0?c=Aldar&cat=incoming-damage", true).body, Not(HasSubstr("cell-action")));
  // Level 1 in the classic view: the server-built table with its links;
  // without it, the browser table.
  const std::string classic = Get("/encounters/live/0?classic=1&q=ald", true).body;
  EXPECT_THAT(classic, HasSubstr(R"(href="/encounters/live/0?classic=1&amp;scope=all")"));
  EXPECT_THAT(classic, HasSubstr("New view"));
  EXPECT_THAT(classic, HasSubstr(R"(aria-label="Combatants")"));
  EXPECT_THAT(classic, HasSubstr("q=ald&amp;sort=dmg"));
  const std::string modern = Get("/encounters/live/0", true).body;
  EXPECT_THAT(modern, HasSubstr(R"(data-table="players")"));
  EXPECT_THAT(modern, HasSubstr(R"(id="playerColumnsMenu")"));
  EXPECT_THAT(modern, Not(HasSubstr(R"(aria-label="Combatants")")));
}

// Ends the fight, which triggers the save, and then follows a link from the level 3 table, so the
// address made by the table is proven to open a real level 4 page.
TEST_F(EncounterPageTest, EndedFightKeepsItsSessionAndTabs) {
  Fight();
  parser_->Tracker().EndEncounter();
  const int64_t id = parser_->Tracker().GetEncounters().back()->ID;
  const std::string url = encounterURL(store_->SessionID(), id);
  Request r3 = query(url + "?c=Aldar&cat=incoming-damage");
  r3.pathValues = {{"session", store_->SessionID()}, {"id", std::to_string(id)}};
  auto [level3, status3] = server_->Encounters().buildEncounterPage(r3);
  ASSERT_EQ(status3, 200) << level3.Error;
  // Stops the test here if the table is empty, since the next step reads its first row.
  ASSERT_FALSE(level3.Table.Rows.empty());
  const Response w = Get(level3.Table.Rows[0].Cells[0].Link, true);
  ASSERT_EQ(w.status, 200) << w.body;
  EXPECT_THAT(w.body, HasSubstr("Compare players"));
  EXPECT_THAT(w.body, Not(HasSubstr("In progress")));
  EXPECT_THAT(w.body, HasSubstr(R"(data-line-url=")" + url + "/line?e="));
  EXPECT_THAT(w.body, HasSubstr(" swings · click one for its log line"));
  Request r = query(url);
  r.pathValues = {{"session", store_->SessionID()}, {"id", std::to_string(id)}};
  auto [page, status] = server_->Encounters().buildEncounterPage(r);
  // Unlike a live fight, whose first crumb is the bare list, an ended one leads back to the list
  // of its own session.
  EXPECT_EQ(page.Crumbs[0].URL, "/encounters?session=" + store_->SessionID());
  EXPECT_EQ(page.Allies, url);
  EXPECT_EQ(page.Everyone, url + "?scope=all");
}

}  // namespace
}  // namespace vantorel::web
