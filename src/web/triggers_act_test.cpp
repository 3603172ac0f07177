/*
 * Drives the import routes through a whole dashboard server over a real trigger engine, and judges
 * them by status, response body and the text of imported.md. The fixture gives the engine and the
 * server one manual clock, so ids, expiry and dates come out exact. A typical test posts a form
 * with paste or read, takes the id out of the summary with idOf and hands it to apply. Links are
 * fetched for real, but name lookup and the final address go through hooks, so no outside host is
 * needed. The last test uses a server with no engine at all.
 */
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testsupport/files.h"
#include "testsupport/scratch_dir.h"
#include "triggers/engine.h"
#include "web/http.h"
#include "web/routes.h"
#include "web/server.h"
#include "web/testing/client.h"
#include "web/guard.h"
#include "web/triggers_act.h"

namespace vantorel::web {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;

// Two triggers, one with its timer, one timer started by its ability, and
// a pattern the engine refuses.
constexpr std::string_view kACT =
    R"(<Trigger R="(\w+) is marked for death" SD="Mark on $1" ST="3" C="Zone X [Heroic]" CR="F" T="T" TN="Mark" Active="T" />
<Trigger R="(?=x)boom" TN="Bad" />
<Spell N="mark" T="30" WV="5" WS="tts Mark soon" FC="-16776961" RV="-3" C="Zone X" />
<Spell N="Ward" T="20" R="T" C="General" />
)";

// Must be the same in the body that multipart writes and in the Content-Type that read sends, or
// the server finds no parts.
constexpr std::string_view kBoundary = "----actform";
// The Origin that read and apply send by default, standing for the dashboard's own page.
// AnotherOriginChangesNothing passes a different one and gets 403.
constexpr std::string_view kOwn = "http://127.0.0.1:7182";

// multipart writes a form of text fields and, when fileName is set, a
// file field "file".
std::string multipart(std::initializer_list<std::pair<std::string, std::string>> fields,
                      std::optional<std::pair<std::string, std::string>> file = std::nullopt) {
  std::string out;
  for (const auto& [k, v] : fields) {
    // The empty line ends the part's headers, and every line ends in CRLF as the format asks.
    // Names and values go in unescaped, so they must not contain a quote in the name or the
    // boundary in the value.
    out += fmt::format("--{}\r\nContent-Disposition: form-data; name=\"{}\"\r\n\r\n{}\r\n", kBoundary, k, v);
  }
  // The file part comes after the text fields, so a test where the file wins shows a rule of
  // precedence and not the order of the parts.
  if (file) {
    out += fmt::format(
        "--{}\r\nContent-Disposition: form-data; name=\"file\"; filename=\"{}\"\r\nContent-Type: text/xml\r\n\r\n{}\r\n",
        kBoundary, file->first, file->second);
  }
  // The two trailing dashes mark the end of the form. The "broken form" case below is written by
  // hand to leave this line out.
  out += fmt::format("--{}--\r\n", kBoundary);
  return out;
}

// ActImport is a real engine over an empty guides folder, and the
// dashboard over it with a clock the test moves.
class ActImport : public testsupport::ScratchDir {
 protected:
  void SetUp() override {
    // The folder has to exist before ReloadTimelines looks into it, and it is where imported.md
    // will appear.
    fs::create_directories(Path("timelines"));
    engine_ = triggers::NewEngine(Path("triggers.json"), nullptr, clock_);
    engine_->Guides().SetTimelinesDir(Path("timelines"));
    engine_->Guides().ReloadTimelines();
    ServerPorts ports;
    ports.Triggers = engine_.get();
    // The clock given to the engine above also times the kept readings, so one Advance moves both.
    ports.ImportClock = &clock_;
    // The link's name is looked up here: a public-looking address, at
    // which the test's own server on this machine stands in.
    ports.ImportNet.Resolve = [](const std::string& host) -> core::Result<std::vector<std::string>> {
      if (host == "exports.example") return std::vector<std::string>{"203.0.113.9"};
      // An address written out as a number resolves to itself, so the "link to this PC" case gets
      // as far as the refusal of local addresses instead of failing at lookup.
      if (addressPlace(host) != AddressPlace::kNone) return std::vector<std::string>{host};
      return core::Fail("Could not resolve host: " + host);
    };
    ports.ImportNet.Reach = [](const std::string& a) { return a == "203.0.113.9" ? std::string("127.0.0.1") : a; };
    auto s = NewServer({}, std::move(ports));
    // A fatal failure in SetUp keeps the test body from running, so the tests may use server_
    // without checking it.
    ASSERT_TRUE(s) << s.error().message();
    server_ = std::move(*s);
  }

