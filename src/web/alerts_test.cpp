/*
 * Tests the alert settings and the way of an alert from the voice to a browser tab or to the
 * program's own player. Each test runs a real server over fake triggers, audio and speech, posts
 * forms to it, and reads what a registered tab was sent. Three fixtures build on each other: no
 * player at all, a player with a sound server, and a player whose sound server was not reached.
 * Reading the tab empties it, so tests drain it before the step they want to look at.
 */
#include "web/alerts.h"
#include "web/alerts_family.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "plat/testing/fakes.h"
#include "sound/announcer.h"
#include "sound/tones.h"
#include "web/testing/fakes.h"
#include "web/server.h"
#include "testsupport/temp_dir.h"
#include "web/testing/client.h"

namespace vantorel::web {
namespace {

using namespace std::chrono_literals;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

using testing::kForm;
using testing::kOrigin;

// The base fixture leaves player_ null, so alerts go to the browser. A derived fixture that wants
// a player must set it before it calls this SetUp.
class AlertsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ServerPorts ports;
    ports.Triggers = &triggers_;
    // The voice says the form's test line to the speaker tab, as the
    // program's does.
    ports.Hub = hub_;
    // The route copies player_ here and keeps that copy, so a player assigned later would not
    // reach it.
    route_ = std::make_shared<AlertRoute>(hub_, player_);
    ports.AlertRoute = route_;
    voice_ = std::make_shared<sound::Announcer>(std::vector<std::string>(sound::Tones.begin(), sound::Tones.end()),
                                                AlertRoute::Out(route_));
    // The test line goes through the same Announcer as real alerts, so the repeat filter applies
    // to it as well.
    ports.Say = [voice = voice_](std::string_view text) { voice->Say(text); };
    ports.Timers = timers_;
    // The form saves to the settings file; the test makes it fail by
    // putting a folder in the file's place.
    std::ofstream(cfg_) << "{}\n";
    auto s = NewServer({.ConfigPath = cfg_}, std::move(ports));
    // An assertion that ends SetUp, because the next line takes the server out of the result.
    ASSERT_TRUE(s) << s.error().message();
    server_ = std::move(*s);
    server_->GetHub()->Start();
    server_->GetHub()->Register(tab_.c);
  }
  // Posts as the dashboard's own page would unless another origin is given.
  Response post(std::string target, std::string body, std::pair<std::string, std::string> origin = kOrigin) {
    return testing::Call(*server_, "POST", std::move(target), {kForm, origin}, std::move(body));
  }
  // sent gives the messages the pages got since the last call.
  std::vector<std::string> sent() { return tab_.Drain(*server_->GetHub()); }
  // actions is sent() with only each message's action.
  std::vector<std::string> actions() {
    std::vector<std::string> out;
    for (const std::string& m : sent()) {
      // The 10 is the length of "action":" with its quotes and colon. In {"action":"say",...} the
      // key is found at 1, the value starts at 11 and its closing quote is at 14, which leaves
      // "say". Each message must have an action for this to work.
      const size_t at = m.find(R"("action":")") + 10;
      out.push_back(m.substr(at, m.find('"', at) - at));
    }
    return out;
  }

  testing::FakeTriggers triggers_;
  testing::Tab tab_;
  std::shared_ptr<Hub> hub_ = std::make_shared<Hub>();
  // The program's own player (none: alerts play in the browser) on fake
  // backends, the route to it and the voice that uses the route.
  std::shared_ptr<plat::FakeAudio> audio_;
  plat::FakeSpeech speech_;
  std::shared_ptr<sound::Player> player_;
  std::shared_ptr<AlertRoute> route_;
  std::shared_ptr<sound::Announcer> voice_;
  std::shared_ptr<timers::Manager> timers_ = std::make_shared<timers::Manager>();
  testsupport::TempDir dir_;
  // The angle brackets are there on purpose: an error text that names this path shows whether the
  // form escapes it. The name is built from dir_, which therefore has to be declared first.
  const std::string cfg_ = (dir_.path() / "<disk full>").string();
  // Declared last and so destroyed first, while the triggers it holds by plain pointer still
  // exist.
  std::unique_ptr<Server> server_;
};

