/*
 * Checks the guides part of the Triggers page at two levels: the view builders called directly,
 * and the HTTP routes called on a real server. The fixture loads a fresh copy of the guides into
 * an engine, but tests that need a server start it themselves. Tests that change guides compare
 * the file byte for byte and count the copies in the history folder, which shows whether a request
 * wrote anything. Changes to a section or a file carry a hash of the text as it was shown, and a
 * stale one must leave the file alone.
 */
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/json_record.h"
#include "testsupport/files.h"
#include "testsupport/scratch_dir.h"
#include "timeline/guide.h"
#include "triggers/engine.h"
#include "web/testing/fakes.h"
#include "web/funcs.h"
#include "web/server.h"
#include "web/testing/client.h"
#include "web/triggers_guides.h"

namespace vantorel::web {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using testsupport::ReadAll;

const core::ManualClock kWall(core::Time::FromUnix(1800000000));

constexpr std::string_view kVault = "zones/vault.md";
constexpr std::string_view kAlerts = "general/alerts.md";
constexpr std::string_view kDusk = "zones/dusk.md";

// Guides is a real engine over a copy of the guide fixture, and the
// dashboard over it.
class Guides : public testsupport::ScratchDir {
 protected:
  void SetUp() override {
    fs::copy(testsupport::TestData("web/guides"), Path("timelines"), fs::copy_options::recursive);
    engine_ = triggers::NewEngine(Path("triggers.json"), nullptr, kWall);
    engine_->Guides().SetTimelinesDir(Path("timelines"));
    engine_->Guides().ReloadTimelines();
  }

  // The zone is one that no fixture guide is meant for, so zone guides come out inactive.
  GuideSource source() const {
    return GuideSource{.Triggers = engine_.get(), .Zone = [] { return std::string("Somewhere Else"); }};
  }

  void Start() {
    // No zone is given to the server, so pages served from it say the zone isn't known yet, unlike
    // views built from source().
    ServerPorts ports;
    ports.Triggers = engine_.get();
    auto s = NewServer({}, std::move(ports));
    ASSERT_TRUE(s) << s.error().message();
    server_ = std::move(*s);
  }

  Response post(std::string target, std::string body = {}, std::string origin = "http://127.0.0.1:7182") {
    return testing::Call(*server_, "POST", std::move(target),
                         {{"Content-Type", "application/x-www-form-urlencoded"}, {"Origin", origin}},
                         std::move(body));
  }
  Response get(std::string target, std::initializer_list<std::pair<std::string, std::string>> headers = {}) {
    return testing::Call(*server_, "GET", std::move(target), headers);
  }

  std::string file(std::string_view name) const { return ReadAll(Path("timelines/" + std::string(name))); }
  // Counts the regular files kept below the history folder. The folder may not exist before the
  // first change, and the iterator would throw on a missing path, so that case answers 0 first.
  size_t history() const {
    const fs::path h = Path("timelines-history");
    if (!fs::exists(h)) return 0;
    size_t n = 0;
    for (const auto& e : fs::recursive_directory_iterator(h)) n += e.is_regular_file() ? 1 : 0;
    return n;
  }

  // The pointer leads into the list passed in, so the list has to outlive it and stay unchanged. A
  // guide that isn't listed gives null, which callers check before use.
  static const GuideView* find(const std::vector<GuideView>& list, std::string_view file) {
    for (const GuideView& g : list) {
      if (g.File == file) return &g;
    }
    return nullptr;
  }