  Response read(std::string body, std::string origin = std::string(kOwn)) {
    return testing::Call(*server_, "POST", "/triggers/import",
                         {{"Content-Type", fmt::format("multipart/form-data; boundary={}", kBoundary)},
                          {"Origin", origin}},
                         std::move(body));
  }
  Response paste(std::string_view xml) { return read(multipart({{"xml", std::string(xml)}})); }
  Response apply(std::string body, std::string origin = std::string(kOwn)) {
    // The body is sent as given, so callers must encode it themselves: a space as +, and brackets
    // as %5B and %5D.
    return testing::Call(*server_, "POST", "/triggers/import/apply",
                         {{"Content-Type", "application/x-www-form-urlencoded"}, {"Origin", origin}}, std::move(body));
  }

  // idOf is the kept reading's id in a summary.
  static std::string idOf(const Response& w) {
    // Relies on the exact attribute order and quoting in the summary page. An error page has no
    // such field and gives "", which a test can assert against before using the id.
    const std::string key = "name=\"id\" value=\"";
    const size_t at = w.body.find(key);
    if (at == std::string::npos) return "";
    const size_t from = at + key.size();
    return w.body.substr(from, w.body.find('"', from) - from);
  }

  std::string imported() const {
    // No file and an empty file both read as "", which the tests take to mean that nothing was
    // imported.
    const fs::path p = Path("timelines/imported.md");
    return fs::exists(p) ? testsupport::ReadAll(p) : "";
  }

  // The start time falls on Jan 15 2027, the date expected in the imported note. Members are
  // destroyed in reverse order, so the server goes first, then the engine it points to, then the
  // clock they were given.
  core::ManualClock clock_{core::Time::FromUnix(1800000000)};
  std::shared_ptr<triggers::Engine> engine_;
  std::unique_ptr<Server> server_;
};

// Four entries give two triggers: Mark, joined with the timer "mark" although the case differs,
// and Ward, a timer that counts as a trigger of its own. Bad is refused for its lookahead and
// listed apart.
TEST_F(ActImport, TheSummaryCountsWhatTheTextHolds) {
  const Response w = paste(kACT);
  ASSERT_EQ(w.status, 200) << w.body;
  EXPECT_THAT(w.body, HasSubstr("From <strong>pasted text</strong>"));
  EXPECT_THAT(w.body, HasSubstr("2 triggers, 2 switched on."));
  EXPECT_THAT(w.body, HasSubstr("1 trigger got its timer."));
  EXPECT_THAT(w.body, HasSubstr("1 timer starts when their ability is used."));
  EXPECT_THAT(w.body, Not(HasSubstr("already in")));
  EXPECT_THAT(w.body, HasSubstr("1 can't be imported"));
  EXPECT_THAT(w.body, HasSubstr("Bad: "));
  EXPECT_THAT(w.body, HasSubstr("(a lookahead, (?=…) or (?!…))"));
  EXPECT_THAT(w.body, HasSubstr("value=\"General\" checked> General <span class=\"act-count\">1</span>"));
  EXPECT_THAT(w.body, HasSubstr("value=\"Zone X [Heroic]\" checked> Zone X [Heroic]"));
  // Two categories are below the folding bound of eight, so the list starts open.
  EXPECT_THAT(w.body, HasSubstr("<details class=\"act-fold act-cats\" open>"));
  // The clock stands still and no other reading is kept, so the id is the plain time with no step
  // to avoid a clash.
  EXPECT_EQ(idOf(w), internal::base36(clock_.Now().UnixNano()));
  EXPECT_EQ(imported(), "");  // reading writes nothing
}

