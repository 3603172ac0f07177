/*
 * Tests the trigger builder's routes through a whole server, so the origin check, the JSON reading
 * and the rendered answer are covered with the handlers. The TestFire fixture uses a fake engine
 * that records bars and timers, and a tab on the hub that collects the messages a page would get.
 * The ability tests call recentAbilities directly on built fights and once through a real tracker.
 * The Refresh fixture runs a real engine on guide files in a scratch folder and checks both the
 * answer and what was written.
 */
#include "web/triggers_fire.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/tracker.h"
#include "sound/announcer.h"
#include "sound/tones.h"
#include "testsupport/events.h"
#include "testsupport/files.h"
#include "testsupport/fights.h"
#include "testsupport/scratch_dir.h"
#include "engine/testing/tracker_feed.h"
#include "triggers/engine.h"
#include "triggers/import_guide.h"
#include "web/alerts.h"
#include "web/testing/fakes.h"
#include "web/server.h"
#include "web/testing/client.h"

namespace vantorel::web {
namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testing::kOrigin;

const std::pair<std::string, std::string> kJSON = {"Content-Type", "application/json"};
// An origin other than kOrigin; the tests expect the server to answer it with 403.
const std::pair<std::string, std::string> kEvil = {"Origin", "http://evil.example"};

// ---- Test fire -------------------------------------------------------------------------

// TestFire is the dashboard over a fake engine, with the alert voice
// speaking to the speaker tab as the program's does, and a page open.
class TestFire : public ::testing::Test {
 protected:
  void SetUp() override { start(&triggers_); }

  // A null engine leaves ports.Triggers at its default, which is how the tests without an engine
  // are set up.
  void start(testing::FakeTriggers* engine) {
    ServerPorts ports;
    if (engine != nullptr) ports.Triggers = engine;
    ports.Hub = hub_;
    auto route = std::make_shared<AlertRoute>(hub_, nullptr);
    ports.AlertRoute = route;
    // The announcer's output goes through the route to the hub, so sounds and speech reach tab_ as
    // "play" and "say" messages in the order they were made.
    auto voice = std::make_shared<sound::Announcer>(std::vector<std::string>(sound::Tones.begin(), sound::Tones.end()),
                                                    AlertRoute::Out(route));
    // Both callbacks hold the announcer by shared pointer, which keeps it alive after start
    // returns.
    ports.Say = [voice](std::string_view text) { voice->Say(text); };
    ports.Play = [voice](std::string_view tone) { voice->Play(tone); };
    auto s = NewServer({}, std::move(ports));
    ASSERT_TRUE(s) << s.error().message();
    server_ = std::move(*s);
    hub_->Start();
    hub_->Register(tab_.c);
  }

  Response fire(std::string body, std::pair<std::string, std::string> origin = kOrigin) {
    return testing::Call(*server_, "POST", "/triggers/test", {kJSON, origin}, std::move(body));
  }
  // Takes the messages waiting for the tab. Tests that fire more than once count on earlier ones
  // being gone.
  std::vector<std::string> sent() { return tab_.Drain(*hub_); }

