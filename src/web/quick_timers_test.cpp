/*
 * Tests the quick timers tab and the pattern help through a real server with a fake alerting
 * engine behind it. Requests go in as a browser would send them, and the checks look at three
 * places: the page that comes back, what the fake engine recorded, and the settings file read anew
 * from disk. Some cases call the view functions directly, where a value is easier to compare than
 * HTML. The fixture is built anew for each test, so the fake's records and the server don't carry
 * over.
 */
#include "web/quick_timers.h"

#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/config.h"
#include "engine/tracker.h"
#include "testsupport/files.h"
#include "testsupport/scratch_dir.h"
#include "web/authoring.h"
#include "web/testing/fakes.h"
#include "web/funcs.h"
#include "web/server.h"
#include "web/testing/client.h"

namespace vantorel::web {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testing::kForm;
using testing::kOrigin;

// Origin header of another site, which post sends in place of kOrigin in the refusal test.
const std::pair<std::string, std::string> kEvil = {"Origin", "http://evil.example"};

// QuickHelp is the dashboard over a fake engine, with a settings file and
// a tracker that knows the player.
class QuickHelp : public testsupport::ScratchDir {
 protected:
  void SetUp() override {
    // The file is there before the server is made, and its exact bytes matter: the refusal test
    // expects to find them unchanged.
    Write("config.json", "{}\n");
    tracker_->SetPlayerName("Kaelin");
    ServerPorts ports;
    ports.Triggers = &triggers_;
    ports.Tracker = tracker_.get();
    auto s = NewServer({.ConfigPath = Path("config.json")}, std::move(ports));
    ASSERT_TRUE(s) << s.error().message();
    server_ = std::move(*s);
  }

  Response post(std::string target, std::string body, std::pair<std::string, std::string> origin = kOrigin) {
    return testing::Call(*server_, "POST", std::move(target), {kForm, origin}, std::move(body));
  }
  // Loads the file again on each call, so it shows what was written to disk, not what the server
  // holds. A failed load marks the test as failed and gives default settings, so the checks after
  // it can still run.
  config::QuickTimerSettings stored() {
    auto c = config::LoadConfig(Path("config.json"));
    EXPECT_TRUE(c) << c.error().message();
    return c ? c->QuickTimers : config::QuickTimerSettings{};
  }