// A file wins over a link and pasted text, and a link over pasted text; the
// refusals name what was wrong.
TEST_F(ActImport, TheTextComesFromTheFileThenTheLinkThenThePaste) {
  // The link is served by a local server of the test's own.
  HTTPServer remote;
  // Port 0 lets the system pick a free port, so test runs side by side don't collide.
  auto port = remote.Listen("127.0.0.1", 0);
  ASSERT_TRUE(port) << port.error().message();
  // The thread is declared after remote, so it is joined before remote is destroyed. That join can
  // finish only once Serve returns.
  std::jthread serving([&] {
    (void)remote.Serve([](const Request&, Response& w) { w.Write(kACT); }, std::make_shared<Hub>());
  });
  // The spaces around the link are deliberate: the expected source has none, which shows that the
  // link is trimmed.
  const std::string link = fmt::format(" http://exports.example:{}/export.xml ", *port);
  // A valid trigger in its own right, so choosing the paste by mistake would answer 200 with the
  // wrong source instead of an error.
  const std::string other = R"(<Trigger R="other" TN="Other" />)";

  struct Case {
    std::string name;
    std::string body;
    int status;
    std::string want;
  };
  // The blank file comes with a usable paste and must still be refused, while the empty file box,
  // a part with an empty file name, must let the paste through.
  const Case cases[] = {
      {"file over all", multipart({{"url", link}, {"xml", other}}, std::pair{"mine.xml", std::string(kACT)}), 200,
       "From <strong>mine.xml</strong>"},
      {"link over paste", multipart({{"url", link}, {"xml", other}}), 200,
       fmt::format("From <strong>http://exports.example:{}/export.xml</strong>", *port)},
      {"link to this PC", multipart({{"url", fmt::format("http://127.0.0.1:{}/export.xml", *port)}, {"xml", other}}),
       400, "refused: that link points at this computer (127.0.0.1); only links to the internet are fetched\n"},
      {"an empty file box is no file", multipart({{"xml", other}}, std::pair{"", ""}), 200,
       "From <strong>pasted text</strong>"},
      {"blank file", multipart({{"xml", other}}, std::pair{"blank.xml", " \r\n\r\n\t\n"}), 400, "blank.xml is empty.\n"},
      {"nothing", multipart({{"url", "  "}, {"xml", " \n "}}), 400,
       "Paste an ACT trigger or timer, or give a link to an ACT export.\n"},
      {"ordinary form", "xml=%20%20", 400, "Paste an ACT trigger or timer, or give a link to an ACT export.\n"},
      {"no triggers", multipart({{"xml", "<Triggers></Triggers>"}}), 400,
       "Couldn't read that as an ACT export: no ACT triggers or timers found\n"},
      {"bad link", multipart({{"url", "ftp://example.com/a.xml"}}), 400, "enter a full http:// or https:// URL\n"},
      {"broken form", fmt::format("--{}\r\nContent-Disposition: form-data; name=\"xml\"\r\n\r\nno end", kBoundary),
       400, "Couldn't read the upload: "},
  };
  for (const Case& c : cases) {
    Response w;
    // read always declares multipart, so this case makes its own call. Its %20%20 decodes to two
    // spaces, which are trimmed away to nothing.
    if (c.name == "ordinary form") {
      w = testing::Call(*server_, "POST", "/triggers/import",
                        {{"Content-Type", "application/x-www-form-urlencoded"}, {"Origin", std::string(kOwn)}}, c.body);
    } else {
      w = read(c.body);
    }
    EXPECT_EQ(w.status, c.status) << c.name << ": " << w.body;
    // A summary is a page, so the text is looked for anywhere in it; a refusal must begin with the
    // wanted words. The "broken form" case checks only the part before the parser's own message.
    if (c.status == 200) {
      EXPECT_THAT(w.body, HasSubstr(c.want)) << c.name;
    } else {
      EXPECT_THAT(w.body, ::testing::StartsWith(c.want)) << c.name;
    }
  }
  // Lets Serve return so that the thread can be joined. The loop above uses EXPECT and not ASSERT,
  // as an early return would skip this call and leave the join waiting.
  remote.Close();
}

