/*
 * Sends settings forms straight to the dashboard's server, then compares what the answer shows
 * with what reached the settings file and the running objects. The fixture writes a small settings
 * file before each test and owns the tracker and the parse options, which the server reaches
 * through its ports. Tests that need more, such as a clipboard or a shell, pass fakes in further
 * ports when they start the server. Failed saves are checked for two forms because they differ:
 * the parsing form still applies its time-out, the theme form keeps the old theme.
 */
#include "web/layout.h"
#include "web/settings.h"
#include "web/settings_family.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/config.h"
#include "engine/tracker.h"
#include "testsupport/events.h"
#include "testsupport/files.h"
#include "web/testing/fakes.h"
#include "web/render.h"
#include "web/testing/saved_fights.h"
#include "web/server.h"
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

// The dashboard over a tracker and a settings file, the parse options in
// force kept in opts_.
class SettingsTest : public testing::SavedFightsTest {
 protected:
  void SetUp() override { Write("config.json", "{\"session_retention_days\": 45}\n"); }
  // Fills in the tracker and the two parse-option ports last, so whatever a caller put in those
  // three fields is overwritten while its other ports go through. The callbacks work on opts_
  // itself: a form that hands over new options changes what the next request reads, and a test can
  // look at opts_ directly.
  void StartWith(ServerPorts ports = {}) {
    const std::string cfg = Path("config.json");
    ports.Tracker = tracker_.get();
    ports.ParseOptions = [this] { return opts_; };
    ports.UseParseOptions = [this](const regex::Options& o) { opts_ = o; };
    Start(&triggers_, {.ConfigPath = cfg}, std::move(ports));
  }
  // Calls Handle directly, without a socket. The body is sent as written, which means the caller
  // does any form encoding. Headers in more are set after the usual ones.
  Response post(std::string target, std::string body,
                std::initializer_list<std::pair<std::string, std::string>> more = {}) {
    Request r;
    r.method = "POST";
    r.target = std::move(target);
    r.peer = "127.0.0.1";
    r.headers.Set("Host", "127.0.0.1:7182");
    r.headers.Set(kForm.first, kForm.second);
    r.headers.Set(kOrigin.first, kOrigin.second);
    for (const auto& [k, v] : more) r.headers.Set(k, v);
    r.body = std::move(body);
    Response w;
    server_->Handle(r, w);
    return w;
  }
  // Reads the file back from disk at each call, so a check sees what was really written and not
  // what the server holds in memory. When loading fails the test is marked failed and a default
  // Config comes back, which lets the test run on without touching a value that isn't there.
  config::Config saved() {
    auto c = config::LoadConfig(Path("config.json"));
    EXPECT_TRUE(c) << c.error().message();
    return c ? *c : config::Config{};
  }

  testing::FakeTriggers triggers_;
  // Declared before tracker_ because members are initialised in the order of declaration and the
  // tracker is built from this clock.
  core::ManualClock trackerClock_;
  std::unique_ptr<engine::EncounterTracker> tracker_ = engine::NewEncounterTracker(trackerClock_);
  regex::Options opts_;
};