  std::shared_ptr<triggers::Engine> engine_;
  std::unique_ptr<Server> server_;
};

// Builds the view once and follows it through cards, tree nodes, the places for a new trigger and
// finally JSON, so a change in the fixture guides shows up in several of these checks.
TEST_F(Guides, TheListSortsTheFixtureAndDescribesItsTriggers) {
  const GuidesView v = guidesView(source());
  EXPECT_EQ(v.Dir, fs::path(Path("timelines")).lexically_normal().string());
  EXPECT_EQ(v.Zone, "Somewhere Else");
  // A guide that doesn't parse is still listed, with its error and without sections, instead of
  // vanishing.
  ASSERT_EQ(v.Broken.size(), 1u);
  EXPECT_EQ(v.Broken[0].File, "general/broken.md");
  EXPECT_EQ(v.Broken[0].Err, "line 6: unknown statement \"not\"");
  EXPECT_TRUE(v.Broken[0].Sections.empty());

  // The zone guides aren't active elsewhere; their sections' one reason
  // shows once.
  const GuideView* vault = find(v.Inactive, kVault);
  ASSERT_NE(vault, nullptr);
  EXPECT_EQ(vault->Why, "not this zone");
  EXPECT_EQ(vault->Title, "Vault of Tides");
  EXPECT_EQ(vault->Zone, "Vault of Tides");
  EXPECT_FALSE(vault->List);
  // The three sections stand for three kinds: one with timelines, one with notes alone and one
  // with an empty block.
  ASSERT_EQ(vault->Sections.size(), 3u);
  const GuideSectionView& boss = vault->Sections[0];
  EXPECT_EQ(boss.Tags, "[Heroic]");
  EXPECT_EQ(boss.State, "zone");
  // A timer is counted apart from the triggers, although the trigger that starts it is counted
  // among them: the two triggers here are "Marked" and the one with the 180 s timer.
  EXPECT_EQ(boss.Summary, "2 entries on the clock · 2 triggers · 1 timer");
  EXPECT_EQ(boss.URL, "/triggers?file=zones%2Fvault.md&section=0");
  ASSERT_EQ(boss.Triggers.size(), 2u);
  const GuideItemView& marked = boss.Triggers[0];
  EXPECT_EQ(marked.Does, "says “Run” · info bar “Marked!”");
  EXPECT_EQ(marked.Icons, "sb");
  // The search text is the name, what is said, the info bar's text and the pattern, all in lower
  // case: "Marked", "Run" and "Marked!" give "marked run marked!".
  EXPECT_EQ(marked.Search, "marked run marked! (?<you>\\w+) is marked");
  // The name goes along with the indexes so that the server can tell when another trigger has
  // taken that place.
  EXPECT_EQ(marked.Toggle, "/triggers/guides/trigger/toggle?file=zones%2Fvault.md&section=0&trigger=0&name=Marked");
  EXPECT_EQ(boss.Triggers[1].Does, "180 s timer");
  EXPECT_EQ(boss.Triggers[1].Icons, "t");
  EXPECT_EQ(vault->Sections[1].State, "");  // notes alone
  // Notes count as content, so a section without timelines isn't empty.
  EXPECT_FALSE(vault->Sections[1].Empty());
  EXPECT_TRUE(vault->Sections[2].Empty());  // a block with nothing in it

  // A list guide that runs everywhere is active, its one section's
  // triggers its own.
  const GuideView* alerts = find(v.Active, kAlerts);
  ASSERT_NE(alerts, nullptr);
  EXPECT_TRUE(alerts->List);
  EXPECT_EQ(alerts->Active, 1);
  ASSERT_EQ(alerts->Sections[0].Triggers.size(), 3u);
  // A trigger that is switched off keeps its place in the list, so the indexes of those after it
  // don't shift.
  EXPECT_TRUE(alerts->Sections[0].Triggers[1].Off);
  EXPECT_EQ(alerts->Sections[0].Triggers[1].Does, "chime");
  EXPECT_EQ(alerts->Sections[0].Triggers[1].Tip, "When a log line matches “tells you,”, play the chime.");

  // The tree: the broken guide first, with its error and no rows under it;
  // a list guide's triggers straight under the guide.
  const std::vector<GuideNode> nodes = guideNodes(v);
  ASSERT_GE(nodes.size(), 4u);
  EXPECT_EQ(nodes[0].State, "broken");
  EXPECT_EQ(nodes[0].Why, "line 6: unknown statement \"not\"");
  EXPECT_TRUE(nodes[0].Children.empty());
  for (const GuideNode& n : nodes) {
    if (n.ID != kAlerts) continue;
    ASSERT_EQ(n.Children.size(), 3u);
    // A node's ID is the file, the section and the trigger joined by "#", counted from 0: section
    // 0, trigger 1. The section keeps its number although a list guide shows no section row.
    EXPECT_EQ(n.Children[1].ID, "general/alerts.md#0#1");
    EXPECT_EQ(n.Children[1].Kind, "trigger");
  }
  // The places a new trigger may go: active guides first, the file's
  // first section chosen.
  const std::vector<GuidePlace> places = guidePlaces(v, kVault);
  ASSERT_FALSE(places.empty());
  // A place's value is the section's number, a colon and the file, so "0:" means a first section.
  EXPECT_EQ(places.front().Value.substr(0, 2), "0:");
  // Counting the chosen places shows that exactly one is selected; the checks inside the loop
  // alone would also pass with none or with two alike.
  int chosen = 0;
  for (const GuidePlace& p : places) {
    if (!p.Selected) continue;
    ++chosen;
    EXPECT_EQ(p.Value, "0:zones/vault.md");
    EXPECT_EQ(p.Section, "Grimgut the Tasteless [Heroic]");
    EXPECT_EQ(p.Guide, "Vault of Tides");
  }
  EXPECT_EQ(chosen, 1);
  const std::string json = core::ToJSON(nodes);
  EXPECT_THAT(json, HasSubstr(R"("name":"\u003cimg src=x onerror=window.__x=1\u003e \"Title\" 'x' \u0026 Co")"));
}

// The tree is written from cards kept between asks: it follows the zone's
// statuses, and an edited guide shows its edit at the next ask.
TEST_F(Guides, TheTreeFollowsTheZoneAndAnEditedGuide) {
  // The zone is shared with the lambda in the source, so the test can move the player by changing
  // the string after the source is built.
  auto zone = std::make_shared<std::string>("Somewhere Else");
  const GuideSource src{.Triggers = engine_.get(), .Zone = [zone] { return *zone; }};
  // Builds the tree the long way, from a full view. The quicker guidesTreeJSON must give the same
  // text after each change, or its kept cards have gone stale.
  auto views = [&src] { return core::ToJSON(guideNodes(guidesView(src))); };
  auto vault = [](const std::string& json) {
    const size_t at = json.find(R"({"id":"zones/vault.md","kind":"guide")");
    // Cuts out the guide's own fields, up to its first section's node, so that an "active" of a
    // section or trigger below can't be mistaken for the guide's. The second search starts at the
    // guide's node.
    return at == std::string::npos ? std::string() : json.substr(at, json.find(R"({"id":"zones/vault.md#0",)", at) - at);
  };
  const std::string away = guidesTreeJSON(src);
  EXPECT_EQ(away, views());
  EXPECT_THAT(vault(away), Not(HasSubstr(R"("active":true)")));

  *zone = "Vault of Tides";
  // Nothing was reloaded between the two asks: the zone alone changed, and the guide's status must
  // follow it.
  const std::string there = guidesTreeJSON(src);
  EXPECT_EQ(there, views());
  EXPECT_THAT(vault(there), HasSubstr(R"("active":true)"));

  std::string text = file(kVault);
  const size_t at = text.find("### Marked");
  ASSERT_NE(at, std::string::npos);
  // The 10 is the length of "### Marked", so the heading is swapped and the rest of the text
  // stays.
  text.replace(at, 10, "### Branded");
  // The save goes through the engine, and no ReloadTimelines follows: the next ask has to show the
  // new name by itself.
  ASSERT_TRUE(engine_->Guides().SaveTimelineFile(kVault, text));
  const std::string edited = guidesTreeJSON(src);
  EXPECT_EQ(edited, views());
  EXPECT_THAT(edited, HasSubstr(R"("id":"zones/vault.md#0#0","kind":"trigger","name":"Branded")"));
  // The old name must be gone as well, or the tree would hold both the kept card and the new one.
  EXPECT_THAT(edited, Not(HasSubstr(R"("name":"Marked")")));
  const GuidesView list = guidesView(src);
  // The guide is looked up among the active ones because the zone still is "Vault of Tides".
  const GuideView* card = find(list.Active, kVault);
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->Sections[0].Triggers[0].Name, "Branded");
}

// Statuses as the runner gives them, on timelines parsed from text.
TEST(GuideSections, TakeTheHighestStateOfTheirTimelines) {
  // Gives the first section's timelines. On a parse error it records a failure and returns one
  // null entry, so that taking [0] stays valid; ASSERT can't be used here, as it needs a function
  // that returns nothing.
  auto parse = [](std::string_view text) -> std::vector<std::shared_ptr<const timeline::Timeline>> {
    auto g = timeline::ParseGuide(text);
    if (!g || g->Sections.empty()) {
      ADD_FAILURE() << text << (g ? "" : g.error().String());
      return {nullptr};
    }
    return g->Sections[0].Timelines;
  };
  // One entry on the clock and no trigger, while b below has one trigger and no entry, so a
  // summary shows which of the two were counted.
  const auto a = parse("## A\n```timeline\nstart engage \"A\"\n0:10 \"x\"\n```\n")[0];
  const auto b = parse("## B\n```timeline\nstart always\ntrigger line /b/ tts \"B\"\n```\n")[0];
  // A timer's own clock, as a section of an older timeline file would
  // hold it alone.
  const auto withTimer = parse("## T\n### Tick\n```timeline\ntimer \"Tick\" 10 use by me\n```\n");
  // The timer's block yields two timelines, and the second one is the timer's own clock.
  ASSERT_EQ(withTimer.size(), 2u);
  ASSERT_TRUE(withTimer[1]->Timer);
  const std::vector<std::shared_ptr<const timeline::Timeline>> timerOnly = {withTimer[1]};
  // Statuses are looked up by timeline, which is why the rows reuse the very objects parsed above.
  struct Case {
    std::string name;
    triggers::GuideEditing::Statuses statuses;
    std::vector<std::shared_ptr<const timeline::Timeline>> timelines;
    std::string state, why, summary;
  };
  // The higher state wins wherever it stands: in the first row "waiting" comes first, yet
  // "running" is taken. Equal states keep the earlier one's reason. An unknown word ranks below
  // even "off", and a timeline without a status leaves state and reason empty.
  const Case cases[] = {
      {"running beats waiting", {{a, {"waiting", "waits for its start"}}, {b, {"running", "runs"}}}, {a, b},
       "running", "runs", "1 entry on the clock · 1 trigger"},
      {"a tie keeps the first", {{a, {"on", "first"}}, {b, {"on", "second"}}}, {a, b}, "on", "first",
       "1 entry on the clock · 1 trigger"},
      {"an unknown word loses to any known one", {{a, {"odd", "?"}}, {b, {"off", "turned off"}}}, {a, b}, "off",
       "turned off", "1 entry on the clock · 1 trigger"},
      {"a timer alone takes its status", {{timerOnly[0], {"waiting", "waits for its trigger"}}}, timerOnly,
       "waiting", "waits for its trigger", "1 entry on the clock · 1 timer"},
      {"no status: no state", {}, {b}, "", "", "1 trigger"},
  };
  for (const Case& c : cases) {
    // The list of timelines decides the summary and the order of comparison; the map of statuses
    // adds just state and reason.
    const GuideSectionView v = sectionView("S", "", &c.statuses, {}, c.timelines);
    EXPECT_EQ(v.State, c.state) << c.name;
    EXPECT_EQ(v.Why, c.why) << c.name;
    EXPECT_EQ(v.Summary, c.summary) << c.name;
  }
}

TEST(GuideAddresses, DropWhatIsNegative) {
  // In the query a slash becomes %2F, a space "+" and an ampersand %26; a raw ampersand would end
  // the file's name early.
  EXPECT_EQ(guidePaneURL("zones/a b&c.md"), "/triggers?file=zones%2Fa+b%26c.md");
  // A trigger's number means nothing without its section, so a negative section drops the 3 as
  // well.
  EXPECT_EQ(guidePaneURL("a.md", -1, 3), "/triggers?file=a.md");
  // Zero is a real index, the first section, and has to stay in the address.
  EXPECT_EQ(guidePaneURL("a.md", 0), "/triggers?file=a.md&section=0");
  EXPECT_EQ(guidePaneURL("a.md", 0, -1), "/triggers?file=a.md&section=0");
  EXPECT_EQ(guidePaneURL("a.md", 2, 0), "/triggers?file=a.md&section=2&trigger=0");
  // The name is escaped like the file: "Big & bad" becomes "Big+%26+bad".
  EXPECT_EQ(guideToggleURL("a.md", 1, 2, "Big & bad"),
            "/triggers/guides/trigger/toggle?file=a.md&section=1&trigger=2&name=Big+%26+bad");
}

TEST(GuideText, HashIgnoresLineEndsAndRowsAreBounded) {
  // Browsers post a text box with CR LF while a file may use LF, so the hash must not depend on
  // the kind of line end.
  EXPECT_EQ(textHash("# A\r\n\r\nb\r\n"), textHash("# A\n\nb\n"));
  // A further empty line is still a change; just the kind of line end is ignored.
  EXPECT_NE(textHash("# A\n"), textHash("# A\n\n"));
  EXPECT_EQ(textHash(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // The box has at least 6 rows and at most 40: one line gives 6, a hundred line breaks give 40,
  // and ten fall in between with 12.
  EXPECT_EQ(textRows("## One line"), 6);
  EXPECT_EQ(textRows(std::string(100, '\n')), 40);
  EXPECT_EQ(textRows(std::string(10, '\n')), 12);
}

// Without an engine, pages and data that are only read still answer normally and show an empty
// list, while requests that change something are refused.
TEST_F(Guides, WithoutTheEngineTheListIsEmpty) {
  ServerPorts ports;
  auto s = NewServer({}, std::move(ports));
  ASSERT_TRUE(s);
  server_ = std::move(*s);
  Response w = get("/triggers/guides/data");
  EXPECT_EQ(w.status, 200);
  EXPECT_EQ(w.headers.Get("Content-Type"), "application/json");
  // An empty array rather than an error, so the tree's script can read the answer as usual.
  EXPECT_EQ(w.body, "[]");
  EXPECT_THAT(get("/triggers").body, HasSubstr("Triggers aren&apos;t running."));
  EXPECT_EQ(post("/triggers/guides/reload").status, 503);
  EXPECT_EQ(post("/triggers/guides/fix", "file=a.md").status, 503);
  // The toggle answers 409 and not 503 here, the same status it gives for a trigger that can't be
  // found.
  EXPECT_EQ(post("/triggers/guides/trigger/toggle?file=a.md&section=0&trigger=0&name=x").status, 409);
}

// The address holds the file, the indexes and the name, and the server must find all of them
// matching before it writes.
TEST_F(Guides, ADotSwitchesATriggerByItsAddress) {
  Start();
  // Kept to show that switching off and on again gives back the same bytes.
  const std::string before = file(kAlerts);
  const std::string url = guideToggleURL(kAlerts, 0, 0, "Move");
  Response w = post(url);
  EXPECT_EQ(w.status, 204);
  // The header gives the state after the change: "0" means the trigger is now off.
  EXPECT_EQ(w.headers.Get("X-Trigger-Enabled"), "0");
  // Off is written into the guide itself, as a "#off" line under the trigger's heading; the second
  // request takes that line out again.
  EXPECT_THAT(file(kAlerts), HasSubstr("### Move\n#off\n"));
  w = post(url);
  EXPECT_EQ(w.status, 204);
  EXPECT_EQ(w.headers.Get("X-Trigger-Enabled"), "1");
  EXPECT_EQ(file(kAlerts), before);

  // The trigger renamed in the file meanwhile: nothing is written.
  Write("timelines/general/alerts.md", core::ReplaceAll(before, "### Move", "### Step aside"));
  const std::string renamed = file(kAlerts);
  // The two toggles may have left copies, so the refused request is measured against this count
  // and not against 0.
  const size_t copies = history();
  w = post(url);
  EXPECT_EQ(w.status, 409);
  EXPECT_EQ(w.body, "the guide changed: that trigger isn't there any more\n");
  EXPECT_EQ(file(kAlerts), renamed);
  EXPECT_EQ(history(), copies);

  // An index that isn't a number is answered before any guide is looked up by it.
  EXPECT_EQ(post("/triggers/guides/trigger/toggle?file=general%2Falerts.md&section=0&trigger=x").body,
            "which trigger?\n");
  EXPECT_EQ(post("/triggers/guides/trigger/toggle?file=nope.md&section=0&trigger=0").status, 409);
}

// One address serves both the whole page and the pane; the request's headers decide which is sent.
TEST_F(Guides, ThePaneAloneAnswersTheTreesRequests) {
  Start();
  Response w = get("/triggers?file=zones%2Fvault.md", {{"HX-Request", "true"}, {"HX-Target", "guidePane"}});
  EXPECT_EQ(w.status, 200);
  // The answer depends on these two headers, so a cache has to keep the pane and the whole page
  // apart.
  EXPECT_EQ(w.headers.Get("Vary"), "HX-Request, HX-Target");
  EXPECT_THAT(w.body, HasSubstr("<h2>Vault of Tides</h2>"));
  EXPECT_THAT(w.body, Not(HasSubstr("<html")));
  EXPECT_THAT(w.body, HasSubstr("not active: zone not known yet"));

  w = get("/triggers?file=gone.md", {{"HX-Request", "true"}, {"HX-Target", "guidePane"}});
  // An unknown guide gets a pane that says so, with the file's name escaped like other text.
  EXPECT_THAT(w.body, HasSubstr("There&apos;s no guide gone.md (renamed or deleted?)."));

  // The whole page: the tabs, the search box, the list guide's table.
  w = get("/triggers?file=general%2Falerts.md");
  // Asked for without the two headers, the address answers with the whole page, search box
  // included.
  EXPECT_THAT(w.body, HasSubstr("placeholder=\"Search triggers, guides, patterns\""));
  EXPECT_THAT(w.body, HasSubstr("data-inbox-count=\"0\" hidden"));
  EXPECT_THAT(w.body, HasSubstr("data-table=\"trigzone\""));
  EXPECT_THAT(w.body, HasSubstr(">Edit as text</a>"));
  EXPECT_THAT(get("/triggers?new=1").body, HasSubstr("<form class=\"guide-pick\""));
  EXPECT_THAT(get("/triggers?file=zones%2Fvault.md&section=0&trigger=1").body,
              HasSubstr("<form id=\"triggerForm\""));
  EXPECT_THAT(get("/triggers?tab=inbox").body, HasSubstr("hx-get=\"/triggers/inbox\""));

  // Outside text stays text.
  const std::string hostile = "general%2F%3Cimg+src%3Dx+onerror%3Dwindow.__x%3D1%3E+%22Q%22+%27A%27+%26+B.md";
  w = get("/triggers?file=" + hostile);
  EXPECT_THAT(w.body, Not(HasSubstr("<img src=x")));
  EXPECT_THAT(w.body, HasSubstr("&lt;img src=x onerror=window.__x=1&gt; &quot;Title&quot;"));
  // The section's editor puts the same names into other places of the page, so it is checked on
  // its own.
  w = get("/triggers?file=" + hostile + "&section=0");
  EXPECT_THAT(w.body, Not(HasSubstr("<img src=x")));
}

// Follows one section through opening, checking while typing, saving, a stale save and removal.
// The fixture file uses CR LF, which has to survive all of it.
TEST_F(Guides, ASectionSavesAloneKeepingTheFilesLineEnds) {
  Start();
  const std::string before = file(kDusk);
  ASSERT_THAT(before, HasSubstr("\r\n"));
  auto opened = sectionEditView(kDusk, before, 1);
  ASSERT_TRUE(opened) << opened.error().message();
  // The box gets LF line ends and no trailing one, although the file holds CR LF.
  EXPECT_EQ(opened->Text, "## Her pets\n\nKill the bats first.");
  EXPECT_EQ(opened->Rows, 6);
  EXPECT_EQ(opened->Name, "Her pets");
  EXPECT_EQ(opened->Check.Msg, "Reads fine.");
  const std::string hash = opened->Hash;
  // Posts the same section and the hash from when it was opened; the text alone varies, and it is
  // escaped because it holds line breaks and "#".
  auto form = [&](std::string_view text) {
    return "file=zones%2Fdusk.md&section=1&name=Her+pets&title=Dusk+Hollow&hash=" + hash + "&text=" + QueryEscape(text);
  };

  // As the player types: a second heading, a broken block.
  Response w = post("/triggers/guides/check", form("## Her pets\r\nKill them.\r\n\r\n## Bats\r\nMore."));
  // A second heading is allowed: the text is split into two sections and still reads fine.
  EXPECT_THAT(w.body, HasSubstr("Reads fine: 2 sections."));
  w = post("/triggers/guides/check", form("## Her pets\n```timeline\nnot a statement\n```"));
  // The line number counts within the posted text, not within the file: the bad statement is the
  // third line of the box.
  EXPECT_THAT(w.body, HasSubstr("is-error\" data-line=\"3\""));
  w = post("/triggers/guides/check", form(""));
  // Empty text is a valid entry that means removal, so the player is warned before saving.
  EXPECT_THAT(w.body, HasSubstr("Saving removes this section."));

  // The box posts its lines with CR LF, as browsers do; the file keeps
  // every other byte and its own line ends.
  w = post("/triggers/guides/save", form("## Her pets\r\n\r\nKill the bats first, then her."));
  EXPECT_EQ(w.headers.Get("HX-Trigger"), "guidesChanged");
  EXPECT_THAT(w.body, HasSubstr("Saved."));
  // The expected text is the original file with one sentence replaced, so a changed line end or
  // byte elsewhere would fail here.
  EXPECT_EQ(file(kDusk), core::ReplaceAll(before, "Kill the bats first.", "Kill the bats first, then her."));
  // A save leaves one copy in the history; the checks before it left none.
  EXPECT_EQ(history(), 1u);

  // The old hash no longer matches: the box stays as typed.
  w = post("/triggers/guides/save", form("## Her pets\nMine."));
  EXPECT_EQ(w.headers.Get("HX-Trigger"), "");
  EXPECT_THAT(w.body, HasSubstr("The file changed since you opened this section"));
  // The refused text comes back in the box, so nothing typed is lost.
  EXPECT_THAT(w.body, HasSubstr(">## Her pets\nMine.</textarea>"));
  EXPECT_EQ(history(), 1u);

  // An edit elsewhere in the file doesn't stand in the way.
  const std::string now = file(kDusk);
  Write("timelines/zones/dusk.md", core::ReplaceAll(now, "## Mistress Vyra", "## Mistress Vyra the Wailer"));
  auto again = sectionEditView(kDusk, file(kDusk), 1);
  ASSERT_TRUE(again);
  const std::string again_form = "file=zones%2Fdusk.md&section=1&name=Her+pets&hash=" + again->Hash + "&text=";
  // The posted text is empty, which removes the section.
  w = post("/triggers/guides/save", again_form);
  EXPECT_THAT(w.body, HasSubstr("Removed the section Her pets."));
  // The section's number no longer stands for it, so the address goes back to the guide alone.
  EXPECT_EQ(w.headers.Get("HX-Push-Url"), "/triggers?file=zones%2Fdusk.md");
  EXPECT_THAT(file(kDusk), Not(HasSubstr("Her pets")));
  // The heading edited meanwhile and its CR LF are still there, so the removal worked on the file
  // as it was then and not on an older reading.
  EXPECT_THAT(file(kDusk), HasSubstr("## Mistress Vyra the Wailer\r\n"));
}

TEST_F(Guides, FixesNeedTheHashOfTheFileAsShown) {
  Start();
  const std::string alerts = file(kAlerts);
  // The file has nothing to fix. The request still succeeds, but without a change no copy goes
  // into the history.
  Response w = post("/triggers/guides/fix", "file=general%2Falerts.md&all=1&hash=" + textHash(alerts));
  EXPECT_EQ(w.headers.Get("HX-Trigger"), "guidesChanged");
  EXPECT_THAT(w.body, HasSubstr("Fixed 0 suggestions."));
  EXPECT_EQ(history(), 0u);

  // With another hash the suggestions may belong to other lines than the page showed, so nothing
  // is applied.
  w = post("/triggers/guides/fix", "file=general%2Falerts.md&all=1&hash=stale");
  EXPECT_EQ(w.headers.Get("HX-Trigger"), "");
  EXPECT_THAT(w.body, HasSubstr("The file changed since this page showed it, so nothing was fixed"));
  // The hash is right but there is no suggestion number 99, which is a refusal of its own.
  w = post("/triggers/guides/fix", "file=general%2Falerts.md&n=99&hash=" + textHash(alerts));
  EXPECT_EQ(w.headers.Get("HX-Trigger"), "");
  EXPECT_THAT(w.body, HasSubstr("That suggestion has no fix any more."));

  const std::string hex =
      "# Guide\n\n## Adds\n```timeline\nstart engage \"Grub\"\nstop death boss\n"
      "trigger line /(?i)(?<you>\\w+) is hexed/ tts \"Hexed\"\n```\n";
  Write("timelines/general/hex.md", hex);
  engine_->Guides().ReloadTimelines();
  // Fixing all makes just the changes that don't alter what runs, and counts the others as left
  // alone.
  w = post("/triggers/guides/fix", "file=general%2Fhex.md&all=1&hash=" + textHash(hex));
  EXPECT_EQ(w.headers.Get("HX-Trigger"), "guidesChanged");
  EXPECT_THAT(w.body, HasSubstr("Fixed 2 suggestions. Left alone, because they&apos;d change what runs: 2 (a "
                                "suggestion&apos;s own Fix button still makes it)."));
  // The trigger moved out of the fight's block to its own "### Hexed" heading, and its pattern
  // lost the leading "(?i)"; the start and stop lines are untouched.
  EXPECT_EQ(file("general/hex.md"),
            "# Guide\n\n## Adds\n```timeline\nstart engage \"Grub\"\nstop death boss\n```\n\n### Hexed\n\n"
            "```timeline\ntrigger line /(?<you>\\w+) is hexed/ tts \"Hexed\"\n```\n");
  // Both changes were written in one go, so there is one copy and not two.
  EXPECT_EQ(history(), 1u);

  // One fix by its number among all findings of the file now.
  const std::vector<timeline::Finding> left = timeline::Lint("general/hex.md", file("general/hex.md"));
  ASSERT_FALSE(left.empty());
  ASSERT_TRUE(left[0].Fix);
  // The hash is taken again because the fixes above changed the file. Asked for by number, a
  // change that fixing all leaves alone is made too.
  w = post("/triggers/guides/fix", "file=general%2Fhex.md&n=0&hash=" + textHash(file("general/hex.md")));
  EXPECT_THAT(w.body, HasSubstr("Fixed: " + left[0].Fix->Label + "."));
}

TEST_F(Guides, ChangesFromOtherSitesAreRefused) {
  Start();
  const std::string alerts = file(kAlerts);
  const std::string hash = textHash(alerts);
  for (const std::string& target :
       {std::string("/triggers/guides/check"), std::string("/triggers/guides/save"),
        std::string("/triggers/guides/fix"), std::string("/triggers/guides/reload"),
        std::string("/triggers/guides/moved"), guideToggleURL(kAlerts, 0, 0, "Move")}) {
    // One body holds the fields of several routes, and its hash is the current one, so the refusal
    // comes from the foreign origin and not from a stale hash.
    const Response w = post(target, "file=general%2Falerts.md&section=0&all=1&text=&hash=" + hash,
                            "http://evil.example");
    EXPECT_EQ(w.status, 403) << target;
  }
  // A 403 alone wouldn't show that nothing was written before the refusal, so the file and the
  // history are compared too.
  EXPECT_EQ(file(kAlerts), alerts);
  EXPECT_EQ(history(), 0u);
}

TEST_F(Guides, ReadingAgainAnswersTheList) {
  Start();
  const Response w = post("/triggers/guides/reload");
  // The header makes the page's other parts, such as the tree, fetch the guides anew.
  EXPECT_EQ(w.headers.Get("HX-Trigger"), "guidesChanged");
  EXPECT_THAT(w.body, HasSubstr("Read the guides again."));
  EXPECT_THAT(w.body, HasSubstr(">Read them again</button>"));
  // Posted without a file, the answer is the start view instead of a guide.
  EXPECT_THAT(post("/triggers/guides/moved").body, HasSubstr("guide-start"));
}

}  // namespace
}  // namespace vantorel::web