TEST_F(ActImport, ABodyPastThirtyTwoMebibytesIsRefused) {
  std::string body = multipart({{"xml", std::string(kACT)}});
  // Pads a valid form with spaces to 33,554,433 bytes, the first size past the limit, so its
  // length is the only thing wrong with it.
  body.resize(kActImportLimit + 1, ' ');
  const Response w = read(std::move(body));
  EXPECT_EQ(w.status, 400);
  EXPECT_THAT(w.body, ::testing::StartsWith("Couldn't read the upload: "));
}

TEST_F(ActImport, ApplyingAddsTheChosenCategoriesOnce) {
  const std::string id = idOf(paste(kACT));
  ASSERT_FALSE(id.empty());

  // Nothing ticked adds nothing.
  Response none = apply("id=" + id + "&which=on");
  ASSERT_EQ(none.status, 200) << none.body;
  EXPECT_THAT(none.body, HasSubstr("0 triggers added to"));
  EXPECT_EQ(imported(), "");

  // The encoded name decodes to "Zone X [Heroic]", which must match the trigger's category
  // exactly. The empty apply before this one did not use up the reading.
  Response w = apply("id=" + id + "&which=on&cat=General&cat=Zone+X+%5BHeroic%5D");
  ASSERT_EQ(w.status, 200) << w.body;
  EXPECT_EQ(w.headers.Get("HX-Trigger"), "refreshTriggers, guidesChanged");
  EXPECT_THAT(w.body, HasSubstr("<h2 id=\"actTitle\">Imported</h2>"));
  EXPECT_THAT(w.body, HasSubstr("2 triggers added to"));
  EXPECT_THAT(w.body, HasSubstr("href=\"/triggers?file=imported.md\""));
  EXPECT_THAT(w.body, Not(HasSubstr("already there")));
  // Kept to compare with the file after the second apply: skipped triggers must leave it unchanged
  // to the byte.
  const std::string text = imported();
  EXPECT_THAT(text, HasSubstr("### Mark\nImported from pasted text, Jan 15 2027.\n"));
  EXPECT_THAT(text, HasSubstr("### Ward"));

  // The reading is kept: applied again, both are there already, and a new
  // reading of the same text says so in its summary.
  Response again = apply("id=" + id + "&which=all&cat=General&cat=Zone+X+%5BHeroic%5D");
  ASSERT_EQ(again.status, 200) << again.body;
  EXPECT_THAT(again.body, HasSubstr("0 triggers added to"));
  EXPECT_THAT(again.body, HasSubstr("2 skipped: already there."));
  EXPECT_EQ(imported(), text);
  // The clock has not moved since the first paste, so this reading's time is already taken as an
  // id and it gets the next nanosecond's.
  EXPECT_THAT(paste(kACT).body, HasSubstr("2 already in imported.md: skipped."));
}

