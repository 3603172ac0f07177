/*
 * Checks the live view, the panel rules and the Live routes, from plain functions up to a whole
 * server. The view tests build fights around one fixed time and compare the encoded JSON, so
 * names, order and left-out fields count too. The route tests run against a server whose settings
 * file lies in a temporary folder; they send requests, then read the answer and the file, and some
 * write the file behind the server's back. The last tests cover fights the store can't save and
 * what the rendered page must carry.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "classes/spells.h"
#include "core/json_writer.h"
#include "storage/storage.h"
#include "testsupport/files.h"
#include "testsupport/fights.h"
#include "testsupport/temp_dir.h"
#include "web/funcs.h"
#include "web/live_panels.h"
#include "web/panels_family.h"
#include "web/live_view.h"
#include "web/server.h"
#include "web/testing/client.h"

namespace vantorel::web {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

// Encodes a value through the same field lists the server's answers use, so one string comparison
// covers the whole record.
template <typename T>
std::string json(const T& v) {
  core::JSONWriter w;
  core::EncodeJSON(w, v);
  return w.Take();
}

// Passed in wherever a view needs the present time, so results don't hang on the real clock.
const core::Time kNow = core::Time::FromUnix(1'700'000'000);

// Starts startedAgo seconds before kNow and lasts ranSeconds: fight(40, 50) ended 10 seconds
// before kNow.
std::shared_ptr<models::Encounter> fight(double ranSeconds, double startedAgo) {
  auto f = std::make_shared<models::Encounter>();
  f->Title = "Vyemm";
  f->Zone = "Vault";
  f->StartTime = kNow.Add(-std::chrono::duration_cast<core::Duration>(std::chrono::duration<double>(startedAgo)));
  f->EndTime = f->StartTime.Add(std::chrono::duration_cast<core::Duration>(std::chrono::duration<double>(ranSeconds)));
  return f;
}

TEST(LiveView, LengthFollowsTheClockOnlyWhileClose) {
  struct Case {
    bool active;
    double startedAgo, want;
  } cases[] = {{true, 50, 50}, {true, 75, 40}, {false, 50, 40}};
  // The fight's own length is 40 seconds. Active and 10 seconds past its end, it follows the clock
  // to 50; 35 seconds past its end it falls back to 40; inactive, it stays at 40 however close the
  // end is.
  for (const Case& c : cases) {
    const auto f = fight(40, c.startedAgo);
    const LiveView v = NewLiveView(1, f.get(), c.active, {}, "", "", {}, {}, kNow);
    EXPECT_DOUBLE_EQ(v.DurationSec, c.want) << c.startedAgo << " " << c.active;
  }
}

TEST(LiveView, AnUpdateWithoutListsStillGivesTheFourParts) {
  const auto f = fight(40, 40);
  // The lists are empty but there is a fight, which is what brings the four parts; without a fight
  // the lists stay empty, as TheViewBeforeAnyUpdate shows.
  const LiveView v = NewLiveView(3, f.get(), true, {}, "Kaelis", "/encounters/live/0", {}, {}, kNow);
  EXPECT_EQ(json(v.Lists),
            R"({"cures":{"total":"0","rows":[],"empty":"No cures yet."},)"
            R"("dps":{"total":"0/s","rows":[],"empty":"Combat active (awaiting ally damage events)..."},)"
            R"("hps":{"total":"0/s","rows":[],"empty":"No healing yet."},)"
            R"("taken":{"total":"0/s","rows":[],"empty":"No damage taken yet."}})");
  EXPECT_EQ(v.ChatParse, "");  // parses only once the fight ended
}

TEST(LiveView, RowsCarryValuesAndGuessedClasses) {
  classes::internal::ScopedSpellTable table(classes::ParseSpellTable("tem a\ttemplar\ntem b\ttemplar\n"));
  classes::Learner learner = classes::NewLearner();
  // Both of Ann's spells belong to the templar alone, which is enough for a guess. Bob has no
  // spells here, so his row must leave out class and archetype.
  learner.Learn({{"Ann", {"Tem A", "Tem B"}}}, kNow);
  // Ten seconds long, so Ann's 300 gives 30/s, Bob's 100 gives 10/s and the total is 40/s. Shares
  // are parts of the total, 75 and 25; bars are measured against the top row, so Bob's is 100/300.
  auto f = fight(10, 10);
  f->Combatants["Ann"].Name = "Ann";
  f->Combatants["Ann"].IsAlly = true;
  f->Combatants["Ann"].Heal = 300;
  f->Combatants["Bob"].Name = "Bob";
  f->Combatants["Bob"].IsAlly = true;
  f->Combatants["Bob"].Heal = 100;
  std::map<std::string, live::List, std::less<>> lists;
  lists["hps"] = live::Build(f.get(), "hps");
  const LiveView v = NewLiveView(2, f.get(), false, lists, "", "", learner, {}, kNow);
  EXPECT_EQ(json(v.Lists.at("hps")),
            R"({"total":"40/s","rows":[)"
            R"({"rank":1,"name":"Ann","class":"Templar","archetype":"priest","value":"30/s","bar":1,"share":75},)"
            R"({"rank":2,"name":"Bob","value":"10/s","bar":0.3333333333333333,"share":25}],"empty":"No healing yet."})");
  // The fight is not active, so the parse texts are filled in.
  EXPECT_THAT(v.DiscordHeal, HasSubstr("Ann"));
}

TEST(LiveView, CurseRowsRecastBy50sForATemplarAnd60sForOtherPriests) {
  classes::internal::ScopedSpellTable table(classes::ParseSpellTable(
      "tem a\ttemplar\ntem b\ttemplar\nmys a\tmystic\nmys b\tmystic\nwiz a\twizard\nwiz b\twizard\n"));
  classes::Learner learner = classes::NewLearner();
  // One healer of each recast time and a wizard, each with two spells of one class, so that the
  // learner can tell them apart.
  learner.Learn({{"Tem", {"Tem A", "Tem B"}}, {"Mys", {"Mys A", "Mys B"}}, {"Wiz", {"Wiz A", "Wiz B"}}}, kNow);
  auto f = fight(30, 30);
  // "Idle" gets no spells and so no class. Neither Idle nor the wizard may show up in the rows
  // below.
  for (const char* n : {"Tem", "Mys", "Wiz", "Idle"}) f->Combatants[n].IsAlly = true;
  // An hour behind kNow, so the test fails if the rows count from the view's time and not from the
  // source's own clock.
  const core::Time logNow = kNow.Add(-1h);
  CurseSource src{
      .Casts = [&] {
        return engine::CurseCasts{{"Tem", {logNow.Add(-10s), "Wiz", "Curse"}},
                                  {"Mys", {logNow.Add(-10s), "Tem", "Curse"}}};
      },
      .Now = [&] { return logNow; },
  };
  const LiveView v = NewLiveView(1, f.get(), true, {}, "", "", learner, src, kNow);
  // Both cast 10 seconds before the log's present: 50 less 10 leaves the templar 40000 ms, 60 less
  // 10 leaves the mystic 50000 ms.
  EXPECT_EQ(json(v.Curses),
            R"([{"healer":"Tem","archetype":"priest","ready":false,"leftMs":40000,"recastMs":50000,"target":"Wiz"},)"
            R"({"healer":"Mys","archetype":"priest","ready":false,"leftMs":50000,"recastMs":60000,"target":"Tem"}])");
  // Without the casts there are no rows.
  EXPECT_TRUE(NewLiveView(1, f.get(), true, {}, "", "", learner, {}, kNow).Curses.empty());
}

TEST(LivePanels, CleaningKeepsWhatEachKindUses) {
  using config::LivePanel;
  // Ten characters over what a card name keeps; the info bar case below expects 40.
  const std::string card50(50, 'c');
  struct Case {
    const char* name;
    LivePanel in;
    LivePanel want;
  } cases[] = {
      {"hud of an unknown meter", {.Kind = "hud", .Mode = "nope", .Top = 7}, {.Kind = "hud", .Mode = "dps"}},
      {"meters compare exactly", {.Kind = "hud", .Mode = "HPS", .Top = 10}, {.Kind = "hud", .Mode = "dps", .Top = 10}},
      {"curses", {.Kind = "hud", .Mode = "curses", .Top = 5, .OutOfCombat = true, .ShowEmpty = true},
       {.Kind = "hud", .Mode = "curses", .OutOfCombat = true}},
      {"timers", {.Kind = "hud", .Mode = "timers", .Top = 5, .OutOfCombat = true, .ShowEmpty = true, .Keep = 3},
       {.Kind = "hud", .Mode = "timers", .OutOfCombat = true, .ShowEmpty = true}},
      {"infobar", {.Kind = "infobar", .Mode = "dps", .ShowEmpty = true, .Keep = 10, .KeepFor = "fight", .Words = "x"},
       {.Kind = "infobar", .ShowEmpty = true, .Keep = 10, .KeepFor = "fight"}},
      {"infobar values outside the sets", {.Kind = "infobar", .Keep = 4, .KeepFor = "2m", .Card = card50},
       {.Kind = "infobar", .Card = std::string(40, 'c')}},
      {"story", {.Kind = "story", .Card = "x", .Words = "  a   b ", .HideMobs = true, .HideAbilities = true},
       {.Kind = "story", .Words = "a b", .HideMobs = true, .HideAbilities = true}},
      {"words on another kind", {.Kind = "guide", .ShowEmpty = true, .Words = "a", .HideMobs = true},
       {.Kind = "guide"}},
  };
  for (const Case& c : cases) {
    const auto got = cleanPanels({c.in});
    // Must stop the test when it fails, since the next line reads the first element.
    ASSERT_EQ(got.size(), 1u) << c.name;
    // Compared as JSON, so a setting that should have been dropped shows up as an extra field.
    EXPECT_EQ(json(got[0]), json(c.want)) << c.name;
  }
  // The 80th character is the blank after the letters. The cut leaves it at the end and trimming
  // takes it off, so 79 remain.
  EXPECT_EQ(cleanWords(std::string(79, 'a') + " bcd"), std::string(79, 'a'));
  // The limit counts characters, not bytes: the accented letter, a blank and 78 x make 80
  // characters but 81 bytes, as that letter takes two bytes in UTF-8.
  EXPECT_EQ(cleanWords("\u00e9 " + std::string(100, 'x')).size(), 2u + 1 + 78);
}

TEST(LivePanels, CardFindingsWarnOncePerMissingCard) {
  auto alert = [](std::string card, int64_t line) {
    timeline::Alert a;
    a.Card = std::move(card);
    a.Line = line;
    return a;
  };
  auto tl = std::make_shared<timeline::Timeline>();
  // "Tells" is the one name that should warn: the empty name sends to no card, and the check below
  // says "Raid" is there.
  tl->Alerts = {alert("Tells", 3), alert("", 4), alert("Raid", 5)};
  timeline::Guide g;
  g.Sections.resize(2);
  g.Sections[0].Timelines.push_back(tl);
  // The second section repeats the name in triggers, once in another case, so the names seen must
  // carry over from timelines to triggers and between sections.
  g.Sections[1].Triggers.resize(1);
  g.Sections[1].Triggers[0].Alerts = {std::make_shared<const timeline::Alert>(alert("Tells", 9)),
                                      std::make_shared<const timeline::Alert>(alert("tells", 12))};
  const auto found = cardFindings(g, [](std::string_view card) { return card == "Raid"; });
  EXPECT_EQ(json(found),
            "[{\"line\":3,\"level\":\"warning\",\"msg\":\"This shows on the Live page card \u201cTells\u201d, and your "
            "Live page has no card of that name: it would show nowhere.\",\"card\":\"Tells\"}]");
}

using testing::kOrigin;

// Gives each test its own server and an empty settings object in a fresh folder, so no test sees
// panels another one stored.
class LiveRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = NewServer({.ConfigPath = (dir_.path() / "config.json").string()}, {});
    ASSERT_TRUE(s) << s.error().message();
    server_ = std::move(*s);
    write("{}\n");
  }
  // Replaces the whole file. The stream is a temporary, closed at the end of the statement, so the
  // text is on disk when this returns.
  void write(const std::string& text) { std::ofstream(server_->Options().ConfigPath) << text; }
  std::string saved() const { return testsupport::ReadAll(server_->Options().ConfigPath); }

  // Sends the server's own origin unless told otherwise; with a foreign one the changing requests
  // are refused.
  Response send(std::string method, std::string target, std::string body,
                std::pair<std::string, std::string> origin = kOrigin,
                std::string type = "application/json") const {
    return testing::Call(*server_, std::move(method), std::move(target), {{"Content-Type", type}, origin},
                         std::move(body));
  }
  Response card(std::string name) const {
    // Escaped because the body is a form: a blank or an ampersand in the name would otherwise be
    // read as part of the form's syntax.
    return send("POST", "/api/live/card", "name=" + QueryEscape(name), kOrigin,
                "application/x-www-form-urlencoded");
  }

  // Declared before the server, so it is destroyed after it and the folder outlives the server.
  testsupport::TempDir dir_;
  std::unique_ptr<Server> server_;
};

// A guide's cards are checked against both sets; once the card is on the
// Live page the warning goes. A guide that doesn't read gives none.
TEST_F(LiveRoutesTest, CardLintReadsTheGuide) {
  const std::string guide =
      "# Guide\n"
      "## Grimgut\n"
      "### Marked\n"
      "```timeline\n"
      "trigger line /is marked/ bar \"Marked!\" card \"Raid Calls\"\n"
      "```\n";
  // Parsed here first so that a mistake in the guide text shows its own error; cardLint would only
  // give an empty list.
  const auto read = timeline::ParseGuide(guide);
  ASSERT_TRUE(read) << read.error().String();
  const auto found = server_->Panels().cardLint(guide);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].Card, "Raid Calls");
  // Counted in the whole guide text from 1: three headings, the fence, then the trigger.
  EXPECT_EQ(found[0].Line, 5);
  // Added in lower case while the guide writes "Raid Calls", so the next check passes only if case
  // is ignored. An error counts as not added.
  ASSERT_TRUE(server_->Panels().addCard("raid calls").value_or(false));
  EXPECT_TRUE(server_->Panels().cardLint(guide).empty());
  EXPECT_TRUE(server_->Panels().cardLint("```timeline\nnot a statement\n").empty());
}

TEST_F(LiveRoutesTest, TheViewBeforeAnyUpdate) {
  const Response w = testing::Call(*server_, "GET", "/api/live/view");
  EXPECT_EQ(w.status, 200);
  // Number 0, no fight and the zero time; address, player and parse fields are left out, not sent
  // empty.
  EXPECT_EQ(w.body,
            R"({"seq":0,"active":false,"title":"","durationSec":0,"lists":{},"start":"0001-01-01T00:00:00Z"})"
            "\n");
}

TEST_F(LiveRoutesTest, PanelsAreCleanedStoredAndDefaulted) {
  // The settings file holds an empty object, so this answer is the Fight set's defaults, and a
  // request that names no set means that one.
  EXPECT_EQ(testing::Call(*server_, "GET", "/api/live/panels").body,
            R"([{"kind":"hud","mode":"dps"},{"kind":"hud","mode":"hps"},{"kind":"hud","mode":"timers"},)"
            R"({"kind":"infobar"}])"
            "\n");
  // Four panels go in and two come out: the unknown meter turns into "dps" and loses its Top of 7,
  // the second table and the unknown kind are dropped.
  Response w = send("PUT", "/api/live/panels",
                    R"([{"kind":"hud","mode":"nope","top":7},{"kind":"table"},{"kind":"table"},{"kind":"x"}])");
  EXPECT_EQ(w.status, 200);
  EXPECT_EQ(w.body, "[{\"kind\":\"hud\",\"mode\":\"dps\"},{\"kind\":\"table\"}]\n");
  EXPECT_THAT(saved(), HasSubstr("\"live_panels\": [\n    {\n      \"kind\": \"hud\",\n      \"mode\": \"dps\"\n    },"));
  // Reads the set back by name, which must match the answer the save gave.
  EXPECT_EQ(testing::Call(*server_, "GET", "/api/live/panels?set=fight").body, w.body);

  // The Zone set: stored, then saved empty, which removes the key.
  EXPECT_EQ(send("PUT", "/api/live/panels?set=zone", R"([{"kind":"story"}])").body, "[{\"kind\":\"story\"}]\n");
  EXPECT_THAT(saved(), HasSubstr("live_zone_panels"));
  EXPECT_EQ(send("PUT", "/api/live/panels?set=zone", "[]").body, "[{\"kind\":\"guide\"}]\n");
  EXPECT_THAT(saved(), Not(HasSubstr("live_zone_panels")));

  // Each story is numbered in its words, so the answer shows which ones were kept: 0 to 11 stay,
  // 12 is cut.
  std::string thirteen = "[";
  for (int i = 0; i < 13; ++i) thirteen += std::string(i ? "," : "") + R"({"kind":"story","words":")" + std::to_string(i) + "\"}";
  w = send("PUT", "/api/live/panels", thirteen + "]");
  EXPECT_EQ(w.status, 200);
  // The closing bracket right after "11" shows that it is the last panel.
  EXPECT_THAT(w.body, HasSubstr(R"({"kind":"story","words":"11"}])"));
  EXPECT_THAT(w.body, Not(HasSubstr(R"("12")")));
}

TEST_F(LiveRoutesTest, BadRequestsChangeNothing) {
  // Spaced differently from the indented form the server writes, so the final comparison notices
  // any rewrite of the file, even one with the same values.
  const std::string before = R"({"live_swap": true, "live_panels": [{"kind": "table"}]})";
  write(before);
  struct Case {
    const char* method;
    std::string target, body;
    int status;
    std::string answer;
  } cases[] = {
      {"GET", "/api/live/panels?set=raid", "", 400, "unknown set\n"},
      {"PUT", "/api/live/panels?set=Zone", "[]", 400, "unknown set\n"},
      {"PUT", "/api/live/panels", R"({"kind":"hud"})", 400, "invalid panels\n"},
      {"PUT", "/api/live/panels", R"([{"kind":3}])", 400, "invalid panels\n"},
      {"PUT", "/api/live/panels", "[" + std::string(16384, ' ') + "]", 400, "invalid panels\n"},
      {"PUT", "/api/live/swap", "", 400, "invalid setting\n"},
      {"PUT", "/api/live/swap", R"({"on":"yes"})", 400, "invalid setting\n"},
      {"PUT", "/api/live/swap", R"({"on":false})" + std::string(1024, ' '), 400, "invalid setting\n"},
      {"POST", "/api/live/swap", R"({"on":false})", 405, ""},
  };
  // The two oversized bodies are valid JSON padded with blanks, so only their length can refuse
  // them: 16386 bytes against 16384 for panels, 1036 against 1024 for the swap.
  for (const Case& c : cases) {
    const Response w = send(c.method, c.target, c.body);
    EXPECT_EQ(w.status, c.status) << c.target << " " << c.body.substr(0, 20);
    // The 405 case gives no text to compare; its status is enough.
    if (!c.answer.empty()) {
      EXPECT_EQ(w.body, c.answer) << c.target;
    }
  }
  // Another page's origin may change nothing.
  for (const auto& [method, target, body] :
       std::vector<std::tuple<std::string, std::string, std::string>>{{"PUT", "/api/live/panels", "[]"},
                                                                      {"PUT", "/api/live/swap", R"({"on":false})"},
                                                                      {"POST", "/api/live/card", "name=x"}}) {
    // The first two bodies would be accepted from the server's own origin and would change this
    // file, clearing the table panel or turning the swap off, so the check of the file after the
    // loop means something.
    EXPECT_EQ(send(method, target, body, {"Origin", "http://evil.example"}).status, 403) << target;
  }
  EXPECT_EQ(saved(), before);
}

TEST_F(LiveRoutesTest, SwapIsStoredAndAnUnreadableFileGivesDefaults) {
  const Response w = send("PUT", "/api/live/swap", R"({"on":true})");
  EXPECT_EQ(w.body, "{\"on\":true}\n");
  // Checked by the setting itself and by the page, since the page script gets it through the
  // attribute.
  EXPECT_TRUE(server_->Panels().liveSwap());
  EXPECT_THAT(testing::Call(*server_, "GET", "/live").body, HasSubstr(R"(data-swap="true")"));

  // Written past the server: the next reads must load the file again and take the failure as swap
  // off and default panels.
  write("{not json");
  EXPECT_FALSE(server_->Panels().liveSwap());
  EXPECT_EQ(testing::Call(*server_, "GET", "/api/live/panels?set=zone").body, "[{\"kind\":\"guide\"}]\n");
  // A settings write that fails answers 500 with its text.
  const Response failed = send("PUT", "/api/live/panels", "[]");
  EXPECT_EQ(failed.status, 500);
  EXPECT_THAT(failed.body, HasSubstr("error parsing configuration JSON"));
}

TEST_F(LiveRoutesTest, NamedCardsAreAddedOnceAndTellThePages) {
  testing::Tab tab;
  server_->GetHub()->Start();
  // The tab is on the hub before the first card is added, so it can receive the message that the
  // add sends.
  server_->GetHub()->Register(tab.c);
  const Response added = card("Tells");
  EXPECT_EQ(added.headers.Get("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(added.body, "<span class=\"guide-lint-fix\">Added to the Live page&apos;s Fight panels.</span>\n");
  // The message holds the whole new set and not just the card: the four defaults, then the new
  // info bar.
  EXPECT_EQ(tab.Await(1),
            R"({"action":"panels","data":{"set":"fight","panels":[{"kind":"hud","mode":"dps"},)"
            R"({"kind":"hud","mode":"hps"},{"kind":"hud","mode":"timers"},{"kind":"infobar"},)"
            R"({"kind":"infobar","card":"Tells"}]}})");
  EXPECT_THAT(card(" tells ").body, HasSubstr("It&apos;s on the Live page already."));

  // A Zone-set card counts too, whatever the case and the blanks.
  send("PUT", "/api/live/panels?set=zone", R"([{"kind":"infobar","card":"Raid calls"}])");
  EXPECT_THAT(card("raid  CALLS").body, HasSubstr("It&apos;s on the Live page already."));

  // Twelve panels fill the Fight set and also replace the one that held "Tells", so the next card
  // fails for lack of room and not because it is there already.
  std::string twelve = "[";
  for (int i = 0; i < 12; ++i) twelve += std::string(i ? "," : "") + R"({"kind":"story"})";
  send("PUT", "/api/live/panels", twelve + "]");
  // The name comes back in the refusal as text, its angle brackets escaped by the page.
  EXPECT_EQ(card("<b>Adds</b>").body,
            "<span class=\"guide-lint-fix\">Not added: the Live page&apos;s Fight set is full (12 panels): take one "
            "out, then add the card \u201c&lt;b&gt;Adds&lt;/b&gt;\u201d with Edit panels.</span>\n");
  EXPECT_THAT(saved(), Not(HasSubstr("Adds")));
}

// Fights the store could not save yet show in the status (bar and JSON)
// and on the Live page, with the reason, until they are saved.
TEST(LiveUnsaved, TheStatusAndTheLivePageTellFightsNotSavedYet) {
  testsupport::TempDir dir;
  // A file where the sessions folder goes: every save fails.
  testsupport::WriteAll(dir.path() / "data" / "sessions", "not a folder");
  // With an hour between tries, no retry comes in while the test looks at the unsaved fight.
  auto store = storage::NewManager((dir.path() / "data").string(), core::SystemClock::Get(),
                                   {.RetryDelay = std::chrono::hours(1)});
  // Made after the store it points to, so it is destroyed first.
  auto made = NewServer({.ConfigPath = (dir.path() / "config.json").string()}, {.Store = store.get()});
  ASSERT_TRUE(made) << made.error().message();
  const Server& server = **made;
  // Nothing has been saved yet, so the status must leave the field out and the page must carry
  // both notes hidden, ready to be filled.
  EXPECT_THAT(testing::Call(server, "GET", "/api/status").body, Not(HasSubstr("unsaved")));
  Response page = testing::Call(server, "GET", "/live");
  EXPECT_THAT(page.body, HasSubstr(R"(<p class="live-unsaved" id="liveUnsaved" role="status" hidden></p>)"));
  EXPECT_THAT(page.body, HasSubstr(R"(id="statusStore" class="chip chip-warn" role="status" title="" hidden>)"));

  // Save accepts the fight even though it can't reach the disk; the failure shows only in what the
  // server tells afterwards.
  ASSERT_TRUE(store->Save(testsupport::MakeFight(1), "Tester", std::chrono::seconds(6)));
  store->Flush();
  // Stops after the path, as the words that follow are the operating system's own reason.
  const std::string told = "1 fight not saved yet: mkdir " + (dir.path() / "data" / "sessions").string();
  EXPECT_THAT(testing::Call(server, "GET", "/api/status").body, HasSubstr(R"("unsaved":")" + told));
  page = testing::Call(server, "GET", "/live");
  // The same element as before, now without its hidden attribute and with the reason as its text.
  EXPECT_THAT(page.body, HasSubstr(R"(<p class="live-unsaved" id="liveUnsaved" role="status">)" + told));
  EXPECT_THAT(page.body, HasSubstr(R"(id="statusStore" class="chip chip-warn" role="status" title=")" + told));
  ::testing::internal::CaptureStdout();
  // What closing the store prints is captured and thrown away.
  store->Close();
  (void)::testing::internal::GetCapturedStdout();
  EXPECT_THAT(testing::Call(server, "GET", "/api/status").body, Not(HasSubstr("unsaved")));
}

TEST_F(LiveRoutesTest, ThePageCarriesTheMeterTableAndItsTemplates) {
  const Response w = testing::Call(*server_, "GET", "/live");
  EXPECT_EQ(w.status, 200);
  // The meter table opens with "dps", so this also fixes which meter comes first.
  EXPECT_THAT(w.body, HasSubstr(R"(<script type="application/json" id="liveMeters">[{"id":"dps","label":"DPS",)"));
  EXPECT_THAT(w.body, HasSubstr(R"(<option value="hud:dps+hps">DPS + HPS</option>)"));
  // The settings file has no swap entry, which must read as off.
  EXPECT_THAT(w.body, HasSubstr(R"(data-swap="false")"));
  // Browsers don't show template elements until a script copies them out, so the page has to bring
  // the table and the columns part along in its first answer.
  EXPECT_THAT(w.body, HasSubstr(R"(<template id="liveTableTpl"><div class="table-wrap meter-wrap">)"));
  EXPECT_THAT(w.body, HasSubstr(R"(<template id="liveColumnsTpl"><details)"));
}

}  // namespace
}  // namespace vantorel::web