TEST_F(AlertsTest, TheServerListensToTheEngineInOrder) {
  // These calls were made while SetUp built the server. ElementsAre fixes their order and allows
  // no further call.
  EXPECT_THAT(triggers_.Calls(), ElementsAre("AlsoOnBar", "SetOnShare", "SetOnFolderReload", "SetOnClass",
                                                "SetOnTimelinesLoaded"));
  // A class learnt or set reaches the status bar's chip.
  triggers_.cls = {"Templar", "spells"};
  // The fake holds the class before its callback runs, so stored class and callback arguments
  // agree.
  triggers_.onClass("Bob", "Templar", "spells");
  EXPECT_THAT(sent(), ElementsAre(AllOf(HasSubstr(R"({"action":"status")"), HasSubstr(R"("yourClass":"Templar")"),
                                        HasSubstr(R"("classFrom":"spells")"))));
}

// What the speaker tab and every page are told of an alert.
TEST_F(AlertsTest, TheSpeakerTabAndThePagesHearOfAnAlert) {
  // Sent straight to the hub, past the voice and its repeat filter.
  TellPlay(*hub_, "chime");
  TellSay(*hub_, "Run", false);
  TellSay(*hub_, "Five", true);
  server_->ShowAlert({.TriggerID = "tl:Marks", .TriggerName = "Marks", .Category = "Marks", .TTS = "Run",
                      .Sound = "chime"});
  const std::vector<std::string> got = sent();
  // Stops the test here if the count is off, since the lines below index the list. Four also means
  // that ShowAlert sent one message and no "play" or "say" of its own.
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0], R"({"action":"play","data":{"sound":"chime"}})");
  // A false cancel is left out of the message instead of being written as false.
  EXPECT_EQ(got[1], R"({"action":"say","data":{"text":"Run"}})");
  EXPECT_EQ(got[2], R"({"action":"say","data":{"text":"Five","cancel":true}})");
  EXPECT_THAT(got[3], HasSubstr(R"({"action":"trigger_alert","data":{"triggerId":"tl:Marks","triggerName":"Marks",)"
                                R"("category":"Marks","tts":"Run","sound":"chime")"));
}

TEST_F(AlertsTest, TestVoiceSaysItsTextOrTheDefault) {
  // Each plus sign decodes to a space, so the handler gets " Hello there " and trims it.
  Response w = post("/settings/alerts/test", "text=+Hello+there+");
  EXPECT_EQ(w.status, 204);
  EXPECT_EQ(w.body, "");
  // A body without the text field leads to the default line, just as the empty field does further
  // down.
  w = post("/settings/alerts/test", "");
  EXPECT_EQ(w.status, 204);
  EXPECT_THAT(sent(), ElementsAre(R"({"action":"say","data":{"text":"Hello there"}})",
                                  R"({"action":"say","data":{"text":"Alerts are working"}})"));
  // Through the filter: the same line again at once is not said.
  post("/settings/alerts/test", "text=");
  EXPECT_THAT(sent(), IsEmpty());
  // A broken percent escape fails the parsing of the form, before the voice is asked for anything.
  EXPECT_EQ(post("/settings/alerts/test", "text=%zz").status, 400);
}