// Only the switched-on ones, or all with the others kept off; categories
// that differ only in case are offered and chosen apart.
TEST_F(ActImport, WhichAndCategoriesChooseExactly) {
  const std::string xml = R"(<Trigger R="alpha hits" SD="Alpha" TN="Alpha" C="Zone Y" Active="T" />
<Trigger R="beta hits" SD="Beta" TN="Beta" C="zone y" Active="T" />
<Trigger R="gamma hits" SD="Gamma" TN="Gamma" C="zone y" Active="F" />
)";
  const Response summary = paste(xml);
  ASSERT_EQ(summary.status, 200) << summary.body;
  EXPECT_THAT(summary.body, HasSubstr("3 triggers, 2 switched on."));
  EXPECT_THAT(summary.body, HasSubstr("value=\"Zone Y\""));
  EXPECT_THAT(summary.body, HasSubstr("value=\"zone y\""));
  const std::string id = idOf(summary);

  // Of the three triggers only Beta passes: Alpha's category is "Zone Y" with capitals, and Gamma
  // is switched off.
  EXPECT_THAT(apply("id=" + id + "&which=on&cat=zone+y").body, HasSubstr("1 trigger added"));
  EXPECT_THAT(imported(), HasSubstr("### Beta"));
  EXPECT_THAT(imported(), Not(HasSubstr("Alpha")));
  EXPECT_THAT(imported(), Not(HasSubstr("Gamma")));
  // Now Beta and Gamma are both chosen, but Beta is already in the guide, so the count is again 1.
  EXPECT_THAT(apply("id=" + id + "&which=all&cat=zone+y").body, HasSubstr("1 trigger added"));
  EXPECT_THAT(imported(), HasSubstr("### Gamma"));
}

TEST_F(ActImport, AReadingExpiresAnHourOnOnceAnotherIsKept) {
  const std::string old = idOf(paste(kACT));
  // One nanosecond past the hour is the least that expires a reading, since exactly 3600 seconds
  // is still kept.
  clock_.Advance(3600s + 1ns);
  // Nothing drops it until another reading is kept.
  EXPECT_EQ(apply("id=" + old + "&which=on").status, 200);
  const std::string fresh = idOf(paste(kACT));
  EXPECT_NE(fresh, old);
  // An expired id and one that was never given out get the same answer.
  for (const std::string& id : {old, std::string("nope")}) {
    const Response w = apply("id=" + id + "&which=on&cat=General");
    EXPECT_EQ(w.status, 400);
    EXPECT_EQ(w.body, "That import has expired; start it again.\n");
  }
  EXPECT_EQ(apply("id=" + fresh + "&which=on").status, 200);
  // %zz is not a valid escape, so the form is refused before its id is looked up.
  EXPECT_EQ(apply("id=%zz").body, "invalid form\n");
}

// Names, categories and the source come from other players: the summary
// shows them as text.
TEST_F(ActImport, OutsideTextIsEscaped) {
  // Escaped once for the XML attribute. The parser turns it back into real markup, so the page
  // shows it harmlessly only if the template escapes it again.
  const std::string hostile = "&lt;img src=x onerror=window.__x=1&gt; &quot;q&quot; 'a' &amp;";
  // The raw string needs its own delimiter because the second pattern contains a parenthesis
  // followed by a quote, which would end a plain one. That pattern is refused, so the name is also
  // tested in the skipped list.
  const std::string xml = fmt::format(R"xml(<Trigger R="hit" TN="{0}" C="{0}" Active="T" />
<Trigger R="(?=x)" TN="{0}" />)xml",
                                      hostile);
  const Response w = paste(xml);
  ASSERT_EQ(w.status, 200) << w.body;
  EXPECT_THAT(w.body, Not(HasSubstr("<img")));
  EXPECT_THAT(w.body, HasSubstr("&lt;img src=x onerror=window.__x=1&gt; &quot;q&quot; &apos;a&apos; &amp;"));
}