  // The order of these members matters: clock_ is made before tracker_, whose initializer takes
  // it, and server_ comes last so that it is destroyed first, while the fake and the tracker it
  // was given still exist.
  testing::FakeTriggers triggers_;
  core::ManualClock clock_;
  std::unique_ptr<engine::EncounterTracker> tracker_ = engine::NewEncounterTracker(clock_);
  std::unique_ptr<Server> server_;
};

TEST_F(QuickHelp, SettingsNeverSavedWarnAtThreeSecondsAndSavedEmptyOnesDont) {
  auto w = testing::Call(*server_, "GET", "/triggers/quick");
  EXPECT_EQ(w.status, 200);
  // Nothing has been saved yet, so the warning is the default 3 s and its spoken part is on.
  EXPECT_THAT(w.body, AllOf(HasSubstr(R"(id="quickTimers")"), HasSubstr(R"(name="warning" min="0" step="0.5" value="3")"),
                            HasSubstr(R"(name="warn_say" value="true" checked)"),
                            HasSubstr(R"(data-default-color="#ff8c2e")"),
                            HasSubstr("/tellchannel &lt;your channel&gt; VLA Putrefy 19.2</code>")));

  // Every field empty: quick timers go off and the save is remembered, so
  // the never-saved warning no longer applies.
  w = post("/triggers/quick", "");
  EXPECT_EQ(w.status, 200);
  // Only these two fields are set. The default texts and colour that the page shows below aren't
  // written to the engine or the file.
  const config::QuickTimerSettings want{.Set = true, .Off = true};
  EXPECT_EQ(triggers_.quick, want);
  EXPECT_EQ(stored(), want);
  EXPECT_THAT(w.body, AllOf(HasSubstr(R"(<span class="badge badge-ok">Saved</span>)"),
                            HasSubstr(R"(name="warning" min="0" step="0.5" value="")"),
                            Not(HasSubstr(R"(name="enabled" value="true" checked)")),
                            Not(HasSubstr(R"(name="warn_say" value="true" checked)")),
                            HasSubstr(R"(name="warn_text" value="${ABILITY}")"),
                            HasSubstr(R"(name="warn_bar_text" value="${ABILITY} soon")"),
                            HasSubstr(R"(name="end_text" value="${ABILITY} down")"),
                            HasSubstr(R"(name="color" value="#ff8c2e")"), HasSubstr(R"(name="bar_seconds" min="1" step="0.5" value="4")")));

  // A filled form is read as the table says: trimmed, lower case, numbers
  // below 0 or not numbers as 0, an unknown display as both.
  post("/triggers/quick",
       "enabled=true&channel=+mytimers+&color=%23ABCDEF&warning=-2&warn_say=true&warn_text=+Go+&bar_seconds=x"
       "&display=hud&clear_on_ready_up=true");
  // The warning of -2 and the bar time "x" both became 0, so neither appears here; Off is false
  // because enabled was sent.
  EXPECT_EQ(stored(), (config::QuickTimerSettings{.Set = true,
                                                  .Channel = "mytimers",
                                                  .Color = "#abcdef",
                                                  .WarnSay = true,
                                                  .WarnText = "Go",
                                                  .Display = "hud",
                                                  .ClearOnReadyUp = true}));
  EXPECT_EQ(quickTimersView(&triggers_).Example, "/tellchannel mytimers VLA Putrefy 19.2");

  w = post("/triggers/quick", "color=%zz");
  EXPECT_EQ(w.status, 400);
  EXPECT_EQ(w.body, "invalid form\n");
}

TEST_F(QuickHelp, ASettingsFileThatCantBeWrittenIsShownButTheEngineHasTheSettings) {
  // A folder stands where the settings file should be, so writing it fails. This second server
  // shares the fixture's fake engine.
  auto s = NewServer({.ConfigPath = Mkdir("a-folder")}, ServerPorts{.Triggers = &triggers_});
  ASSERT_TRUE(s);
  auto w = testing::Call(**s, "POST", "/triggers/quick", {kForm, kOrigin}, "enabled=true&channel=mine");
  EXPECT_EQ(w.status, 200);
  EXPECT_THAT(w.body, AllOf(HasSubstr(R"(<span class="badge badge-error">)"), Not(HasSubstr(">Saved<"))));
  EXPECT_EQ(triggers_.quick.Channel, "mine");
}

TEST_F(QuickHelp, TestingATimerStartsItAsTheMacroWould) {
  triggers_.quick.Color = "#00FF00";  // the default colour, in the case the player saved it
  // Each case has a form body, the message expected before escaping, and the timers the engine
  // should have been asked to start; a refused form starts none.
  const struct {
    std::string body, message;
    std::vector<triggers::QuickMessage> started;
  } cases[] = {
      {"name=+&seconds=5", "Type the ability's name first.", {}},
      {"name=Putrefy&seconds=0", "Type how long it lasts, in seconds.", {}},
      {"name=Putrefy&seconds=soon", "Type how long it lasts, in seconds.", {}},
      {"name=Putrefy&seconds=nan", "Type how long it lasts, in seconds.", {}},
      {"name=Putrefy&seconds=86400.5", "Type how long it lasts, in seconds.", {}},
      {"name=+Putrefy+&seconds=+86400+", "Started Putrefy (86400 s), as if the macro had been pressed.",
       {{.Name = "Putrefy", .Seconds = 86400}}},
      // The default colour, in any case, leaves the timer to the default.
      {"name=Putrefy&seconds=19.2&macro_color=%2300ff00", "Started Putrefy (19.2 s), as if the macro had been pressed.",
       {{.Name = "Putrefy", .Seconds = 19.2}}},
      {"name=Putrefy&seconds=0.5&macro_color=+%23FF0000", "Started Putrefy (0.5 s), as if the macro had been pressed.",
       {{.Name = "Putrefy", .Seconds = 0.5, .Color = "#ff0000"}}},
      {"name=%3Cb%3EPut%26%22&seconds=1", "Started <b>Put&\" (1 s), as if the macro had been pressed.",
       {{.Name = "<b>Put&\"", .Seconds = 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // The fake gathers started timers across calls, so it is emptied to keep one case's timer out
    // of the next.
    triggers_.quickStarted.clear();
    const Response w = post("/triggers/quick/test", c.body);
    EXPECT_EQ(w.status, 200);
    EXPECT_EQ(w.headers.Get("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(w.body, R"(<span class="muted small" role="status">)" + htmlEscape(c.message) + "</span>");
    EXPECT_EQ(triggers_.quickStarted, c.started);
  }
  // The name and time are valid here, so the check for an engine is the one that answers.
  EXPECT_EQ(quickTimerTest(nullptr, "Putrefy", "5", ""), "Triggers aren't running.");
}

TEST_F(QuickHelp, PatternHelpOpensOnTheFourthExampleForThePlayer) {
  const Response w = testing::Call(*server_, "GET", "/triggers/help");
  EXPECT_EQ(w.status, 200);
  const triggers::PatternExample& fourth = triggers::PatternExamples()[3];
  // Kaelin is the name SetUp gave the tracker, so this shows that the player reaches the tester.
  EXPECT_THAT(w.body, AllOf(HasSubstr(R"(id="patternTester")"), HasSubstr(R"(name="player" value="Kaelin")"),
                            HasSubstr("<strong>Matches.</strong>"),
                            HasSubstr("<mark>points at Elowen and roars</mark>"),
                            HasSubstr("Says: <q>Elowen run</q>"),
                            HasSubstr(R"(name="pattern" value=")" + htmlEscape(fourth.Pattern) + "\"")));
  size_t buttons = 0;
  // The search starts again one past the last hit, so each button is counted once, and npos ends
  // the loop.
  for (size_t at = 0; (at = w.body.find(">Try it</button>", at)) != std::string::npos; ++at) ++buttons;
  EXPECT_EQ(buttons, triggers::PatternExamples().size());
}

TEST_F(QuickHelp, TheTesterShowsPastedTextAsText) {
  // Both blank: nothing runs.
  auto w = post("/triggers/help/try", "line=+&pattern=&say=%241");
  EXPECT_EQ(w.status, 200);
  EXPECT_THAT(w.body, HasSubstr("Paste a log line and type a pattern."));
  EXPECT_EQ(tryPattern(" ", "", "$1", "", "").Result, std::nullopt);

  // Each piece of the cut line is escaped on its own.
  w = post("/triggers/help/try",
           "line=%3Cimg+src%3Dx+onerror%3Dwindow.__x%3D1%3E+says+%22hi%22+%27%26%27&pattern=says+(.%2B)&say=%241&player=+Bob+");
  // The form's pattern decodes to says (.+), so the match runs from "says" to the end of the line
  // and $1 is the rest after it. The text before the match keeps its trailing space.
  EXPECT_THAT(w.body, AllOf(HasSubstr("<code>&lt;img src=x onerror=window.__x=1&gt; <mark>says &quot;hi&quot; &apos;&amp;&apos;</mark></code>"),
                            Not(HasSubstr("<img")), HasSubstr("Says: <q>&quot;hi&quot; &apos;&amp;&apos;</q>")));
  const PatternTryView v = tryPattern("a <b> c", "<b>", "", "", "");
  EXPECT_EQ(v.Before + "|" + v.Match + "|" + v.After, "a |<b>| c");

  // A mistake and a miss are answers, not failures.
  w = post("/triggers/help/try", "line=x&pattern=a%5Bb");
  EXPECT_EQ(w.status, 200);
  EXPECT_THAT(w.body, AllOf(HasSubstr("The pattern has a mistake:"), HasSubstr("A [ isn&apos;t closed.")));
  w = post("/triggers/help/try", "line=x&pattern=y");
  EXPECT_THAT(w.body, HasSubstr("<strong>No match.</strong>"));

  w = post("/triggers/help/try", "line=%zz");
  EXPECT_EQ(w.status, 400);
  EXPECT_EQ(w.body, "invalid form\n");
}

// A pattern made from a story line, which shows names without their links,
// finds the raw line: the tester reads it as the emote trigger does.
TEST_F(QuickHelp, TheTesterReadsALinkedLineAsAnEmoteTriggerDoes) {
  // The log's time prefix is kept apart, as it has to come back unchanged as the text before the
  // match.
  const std::string head = "(1704110400)[Mon Jan  1 12:00:00 2024] ";
  // The link shows as "Gorak" once its markup is taken off, which is the form that the pattern is
  // made from.
  const std::string raw = head + R"(\aNPC 12345 Gorak:Gorak\/a says, "Who dares wake me?")";
  const std::string pattern = rowPattern("Gorak says, \"Who dares wake me?\"");
  const PatternTryView v = tryPattern(raw, pattern, "", "", "");
  ASSERT_TRUE(v.Result && v.Result->Matched);
  EXPECT_EQ(v.Before + "|" + v.Match + "|" + v.After, head + "|Gorak says, \"Who dares wake me?\"|");
  const Response w = post("/triggers/help/try", "line=" + QueryEscape(raw) + "&pattern=" + QueryEscape(pattern));
  EXPECT_THAT(w.body, AllOf(HasSubstr("<strong>Matches.</strong>"), HasSubstr("as an emote trigger reads it")));

  // A pattern that finds the line as logged is shown on it as logged.
  const PatternTryView asLogged = tryPattern(raw, R"(aNPC \d+ (\w+))", "$1", "", "");
  // Stops the test here on a miss, as the checks below dereference the result.
  ASSERT_TRUE(asLogged.Result && asLogged.Result->Matched);
  // \d+ takes 12345 and (\w+) takes Gorak, stopping at the colon, so $1 is Gorak.
  EXPECT_EQ(asLogged.Match, "aNPC 12345 Gorak");
  // An empty Plain means the match was cut from the line as logged.
  EXPECT_TRUE(asLogged.Result->Plain.empty());
  EXPECT_EQ(asLogged.Result->Say, "Gorak");
  EXPECT_THAT(post("/triggers/help/try", "line=" + QueryEscape(raw) + "&pattern=aNPC").body,
              Not(HasSubstr("as an emote trigger reads it")));
}

TEST_F(QuickHelp, ChangesFromAnotherSiteAreRefused) {
  for (const char* target : {"/triggers/quick", "/triggers/quick/test", "/triggers/help/try", "/triggers/try-logs"}) {
    SCOPED_TRACE(target);
    // The body has fields that the quick, test and tester handlers read, so that it is the origin
    // that gets the request refused.
    const Response w = post(target, "name=Putrefy&seconds=5&enabled=true&line=x&pattern=x", kEvil);
    EXPECT_EQ(w.status, 403);
  }
  // The status alone wouldn't show that nothing happened, so the engine's calls, its timers and
  // the file's bytes are checked too.
  EXPECT_THAT(triggers_.Calls(), Not(::testing::Contains("SetQuickTimers")));
  EXPECT_THAT(triggers_.quickStarted, IsEmpty());
  EXPECT_EQ(testsupport::ReadAll(Path("config.json")), "{}\n");
}

}  // namespace
}  // namespace vantorel::web