TEST_F(AlertsTest, TheFormStoresWhatItCanAndShowsTheBrowserChoice) {
  // No record yet: in-app off, volume 100, rate 2.
  EXPECT_EQ(server_->AlertSettings().Get(), (config::AlertsConfig{.InApp = false, .Volume = 100, .Rate = 2}));
  // Each post starts from what the one before left.
  struct Case {
    std::string body;
    int64_t volume, rate;
  };
  // Volume 250 and 0 fall back to 100, while rate 12 and -9 go to the nearest ends, 10 and -5. A
  // field that is absent, or no whole number such as "x", "fast" or "4.5", keeps the earlier
  // value: "volume=55" leaves rate 3 alone. "%2B4" decodes to "+4" and is read as 4.
  const Case cases[] = {
      {"play=browser&volume=250&rate=12", 100, 10},
      {"volume=40&rate=-9", 40, -5},
      {"volume=0&rate=3", 100, 3},
      {"volume=55", 55, 3},
      {"volume=x&rate=fast", 55, 3},
      {"volume=4.5&rate=%2B4", 55, 4},
      {"rate=-3", 55, -3},
  };
  for (const Case& c : cases) {
    const Response w = post("/settings/alerts", c.body);
    EXPECT_EQ(w.status, 200) << c.body;
    EXPECT_EQ(w.headers.Get("Content-Type"), "text/html; charset=utf-8");
    EXPECT_THAT(w.body, HasSubstr(R"(<span class="badge badge-ok">Saved</span>)")) << c.body;
    EXPECT_EQ(server_->AlertSettings().Get(), (config::AlertsConfig{.InApp = false, .Volume = c.volume, .Rate = c.rate}))
        << c.body;
    // Loads the file anew, which shows that the values were written and not just held in memory.
    const auto saved = config::LoadConfig(cfg_);
    ASSERT_TRUE(saved) << saved.error().message();
    EXPECT_EQ(saved->Alerts, server_->AlertSettings().Get()) << c.body;
  }

  // Without a sound player of its own in-app play is refused, and the form
  // says why and offers the browser's own voice and volume.
  const Response app = post("/settings/alerts", "play=app");
  EXPECT_FALSE(server_->AlertSettings().Get().InApp);
  EXPECT_THAT(app.body, HasSubstr(R"(id="alertsSettings")"));
  EXPECT_THAT(app.body, HasSubstr("<h3>Spoken alerts</h3>"));
  EXPECT_THAT(app.body, HasSubstr(R"(<input type="radio" name="play" value="app" disabled>)"));
  EXPECT_THAT(app.body, HasSubstr(R"(<input type="radio" name="play" value="browser" checked>)"));
  EXPECT_THAT(app.body, HasSubstr("The app plays alerts itself only when a sound server (PulseAudio or PipeWire) "
                                  "answers; none did here."));
  EXPECT_THAT(app.body, HasSubstr(R"(id="ttsVoiceSelect")"));
  EXPECT_THAT(app.body, HasSubstr(R"(id="ttsVolume")"));
  // Without this field a post from the browser's form carries no volume, and the handler keeps the
  // one in force.
  EXPECT_THAT(app.body, Not(HasSubstr(R"(name="volume")")));
  EXPECT_THAT(app.body, HasSubstr(R"(hx-post="/settings/alerts/test")"));

  // A failed write shows its text; the settings hold for this run.
  std::filesystem::remove(cfg_);
  // A folder at the file's path makes the update fail with a read error.
  std::filesystem::create_directory(cfg_);
  const Response failed = post("/settings/alerts", "volume=70");
  EXPECT_THAT(failed.body, HasSubstr(R"(<span class="badge badge-error">error reading configuration file)"));
  EXPECT_THAT(failed.body, HasSubstr("&lt;disk full&gt;"));
  EXPECT_THAT(failed.body, Not(HasSubstr("Saved")));
  // Set runs before the write, so 70 is in force although it was not saved.
  EXPECT_EQ(server_->AlertSettings().Get().Volume, 70);

  const Response bad = post("/settings/alerts", "volume=%zz");
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.body, "invalid form\n");
  // The form is rejected before Set, so the volume from the previous post stays.
  EXPECT_EQ(server_->AlertSettings().Get().Volume, 70);
}

