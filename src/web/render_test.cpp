/*
 * Tests the templates as text and the pages as served. templateProblems scans a template's source
 * for places where a field could turn into markup, and the first test runs it over the embedded
 * templates and then over small samples with a known number of problems. The PageTest cases start
 * a server in the fixture, send it GET requests and compare status, headers and parts of the body.
 * They cover the choice between whole page and fragment, and a few fixed routes.
 */
#include "web/render.h"

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/re.h"
#include "web/server.h"
#include "web/testing/client.h"

namespace vantorel::web {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

// Every template follows the rules that keep outside text from becoming
// markup: each problem is reported with the file it is in.
std::vector<std::string> templateProblems(std::string_view file, std::string_view text) {
  // Problems are collected rather than stopping at the first, so one run lists what the scan finds
  // in a file.
  std::vector<std::string> problems;
  auto report = [&](const std::string& what) { problems.push_back(std::string(file) + ": " + what); };
  // Triple mustaches and {{& }} print without escaping: only server-made
  // HTML, in fields named so.
  static const core::Regex raw = core::Regex::MustCompile(R"(\{\{\{\s*([^}\s]*)\s*\}\}\}|\{\{&\s*([^}\s]*)\s*\}\})");
  for (const core::RegexMatch& m : raw.FindAll(text)) {
    // Group 1 is set for the triple form and group 2 for the {{& }} form; one match has just one
    // of them.
    const std::string name(m.groups[1] ? m.Group(1) : m.Group(2));
    if (!name.ends_with("HTML")) report("unescaped field " + name);
  }
  // Walk the tags: every attribute value double-quoted; nothing
  // interpolated in scripts, event handlers or styles; addresses only from
  // fields made by the address functions.
  static const core::Regex urlField = core::Regex::MustCompile(R"(^\{\{\s*[A-Za-z]*(URL|Href)\s*\}\}$)");
  size_t i = 0;
  while ((i = text.find('<', i)) != std::string_view::npos) {
    if (text.substr(i).starts_with("<!--")) {
      // Skips to the comment's end, so tags inside it are not examined. Without an end, i becomes
      // npos and the loop stops.
      i = text.find("-->", i);
      continue;
    }
    size_t p = i + 1;
    while (p < text.size() && text[p] != '>' && text[p] != ' ' && text[p] != '\n') ++p;
    // A closing tag keeps its slash, as in "/script", so it does not match the "script" test
    // below.
    const std::string_view tagName = text.substr(i + 1, p - i - 1);
    // The attributes, up to the tag's end; mustache tags between them
    // (boolean attributes in sections) are skipped.
    while (p < text.size() && text[p] != '>') {
      if (text[p] == ' ' || text[p] == '\n' || text[p] == '/') {
        ++p;
        continue;
      }
      if (text.substr(p).starts_with("{{")) {
        // Steps over the mustache tag alone, not the section it opens, so attributes inside
        // {{#active}}…{{/active}} are still checked.
        p = text.find("}}", p) + 2;
        continue;
      }
      size_t n = p;
      while (n < text.size() && text[n] != '=' && text[n] != ' ' && text[n] != '>' && text[n] != '{') ++n;
      if (n == p) {  // a lone '{' or the rest of a badly quoted value: step over it
        ++p;
        continue;
      }
      const std::string name(text.substr(p, n - p));
      p = n;
      // An attribute without a value, such as "hidden", has nothing to check.
      if (p >= text.size() || text[p] != '=') continue;
      ++p;
      if (text[p] != '"') {
        report("attribute " + name + " not double-quoted in <" + std::string(tagName));
        // Goes on from the start of the bad value, which the loop then reads as an odd attribute
        // name. For href='/x' the rest '/x' has no "=" after it, so the fault is reported once.
        continue;
      }
      const size_t close = text.find('"', p + 1);
      const std::string value(text.substr(p + 1, close - p - 1));
      p = close + 1;
      // A value without a mustache tag is fixed text of the template, so the rules below do not
      // concern it.
      if (value.find("{{") == std::string::npos) continue;
      if (name.starts_with("on") || name == "style") report("interpolation in " + name + "= of <" + std::string(tagName));
      // The pattern is anchored at both ends, so the value must be one single field:
      // "{{encounterURL}}" passes, while "/encounters/{{id}}" is reported even though it starts
      // with fixed text.
      if ((name == "href" || name == "src" || name == "hx-get" || name == "hx-post" || name == "action") &&
          !urlField.Match(value)) {
        report("address not from an address field: " + name + "=\"" + value + "\"");
      }
    }
    if (tagName == "script") {
      // Script text is searched as a block and then jumped over, since a "<" in it is an operator
      // or part of a string, not a tag.
      const size_t close = text.find("</script", p);
      if (text.substr(p, close - p).find("{{") != std::string_view::npos) report("interpolation inside <script>");
      p = close;
    }
    // Goes on from the end of the tag, so a "<" inside an attribute value is not taken for a new
    // tag.
    i = p;
  }
  return problems;
}

TEST(RenderTest, EveryTemplateKeepsOutsideTextOutOfMarkup) {
  size_t scanned = 0;
  for (const core::EmbeddedFile& f : EmbeddedTemplates()) {
    for (const std::string& p : templateProblems(f.Name, f.Data)) ADD_FAILURE() << p;
    ++scanned;
  }
  // Guards against passing without a scan: with an empty list of templates the loop above would
  // report nothing.
  EXPECT_GT(scanned, 3u);
  // The scanner itself finds each kind of fault.
  EXPECT_EQ(templateProblems("t", R"(<a href='/x'>)").size(), 1u);
  EXPECT_EQ(templateProblems("t", R"(<a href=/x>)").size(), 1u);
  EXPECT_EQ(templateProblems("t", R"(<a href="{{zone}}">)").size(), 1u);
  EXPECT_EQ(templateProblems("t", R"(<a href="/encounters/{{id}}">)").size(), 1u);
  EXPECT_EQ(templateProblems("t", R"(<a href="{{encounterURL}}">)").size(), 0u);
  // The sample contains a bracket followed by a quote, which would end a plain raw string early,
  // hence the delimiter t.
  EXPECT_EQ(templateProblems("t", R"t(<div onclick="go('{{name}}')">)t").size(), 1u);
  EXPECT_EQ(templateProblems("t", R"(<div style="width: {{w}}%">)").size(), 1u);
  EXPECT_EQ(templateProblems("t", R"(<script>var z = "{{zone}}";</script>)").size(), 1u);
  // Two of the three count: notes and more are reported, notesHTML is allowed by its ending.
  EXPECT_EQ(templateProblems("t", R"({{{notes}}} {{&more}} {{{notesHTML}}})").size(), 2u);
}

// Gives each test its own server with default options. A test that needs other options calls make
// again, which replaces the server, so later get calls reach the new one.
class PageTest : public ::testing::Test {
 protected:
  void SetUp() override { make({}); }
  void make(ServerOptions o) {
    o.Version = "dev";
    auto s = NewServer(std::move(o), {});
    // A failed ASSERT returns from make alone and leaves server_ as it was.
    ASSERT_TRUE(s) << s.error().message();
    server_ = std::move(*s);
  }
  Response get(const std::string& target, std::initializer_list<std::pair<std::string, std::string>> headers = {}) {
    return testing::Call(*server_, "GET", target, headers);
  }
  std::unique_ptr<Server> server_;
};

TEST_F(PageTest, WholePageOrFragment) {
  const Response whole = get("/live");
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.headers.Get("Content-Type"), "text/html; charset=utf-8");
  // The same address answers with a page or a fragment, so caches must keep the two apart by this
  // header. The fragment below must carry it too.
  EXPECT_EQ(whole.headers.Get("Vary"), "HX-Request");
  EXPECT_THAT(whole.body, HasSubstr("<title>Live · Vantorel</title>"));
  EXPECT_THAT(whole.body, HasSubstr(R"(<a href="/live" class="active" aria-current="page">Live</a>)"));
  EXPECT_THAT(whole.body, HasSubstr(R"(href="/static/themes/dark.css")"));
  EXPECT_THAT(whole.body, HasSubstr("Out of combat"));
  EXPECT_THAT(whole.body, HasSubstr("Class?"));
  EXPECT_THAT(whole.body, HasSubstr("Connecting…"));
  EXPECT_THAT(whole.body, HasSubstr(R"(<option value="Shadowknight">Shadowknight</option>)"));
  for (const char* id : {"setupBanner", "updateBanner", "alertLayer", "modalContainer", "toast", "statusSound",
                         "statusSpeaker", "classPop", "statusConn"}) {
    EXPECT_THAT(whole.body, HasSubstr(std::string("id=\"") + id + "\"")) << id;
  }
  // The Stat Lab link only while it is on; the inbox badge hidden at 0.
  EXPECT_THAT(whole.body, Not(HasSubstr("/statlab")));
  EXPECT_THAT(whole.body, HasSubstr(R"(data-inbox-count="0" hidden)"));
  make({.StatLab = true});
  EXPECT_THAT(get("/live").body, HasSubstr(R"(<a href="/statlab">Stat Lab <span class="badge badge-alpha">alpha</span>)"));

