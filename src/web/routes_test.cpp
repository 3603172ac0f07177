/*
 * Builds a whole server with default options and no ports, sends it requests through testing::Call
 * and checks status, headers and body. Two tests walk the server's own route table, so they follow
 * it as it grows; the rest send fixed requests for pages, static files, byte ranges and
 * compression. The fixture makes a fresh server for each of its tests and send passes requests to
 * it, while concrete turns the table's patterns into paths that can be asked for. Many expected
 * answers hold only because this server has no store, tracker, trigger engine or loot engine.
 */
#include "web/routes.h"

#include <map>
#include <set>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/strings.h"
#include "palette/palette.h"
#include "web/render.h"
#include "web/server.h"
#include "web/testing/client.h"

namespace vantorel::web {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// concrete turns a pattern into a path it matches: each wildcard becomes
// "1", "{$}" nothing, and a subtree a file below it.
std::string concrete(std::string_view pattern) {
  // The pattern has to start with a slash: substr(1) takes it off so that the split doesn't begin
  // with an empty segment, and it throws on an empty pattern. "/a/{id}/b" becomes "/a/1/b".
  std::string out;
  for (std::string_view seg : core::Split(pattern.substr(1), "/")) {
    out += "/";
    // The slash is already written when the loop stops, so "/{$}" gives "/".
    if (seg == "{$}") break;
    // The opening brace alone marks a wildcard, whatever its name, so each one fills exactly one
    // segment.
    out += seg.starts_with('{') ? std::string("1") : std::string(seg);
  }
  // A subtree pattern leaves a slash at the end, and "/static/" becomes "/static/x". The bare root
  // is kept, since "/" is a path of its own.
  if (out.ends_with("/") && out != "/") out += "x";
  return out;
}

// Tests that expect "not available" answers lean on the empty ports given here; a port added to
// the fixture changes what those handlers say.
class RoutesTest : public ::testing::Test {
 protected:
  // A failed ASSERT in SetUp keeps gtest from running the test body, so the tests can use server_
  // without checking it.
  void SetUp() override {
    auto s = NewServer({}, {});
    ASSERT_TRUE(s) << s.error().message();
    server_ = std::move(*s);
  }
  // Passes on only the headers a test names, so a plain send offers no encoding, range or origin.
  Response send(std::string method, std::string target,
                std::initializer_list<std::pair<std::string, std::string>> headers = {}) {
    return testing::Call(*server_, std::move(method), std::move(target), headers);
  }
  std::unique_ptr<Server> server_;
};

// Picks the expected answer by the row's handler name. The branches are tried in order and a name
// found in none of them fails the test, so a new handler needs a place in one of the groups.
TEST_F(RoutesTest, EveryRouteReachesItsHandler) {
  // Handlers that can do their work even on this bare server. This group is tried last, so a name
  // that also stood in absent would be judged by absent.
  const std::set<std::string_view> built = {"redirect",     "handleLive",          "handleEncounterList",
                                            "handleUpdateBanner", "handleSetupStatus", "handleStatus",
                                            "ServeWs",      "palette",             "static",
                                            "favicon",      "handleLiveJSON",      "handleOverlay",
                                            "handleLiveStory",     "handleWebConfigDiscord", "handleWebConfigDiscordTest",
                                            "handleEncounterTreeData",
                                            "handleLiveViewJSON", "handleLivePanels", "handleLiveSwap", "handleLiveCard",
                                            "handleEncounterKeep", "handleEncounterDelete", "handleMobMark",
                                            "handleZoneGuide", "handleLogLine", "handleEncounterDiscord",
                                            "handleGraphDiscord", "handleRotation", "handlePlayerChart",
                                            "handleHits", "handleAlertsSettings", "handleAlertsTest",
                                            "handleTimersJSON", "handleTimerDismiss",
                                            "handleLootPage", "handleLootData", "handleLootCSV", "handleLiveZone",
                                            "handleStatLab", "handleStatLabFight", "handleStatLabNote",
                                            "handleStatLabSettings", "handleImportDialog", "handleImportStart",
                                            "handleSessionDelete", "handleLogSettings", "handleMainSettings",
                                            "handleSettingsPage",
                                            "handleParsingSettings", "handleStreamSettings", "handleKeepSettings",
                                            "handleThemeSettings", "handleUpdateDismiss", "handleSetClass",
                                            "handleTriggersPage", "handleGuidesData", "handleGuideCheck",
                                            "handleGuideSave", "handleGuideFix", "handleGuidesReload",
                                            "handleGuidesMoved", "handleGuideTriggerToggle",
                                            "handleGuideTriggerCheck", "handleGuideTriggerMode",
                                            "handleGuideTriggerSave", "handleGuideTriggerDelete",
                                            "handleGuideTriggerCopy", "handleGuideCycles",
                                            "handleGuideCyclesAdd",
                                            "handleWebTriggersActModal",
                                            "handleWebTriggersImport", "handleImportApply",
                                            "handleTriggerTest",
                                            "handleRecentAbilities", "handleImportRefresh", "handleTriggerInbox",
                                            "handleTriggerInboxAction", "handleTriggerSharing", "handleMakeTrigger",
                                            "handleTriggerFromAbility",
                                            // The guide editor.
                                            "handleEditorPage", "handleEditorTree", "handleEditorOpen",
                                            "handleEditorStat", "handleEditorCheck", "handleEditorSave",
                                            "handleEditorNew", "handleEditorFolder", "handleEditorRename",
                                            "handleEditorDelete",
                                            // Quick timers, pattern help, trying a pattern on the logs.
                                            "handleQuickTimers", "handleQuickTimerTest", "handlePatternHelp",
                                            "handlePatternTry", "handleTryLogs"};
  // Built handlers of parts this run lacks (no shell, clipboard, updater,
  // trigger engine or exit): they answer 404 or 501 with their own text.
  const std::map<std::string_view, std::pair<int, std::string_view>> absent = {
      {"handleInfoBarSettings", {404, "no info bar\n"}},
      {"handleAutoCopySettings", {404, "copying to the clipboard isn't available here\n"}},
      {"handleUpdateSettings", {404, "updates aren't available here\n"}},
      {"handleAppExit", {501, "this copy can't be closed from the dashboard\n"}},
      {"handleTimelineDraft", {404, "no such fight\n"}},
      {"handleTimelineDraftSave", {503, "timelines aren't set up\n"}},
      {"handleGuideShare", {503, "trigger engine not ready\n"}},
  };
  // Built handlers of one fight: with no fight here they answer 404 with
  // their own text.
  const std::set<std::string_view> fights = {"handleEncounter", "handlePlayerData", "handleOutline",
                                             "handleFightLog", "handleTimeline", "handleCompare",
                                             "handleCompareData", "handleCompareCSV", "handleStatChart",
                                             "handleCMChart"};
  // Method and pattern together make the key: one path may be listed for GET and for POST, but not
  // twice for GET.
  std::set<std::string> seen;
  for (const RouteInfo& route : server_->Table()) {
    const std::string pattern = fmt::format("{} {}", route.Method, route.Path);
    EXPECT_TRUE(seen.insert(pattern).second) << "twice: " << pattern;
    std::string target = concrete(route.Path);
    // The handler is in the built group, where a 404 is a failure, so it is asked for a real file
    // and not for a made-up name.
    if (route.Handler == "static") target = "/static/app.js";
    const Response w = send(std::string(route.Method), target);
    if (fights.contains(route.Handler)) {
      EXPECT_EQ(w.status, 404) << pattern;
      // The status alone would also fit a path that no route matches. The handler's own text,
      // unlike the router's "404 page not found", shows that the route was reached.
      EXPECT_EQ(w.body, "encounter not found\n") << pattern;
    } else if (route.Handler == "handleHelp" && target == "/help") {
      // Only the bare manual address redirects; the other help routes are asked for a made-up page
      // and go to the next branch.
      EXPECT_EQ(w.status, 302) << pattern;
      EXPECT_EQ(w.headers.Get("Location"), "/help/getting-started") << pattern;
    } else if (route.Handler == "handleHelp" || route.Handler == "helpImages") {
      // No help page or picture of that name.
      EXPECT_EQ(w.status, 404) << pattern;
      EXPECT_EQ(w.body, "404 page not found\n") << pattern;
    } else if (route.Handler == "handleLootTag") {
      // No loot engine in this run.
      EXPECT_EQ(w.status, 404) << pattern;
      EXPECT_EQ(w.body, "no loot\n") << pattern;
    } else if (route.Handler == "handleImportStatus" || route.Handler == "handleImportCancel") {
      // Nothing has started an import on this server, so there is neither progress to report nor
      // work to cancel.
      EXPECT_EQ(w.status, 404) << pattern;
      EXPECT_EQ(w.body, "nothing is importing\n") << pattern;
    } else if (route.Handler == "handleBrowseLog" || route.Handler == "handleBrowseLogsFolder") {
      EXPECT_EQ(w.status, 501) << pattern;
      EXPECT_EQ(w.body, "this copy has no file dialog\n") << pattern;
    } else if (auto it = absent.find(route.Handler); it != absent.end()) {
      // The pair holds status and body: handleTimelineDraftSave, for one, has to give 503 with
      // "timelines aren't set up".
      EXPECT_EQ(w.status, it->second.first) << pattern;
      EXPECT_EQ(w.body, it->second.second) << pattern;
    } else if (built.contains(route.Handler)) {
      // These three would mean no route, a wrong method or a missing part. Any other status
      // passes, even a 400 for an empty form, since it shows that the handler looked at the
      // request.
      EXPECT_NE(w.status, 404) << pattern;
      EXPECT_NE(w.status, 405) << pattern;
      EXPECT_NE(w.status, 501) << pattern;
    } else {
      // This failure doesn't stop the loop, so one run names all the routes that still lack a
      // group.
      ADD_FAILURE() << "no answer is expected of " << pattern;
    }
  }
  // The loop can't notice a row that is gone, but the count does. It has to be changed with each
  // route added or removed, and a handler with two methods counts twice.
  EXPECT_EQ(seen.size(), 126u);
}

// Each page is asked for twice, as a full load and as an htmx request, and both must carry the
// same title.
TEST_F(RoutesTest, PagesKeepTheirSectionAndTitle) {
  struct Case {
    std::string path, title, activeHref;
  };
  // The guide editor has no section of its own: its page marks the Triggers link, so its
  // activeHref differs from its path.
  const Case cases[] = {
      {"/encounters", "Encounters", "/encounters"}, {"/triggers", "Triggers", "/triggers"},
      {"/settings", "Settings", "/settings"},       {"/editor", "Guide editor", "/triggers"},
  };
  for (const Case& c : cases) {
    const Response w = send("GET", c.path);
    EXPECT_THAT(w.body, HasSubstr("<title>" + c.title + " · Vantorel</title>")) << c.path;
    // The class and aria-current are matched together with the address, so a plain link to the
    // section elsewhere on the page isn't enough.
    EXPECT_THAT(w.body, HasSubstr("<a href=\"" + c.activeHref + "\" class=\"active\" aria-current=\"page\">"))
        << c.path;
    // An htmx request from inside a page gets the content alone.
    const Response part = send("GET", c.path, {{"HX-Request", "true"}});
    EXPECT_THAT(part.body, Not(HasSubstr("<html"))) << c.path;
    // The part comes without the html shell and its title tag, so the title travels in a header.
    EXPECT_EQ(part.headers.Get("HX-Title"), c.title + " · Vantorel") << c.path;
  }
}

// Covers what the router decides by itself: misses, wrong methods with their Allow list, HEAD on a
// GET route, and fixed paths that compete with wildcards.
TEST_F(RoutesTest, TheTableAnswers) {
  const Response root = send("GET", "/");
  EXPECT_EQ(root.status, 302);
  EXPECT_EQ(root.headers.Get("Location"), "/live");
  // Near misses of real routes: "/live/" has a slash too many, "/encounters/1" a segment too few,
  // and "/static" lacks its slash. None of them is redirected to its neighbour.
  for (const char* path : {"/x", "/live/", "/encounters/1", "/static", "/help/images", "/help/images/a.png"}) {
    const Response w = send("GET", path);
    EXPECT_EQ(w.status, 404) << path;
    EXPECT_EQ(w.body, "404 page not found\n") << path;
  }
  const Response post = send("POST", "/encounters/1/2");
  // The path fits a route and only the method doesn't, hence 405 and not 404. Allow names HEAD as
  // well, because a GET route answers it.
  EXPECT_EQ(post.status, 405);
  EXPECT_EQ(post.headers.Get("Allow"), "GET, HEAD");
  EXPECT_EQ(send("HEAD", "/live").status, 200);
  // This path also has the shape of "/encounters/1/2". The import's text shows that fixed segments
  // win over wildcards.
  EXPECT_EQ(send("GET", "/encounters/import/status").body, "nothing is importing\n");
  // The handler's own complaint proves that PUT got through. With no GET route on this path, the
  // Allow list below is PUT alone, without HEAD.
  EXPECT_EQ(send("PUT", "/api/live/swap").body, "invalid setting\n");
  EXPECT_EQ(send("POST", "/api/live/swap").headers.Get("Allow"), "PUT");
  // Routes that share a path are merged into one Allow list.
  EXPECT_EQ(send("DELETE", "/triggers/quick").headers.Get("Allow"), "GET, HEAD, POST");
  // 286 is the status that tells htmx to stop polling.
  EXPECT_EQ(send("GET", "/setup/status").status, 286);
  // Without an updater there is no banner.
  const Response banner = send("GET", "/updates/banner");
  // htmx swaps nothing in on a 204, so the page stays as it is.
  EXPECT_EQ(banner.status, 204);
  EXPECT_EQ(banner.body, "");
}

// The refusal has to come before the handler runs: many of these paths hold made-up ids, which
// would otherwise get a 404 or another answer of the handler's own.
TEST_F(RoutesTest, EveryChangingRouteRefusesAnotherOrigin) {
  int checked = 0;
  for (const RouteInfo& route : server_->Table()) {
    // A row of any method but GET counts as a changing one.
    if (route.Method == "GET") continue;
    const std::string target = concrete(route.Path);
    const Response w = send(std::string(route.Method), target, {{"Origin", "http://evil.example"}});
    EXPECT_EQ(w.status, 403) << route.Method << " " << target;
    EXPECT_EQ(w.body, "cross-origin request refused\n") << route.Method << " " << target;
    ++checked;
  }
  // Without a lower bound, a table with no such rows would pass with nothing checked.
  EXPECT_GT(checked, 60);
}

TEST_F(RoutesTest, PaletteSheet) {
  const Response w = send("GET", "/palette.css");
  EXPECT_EQ(w.status, 200);
  EXPECT_EQ(w.headers.Get("Content-Type"), "text/css; charset=utf-8");
  EXPECT_EQ(w.body, palette::CSS());
  // Two empty sheets would be equal too, so one known line shows that there is content.
  EXPECT_THAT(w.body, HasSubstr("\n  --quick-default: #ff8c2e;\n"));
}

TEST_F(RoutesTest, StaticFilesComeOnlyFromTheProgram) {
  const Response app = send("GET", "/static/app.js");
  EXPECT_EQ(app.status, 200);
  EXPECT_EQ(app.headers.Get("Content-Type"), "text/javascript; charset=utf-8");
  // A piece of the script's own text tells the file from some other page sent with status 200.
  EXPECT_THAT(app.body, HasSubstr("new WebSocket"));
  const Response icon = send("GET", "/favicon.ico");
  EXPECT_EQ(icon.status, 200);
  EXPECT_EQ(icon.headers.Get("Content-Type"), "image/x-icon");
  EXPECT_EQ(icon.body, send("GET", "/static/favicon.ico").body);
  // The name has no extension to take a type from, and still has to come as plain text.
  EXPECT_EQ(send("GET", "/static/vendor/tabulator-tables-LICENSE").headers.Get("Content-Type"),
            "text/plain; charset=utf-8");
  // The last path folds to "/static/app.js": "./" drops out and "../" takes "vendor" back. Dot
  // segments that stay inside the folder are resolved, not refused.
  for (const char* path : {"/static/vendor/tabulator.min.js", "/static/vendor/peity-vanilla.min.js",
                           "/static/tabulator.css", "/static/vendor/./../app.js"}) {
    EXPECT_EQ(send("GET", path).status, 200) << path;
  }
  // Nothing outside the compiled-in files, and no folder listings.
  for (const char* path : {"/static/../config.json", "/static/%2e%2e/config.json", "/static/%2E%2E/%2E%2E/etc/passwd",
                           "/static/..%2fconfig.json", "/static/", "/static/vendor/", "/static/vendor",
                           "/static/nothing.js", "/static/app.js%00.png", "/static//etc/passwd"}) {
    // The paths are spelt with plain and percent-encoded dots and slashes, a NUL before a second
    // extension and a doubled slash. They get the same answer as any unknown file, which tells the
    // client nothing more.
    const Response w = send("GET", path);
    EXPECT_EQ(w.status, 404) << path;
    EXPECT_EQ(w.body, "404 page not found\n") << path;
  }
}

// The expected values are computed from the file as served, so a library file of another size
// doesn't break the test.
TEST_F(RoutesTest, ByteRanges) {
  const std::string whole = send("GET", "/static/htmx.min.js").body;
  // The cases cut at fixed offsets, and substr throws when the start lies past the end, so a file
  // too short for them ends the test here.
  ASSERT_GT(whole.size(), 100u);
  const std::string size = std::to_string(whole.size());
  struct Case {
    std::string range;
    int status;
    std::string contentRange;
    std::string body;
  };
  // Both ends of a range count: "bytes=0-9" is ten bytes. For a file of 1000 bytes "bytes=-5" is
  // 995-999, and an end past the file is cut to 999. Two ranges at once get the whole file with
  // 200. A start at the size, a reversed range and an unknown unit get 416, with "*" in place of
  // the range.
  const Case cases[] = {
      {"bytes=0-9", 206, "bytes 0-9/" + size, whole.substr(0, 10)},
      {"bytes=10-", 206, "bytes 10-" + std::to_string(whole.size() - 1) + "/" + size, whole.substr(10)},
      {"bytes=-5", 206, "bytes " + std::to_string(whole.size() - 5) + "-" + std::to_string(whole.size() - 1) + "/" + size,
       whole.substr(whole.size() - 5)},
      {"bytes=5-1000000000", 206, "bytes 5-" + std::to_string(whole.size() - 1) + "/" + size, whole.substr(5)},
      {"bytes=0-1,5-6", 200, "", whole},
      {"bytes=" + size + "-", 416, "bytes */" + size, "invalid range: failed to overlap\n"},
      {"bytes=9-3", 416, "bytes */" + size, "invalid range: failed to overlap\n"},
      {"items=0-9", 416, "bytes */" + size, "invalid range: failed to overlap\n"},
  };
  for (const Case& c : cases) {
    const Response w = send("GET", "/static/htmx.min.js", {{"Range", c.range}});
    EXPECT_EQ(w.status, c.status) << c.range;
    // An empty contentRange in a case stands for an answer without that header.
    EXPECT_EQ(w.headers.Get("Content-Range"), c.contentRange) << c.range;
    EXPECT_EQ(w.body, c.body) << c.range;
  }
  // A range of a HEAD is answered alike (the HTTP layer drops the body).
  EXPECT_EQ(send("HEAD", "/static/htmx.min.js", {{"Range", "bytes=0-9"}}).status, 206);
  // An If-Range holds only while it names the file as it is.
  const std::string etag = send("GET", "/static/htmx.min.js").headers.Get("ETag");
  // A tag that doesn't match means that the client's bytes may be of another file. It gets the
  // whole file with 200, as a new range joined to old bytes would spoil its copy.
  EXPECT_EQ(send("GET", "/static/htmx.min.js", {{"Range", "bytes=0-9"}, {"If-Range", "\"x\""}}).status, 200);
  EXPECT_EQ(send("GET", "/static/htmx.min.js", {{"Range", "bytes=0-9"}, {"If-Range", etag}}).status, 206);
}

// Static files carry a validator made from their bytes: a browser that
// asks again with it gets 304 and no body. Text files go out gzipped to a
// browser that takes it (with a validator of their own), whole otherwise,
// and never for a range.
TEST_F(RoutesTest, StaticFilesHaveValidatorsAndCompress) {
  // No encoding is offered here, so this is the plain form that the later answers are measured
  // against.
  const Response plain = send("GET", "/static/htmx.min.js");
  ASSERT_EQ(plain.status, 200);
  const std::string etag = plain.headers.Get("ETag");
  ASSERT_THAT(etag, ::testing::MatchesRegex("\"[0-9a-f]+-[0-9a-f]+\""));
  EXPECT_FALSE(plain.headers.Has("Content-Encoding"));
  // Sent with the plain form too, so that a shared cache keeps the two forms apart and doesn't
  // hand gzip to a client that can't read it.
  EXPECT_EQ(plain.headers.Get("Vary"), "Accept-Encoding");
  // A constant tag would fit the pattern above; another file has to have another one.
  EXPECT_EQ(send("GET", "/static/app.js").headers.Get("ETag") == etag, false);

  const Response zipped = send("GET", "/static/htmx.min.js", {{"Accept-Encoding", "gzip, deflate, br"}});
  ASSERT_EQ(zipped.status, 200);
  EXPECT_EQ(zipped.headers.Get("Content-Encoding"), "gzip");
  const std::string gzTag = zipped.headers.Get("ETag");
  // The two forms are different bytes under one address, so a common tag would let a cache take
  // one for the other.
  EXPECT_NE(gzTag, etag);
  // Under half the size shows that the body is really compressed, and unpacking it must give back
  // the plain bytes exactly.
  EXPECT_LT(zipped.body.size(), plain.body.size() / 2);
  EXPECT_EQ(testing::Gunzip(zipped.body), plain.body);

  struct Case {
    std::string name;
    // An initializer_list doesn't own its pairs. They live as long as the cases array whose braces
    // made them, so a copy of a Case must not outlive it.
    std::initializer_list<std::pair<std::string, std::string>> headers;
    int status;
    std::string encoding;
  };
  // If-None-Match compares weakly, so the W/ in front makes no difference to the match.
  const std::string weak = "W/" + etag;
  // The matching tag stands second, so the list has to be read past its first entry.
  const std::string list = "\"nope\", " + gzTag;
  // "gzip;q=0" names gzip only to refuse it, while "GZIP;q=0.5" accepts it: the name's case
  // doesn't matter and a weight above 0 will do. A range stays plain because its offsets count the
  // bytes of the plain file.
  const Case cases[] = {
      {"its validator", {{"If-None-Match", etag}}, 304, ""},
      {"weak form", {{"If-None-Match", weak}}, 304, ""},
      {"gzip validator in a list", {{"If-None-Match", list}, {"Accept-Encoding", "gzip"}}, 304, ""},
      {"another validator", {{"If-None-Match", "\"nope\""}}, 200, ""},
      {"gzip refused by weight", {{"Accept-Encoding", "gzip;q=0"}}, 200, ""},
      {"range stays plain", {{"Accept-Encoding", "gzip"}, {"Range", "bytes=0-9"}}, 206, ""},
      {"gzip taken", {{"Accept-Encoding", "GZIP;q=0.5"}}, 200, "gzip"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Response w = testing::Call(*server_, "GET", "/static/htmx.min.js", c.headers);
    EXPECT_EQ(w.status, c.status);
    EXPECT_EQ(w.headers.Get("Content-Encoding"), c.encoding);
    // A 304 has no body but still carries the tag, so the client knows which of its copies is
    // good.
    if (c.status == 304) {
      EXPECT_TRUE(w.body.empty());
      EXPECT_FALSE(w.headers.Get("ETag").empty());
    }
  }
  // A picture is sent as it is.
  const Response icon = send("GET", "/static/favicon.ico", {{"Accept-Encoding", "gzip"}});
  EXPECT_FALSE(icon.headers.Has("Content-Encoding"));
  EXPECT_EQ(send("GET", "/static/favicon.ico", {{"If-None-Match", icon.headers.Get("ETag")}}).status, 304);
}

// All three requests offer gzip, so the difference lies in the routes: data and CSV use it and the
// page doesn't.
TEST_F(RoutesTest, TheLootRowsAreCompressedAndThePageIsNot) {
  const Response data = send("GET", "/loot/data", {{"Accept-Encoding", "gzip"}});
  EXPECT_EQ(data.headers.Get("Content-Encoding"), "gzip");
  // 1f 8b opens every gzip stream. The header alone could also stand over plain text.
  EXPECT_THAT(data.body, StartsWith("\x1f\x8b"));
  EXPECT_EQ(send("GET", "/loot/csv", {{"Accept-Encoding", "gzip"}}).headers.Get("Content-Encoding"), "gzip");
  const Response page = send("GET", "/loot", {{"Accept-Encoding", "gzip"}});
  EXPECT_FALSE(page.headers.Has("Content-Encoding"));
  EXPECT_THAT(page.body, HasSubstr("<html"));
}

// The order of the links matters because, between rules of equal weight, the later style sheet
// wins.
TEST(RoutesPageTest, TheLayoutLoadsTheLibrariesOnEveryPage) {
  auto s = NewServer({}, {});
  ASSERT_TRUE(s);
  for (const char* path : {"/live", "/loot"}) {
    const std::string b = testing::Call(**s, "GET", path).body;
    // Style sheets in order: the table library's, the palette, the theme,
    // the page style.
    const size_t tab = b.find(R"(<link rel="stylesheet" href="/static/tabulator.css">)");
    const size_t pal = b.find(R"(<link rel="stylesheet" href="/palette.css">)");
    // Only the address is matched, which leaves the rest of this link tag free to differ.
    const size_t theme = b.find(R"(href="/static/themes/dark.css")");
    const size_t style = b.find(R"(<link rel="stylesheet" href="/static/style.css">)");
    // find gives npos, the largest value, for a link that is missing. If one of the first three is
    // missing, a comparison fails; a missing style.css would pass the last one, hence the check
    // against npos.
    EXPECT_LT(tab, pal) << path;
    EXPECT_LT(pal, theme) << path;
    EXPECT_LT(theme, style) << path;
    EXPECT_NE(style, std::string::npos) << path;
    // Deferred scripts run in document order once the page is parsed.
    EXPECT_THAT(b, HasSubstr(R"(<script src="/static/vendor/tabulator.min.js" defer></script>)")) << path;
    EXPECT_THAT(b, HasSubstr(R"(<script src="/static/vendor/peity-vanilla.min.js" defer></script>)")) << path;
    EXPECT_THAT(b, HasSubstr(R"(<link rel="icon" href="/favicon.ico">)")) << path;
    // hx-boost turns the section links into htmx requests, the kind that gets the content without
    // the shell.
    EXPECT_THAT(b, HasSubstr(R"(<nav class="sections" aria-label="Sections" hx-boost="true">)")) << path;
  }
}

}  // namespace
}  // namespace vantorel::web