TEST_F(AlertsTest, SettingsKeepInAppOffAndTellTheTabsTheyPlay) {
  testing::Tab speaker;
  server_->GetHub()->Register(speaker.c);
  // This tab says hello and becomes the speaker. The count is 1 although tab_ is registered too,
  // as that one never said hello.
  server_->GetHub()->Control(speaker.c, "hello");
  EXPECT_EQ(speaker.Await(1), R"({"action":"speaker","data":{"you":true,"tabs":1}})");
  // Asks for three things that cannot hold as given: in-app play without a player, volume 0 and no
  // rate. They become off, 100 and 2.
  server_->AlertSettings().Set(true, 0, std::nullopt);
  EXPECT_EQ(server_->AlertSettings().Get(), (config::AlertsConfig{.InApp = false, .Volume = 100, .Rate = 2}));
  // Set makes the hub send the speaker message again. It still says "you", because in-app play was
  // refused.
  EXPECT_EQ(speaker.Await(2), R"({"action":"speaker","data":{"you":true,"tabs":1}})");
  // Volume 101 becomes 100, but rate 12 stays although the form's top is 10: Set does not clamp
  // the rate.
  server_->AlertSettings().Set(false, 101, 12);
  EXPECT_EQ(server_->AlertSettings().Get(), (config::AlertsConfig{.InApp = false, .Volume = 100, .Rate = 12}));
}

TEST_F(AlertsTest, PostsFromAnotherSiteChangeNothing) {
  const std::shared_ptr<timers::Manager>& m = timers_;
  // A running timer gives the dismiss request below something it could remove; its key "tl%3Aa"
  // decodes to "tl:a".
  m->Start("tl:a", "A", timers::Spec{.Duration = 60s}, "", core::Time::Now());
  server_->AlertSettings().Set(false, 40, 3);
  // Drops what the setup sent, so that the final check sees only messages caused by the posts.
  sent();
  const std::pair<std::string, std::string> evil = {"Origin", "http://evil.example"};
  for (const char* target : {"/settings/alerts", "/settings/alerts/test", "/timers/dismiss?key=tl%3Aa"}) {
    // One body serves all targets: it has valid values for the settings and a text for the test
    // line, so only the origin can be the reason for the 403.
    const Response w = post(target, "volume=90&rate=9&text=Hi", evil);
    EXPECT_EQ(w.status, 403) << target;
  }
  EXPECT_EQ(server_->AlertSettings().Get(), (config::AlertsConfig{.InApp = false, .Volume = 40, .Rate = 3}));
  EXPECT_EQ(m->Active(core::Time::Now()).size(), 1u);
  EXPECT_THAT(sent(), IsEmpty());
}

// AppAlertsTest gives the dashboard the program's own player, whose output
// reached a sound server unless the test says otherwise.
class AppAlertsTest : public AlertsTest {
 protected:
  // The player is made and started before the base SetUp, since the route takes it there.
  void SetUp() override {
    audio_ = std::make_shared<plat::FakeAudio>(reached_);
    player_ = sound::NewPlayer({.Audio = audio_, .NewVoice = speech_.Maker()});
    player_->Start();
    AlertsTest::SetUp();
  }
  // Read in SetUp, so a derived fixture has to change it before calling this one's.
  bool reached_ = true;
};

TEST_F(AppAlertsTest, InAppPlayIsStoredAndSetsThePlayer) {
  const Response w = post("/settings/alerts", "play=app&volume=40&rate=-2");
  EXPECT_EQ(server_->AlertSettings().Get(), (config::AlertsConfig{.InApp = true, .Volume = 40, .Rate = -2}));
  // The values must arrive in the player itself and not only in the stored record.
  EXPECT_EQ(player_->Volume(), 40);
  EXPECT_EQ(player_->Rate(), -2);
  EXPECT_THAT(w.body, HasSubstr(R"(<input type="radio" name="play" value="app" checked> In the app, with its own voice)"));
  EXPECT_THAT(w.body, HasSubstr(R"(<input type="radio" name="play" value="browser">)"));
  EXPECT_THAT(w.body, Not(HasSubstr("none did here")));
  // With in-app play the form swaps its controls: the server-side volume field appears and the
  // browser's voice list goes.
  EXPECT_THAT(w.body, HasSubstr(R"(name="volume")"));
  EXPECT_THAT(w.body, Not(HasSubstr(R"(id="ttsVoiceSelect")")));
}