TEST_F(SettingsTest, ThePageGathersEveryFormInItsGroups) {
  StartWith();
  const Response w = Get("/settings");
  ASSERT_EQ(w.status, 200);
  const std::string& page = w.body;
  EXPECT_THAT(page, HasSubstr("<title>Settings · Vantorel</title>"));
  // The groups in their order, each form in its own.
  std::vector<std::string> order = {R"(id="setGeneral")",  R"(id="keepSettings")",  R"(id="themeSettings")",
                                    R"(id="setParsing")",  R"(id="parsingSettings")", R"(id="setScreen")",
                                    R"(id="alertsSettings")", R"(id="setSharing")",  R"(id="discordConfig")",
                                    R"(id="setStreaming")", R"(id="streamSettings")", R"(id="setLabs")",
                                    R"(id="statLabSettings")"};
  // Each search starts where the previous id was found, so an id that stands before its
  // predecessor in the page is reported as missing. Without the moving start the loop would prove
  // presence but not order.
  size_t at = 0;
  for (const std::string& id : order) {
    const size_t found = page.find(id, at);
    ASSERT_NE(found, std::string::npos) << id << " missing or out of order";
    at = found;
  }
  // The menu names every group present.
  EXPECT_THAT(page, AllOf(HasSubstr(R"(href="#setGeneral")"), HasSubstr(R"(href="#setStreaming")"),
                          HasSubstr(R"(href="#setLabs")")));
  // Parts this run lacks are left out: no updater, shell or clipboard.
  EXPECT_THAT(page, AllOf(Not(HasSubstr(R"(id="updates")")), Not(HasSubstr("infoBarSettings")),
                          Not(HasSubstr("autoCopySettings"))));
  // The defaults of the parsing form, and the tracker's time-out.
  EXPECT_THAT(page, AllOf(HasSubstr(R"(name="multi_damage_as_one" value="true" checked)"),
                          HasSubstr(R"(name="power_wards_as_replenish" value="true">)"),
                          HasSubstr(R"(name="channeler_pets" value="act" checked)"),
                          HasSubstr(R"(name="combat_timeout" min="1" max="60" step="1" value="6")")));
  EXPECT_THAT(page, HasSubstr("http://localhost:7182/overlay"));
  EXPECT_THAT(page, HasSubstr(R"(<option value="45" selected>45 days</option>)"));
}

// The preset outranks the fields sent beside it: 10 seconds and kill_aware=true go in, 6 seconds
// and false come out, in the file and in the running tracker alike.
TEST_F(SettingsTest, TheACTPresetStoresACTsTimeoutAndEnd) {
  StartWith();
  const Response w = post("/settings/parsing", "preset=act&combat_timeout=10&kill_aware=true");
  ASSERT_EQ(w.status, 200);
  EXPECT_THAT(w.body, HasSubstr(R"(<span class="badge badge-ok">Saved</span>)"));
  const config::Config c = saved();
  EXPECT_EQ(c.CombatTimeoutSeconds, 6);
  EXPECT_FALSE(c.CombatKillAware);
  EXPECT_EQ(c.ACTMultiDamageAsOne, true);
  EXPECT_EQ(c.ACTRecalcWardedHits, true);
  EXPECT_FALSE(c.ACTIncludeInterceptFocus);
  EXPECT_EQ(c.ACTChannelerPets, true);
  EXPECT_FALSE(c.PowerWardsAsReplenish);
  EXPECT_EQ(tracker_->GetCombatTimeout(), 6s);
  EXPECT_FALSE(tracker_->GetKillAware());
}

TEST_F(SettingsTest, ParsingFormCases) {
  struct Case {
    std::string body;
    std::string error;  // empty: saved
    core::Duration timeout;
    bool killAware;
    regex::Options opts;
  };
  const regex::Options act;  // the defaults are ACT's
  regex::Options accurate = act;
  accurate.ACTChannelerPets = false;
  accurate.PowerWardsAsReplenish = true;
  regex::Options plain{.MultiDamageAsOne = false,
                       .RecalcWardedHits = false,
                       .IncludeInterceptFocus = true,
                       .ACTChannelerPets = true,
                       .PowerWardsAsReplenish = false};
  const std::string kRange = "Combat timeout must be 1 to 60 seconds";
  const std::vector<Case> cases = {
      // Refused time-outs: the options and the kill-aware box are still
      // stored, the tracker's time-out stays.
      {"combat_timeout=0&kill_aware=true&channeler_pets=count", kRange, 6s, true, plain},
      {"combat_timeout=61&channeler_pets=count", kRange, 6s, false, plain},
      {"combat_timeout=abc&channeler_pets=count", kRange, 6s, false, plain},
      // The accurate preset keeps the time-out and the box as sent.
      {"preset=accurate&combat_timeout=10&kill_aware=true", "", 10s, true, accurate},
      // No channeler choice is ACT's; no time-out leaves the tracker be.
      {"multi_damage_as_one=true&recalc_warded_hits=true", "", 6s, false, act},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    // Both tracker values are put back before each row, since the rows share one tracker. The last
    // row sends no time-out and expects 6s; without the reset it would find the 10s left by the
    // accurate preset.
    tracker_->SetCombatTimeout(6s);
    tracker_->SetKillAware(false);
    if (server_ == nullptr) StartWith();
    const Response w = post("/settings/parsing", c.body);
    ASSERT_EQ(w.status, 200);
    if (c.error.empty()) {
      EXPECT_THAT(w.body, HasSubstr(">Saved<"));
    } else {
      EXPECT_THAT(w.body, AllOf(HasSubstr(c.error), Not(HasSubstr(">Saved<"))));
    }
    EXPECT_EQ(tracker_->GetCombatTimeout(), c.timeout);
    EXPECT_EQ(tracker_->GetKillAware(), c.killAware);
    EXPECT_EQ(opts_.MultiDamageAsOne, c.opts.MultiDamageAsOne);
    EXPECT_EQ(opts_.RecalcWardedHits, c.opts.RecalcWardedHits);
    EXPECT_EQ(opts_.IncludeInterceptFocus, c.opts.IncludeInterceptFocus);
    EXPECT_EQ(opts_.ACTChannelerPets, c.opts.ACTChannelerPets);
    EXPECT_EQ(opts_.PowerWardsAsReplenish, c.opts.PowerWardsAsReplenish);
    EXPECT_EQ(saved().ACTChannelerPets, c.opts.ACTChannelerPets);
  }
}

// Uses Start and not StartWith, so the fixture's option callbacks aren't connected and the ticked
// box in the answer can't have come from opts_.
TEST_F(SettingsTest, AFailedSaveIsShownAndTheRestStillApplies) {
  ServerPorts ports;
  ports.Tracker = tracker_.get();
  // A folder stands where the settings file goes.
  Start(&triggers_, {.ConfigPath = Mkdir("read-only")}, std::move(ports));
  const Response w = post("/settings/parsing", "combat_timeout=12&multi_damage_as_one=true");
  EXPECT_THAT(w.body, AllOf(HasSubstr("read-only"), Not(HasSubstr(">Saved<"))));
  // The options shown are the ones sent.
  EXPECT_THAT(w.body, HasSubstr(R"(name="multi_damage_as_one" value="true" checked)"));
  // The tracker takes the new time-out although the save failed, so applying the value doesn't
  // wait for the file.
  EXPECT_EQ(tracker_->GetCombatTimeout(), 12s);
}

// Sets the tracker directly to get fractions of a second. 6500 ms lies exactly halfway and becomes
// 7, 6499 ms falls back to 6, and a null tracker is accepted and reads as 0.
TEST_F(SettingsTest, TheTimeoutShownIsRoundedHalfUp) {
  EXPECT_EQ(timeoutSec(nullptr), 0);
  tracker_->SetCombatTimeout(6500ms);
  EXPECT_EQ(timeoutSec(tracker_.get()), 7);
  tracker_->SetCombatTimeout(6499ms);
  EXPECT_EQ(timeoutSec(tracker_.get()), 6);
}

TEST_F(SettingsTest, ASavedFightIsParsedAgainWithTheNewOptions) {
  testing::SavedFight f;
  f.texts = {"YOU hit a gnoll for 10 slashing and 5 heat damage.", "YOU hit a gnoll for 20 crushing damage."};
  SaveEarlier({f});
  StartWith();
  // Loads the fight anew at each call, so the count reflects the parse options in force at that
  // moment. A failed load returns -1, a count no fight has, so the comparison fails and no missing
  // value is read.
  auto hits = [this] {
    auto loaded = server_->Fights().loadFight(kEarlier, 1);
    EXPECT_TRUE(loaded) << loaded.error().message();
    return loaded ? loaded->Fight->Combatants.at("Aldar").Hits : -1;
  };
  EXPECT_EQ(hits(), 2);  // one hit of two kinds, then one
  // Leaving multi_damage_as_one out of the body is what turns it off. The first line then counts
  // its slashing and its heat as separate hits, 2, and the crushing line adds 1, which gives 3
  // where the defaults gave 2.
  ASSERT_EQ(post("/settings/parsing", "recalc_warded_hits=true&channeler_pets=act").status, 200);
  EXPECT_EQ(hits(), 3);  // the two kinds now count apart
}

TEST_F(SettingsTest, ThemeFormStoresKnownIdsAndReloads) {
  StartWith();
  Response w = post("/settings/theme", "theme=blue");
  EXPECT_THAT(w.body, HasSubstr(">Saved<"));
  // htmx reloads the whole page on this header. The stylesheet links belong to the page around the
  // form, so swapping in the new form alone couldn't change the look.
  EXPECT_EQ(w.headers.Get("HX-Refresh"), "true");
  EXPECT_EQ(saved().Theme, "dark");
  EXPECT_EQ(server_->Render().Theme(), "dark");

  w = post("/settings/theme", "theme=system");
  EXPECT_EQ(saved().Theme, "system");
  const std::string page = Get("/settings").body;
  EXPECT_THAT(page, HasSubstr(R"(<link rel="stylesheet" href="/static/themes/dark.css">)"));
  // The raw string needs the x in its delimiter because the text contains a closing bracket
  // followed by a quote, which would end a plain raw string early. Light carries a media query, so
  // it applies just when the system asks for it.
  EXPECT_THAT(page, HasSubstr(R"x(href="/static/themes/light.css" media="(prefers-color-scheme: light)">)x"));
  EXPECT_THAT(page, HasSubstr(R"(<option value="system" selected>Match system</option>)"));

  // A failed save neither switches nor reloads.
  server_.reset();
  Start(&triggers_, {.ConfigPath = Mkdir("no disk"), .Theme = "light"}, {});
  w = post("/settings/theme", "theme=dark");
  EXPECT_THAT(w.body, HasSubstr("no disk"));
  EXPECT_EQ(w.headers.Get("HX-Refresh"), "");
  EXPECT_EQ(server_->Render().Theme(), "light");
  EXPECT_EQ(themeLinks("light").size(), 1u);
}

TEST_F(SettingsTest, RetentionChoicesAndRefusals) {
  StartWith();
  // The six standing choices take in the value in force at its place by size: 45 goes between 30
  // and 60 and makes seven. 90 is on offer already, so it adds nothing and the count stays six.
  const std::vector<KeepChoice> choices = fightKeepChoices(45);
  std::vector<std::string> names;
  for (const KeepChoice& c : choices) names.push_back(c.Name);
  EXPECT_THAT(names, ElementsAre("Forever", "30 days", "45 days", "60 days", "90 days", "180 days", "365 days"));
  EXPECT_EQ(fightKeepChoices(90).size(), 6u);

  for (const char* bad : {"days=-1", "days=x", "days="}) {
    SCOPED_TRACE(bad);
    const Response w = post("/settings/fights", bad);
    EXPECT_EQ(w.status, 400);
    EXPECT_EQ(w.body, "invalid number of days\n");
  }
  // Still the value from SetUp, so none of the three refused posts touched the file.
  EXPECT_EQ(saved().SessionRetentionDays, 45);
  // Any number at all is kept, also one not offered.
  const Response w = post("/settings/fights", "days=7");
  EXPECT_THAT(w.body, AllOf(HasSubstr(R"(<option value="7" selected>7 days</option>)"), HasSubstr(">Saved<")));
  EXPECT_EQ(saved().SessionRetentionDays, 7);
}

TEST_F(SettingsTest, StreamingFormMasksNamesOnceSaved) {
  classes::StageNames names = classes::NewStageNames(nullptr, nullptr, nullptr);
  // names goes to the server here, yet the checks below read the local one: the two share their
  // state, so a switch made by the form shows in both.
  StartWith({.Names = names});
  Response w = post("/settings/streaming", "hide_names=true");
  EXPECT_THAT(w.body, AllOf(HasSubstr(">Saved<"), HasSubstr(R"(name="hide_names" value="true" checked)"),
                            HasSubstr(R"(data-copy="http://localhost:7182/overlay")")));
  EXPECT_TRUE(names.Hide());
  EXPECT_TRUE(saved().HidePlayerNames);
  // The box counts as ticked for the value true. A browser sends on for a checkbox without a value
  // attribute, and here that turns the masking off again.
  w = post("/settings/streaming", "hide_names=on");
  EXPECT_FALSE(names.Hide());
}

// The copy panel, over a fake clipboard.
TEST_F(SettingsTest, CopyPanelCopiesTheLastFightAndSavesItsSetting) {
  std::vector<std::string> clipboard;
  std::vector<config::AutoCopyConfig> stored;
  config::AutoCopyConfig inForce;
  ServerPorts ports;
  ports.WriteText = [&clipboard](std::string_view text) {
    clipboard.emplace_back(text);
    return core::Status{};
  };
  ports.AutoCopy = [&inForce] { return inForce; };
  // Each hand-over is recorded as well as put in force. An empty stored therefore proves that an
  // action left the settings alone, which inForce by itself couldn't show.
  ports.UseAutoCopy = [&](const config::AutoCopyConfig& a) {
    stored.push_back(a);
    inForce = a;
  };
  StartWith(std::move(ports));
  EXPECT_THAT(Get("/settings").body, HasSubstr(R"(id="autoCopySettings")"));

  Response w = post("/settings/autocopy", "action=test&enabled=true");
  EXPECT_THAT(w.body, HasSubstr("No fight to copy yet."));
  EXPECT_THAT(clipboard, IsEmpty());
  EXPECT_THAT(stored, IsEmpty());

  // During a fight the fight in progress is copied.
  models::CombatEvent hit = testsupport::Hit(0, "YOU", "a rat", 100);
  tracker_->ProcessEvent(hit);
  w = post("/settings/autocopy", "action=test");
  ASSERT_EQ(clipboard.size(), 1u);
  EXPECT_THAT(clipboard[0], HasSubstr("a rat"));
  EXPECT_THAT(w.body, AllOf(HasSubstr("Copied:"), HasSubstr("<pre")));
  EXPECT_THAT(stored, IsEmpty());

  // No value and zero are kept apart: abc and -5 leave MinSeconds unset and the box shows 30,
  // while 0 is a setting of its own and is shown as 0. Spaces around a number are dropped.
  struct Case {
    std::string min;
    std::optional<int64_t> stored;
    std::string shown;
  };
  for (const Case& c : std::vector<Case>{{"abc", std::nullopt, "30"}, {"-5", std::nullopt, "30"}, {"0", 0, "0"},
                                         {" 45 ", 45, "45"}}) {
    SCOPED_TRACE(c.min);
    w = post("/settings/autocopy", "enabled=true&named_only=true&min_seconds=" + c.min);
    ASSERT_FALSE(stored.empty());
    EXPECT_EQ(stored.back().MinSeconds, c.stored);
    EXPECT_TRUE(stored.back().Enabled);
    EXPECT_TRUE(stored.back().NamedOnly);
    EXPECT_EQ(saved().AutoCopy.MinSeconds, c.stored);
    EXPECT_THAT(w.body, AllOf(HasSubstr(R"(name="min_seconds" min="0" step="5" value=")" + c.shown + "\""),
                              HasSubstr(">Saved<")));
  }
}

TEST_F(SettingsTest, AbsentPartsAnswer404) {
  StartWith();
  Response w = post("/settings/autocopy", "action=test");
  EXPECT_EQ(w.status, 404);
  EXPECT_EQ(w.body, "copying to the clipboard isn't available here\n");
  w = post("/settings/infobar", "action=show");
  EXPECT_EQ(w.status, 404);
  EXPECT_EQ(w.body, "no info bar\n");
  w = post("/settings/updates", "action=check");
  EXPECT_EQ(w.status, 404);
  EXPECT_EQ(w.body, "updates aren't available here\n");
  // zz is no pair of hex digits, so the body can't be decoded as a form and the answer is 400,
  // although this part is present.
  EXPECT_EQ(post("/settings/parsing", "a=%zz").status, 400);
}

// The overlays panel, over the shell's fakes.
TEST_F(SettingsTest, OverlaysPanelDrivesTheShell) {
  testing::FakeShell shell;
  StartWith({.InfoBar = &shell});
  EXPECT_THAT(Get("/settings").body, HasSubstr(R"(id="infoBarSettings")"));

  // Nothing on: arranging doesn't start and says nothing.
  Response w = post("/settings/infobar", "action=arrange");
  EXPECT_FALSE(shell.arranging);
  EXPECT_THAT(w.body, AllOf(HasSubstr(R"(id="infoBarSettings")"), Not(HasSubstr("status-line"))));
  EXPECT_THAT(w.body, HasSubstr("disabled>Arrange overlays"));

  // The test from its own button answers the badge alone; the engine's bar
  // gets both messages in order.
  w = post("/settings/infobar", "action=test", {{"HX-Target", "infoBarFeedback"}});
  // htmx sends the id of the element to be filled as HX-Target. When that is the feedback slot,
  // the body must be the badge and nothing else, or a whole panel would land inside the slot. The
  // same action without the header, below, brings the panel.
  EXPECT_EQ(w.body, "<span class=\"badge badge-ok\">Sent two test messages.</span>\n");
  ASSERT_EQ(triggers_.infoBar.size(), 2u);
  EXPECT_EQ(triggers_.infoBar[0].Text, "Brindlewick : this is how a tell looks");
  EXPECT_EQ(triggers_.infoBar[0].Seconds, 4);
  EXPECT_EQ(triggers_.infoBar[1].Text, "Second message, shown next");
  EXPECT_EQ(triggers_.infoBar[1].Background, "#7A1FA2");
  w = post("/settings/infobar", "action=test");
  EXPECT_THAT(w.body, AllOf(HasSubstr(R"(id="infoBarSettings")"), HasSubstr("Sent two test messages.")));

  shell.overlaysOn = true;
  post("/settings/infobar", "action=arrange");
  EXPECT_TRUE(shell.arranging);
  w = post("/settings/infobar", "action=strip-unlock");
  EXPECT_FALSE(shell.strip.Locked);
  EXPECT_THAT(w.body, HasSubstr("Unlocked: drag the timer strip"));
  post("/settings/infobar", "action=strip-style&style=rings");
  EXPECT_EQ(shell.style, "rings");
  post("/settings/infobar", "action=show");
  EXPECT_TRUE(shell.bar.Visible);
  post("/settings/infobar", "action=reset");
  EXPECT_EQ(shell.resets, 1);
}

TEST_F(SettingsTest, ActionsTheShellLacksChangeNothing) {
  testing::FakeInfoBar bar;  // no arranger, strip or styler
  StartWith({.InfoBar = &bar});
  // An action the server doesn't know gives the panel as it stands, which serves as the baseline.
  // Equal bodies then mean that an unsupported action neither altered the panel nor added a
  // message to it.
  const std::string before = post("/settings/infobar", "action=nothing").body;
  for (const char* action : {"arrange", "arrange-done", "reset", "strip-show", "strip-lock", "strip-style"}) {
    SCOPED_TRACE(action);
    EXPECT_EQ(post("/settings/infobar", std::string("action=") + action).body, before);
  }
  EXPECT_THAT(before, AllOf(Not(HasSubstr("Timer strip")), Not(HasSubstr("Arrange"))));
}

// Hex colours come back in lower case, while red gives the fallback. A leading space isn't
// trimmed, so that value falls back too. Plain TEST is enough, since these functions need no
// server or files.
TEST(SettingsRules, ColoursAndThemeIds) {
  EXPECT_EQ(barColor("#A1B2C3", "#141820"), "#a1b2c3");
  EXPECT_EQ(barColor("red", "#141820"), "#141820");
  EXPECT_EQ(barColor(" #a1b2c3", "#141820"), "#141820");
  EXPECT_EQ(themeOrDefault("system"), "system");
  EXPECT_EQ(themeOrDefault("light"), "light");
  EXPECT_EQ(themeOrDefault("blue"), "dark");
  EXPECT_EQ(themeOrDefault(""), "dark");
}

}  // namespace
}  // namespace vantorel::web