  // Declared before server_, so the server, which was given a plain pointer to it, is destroyed
  // first.
  testing::FakeTriggers triggers_;
  std::shared_ptr<Hub> hub_ = std::make_shared<Hub>();
  testing::Tab tab_;
  std::unique_ptr<Server> server_;
};

// The sound "none" and the empty text keep the voice silent, and the length of 0 keeps the timer
// from starting, so the bar is the only effect besides the alert message itself.
TEST_F(TestFire, ABarAloneShowsTheBarAndTellsThePagesWithoutSoundOrTimer) {
  const Response w =
      fire(R"({"triggerId":"form_test","triggerName":"Slam","tts":"","sound":"none","timerDuration":0,)"
           R"("bar":{"text":"Slam <b>soon</b>","seconds":5,"background":"#202020","card":""}})");
  EXPECT_EQ(w.status, 200);
  EXPECT_EQ(w.headers.Get("Content-Type"), "application/json");
  EXPECT_EQ(w.body, "{\"status\":\"ok\"}\n");
  ASSERT_EQ(triggers_.infoBar.size(), 1u);
  EXPECT_EQ(triggers_.infoBar[0].Text, "Slam <b>soon</b>");
  EXPECT_EQ(triggers_.infoBar[0].Seconds, 5);
  EXPECT_EQ(triggers_.infoBar[0].Background, "#202020");
  EXPECT_THAT(triggers_.timers, IsEmpty());
  // Neither "play" nor "say": the bar, then the alert, with no timer.
  const std::vector<std::string> got = sent();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_THAT(got[0], HasSubstr(R"({"action":"bar","data":{"text":"Slam \u003cb\u003esoon\u003c/b\u003e","seconds":5,)"));
  // A timestamp starting with year 0001 would mean the handler had not put the current time in the
  // event.
  EXPECT_THAT(got[1], AllOf(HasSubstr(R"({"action":"trigger_alert","data":{"triggerId":"form_test",)"
                                      R"("triggerName":"Slam","category":"","tts":"","sound":"none",)"),
                            Not(HasSubstr("hasTimer")), Not(HasSubstr(R"("timestamp":"0001-)"))));
}

TEST_F(TestFire, ATimerStartsOnlyWithALengthAboveZero) {
  // The fixture is shared by the cases, so the loop clears the recorded timers and drains the
  // messages before it judges the next one.
  struct Case {
    std::string name;
    std::string body;
    bool timer;
  };
  const std::vector<Case> cases = {
      {"a warning but no length", R"({"triggerName":"Adds","timerDuration":0,"timerWarning":5})", false},
      {"a negative length", R"({"triggerName":"Adds","timerDuration":-3})", false},
      {"a length", R"({"triggerName":"Adds","timerDuration":30,"timerWarning":5,"timerWarningTts":"Adds soon",)"
                   R"("timerColor":"#ff0000","timerLinger":2,"timerWarningSound":"ping"})",
       true},
  };
  for (const Case& c : cases) {
    triggers_.timers.clear();
    EXPECT_EQ(fire(c.body).status, 200) << c.name;
    const std::vector<std::string> got = sent();
    // The bodies have no bar, sound or speech, so the alert message is the only one whether or not
    // a timer starts.
    ASSERT_EQ(got.size(), 1u) << c.name;
    EXPECT_EQ(got[0].find(R"("hasTimer":true)") != std::string::npos, c.timer) << c.name;
    // An ASSERT, because the code below reads timers[0].
    ASSERT_EQ(triggers_.timers.size(), c.timer ? 1u : 0u) << c.name;
    if (!c.timer) continue;
    const triggers::Trigger& t = triggers_.timers[0];
    EXPECT_EQ(t.ID, "form_test");
    EXPECT_EQ(t.Name, "Adds");
    EXPECT_EQ(t.TimerDuration, 30);
    EXPECT_EQ(t.TimerWarning, 5);
    EXPECT_EQ(t.TimerWarningTTS, "Adds soon");
    EXPECT_EQ(t.TimerColor, "#ff0000");
    EXPECT_EQ(t.TimerLinger, 2);
    EXPECT_EQ(t.TimerWarningSound, "ping");
  }
}

// Pins the order a page sees: the bar, the sound, the speech, then the alert. The bar comes first
// because the handler shows it before it announces the event.
TEST_F(TestFire, ItIsHeardWhereAlertsPlayAndACardNameIsCleaned) {
  fire(R"({"triggerName":"Slam","tts":"Move out","sound":"chime",)"
       R"("bar":{"text":"Move","seconds":3,"card":"  Boss   calls "}})");
  // A card's text goes to the card's listeners, not the desktop bar.
  EXPECT_THAT(triggers_.infoBar, IsEmpty());
  const std::vector<std::string> got = sent();
  ASSERT_EQ(got.size(), 4u);
  // "  Boss   calls " loses its outer spaces and keeps one between the words.
  EXPECT_THAT(got[0], HasSubstr(R"("card":"Boss calls")"));
  EXPECT_EQ(got[1], R"({"action":"play","data":{"sound":"chime"}})");
  EXPECT_EQ(got[2], R"({"action":"say","data":{"text":"Move out"}})");
  EXPECT_THAT(got[3], HasSubstr(R"({"action":"trigger_alert",)"));
}

TEST_F(TestFire, ABodyThatDoesNotReadStillAnswersOk) {
  // The first body isn't JSON at all. The second is, but its length is a word where a number
  // belongs, so decoding stops after the name and the speech have been read.
  for (const std::string body : {"not json", R"({"triggerName":"Half","tts":"Go","timerDuration":"long"})"}) {
    const Response w = fire(body);
    EXPECT_EQ(w.status, 200) << body;
    EXPECT_EQ(w.body, "{\"status\":\"ok\"}\n") << body;
  }
  EXPECT_THAT(triggers_.timers, IsEmpty());
  // What arrived before the bad value is played.
  const std::vector<std::string> got = sent();
  // One message from the first body, an alert with empty fields, and two from the second, the
  // speech and the alert.
  ASSERT_EQ(got.size(), 3u);
  EXPECT_THAT(got[0], HasSubstr(R"("triggerName":"","category":"","tts":"")"));
  EXPECT_EQ(got[1], R"({"action":"say","data":{"text":"Go"}})");
  EXPECT_THAT(got[2], HasSubstr(R"("triggerName":"Half","category":"","tts":"Go")"));
}

TEST_F(TestFire, AnotherOriginChangesNothing) {
  // The body asks for a timer, a bar and speech at once, so each check below would catch its own
  // kind of leak past the origin check.
  const Response w = fire(R"({"triggerName":"Adds","tts":"Go","timerDuration":30,"bar":{"text":"x"}})", kEvil);
  EXPECT_EQ(w.status, 403);
  EXPECT_THAT(triggers_.timers, IsEmpty());
  EXPECT_THAT(triggers_.infoBar, IsEmpty());
  EXPECT_THAT(sent(), IsEmpty());
}

class TestFireWithoutEngine : public TestFire {
 protected:
  void SetUp() override { start(nullptr); }
};

// The alert still says hasTimer, since the handler works that out from the length of 5 before it
// looks for an engine.
TEST_F(TestFireWithoutEngine, PlaysAndShowsTheAlertButNoBarOrTimer) {
  EXPECT_EQ(fire(R"({"tts":"Go","sound":"ping","timerDuration":5,"bar":{"text":"x"}})").status, 200);
  const std::vector<std::string> got = sent();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], R"({"action":"play","data":{"sound":"ping"}})");
  EXPECT_EQ(got[1], R"({"action":"say","data":{"text":"Go"}})");
  EXPECT_THAT(got[2], AllOf(HasSubstr(R"({"action":"trigger_alert",)"), HasSubstr(R"("hasTimer":true)")));
}

// ---- Recent abilities ------------------------------------------------------------------

using testsupport::FightBuilder;

// Aldar's single "cleave" makes the whole entry his, so Cleave leads with 100 + 1 + 1 = 102 uses.
// Smite follows with one use, ahead of Bob's abilities because it is Aldar's.
TEST(RecentAbilities, ThePlayersOwnComeFirstThenTheMostUsed) {
  FightBuilder old("Gorak", "Hall", testsupport::kStartUnix, 60);
  for (int i = 0; i < 100; ++i) old.Event({.source = "Bob", .target = "Gorak", .ability = "Cleave"});
  old.Event({.source = "aldar", .target = "Gorak", .ability = "Smite"});  // the player, in another case
  old.Event({.source = "Bob", .target = "Gorak", .ability = "Bash"});
  old.Event({.source = "Bob", .target = "Gorak", .ability = "Arc"});
  // No swing, or no ability: not suggested.
  old.Event({.source = "Aldar", .target = "Gorak", .ability = "Pulse", .swing = models::SwingType::None});
  old.Event({.source = "Aldar", .target = "Gorak", .ability = ""});
  FightBuilder open("Gorak", "Hall", testsupport::kStartUnix + 100, 10);
  // Two cases of one name are one ability, named as first met.
  open.Event({.source = "Bob", .target = "Gorak", .ability = "CLEAVE"});
  open.Event({.source = "Aldar", .target = "Gorak", .ability = "cleave"});

  // The null between the fights must be skipped, not read. Arc and Bash have one use each and are
  // told apart by name.
  EXPECT_THAT(recentAbilities("Aldar", {old.Done(), nullptr, open.Done()}),
              ElementsAre(AbilityUse{"Cleave", true, 102}, AbilityUse{"Smite", true, 1}, AbilityUse{"Arc", false, 1},
                          AbilityUse{"Bash", false, 1}));
  // Without the player's name nothing is theirs.
  FightBuilder again("Gorak", "Hall", testsupport::kStartUnix, 60);
  // The source is empty like the player's name, so comparing the two alone would wrongly mark the
  // ability as the player's.
  again.Event({.source = "", .target = "Gorak", .ability = "Smite"});
  EXPECT_THAT(recentAbilities("", {again.Done()}), ElementsAre(AbilityUse{"Smite", false, 1}));
}

TEST(RecentAbilities, AtMostThreeHundredAreListed) {
  FightBuilder f("Gorak", "Hall", testsupport::kStartUnix, 600);
  // Ability 0 is used most, ability 300 least: the 301st is the last.
  for (int i = 0; i <= 300; ++i) {
    // Ability i is used 302 - i times: A0 302 times, A299 three times and A300 twice. No two
    // counts are equal, so the names, where "A10" sorts before "A2", play no part in the order.
    for (int n = 0; n < 302 - i; ++n) f.Event({.source = "Bob", .target = "Gorak", .ability = fmt::format("A{}", i)});
  }
  const std::vector<AbilityUse> got = recentAbilities("Aldar", {f.Done()});
  ASSERT_EQ(got.size(), 300u);
  EXPECT_EQ(got.front().Name, "A0");
  EXPECT_EQ(got.back().Name, "A299");
}

// The ability box's options come from the tracker's fights, the open one
// included, with the names as text.
TEST(RecentAbilities, TheBoxGetsOneOptionPerAbility) {
  core::ManualClock clock(testsupport::At(0));
  auto tracker = engine::NewEncounterTracker(clock);
  tracker->SetPlayerName("Aldar");
  testsupport::Feed feed(*tracker);
  // The first name has angle brackets, both kinds of quotes and an ampersand, which would end the
  // attribute or start a tag if written unescaped.
  for (auto [source, ability] : {std::pair{"Aldar", R"(<img src=x onerror=window.__x=1> "Bolt" & 'co')"},
                                 std::pair{"Bob", "Cleave"}, std::pair{"Bob", "Cleave"}}) {
    models::CombatEvent e = testsupport::Hit(1, source, "a gnoll", 100, ability);
    e.Swing = models::SwingType::Ability;
    feed.Event(e);
  }
  auto s = NewServer({}, ServerPorts{.Tracker = tracker.get()});
  ASSERT_TRUE(s) << s.error().message();
  Response w = testing::Call(**s, "GET", "/triggers/abilities");
  EXPECT_EQ(w.status, 200);
  EXPECT_EQ(w.headers.Get("Content-Type"), "text/html; charset=utf-8");
  // Aldar is the tracker's player, so his ability used once comes before Cleave, used twice.
  EXPECT_EQ(w.body,
            "<option value=\"&lt;img src=x onerror=window.__x=1&gt; &#34;Bolt&#34; &amp; &#39;co&#39;\"></option>"
            "<option value=\"Cleave\"></option>");

  // With no tracker the box gets an empty list and status 200.
  auto none = NewServer({}, {});
  ASSERT_TRUE(none);
  w = testing::Call(**none, "GET", "/triggers/abilities");
  EXPECT_EQ(w.status, 200);
  EXPECT_EQ(w.body, "");
}

// ---- Refreshing imports ----------------------------------------------------------------

// Refresh is a real engine over a scratch guides folder.
class Refresh : public testsupport::ScratchDir {
 protected:
  void SetUp() override { engine_ = triggers::NewEngine(Path("triggers.json"), nullptr, kWall); }

  // Built at the first request, so a test can put its files in place and load them before the
  // server exists.
  Server& server() {
    if (!server_) {
      ServerPorts ports;
      ports.Triggers = engine_.get();
      auto s = NewServer({}, std::move(ports));
      // EXPECT and not ASSERT, because ASSERT returns without a value and can't be used in a
      // function that returns one.
      EXPECT_TRUE(s) << s.error().message();
      server_ = std::move(*s);
    }
    return *server_;
  }
  Response post(std::pair<std::string, std::string> origin = kOrigin) {
    return testing::Call(server(), "POST", "/triggers/import/refresh", {testing::kForm, origin});
  }
  // stale is an imported item written by an older conversion: its lines
  // differ from what its kept XML converts to now, and nobody edited them.
  static std::string stale(std::string_view name) {
    // The fingerprint is taken from these same lines, which marks them as unedited. The XML says
    // "Run" and the line says "run", so a refresh has a visible change to make.
    constexpr std::string_view kLines = "trigger line /boom/ tts \"run\"\n";
    return fmt::format("### {}\n<!-- vl fp={} from=pack -->\n\n```timeline\n{}```\n\n```xml\n{}\n```\n\n", name,
                       triggers::internal::fingerprint(kLines), kLines, R"(<Trigger R="boom" SD="Run" ST="3" />)");
  }
  void put(std::string_view name, std::string_view text) {
    const fs::path p = Path("timelines/" + std::string(name));
    fs::create_directories(p.parent_path());
    testsupport::WriteAll(p, text);
  }

  static inline const core::ManualClock kWall{core::Time::FromUnix(1800000000)};
  // Declared before server_, so the server goes first and never holds a pointer to an engine that
  // is gone.
  std::shared_ptr<triggers::Engine> engine_;
  std::unique_ptr<Server> server_;
};

// Two stale items in one file and one in another show that the answer counts triggers but names
// each file once.
TEST_F(Refresh, WritesTheStaleImportsAgainAndNamesTheirFiles) {
  put("imported.md", "# Imported triggers\n\n## General\n\n" + stale("One") + stale("Two"));
  put("my guides/mine.md", "# Mine\n\n## Mine\n\nNotes.\n\n" + stale("Moved"));
  engine_->Guides().SetTimelinesDir(Path("timelines"));
  engine_->Guides().ReloadTimelines();
  // Checks the setup: if the items were not seen as stale, the refresh would have nothing to
  // prove.
  ASSERT_EQ(engine_->Imports().ImportsToRefresh().size(), 3u);

  const Response w = post();
  EXPECT_EQ(w.status, 200);
  EXPECT_EQ(w.headers.Get("HX-Trigger"), "refreshTriggers, guidesChanged");
  // In the links the space of "my guides/mine.md" becomes "+" and its slash "%2F", while the text
  // shown keeps the plain name.
  EXPECT_THAT(w.body, HasSubstr("Wrote 3 earlier imported triggers again from their ACT text, in "
                                "<a href=\"/triggers?file=imported.md\">imported.md</a>, "
                                "<a href=\"/triggers?file=my+guides%2Fmine.md\">my guides/mine.md</a>."));
  EXPECT_THAT(w.body, Not(HasSubstr("Some couldn't be saved")));
  EXPECT_THAT(testsupport::ReadAll(Path("timelines/imported.md")), HasSubstr("tts \"Run\""));
  // The new lines match what the XML converts to, so a second refresh would find nothing.
  EXPECT_THAT(engine_->Imports().ImportsToRefresh(), IsEmpty());
}

// Four outcomes in turn: nothing stale is a success with a count of 0, a foreign origin is
// refused, an engine without a guides folder fails with its own message, and a server without an
// engine says so.
TEST_F(Refresh, NothingToDoAnswersNoneAndAMissingFolderFails) {
  fs::create_directories(Path("timelines"));
  engine_->Guides().SetTimelinesDir(Path("timelines"));
  engine_->Guides().ReloadTimelines();
  Response w = post();
  EXPECT_EQ(w.status, 200);
  EXPECT_THAT(w.body, HasSubstr("Wrote 0 earlier imported triggers again from their ACT text."));
  EXPECT_THAT(w.body, Not(HasSubstr("<a href")));
  EXPECT_THAT(w.body, Not(HasSubstr("Some couldn't be saved")));

  w = post(kEvil);
  EXPECT_EQ(w.status, 403);
  // An empty header shows that the refused request did not tell the page to reload.
  EXPECT_EQ(w.headers.Get("HX-Trigger"), "");

  auto bare = triggers::NewEngine(Path("other.json"), nullptr, kWall);  // no guides folder
  ServerPorts ports;
  ports.Triggers = bare.get();
  auto s = NewServer({}, std::move(ports));
  ASSERT_TRUE(s);
  w = testing::Call(**s, "POST", "/triggers/import/refresh", {testing::kForm, kOrigin});
  EXPECT_EQ(w.status, 500);
  EXPECT_EQ(w.body, "Couldn't update them: no timelines folder\n");

  auto off = NewServer({}, {});
  ASSERT_TRUE(off);
  w = testing::Call(**off, "POST", "/triggers/import/refresh", {testing::kForm, kOrigin});
  EXPECT_EQ(w.status, 500);
  EXPECT_EQ(w.body, "trigger engine not ready\n");
}

}  // namespace
}  // namespace vantorel::web