TEST_F(AppAlertsTest, AlertsPlayInTheAppAndNoTabIsToldToPlay) {
  post("/settings/alerts", "play=app&volume=50");
  // Clears what the settings post sent; the tab must then stay empty until play returns to the
  // browser.
  sent();
  voice_->Play("chime");
  voice_->Play("bell");
  for (const char* text : {"Run to the wall", "Run to the wall", "Stack", "Spread", "Kill adds", "Dispel now"}) {
    voice_->Say(text);
  }
  // Waits for the spoken texts to reach the fake before they are compared. Six are given and one
  // is a repeat, which leaves five.
  ASSERT_TRUE(speech_.Await([](const auto& said) { return said.size() == 5; }));
  std::vector<std::string> said;
  for (const auto& s : speech_.Spoken()) said.push_back(s.text + (s.purge ? " (purge)" : ""));
  // The repeat filter came first: a repeat is not said, and the fifth
  // pending text purges.
  EXPECT_THAT(said, ElementsAre("Run to the wall", "Stack", "Spread", "Kill adds", "Dispel now (purge)"));
  EXPECT_EQ(speech_.Spoken()[0].volume, 50);
  const auto calls = audio_->Calls();
  // Two tones were asked for, yet only "chime" reaches the audio output.
  ASSERT_EQ(calls.size(), 1u);
  // The volume setting of 50 percent becomes a factor of 0.5 for the tone, while speech gets the
  // plain 50.
  EXPECT_EQ(calls[0].wav, sound::WAV("chime", 0.5));
  EXPECT_THAT(actions(), IsEmpty());

  // Back to the browser: the speaker tab plays again.
  post("/settings/alerts", "play=browser");
  sent();
  voice_->Play("ping");
  EXPECT_THAT(sent(), ElementsAre(R"({"action":"play","data":{"sound":"ping"}})"));
  // Still the one call from before: "ping" went to the tab and not to the player as well.
  EXPECT_EQ(audio_->Calls().size(), 1u);
}

// Here a player exists but its output was not reached, unlike in AlertsTest, where there is none.
// Both cases must end with alerts in the browser.
class NoServerAlertsTest : public AppAlertsTest {
 protected:
  void SetUp() override {
    // Has to come before the base SetUp, which builds the fake audio from it.
    reached_ = false;
    AppAlertsTest::SetUp();
  }
};

TEST_F(NoServerAlertsTest, TheFormOffersTheBrowserOnlyAndAlertsGoThere) {
  const Response w = post("/settings/alerts", "play=app");
  EXPECT_FALSE(server_->AlertSettings().Get().InApp);
  EXPECT_THAT(w.body, HasSubstr(R"(<input type="radio" name="play" value="app" disabled> In the app, with its own voice)"));
  EXPECT_THAT(w.body, HasSubstr(R"(<input type="radio" name="play" value="browser" checked>)"));
  EXPECT_THAT(w.body, HasSubstr("The app plays alerts itself only when a sound server (PulseAudio or PipeWire) "
                                "answers; none did here."));
  sent();
  voice_->Play("alarm");
  voice_->Say("Run");
  EXPECT_THAT(sent(), ElementsAre(R"({"action":"play","data":{"sound":"alarm"}})",
                                  R"({"action":"say","data":{"text":"Run"}})"));
  // Nothing may be played twice: what the tab was told must not reach the player's fakes.
  EXPECT_THAT(audio_->Calls(), IsEmpty());
  EXPECT_THAT(speech_.Spoken(), IsEmpty());
}

}  // namespace
}  // namespace vantorel::web