// An export past the bound is read up to it, and the summary says how
// many more the file held; applying adds what was read.
TEST_F(ActImport, AnImportTakesABoundedNumberOfTriggers) {
  std::string xml;
  const size_t total = triggers::kACTReadLimit + 3;
  for (size_t i = 0; i < total; ++i) {
    // Each trigger has its own number in pattern, text and name, so no two are alike.
    xml += fmt::format(R"(<Trigger R="line {0} hits" SD="Hit {0}" TN="Hit {0}" C="Bulk" Active="T" />)", i) + "\n";
  }
  const Response w = paste(xml);
  // Only the start of the page is printed on failure, as a summary of this import can be long.
  ASSERT_EQ(w.status, 200) << w.body.substr(0, 300);
  EXPECT_THAT(w.body, HasSubstr(fmt::format("{} triggers, {} switched on.", triggers::kACTReadLimit,
                                            triggers::kACTReadLimit)));
  EXPECT_THAT(w.body, HasSubstr(fmt::format("3 more in the file were left out: one import takes at most {} triggers "
                                            "and timers.",
                                            triggers::kACTReadLimit)));
  // An import within the bound must not show the sentence, even though summaryData builds its text
  // every time.
  EXPECT_THAT(paste(kACT).body, Not(HasSubstr("left out")));
}

// Readings wait for the player for an hour, but only so many: a new one
// drops the oldest.
TEST_F(ActImport, OnlyTheNewestReadingsAreKept) {
  std::vector<std::string> ids;
  for (int i = 0; i < 9; ++i) {
    ids.push_back(idOf(paste(kACT)));
    // Moves the clock so that each reading has its own time and ids[0] is plainly the oldest. Nine
    // seconds in all is far from the hour, so a dropped reading can only be due to the bound.
    clock_.Advance(1s);
  }
  EXPECT_EQ(apply("id=" + ids[0] + "&which=on").body, "That import has expired; start it again.\n");
  // Nine were read and eight are kept, so storing the ninth dropped just the first; the other
  // eight must still apply.
  for (size_t i = 1; i < ids.size(); ++i) EXPECT_EQ(apply("id=" + ids[i] + "&which=on").status, 200) << i;
}

TEST_F(ActImport, AnotherOriginChangesNothing) {
  // The id is a real one and a category is ticked below, so the refusal can come only from the
  // origin.
  const std::string id = idOf(paste(kACT));
  const Response r = read(multipart({{"xml", std::string(kACT)}}), "http://evil.example");
  EXPECT_EQ(r.status, 403);
  const Response a = apply("id=" + id + "&which=on&cat=General", "http://evil.example");
  EXPECT_EQ(a.status, 403);
  EXPECT_EQ(imported(), "");
}

TEST_F(ActImport, TheDialogOpens) {
  const Response w = testing::Call(*server_, "GET", "/triggers/import-modal");
  ASSERT_EQ(w.status, 200) << w.body;
  EXPECT_THAT(w.body, HasSubstr("hx-post=\"/triggers/import\""));
  EXPECT_THAT(w.body, HasSubstr("hx-encoding=\"multipart/form-data\""));
  EXPECT_THAT(w.body, Not(HasSubstr("Update them")));  // nothing to refresh
}

TEST(ActImportNoEngine, TheRoutesSayTheEngineIsMissing) {
  // Default ports carry no engine, so the handlers find no import service.
  auto s = NewServer({}, ServerPorts{});
  ASSERT_TRUE(s) << s.error().message();
  const Response r = testing::Call(**s, "POST", "/triggers/import",
                                   {{"Content-Type", "application/x-www-form-urlencoded"}}, "xml=x");
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body, "trigger engine not ready\n");
  const Response a = testing::Call(**s, "POST", "/triggers/import/apply",
                                   {{"Content-Type", "application/x-www-form-urlencoded"}}, "id=1");
  // Apply has one answer for both an unknown id and no engine, unlike the reading route, which
  // names the engine.
  EXPECT_EQ(a.status, 400);
  EXPECT_EQ(a.body, "That import has expired; start it again.\n");
  // The dialog itself still opens, with an empty list of triggers to refresh.
  EXPECT_EQ(testing::Call(**s, "GET", "/triggers/import-modal").status, 200);
}

}  // namespace
}  // namespace vantorel::web