  const Response part = get("/live", {{"HX-Request", "true"}});
  // The fragment has no html element around it, so the title travels in a header that htmx reads.
  EXPECT_EQ(part.headers.Get("HX-Title"), "Live · Vantorel");
  EXPECT_EQ(part.headers.Get("Vary"), "HX-Request");
  EXPECT_THAT(part.body, Not(HasSubstr("<html")));
  // The fragment ends with an out-of-band element that replaces the navigation tools elsewhere in
  // the page. It is sent even when empty, which clears the tools of the page before.
  EXPECT_THAT(part.body, EndsWith(R"(<div id="navTools" class="nav-tools" hx-swap-oob="true"></div>)"));

  // Either header, added to HX-Request, must bring back the whole page, matching the exclusions in
  // isFragmentRequest.
  for (const char* other : {"HX-Boosted", "HX-History-Restore-Request"}) {
    const Response full = get("/live", {{"HX-Request", "true"}, {other, "true"}});
    EXPECT_THAT(full.body, HasSubstr("<html")) << other;
    EXPECT_FALSE(full.headers.Has("HX-Title")) << other;
  }
}

TEST_F(PageTest, TheRoutesBuiltSoFar) {
  // 286 is the status that tells htmx to stop polling.
  EXPECT_EQ(get("/setup/status").status, 286);
  // No updater here: no banner.
  const Response banner = get("/updates/banner");
  EXPECT_EQ(banner.status, 204);
  EXPECT_EQ(banner.body, "");
  const Response htmx = get("/static/htmx.min.js");
  EXPECT_EQ(htmx.status, 200);
  EXPECT_EQ(htmx.headers.Get("Content-Type"), "text/javascript; charset=utf-8");
  EXPECT_EQ(get("/static/themes/dark.css").headers.Get("Content-Type"), "text/css; charset=utf-8");
  // An unknown static file, a path that climbs out of the static folder and an unknown route must
  // each give 404.
  for (const char* missing : {"/static/nothing.js", "/static/../server.cpp", "/x"}) {
    EXPECT_EQ(get(missing).status, 404) << missing;
  }
}

}  // namespace
}  // namespace vantorel::web
