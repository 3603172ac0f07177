/*
 * Tests the updater's panel and banner, the class chooser and the exit through a whole server
 * built on fakes. FrameTest writes a scratch config file, and StartWith wires the fixture's
 * tracker, triggers and hub into the ports a test passes in. Tests then post or get like a browser
 * and look at the answer, the calls the fakes recorded, the messages the tabs received and the
 * config file. Where a handler leaves work on another thread, a Gate or a reset of server_ makes
 * the test wait for it before it looks.
 */
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/config.h"
#include "engine/tracker.h"
#include "testsupport/events.h"
#include "testsupport/files.h"
#include "testsupport/patience.h"
#include "testsupport/scratch_dir.h"
#include "web/testing/fakes.h"
#include "web/settings.h"
#include "web/server.h"
#include "web/testing/client.h"

namespace vantorel::web {
namespace {

using namespace std::chrono_literals;
using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// A latch a test opens when it is done looking.
class Gate {
 public:
  // Opening is final, as nothing sets open_ back to false. All waiters are woken, and a later Wait
  // returns at once.
  void Open() {
    std::lock_guard lock(mu_);
    open_ = true;
    cv_.notify_all();
  }
  // Wait waits (the tests' patience at most) for the gate; it tells whether
  // it opened.
  bool Wait() {
    std::unique_lock lock(mu_);
    // The predicate is checked before sleeping, so an Open that came before the Wait isn't missed.
    // The result is false when the patience runs out first.
    return cv_.wait_for(lock, testsupport::Patience(), [this] { return open_; });
  }
  bool IsOpen() {
    std::lock_guard lock(mu_);
    return open_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

// An updater whose install runs until the test lets it end.
class SlowUpdates : public testing::FakeUpdates {
 public:
  Gate started, release;
  // The stop token is ignored, so destroying the server doesn't cut this short. A test has to open
  // release before it resets the server, or the join lasts until Wait gives up.
  core::Status Install(std::stop_token) override {
    Add("Install");
    started.Open();
    release.Wait();
    return {};
  }
};

class FrameTest : public testsupport::ScratchDir {
 protected:
  void SetUp() override { cfg_ = Write("config.json", "{}\n"); }
  // Tracker, Triggers and Hub are overwritten with the fixture's own, so a test that needs one of
  // them missing must call NewServer itself. The ASSERT leaves only this function, not the test
  // that called it. An empty configPath means the scratch config.json.
  void StartWith(ServerPorts ports, std::string configPath = "") {
    ports.Tracker = tracker_.get();
    ports.Triggers = &triggers_;
    ports.Hub = hub_;
    auto s = NewServer({.ConfigPath = configPath.empty() ? cfg_ : configPath}, std::move(ports));
    ASSERT_TRUE(s) << s.error().message();
    server_ = std::move(*s);
    hub_->Start();
  }
  // The default origin is one the guard lets through; a test of the guard passes another.
  Response post(std::string target, std::string body, std::string origin = "http://127.0.0.1:7182") {
    return testing::Call(*server_, "POST", std::move(target),
                         {{"Content-Type", "application/x-www-form-urlencoded"}, {"Origin", origin}},
                         std::move(body));
  }
  Response get(std::string target) { return testing::Call(*server_, "GET", std::move(target)); }
  // Reads the file afresh, so it shows what was really written and not what the server holds in
  // memory. A failed load marks the test as failed and yields a default config, since ASSERT can't
  // be used in a function that returns a value.
  config::Config saved() {
    auto c = config::LoadConfig(cfg_);
    EXPECT_TRUE(c) << c.error().message();
    return c ? *c : config::Config{};
  }

  std::string cfg_;
  core::ManualClock clock_;
  std::unique_ptr<engine::EncounterTracker> tracker_ = engine::NewEncounterTracker(clock_);
  testing::FakeTriggers triggers_;
  std::shared_ptr<Hub> hub_ = std::make_shared<Hub>();
  // Declared last so that it is destroyed first: the server holds plain pointers to tracker_ and
  // triggers_, and its tasks must be joined while those still live.
  std::unique_ptr<Server> server_;
};

TEST_F(FrameTest, WithoutAnUpdaterThereIsNoPanelAndNoBanner) {
  StartWith({});
  // The three routes differ on purpose: the banner has nothing to show (204), the panel doesn't
  // exist (404), and a dismissal with nothing to dismiss still succeeds (200).
  EXPECT_EQ(get("/updates/banner").status, 204);
  EXPECT_EQ(get("/settings/updates").status, 404);
  EXPECT_EQ(post("/updates/dismiss", "").status, 200);
  EXPECT_THAT(get("/settings").body, Not(HasSubstr(R"(id="updates")")));
}

TEST_F(FrameTest, EveryOpenPageHearsOfAnUpdateChange) {
  testing::FakeUpdates u;
  u.state.Current = "1.4.0";
  u.state.CanUpdate = true;
  StartWith({.Updates = &u});
  testing::Tab a, b;
  // Both tabs register before the post, as the broadcast reaches the pages that are connected when
  // it is sent.
  hub_->Register(a.c);
  hub_->Register(b.c);
  const Response w = post("/settings/updates", "action=auto&on=true");
  EXPECT_EQ(w.status, 200);
  // The panel is drawn after SetAutoCheck has run, so the answer already has the box checked.
  EXPECT_THAT(w.body, AllOf(HasSubstr(R"(id="updateSettings")"), HasSubstr(R"(value="true" checked)")));
  EXPECT_THAT(u.Calls(), ElementsAre("SetAutoCheck on"));
  EXPECT_THAT(a.Actions(1, {"status"}), ElementsAre("update"));
  EXPECT_THAT(b.Actions(1, {"status"}), ElementsAre("update"));
  // The settings page carries the panel in the panel "updates".
  EXPECT_THAT(get("/settings").body, HasSubstr(R"(<div class="settings-panel" id="updates">)"));
}

TEST_F(FrameTest, InstallAnswersWhileTheDownloadGoesOn) {
  SlowUpdates u;
  u.state.Current = "1.4.0";
  u.state.CanUpdate = true;
  u.state.Latest = update::Manifest{.Version = "1.5.0"};
  StartWith({.Updates = &u});
  const Response w = post("/settings/updates", "action=install");
  EXPECT_EQ(w.status, 200);
  // The task may start later than the answer, so the test waits for Install to begin. With release
  // still closed after that, Install can't have finished, which shows that the post didn't wait
  // for it.
  EXPECT_TRUE(u.started.Wait());
  EXPECT_FALSE(u.release.IsOpen());  // the answer came while Install runs
  u.release.Open();
  // The task works on u, a local of this test that goes before the fixture's members do. Without
  // the reset the server would outlive the updater it points at.
  server_.reset();  // joins the install's task
}

TEST_F(FrameTest, AFailingGoBackShowsItsErrorAndSendsNothing) {
  testing::FakeUpdates u;
  u.state.Current = "1.5.0";
  u.state.CanUpdate = true;
  u.state.CanGoBack = true;
  u.state.Previous = "1.4.0";
  u.fail = core::Error("refused during a fight");
  StartWith({.Updates = &u});
  testing::Tab tab;
  hub_->Register(tab.c);
  const Response w = post("/settings/updates", "action=goback");
  // The panel shows the error and still offers the step back, because the rest of the view comes
  // from the updater's unchanged state.
  EXPECT_THAT(w.body, AllOf(HasSubstr("refused during a fight"), HasSubstr("Go back to 1.4.0")));
  // The handler returns ahead of its broadcast when GoBack fails, so the tab's queue stays empty.
  EXPECT_THAT(tab.Drain(*hub_), IsEmpty());
  // Check and skip go through; their outcome shows in the state.
  post("/settings/updates", "action=check");
  post("/settings/updates", "action=test&on=true");
  // The second Check belongs to "test": changing that setting also looks for a release at once.
  // The list is exact and in order, so a lost or doubled call fails here.
  EXPECT_THAT(u.Calls(), ElementsAre("GoBack", "Check", "SetTest on", "Check"));
}

TEST_F(FrameTest, TheBannerTellsOfAReleaseAndOfAChangeOfVersion) {
  testing::FakeUpdates u;
  u.state.Current = "1.4.0";
  u.state.CanUpdate = true;
  // The markup in the notes checks the escaping: the panel must show the tags as text.
  u.state.Latest = update::Manifest{.Version = "1.5.0", .Notes = "Faster <b>meter</b>",
                                    .Date = core::Time::FromUnix(1772712000)};
  StartWith({.Updates = &u});
  std::string banner = get("/updates/banner").body;
  EXPECT_THAT(banner, AllOf(HasSubstr("Vantorel 1.5.0 is out."), HasSubstr("You have 1.4.0."),
                            HasSubstr(R"(href="/settings#updates")"), HasSubstr(">Later</button>")));
  const std::string panel = get("/settings/updates").body;
  EXPECT_THAT(panel, AllOf(HasSubstr("(March 5, 2026)"), HasSubstr("Faster &lt;b&gt;meter&lt;/b&gt;"),
                           HasSubstr("Install 1.5.0 now"), HasSubstr("Skip this version")));

  // "Later" hides it for the rest of the run; the panel still offers it.
  EXPECT_EQ(post("/updates/dismiss", "").status, 200);
  // The answer is still a page fragment, but one without a banner in it.
  EXPECT_THAT(get("/updates/banner").body, Not(HasSubstr("<div")));
  EXPECT_THAT(get("/settings/updates").body, HasSubstr("Install 1.5.0 now"));

  // Clearing the state drops both the release and the dismissal, so that only UpdatedFrom decides
  // what the banner says.
  u.state = {};
  u.state.Current = "1.4.0";
  // The earlier version is the higher one, 1.5.0 against the current 1.4.0, so this counts as
  // going back. With 1.3.0 below, the same banner tells of an update.
  u.state.UpdatedFrom = "1.5.0";
  banner = get("/updates/banner").body;
  EXPECT_THAT(banner, HasSubstr("Back on 1.4.0 (from 1.5.0)"));
  EXPECT_THAT(get("/settings/updates").body, HasSubstr("Back from 1.5.0 just now"));
  u.state.UpdatedFrom = "1.3.0";
  EXPECT_THAT(get("/updates/banner").body, AllOf(HasSubstr("Updated to 1.4.0 (from 1.3.0)"), HasSubstr("What's new")));
}

// The timestamp is noon UTC on that day, so a shift of a few hours wouldn't change the date. A
// time that was never set gives no text. wentBack needs two versions it can compare: neither an
// empty one nor "dev" counts as a step back.
TEST(UpdateRules, DatesAndGoingBack) {
  EXPECT_EQ(releasedDate(core::Time::FromUnix(1772712000)), "March 5, 2026");
  EXPECT_EQ(releasedDate(core::Time()), "");
  EXPECT_TRUE(wentBack("1.5.0", "1.4.2"));
  EXPECT_FALSE(wentBack("1.3.0", "1.4.2"));
  EXPECT_FALSE(wentBack("", "1.4.2"));
  EXPECT_FALSE(wentBack("1.5.0", "dev"));
}

TEST_F(FrameTest, TheClassChooserSetsAndRemembersTheClass) {
  StartWith({});
  // With no character there is nobody to set a class for, so the handler answers before it reaches
  // the triggers. The apostrophe is escaped because status lines go out as HTML.
  EXPECT_EQ(post("/class", "class=Templar").body, "No character yet: the log hasn&#39;t said whose it is.");
  EXPECT_THAT(triggers_.Calls(), Not(Contains(HasSubstr("SetYourClass"))));

  tracker_->SetPlayerName("Aldar");
  // In a form body a plus sign is a space, so this posts " Templar " and checks the trimming in
  // both the answer and the saved entry.
  Response w = post("/class", "class=+Templar+");
  EXPECT_EQ(w.headers.Get("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(w.body, "Templar: class guides for it run now. The log corrects it if you swap.");
  EXPECT_EQ(saved().LastClass, (std::map<std::string, std::string>{{"Aldar", "Templar"}}));

  triggers_.classFail = core::Error(R"("Wizzard" isn't a class)");
  // A refused class comes back as an ordinary status line with the error's text, its quotes
  // escaped.
  EXPECT_EQ(post("/class", "class=Wizzard").body, "&#34;Wizzard&#34; isn&#39;t a class");
  triggers_.classFail.reset();

  w = post("/class", "class=");
  EXPECT_EQ(w.body, "The log decides: your class shows once you cast class spells in a fight.");
  // Choosing no class removes Aldar's entry and doesn't leave an empty one behind.
  EXPECT_THAT(saved().LastClass, IsEmpty());
}

TEST_F(FrameTest, NoEngineNoClass) {
  ServerPorts ports;
  ports.Tracker = tracker_.get();
  // Built without StartWith, which would put the fake triggers in. The character is named, so the
  // missing triggers are the one thing left that can stop the request.
  auto s = NewServer({.ConfigPath = cfg_}, std::move(ports));
  ASSERT_TRUE(s);
  tracker_->SetPlayerName("Aldar");
  EXPECT_EQ(testing::Call(**s, "POST", "/class", {{"Content-Type", "application/x-www-form-urlencoded"}},
                          "class=Fury")
                .body,
            "Triggers aren&#39;t running.");
}

TEST_F(FrameTest, RememberedClassesComeBackAndAreNotWrittenAgain) {
  cfg_ = Write("config.json", R"({"last_class": {"Bob": "Fury", "Cy": "Wizard"}})" "\n");
  const std::string before = testsupport::ReadAll(cfg_);
  StartWith({});
  testing::Tab tab;
  hub_->Register(tab.c);
  server_->LoadClassMemory();
  EXPECT_THAT(triggers_.Calls(), AllOf(Contains("SetYourClass Bob Fury remembered"),
                                       Contains("SetYourClass Cy Wizard remembered")));
  // Compared byte for byte, so even a rewrite with the same contents in another layout would show.
  // The source "remembered" is what keeps rememberClass from writing.
  EXPECT_EQ(testsupport::ReadAll(cfg_), before);
  // Skipping the write doesn't skip the notice: the tab hears one status change for each of the
  // two classes.
  EXPECT_THAT(tab.Actions(2), ElementsAre("status", "status"));
}

TEST_F(FrameTest, AClassHoldsForTheRunWhenTheSettingsCantBeWritten) {
  // The settings path lies under a file: nothing can be written there.
  StartWith({}, Path("config.json/inner.json"));
  tracker_->SetPlayerName("Aldar");
  EXPECT_THAT(post("/class", "class=Fury").body, HasSubstr("Fury: class guides"));
  // The failed write is dropped, so the answer reads as usual and the triggers keep the class for
  // this run.
  EXPECT_EQ(triggers_.YourClass().Class, "Fury");
}

TEST_F(FrameTest, ExitAnswersThenCloses) {
  Gate exited;
  StartWith({.Exit = [&exited] { exited.Open(); }});
  const Response w = post("/app/exit", "");
  EXPECT_EQ(w.status, 200);
  EXPECT_EQ(w.headers.Get("HX-Trigger"), "appExited");
  EXPECT_THAT(w.body, AllOf(HasSubstr(R"(<section class="panel app-closed">)"), HasSubstr("Vantorel has closed")));
  // The exit runs on its own thread after a delay, so the test has to wait for it after it has
  // read the answer.
  EXPECT_TRUE(exited.Wait());
}

TEST_F(FrameTest, ExitRefusesOtherPCsAndCopiesThatCantClose) {
  Gate exited;
  StartWith({.Exit = [&exited] { exited.Open(); }});
  // The handler itself, past the guard (which refuses such a post first).
  Request r;
  r.method = "POST";
  r.target = "/app/exit";
  // A peer on another machine, which the handler must refuse even though an Exit port is there.
  r.peer = "192.168.1.20";
  Response w;
  server_->Routes()(r, w);
  EXPECT_EQ(w.status, 403);
  EXPECT_EQ(w.body, "Vantorel can only be closed from the PC it runs on\n");
  server_.reset();  // any exit task would be joined here
  // Looked at only after the reset, since an exit task still sleeping would otherwise make this
  // pass too early.
  EXPECT_FALSE(exited.IsOpen());

  // StartWith starts the hub it is given, so the second server gets one that hasn't been started
  // yet.
  hub_ = std::make_shared<Hub>();
  StartWith({});
  w = post("/app/exit", "");
  EXPECT_EQ(w.status, 501);
  EXPECT_EQ(w.body, "this copy can't be closed from the dashboard\n");
}

TEST_F(FrameTest, AForeignOriginChangesNothing) {
  // The values differ from those posted below, so a write that got through would change the bytes.
  Write("config.json", R"({"theme": "light", "session_retention_days": 30})" "\n");
  const std::string before = testsupport::ReadAll(cfg_);
  testing::FakeUpdates u;
  testing::FakeShell shell;
  bool exited = false;
  // One counter serves three ports, as the test only asks whether anything reached them.
  int saves = 0;
  ServerPorts ports;
  ports.Updates = &u;
  ports.InfoBar = &shell;
  ports.Exit = [&exited] { exited = true; };
  ports.WriteText = [&saves](std::string_view) {
    ++saves;
    return core::Status{};
  };
  ports.AutoCopy = [] { return config::AutoCopyConfig{}; };
  ports.UseAutoCopy = [&saves](const config::AutoCopyConfig&) { ++saves; };
  ports.UseParseOptions = [&saves](const regex::Options&) { ++saves; };
  StartWith(std::move(ports));
  tracker_->SetPlayerName("Aldar");
  // One post for each POST route that SettingsFamily registers, with a body the handler would act
  // on. A new POST route there needs a line here to be covered.
  const std::vector<std::pair<std::string, std::string>> posts = {
      {"/settings/parsing", "preset=act&combat_timeout=10"},
      {"/settings/infobar", "action=show"},
      {"/settings/autocopy", "enabled=true"},
      {"/settings/streaming", "hide_names=true"},
      {"/settings/fights", "days=7"},
      {"/settings/theme", "theme=dark"},
      {"/settings/updates", "action=skip"},
      {"/updates/dismiss", ""},
      {"/class", "class=Fury"},
      {"/app/exit", ""},
  };
  for (const auto& [target, body] : posts) {
    SCOPED_TRACE(target);
    EXPECT_EQ(post(target, body, "http://evil.example").status, 403);
  }
  // Joins whatever tasks there may be before the checks. That also lets exited be a plain bool: no
  // other thread can still write it when it is read.
  server_.reset();
  EXPECT_EQ(testsupport::ReadAll(cfg_), before);
  EXPECT_EQ(tracker_->GetCombatTimeout(), 6s);
  EXPECT_THAT(u.Calls(), IsEmpty());
  EXPECT_FALSE(shell.bar.Visible);
  EXPECT_THAT(triggers_.Calls(), Not(Contains(HasSubstr("SetYourClass"))));
  EXPECT_EQ(saves, 0);
  EXPECT_FALSE(exited);
}

}  // namespace
}  // namespace vantorel::web
