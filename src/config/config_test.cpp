/*
 * Checks the settings file from both sides: the exact bytes that saving leaves on disk, and the
 * record that loading makes of hand-written JSON. The ConfigTest cases work on a real file in a
 * scratch folder, going through LoadOrCreate, LoadConfig, SaveConfig and Update, then reading the
 * bytes or the record back. Byte comparisons pin key order, indentation and escaping, so a change
 * in the file's form shows up here first. The rules for copying a parse at a fight's end need no
 * file and are tested on plain values.
 */
#include "config/config.h"

#include "regex/parser.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "testsupport/scratch_dir.h"

namespace vantorel::config {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// Googletest builds a new fixture for each test, so path_ starts unset and SetUp fills it in.
// SetUp only names the file and does not create it: a test that needs one calls Write or
// SaveConfig first, and the first-run tests rely on its absence.
class ConfigTest : public testsupport::ScratchDir {
 protected:
  void SetUp() override { path_ = (dir_ / "config.json").string(); }

  // Binary mode keeps the bytes as they are, so the comparisons are exact. A file that cannot be
  // opened reads as empty text.
  std::string Read() const {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Truncating matters where one test writes several texts in turn, as a shorter text must not
  // keep the tail of a longer one. The stream closes on return, so the text is on disk before the
  // next load. The file gets its mode from the umask (0644 under 022), so a later 0600 has to come
  // from the code under test.
  void Write(const std::string& text) const {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out << text;
  }
  mode_t Mode() const {
    // Zeroed first, so a file that stat cannot find gives mode 0 and fails a comparison with 0600.
    struct stat st {};
    ::stat(path_.c_str(), &st);
    // The mask drops the file type bits and leaves the permissions.
    return st.st_mode & 0777;
  }

  // Copied from the base's root_ while the fixture is constructed, before SetUp runs.
  fs::path dir_ = root_;
  std::string path_;
};

// The first-run file to the byte, without a line end after the last brace. In a raw string the
// doubled backslashes are JSON's own escapes, so the first folder is C:\Games\EQ2\logs with single
// ones. The values come from Default(), which differs from the load defaults: here web_enabled is
// true and overlay_enabled false, while a file lacking those keys loads them the other way round.
constexpr const char* kFirstRun = R"({
  "log_directory": "C:\\Games\\EQ2\\logs",
  "more_log_directories": [
    "D:\\EQ2\\logs",
    "E:\\logs"
  ],
  "live_mode": true,
  "web_enabled": true,
  "web_port": 7182,
  "combat_timeout_seconds": 6,
  "alerts": {
    "in_app": true
  },
  "discord_auto_post": true,
  "discord_min_duration_seconds": 30,
  "trigger_sharing": {},
  "quick_timers": {},
  "info_bar": {
    "hidden": true
  },
  "timer_strip": {
    "hidden": true
  },
  "auto_copy_parse": {
    "enabled": false
  },
  "gui_enabled": true,
  "overlay_enabled": false,
  "overlay_x": 100,
  "overlay_y": 100,
  "overlay_width": 340,
  "overlay_height": 260,
  "overlay_opacity": 225,
  "overlay_locked": false,
  "overlay_mode": "dps",
  "updates": {}
})";

TEST_F(ConfigTest, FirstRunFileBytes) {
  int calls = 0;
  // The finder counts its calls, so the test can tell that it runs once for a missing file and not
  // at all when the file is there.
  auto r = LoadOrCreate(path_, [&] {
    ++calls;
    return std::vector<std::string>{"C:\\Games\\EQ2\\logs", "D:\\EQ2\\logs", "E:\\logs"};
  });
  ASSERT_TRUE(r.status) << r.status.error().message();
  EXPECT_TRUE(r.created);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(Read(), kFirstRun);
  EXPECT_EQ(Mode(), 0600u);  // the file may hold the webhook URL

  // The record returned is what the file now says, and the second start
  // reads it back without calling the finder.
  Config want = Default();
  want.LogDirectory = "C:\\Games\\EQ2\\logs";
  want.MoreLogDirectories = {"D:\\EQ2\\logs", "E:\\logs"};
  EXPECT_EQ(r.config, want);
  auto again = LoadOrCreate(path_, [&] {
    ++calls;
    return std::vector<std::string>{};
  });
  ASSERT_TRUE(again.status);
  EXPECT_FALSE(again.created);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(again.config, want);
}

TEST_F(ConfigTest, FirstRunWithoutFoldersAndWhenSavingFails) {
  auto r = LoadOrCreate(path_, [] { return std::vector<std::string>{}; });
  ASSERT_TRUE(r.status);
  EXPECT_EQ(r.config, Default());
  // The empty log_directory is still written, and live_mode follows it directly because the empty
  // more_log_directories is left out.
  EXPECT_THAT(Read(), HasSubstr("\"log_directory\": \"\",\n  \"live_mode\""));

  // The parent folder does not exist, so the save fails while the settings are still usable. The
  // null finder also shows that a caller may pass none.
  auto failed = LoadOrCreate((dir_ / "missing" / "config.json").string(), nullptr);
  EXPECT_TRUE(failed.created);
  EXPECT_FALSE(failed.status);
  EXPECT_EQ(failed.config, Default());  // returned even though not saved
}

// These are the values for keys missing from an existing file, not the first-run ones. WebPort and
// CombatTimeoutSeconds are 0 in the record and become 7182 and 6 when loading normalises them; the
// overlay values come from the member initialisers.
TEST_F(ConfigTest, EmptyObjectLoadsTheLoadDefaults) {
  Write("{}");
  auto c = LoadConfig(path_);
  ASSERT_TRUE(c) << c.error().message();
  EXPECT_FALSE(c->WebEnabled);
  EXPECT_FALSE(c->LiveMode);
  EXPECT_EQ(c->WebPort, 7182);
  EXPECT_EQ(c->CombatTimeoutSeconds, 6);
  EXPECT_TRUE(c->OverlayEnabled);
  EXPECT_EQ(c->OverlayX, 100);
  EXPECT_EQ(c->OverlayY, 100);
  EXPECT_EQ(c->OverlayWidth, 340);
  EXPECT_EQ(c->OverlayHeight, 260);
  EXPECT_EQ(c->OverlayOpacity, 225);
  EXPECT_EQ(c->OverlayMode, "dps");
  EXPECT_TRUE(c->GuiEnabled);
  EXPECT_FALSE(c->Alerts.InApp);
  EXPECT_FALSE(c->DiscordMinDurationSeconds.has_value());
  EXPECT_FALSE(c->InfoBar.Hidden);
}

TEST_F(ConfigTest, NormalisationAndReadingRules) {
  // The raw string is interrupted at the theme so that \xe9 becomes a real byte, 0xE9. It opens a
  // three-byte UTF-8 sequence that the closing quote cuts short, and the reader must replace that
  // one byte without swallowing the quote.
  Write(R"({
    "web_port": -5, "combat_timeout_seconds": 0, "overlay_mode": "",
    "overlay_width": -1, "overlay_height": 0, "overlay_opacity": -9, "overlay_x": -20,
    "WEB_ENABLED": true, "Live_Mode": true, "no_such_key": [1, {"x": 2}],
    "gui_enabled": null, "more_log_directories": null,
    "act_multi_damage_as_one": false, "act_channeler_pets": null,
    "main_characters": {"Valor": "Zoe", "Antonia": "Bob"},
    "alerts": {"Volume": 80, "rate": 0, "extra": true},
    "discord_webhook_url": "https://discord.example/api/webhooks/1/a&b",
    "quick_timers": {"warning": 5, "bar_seconds": 2.5},
    "live_panels": [{"kind": "meter", "top": 5}, {"kind": "story", "hide_mobs": true}],
    "theme": "caf)" "\xe9" R"("
  })");
  auto c = LoadConfig(path_);
  ASSERT_TRUE(c) << c.error().message();
  EXPECT_EQ(c->WebPort, 7182);
  EXPECT_EQ(c->CombatTimeoutSeconds, 6);
  EXPECT_EQ(c->OverlayMode, "dps");
  EXPECT_EQ(c->OverlayWidth, 340);
  EXPECT_EQ(c->OverlayHeight, 260);
  EXPECT_EQ(c->OverlayOpacity, 225);
  // Positions may be negative, so only sizes and opacity are pulled back to their defaults.
  EXPECT_EQ(c->OverlayX, -20);
  EXPECT_TRUE(c->WebEnabled);
  EXPECT_TRUE(c->LiveMode);
  EXPECT_TRUE(c->GuiEnabled);  // null keeps the default
  EXPECT_EQ(c->ACTMultiDamageAsOne, std::optional<bool>(false));
  // For an optional setting null means absent, unlike the explicit false above, which is kept.
  EXPECT_FALSE(c->ACTChannelerPets.has_value());
  EXPECT_EQ(c->MainCharacters.at("Valor"), "Zoe");
  EXPECT_EQ(c->Alerts.Volume, 80);
  // A rate of 0 is a real choice and must not turn into absent, which means 2.
  EXPECT_EQ(c->Alerts.Rate, std::optional<int64_t>(0));
  EXPECT_EQ(c->DiscordWebhookURL, "https://discord.example/api/webhooks/1/a&b");
  EXPECT_EQ(c->QuickTimers.Warning, 5);
  EXPECT_EQ(c->QuickTimers.BarSeconds, 2.5);
  ASSERT_EQ(c->LivePanels.size(), 2u);
  EXPECT_EQ(c->LivePanels[0].Top, 5);
  EXPECT_TRUE(c->LivePanels[1].HideMobs);
  EXPECT_EQ(c->Theme, "caf\xef\xbf\xbd");  // an invalid byte reads as U+FFFD
}

TEST_F(ConfigTest, LoadErrors) {
  auto missing = LoadConfig(path_);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "configuration file \"" + path_ + "\" does not exist");

  // A folder exists but cannot be read as a file, so it gets past the missing-file check and
  // reaches the read error.
  auto dir = LoadConfig(dir_.string());
  ASSERT_FALSE(dir);
  EXPECT_THAT(dir.error().message(),
              HasSubstr("error reading configuration file \"" + dir_.string() + "\": "));

  const std::string secret = "https://discord.example/api/webhooks/42/TOKEN";
  struct Case {
    std::string text;
    std::string want;  // part of the message after the prefix
  };
  // The first text has a raw line break inside a string and the second a stray text after a value;
  // both are invalid JSON placed right beside the secret, where a message quoting its surroundings
  // would leak it. The type errors name the key by its path, such as live_panels[0].kind, and the
  // kind of value found, but not the value.
  const Case cases[] = {
      {"{\"discord_webhook_url\": \"" + secret + "\n\"}", "syntax error"},
      {"{\"discord_webhook_url\": \"" + secret + "\" \"x\"}", "syntax error"},
      {"{\"web_port\": \"" + secret + "\"}", "\"web_port\" must be a whole number, not a text"},
      {"{\"web_port\": 80.5}", "\"web_port\" must be a whole number, not a real number"},
      {"{\"alerts\": {\"in_app\": \"" + secret + "\"}}", "\"alerts.in_app\" must be a bool, not a text"},
      {"{\"live_panels\": [{\"kind\": 3}]}", "\"live_panels[0].kind\" must be a text, not a whole number"},
      {"{\"main_characters\": {\"Valor\": 1}}", "\"main_characters.Valor\" must be a text"},
      {"{\"web_port\": 1e999}", "number out of range"},
      {"[1, 2]", "the settings must be a JSON object, not a list"},
      {"", "syntax error"},
  };
  for (const auto& c : cases) {
    Write(c.text);
    auto r = LoadConfig(path_);
    ASSERT_FALSE(r) << c.text;
    const std::string& m = r.error().message();
    EXPECT_THAT(m, HasSubstr("error parsing configuration JSON \"" + path_ + "\": ")) << c.text;
    EXPECT_THAT(m, HasSubstr(c.want)) << c.text;
    // Errors are shown and logged: never a value from the file.
    EXPECT_THAT(m, Not(HasSubstr("TOKEN"))) << m;
    EXPECT_THAT(m, Not(HasSubstr("discord.example"))) << m;
  }
}

TEST_F(ConfigTest, UpdateOnDamagedFileLeavesItAlone) {
  // The closing brace is missing. Saving defaults over such a file would lose settings the user
  // could still repair by hand.
  const std::string damaged = "{\n  \"web_port\": 7182,\n  \"theme\": \"dark\"\n";
  Write(damaged);
  bool called = false;
  auto st = Update(path_, [&](Config&) { called = true; });
  ASSERT_FALSE(st);
  EXPECT_THAT(st.error().message(), HasSubstr("error parsing configuration JSON \"" + path_ + "\": "));
  EXPECT_FALSE(called);
  EXPECT_EQ(Read(), damaged);

  fs::remove(path_);
  // Update does not create a missing file; only LoadOrCreate does that.
  st = Update(path_, [&](Config&) { called = true; });
  ASSERT_FALSE(st);
  EXPECT_FALSE(called);
  EXPECT_FALSE(fs::exists(path_));
}

TEST_F(ConfigTest, UpdateKeepsUnknownKeysAfterTheKnownOnes) {
  // A newer version's keys, at the top and inside a record, stay; a known
  // key in another case is read and rewritten in its own spelling; a known
  // key that becomes empty goes.
  Write(R"({
  "future_top": {"a": [1, 2.0]},
  "Theme": "dark",
  "alerts": {"in_app": true, "future_alert": "x<y"},
  "web_port": 8000,
  "subscriptions": [{"url": "https://example.org/a.xml", "name": "A", "categories": ["raid"]}],
  "later": null
})");
  // Clearing Theme makes its key disappear, and setting StatLab makes a new key appear at its
  // place in the field order.
  ASSERT_TRUE(Update(path_, [](Config& c) {
    c.Theme.clear();
    c.StatLab = true;
  }));
  // Load defaults become part of the file: combat_timeout_seconds was not in the input but is
  // written as 6. Unknown values are kept by value and not by spelling, so 2.0 comes back as 2 and
  // the "<" in future_alert is escaped.
  EXPECT_EQ(Read(), R"({
  "log_directory": "",
  "live_mode": false,
  "web_enabled": false,
  "web_port": 8000,
  "combat_timeout_seconds": 6,
  "stat_lab": true,
  "alerts": {
    "in_app": true,
    "future_alert": "x\u003cy"
  },
  "trigger_sharing": {},
  "quick_timers": {},
  "subscriptions": [
    {
      "url": "https://example.org/a.xml",
      "name": "A",
      "categories": [
        "raid"
      ]
    }
  ],
  "info_bar": {},
  "timer_strip": {},
  "auto_copy_parse": {
    "enabled": false
  },
  "gui_enabled": true,
  "overlay_enabled": true,
  "overlay_x": 100,
  "overlay_y": 100,
  "overlay_width": 340,
  "overlay_height": 260,
  "overlay_opacity": 225,
  "overlay_locked": false,
  "overlay_mode": "dps",
  "updates": {},
  "future_top": {
    "a": [
      1,
      2
    ]
  },
  "later": null
})");
  EXPECT_EQ(Mode(), 0600u);

  // Further changes keep the subscriptions and the unknown keys as they are.
  const std::string before = Read();
  // Saving its own output must change nothing; unknown keys that were doubled or moved on each
  // pass would show here.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(Update(path_, [](Config&) {}));
  EXPECT_EQ(Read(), before);
}

TEST_F(ConfigTest, WebhookURLEscapedAndReadBack) {
  const std::string url = "https://discord.com/api/webhooks/1/abc?wait=true&thread_id=2";
  Config c = Default();
  c.DiscordWebhookURL = url;
  ASSERT_TRUE(SaveConfig(path_, c));
  EXPECT_THAT(Read(), HasSubstr(
      R"("discord_webhook_url": "https://discord.com/api/webhooks/1/abc?wait=true\u0026thread_id=2",)"));
  EXPECT_EQ(Mode(), 0600u);
  auto back = LoadConfig(path_);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->DiscordWebhookURL, url);
}

// A field left at its load default would compare equal even if it were never written, so a new
// Config field needs a different value here. Values must also survive normalisation: an
// OverlayWidth of 0 would load as 340 and break the comparison.
TEST_F(ConfigTest, EveryFieldRoundTrips) {
  Config c = Default();
  c.LogDirectory = "L";
  c.MoreLogDirectories = {"M1", "M2"};
  c.MainCharacters = {{"Valor", "Zoe"}, {"Antonia", "Bob"}};
  c.MainLogIdleSeconds = 45;
  c.WebBindAddress = "0.0.0.0";
  c.CombatTimeoutSeconds = 9;
  c.CombatKillAware = c.StatLab = true;
  c.Alerts = {true, 70, -3};
  c.LastClass = {{"Zoe", "Templar"}};
  c.Theme = "night";
  c.DiscordWebhookURL = "https://x/y";
  c.DiscordPostSimulation = c.DiscordPostBatch = true;
  c.DiscordMinDurationSeconds = 0;
  c.SessionRetentionDays = 14;
  c.ACTMultiDamageAsOne = false;
  c.ACTRecalcWardedHits = true;
  c.ACTIncludeInterceptFocus = true;
  c.ACTChannelerPets = false;
  c.PowerWardsAsReplenish = true;
  // The brace lists here and below fill fields by position, in the header's order: trusted,
  // blocked, private only, custom channels, share target. Reordering fields of the same type there
  // would still compile and shift the values.
  c.TriggerSharing = {{"Ann"}, {"Troll"}, true, {"raidchat"}, "group"};
  c.LivePanels = {{"meter", "dps", 10, true, true, 3, "30s", "c", "w", true, true}};
  c.LiveZonePanels = {{"story"}};
  c.LiveSwap = true;
  // "red" is not a valid colour, yet it must come back unchanged, as defaults are filled only by
  // WithDefaults. The reals 5.5 and 1.25 are exact in binary, so comparing them with == is sound.
  c.QuickTimers = {true, true, "tell", "red", 5.5, true, "w", true, "wb", true, "e", true, "eb",
                   1.25, "bar", true};
  c.Subscriptions = {{"https://s", "S", true, {"a", "b"}}};
  c.InfoBar = {false, true, 1, 2, 3, 4, "dark"};
  c.TimerStrip = {true, false, -1, -2, 30, 40, ""};
  c.AutoCopy = {true, 0, true};
  c.GuiEnabled = false;
  c.OverlayEnabled = true;
  c.OverlayX = -5;
  c.OverlayY = 7;
  c.OverlayWidth = 400;
  c.OverlayHeight = 300;
  c.OverlayOpacity = 200;
  c.OverlayLocked = true;
  c.OverlayMode = "both";
  c.OverlayMeter = "hps";
  c.HidePlayerNames = c.CloseQuits = true;
  c.WindowX = 11;
  c.WindowY = 12;
  c.Updates = {true, "1.2.0", "1.1.0", "https://u", true, "https://t"};
  ASSERT_TRUE(SaveConfig(path_, c));
  auto back = LoadConfig(path_);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(*back, c);
  // Present optionals holding 0 or false are written; absent ones are not.
  const std::string text = Read();
  EXPECT_THAT(text, HasSubstr("\"discord_min_duration_seconds\": 0,"));
  EXPECT_THAT(text, HasSubstr("\"act_multi_damage_as_one\": false,"));
  // Valor was listed first above; the file has the names sorted.
  EXPECT_THAT(text, HasSubstr("\"main_characters\": {\n    \"Antonia\": \"Bob\",\n    \"Valor\": \"Zoe\"\n  },"));
}

TEST_F(ConfigTest, SaveRefusesNonFiniteNumbers) {
  Write("{}");
  Config c = Default();
  // JSON has no form for NaN. The encoding must fail before the file is touched, so the old "{}"
  // is still there afterwards.
  c.QuickTimers.Warning = std::nan("");
  auto st = SaveConfig(path_, c);
  ASSERT_FALSE(st);
  EXPECT_THAT(st.error().message(), HasSubstr("error encoding configuration to JSON: "));
  EXPECT_EQ(Read(), "{}");
}

TEST_F(ConfigTest, ConcurrentUpdatesLoseNothing) {
  // Update fails on a missing file, so one is saved before the threads start.
  ASSERT_TRUE(SaveConfig(path_, Default()));
  {
    // The threads join when this block ends, so the load below sees all the updates finished.
    std::vector<std::jthread> writers;
    for (int t = 0; t < 4; ++t) {
      // t is captured by value because the loop changes it while the threads run.
      writers.emplace_back([&, t] {
        for (int i = 0; i < 10; ++i) {
          auto st = Update(path_, [&](Config& c) {
            c.LastClass["char" + std::to_string(t) + "_" + std::to_string(i)] = "Fury";
          });
          EXPECT_TRUE(st);
        }
      });
    }
  }
  auto c = LoadConfig(path_);
  ASSERT_TRUE(c);
  // 4 threads with 10 distinct keys each make 40. Without one lock over both load and save, two
  // threads could read the same map and the later save would drop the other's key.
  EXPECT_EQ(c->LastClass.size(), 40u);
}

TEST_F(ConfigTest, ParseOptionsFromSettings) {
  // Absent optional settings mean on.
  Write("{}");
  auto c = LoadConfig(path_);
  ASSERT_TRUE(c);
  // Comparing needs the full Options type, which config.h only declares; hence the include of
  // regex/parser.h.
  EXPECT_EQ(c->ParseOptions(), regex::Options{});
  EXPECT_EQ(Default().ParseOptions(), regex::Options{});

  // Each value is the opposite of what a missing key gives, so a setting that ParseOptions failed
  // to pass on would show.
  Write(R"({"act_multi_damage_as_one": false, "act_recalc_warded_hits": false,
            "act_include_intercept_focus": true, "act_channeler_pets": false,
            "power_wards_as_replenish": true})");
  c = LoadConfig(path_);
  ASSERT_TRUE(c);
  regex::Options o = c->ParseOptions();
  EXPECT_FALSE(o.MultiDamageAsOne);
  EXPECT_FALSE(o.RecalcWardedHits);
  EXPECT_TRUE(o.IncludeInterceptFocus);
  EXPECT_FALSE(o.ACTChannelerPets);
  EXPECT_TRUE(o.PowerWardsAsReplenish);

  // Taking the key out again gives the default back.
  ASSERT_TRUE(Update(path_, [](Config& cfg) { cfg.ACTMultiDamageAsOne.reset(); }));
  c = LoadConfig(path_);
  ASSERT_TRUE(c);
  EXPECT_TRUE(c->ParseOptions().MultiDamageAsOne);
}

TEST(AutoCopyConfigTest, MinFightSecondsAndWants) {
  EXPECT_EQ(AutoCopyConfig{}.MinFightSeconds(), 30);
  EXPECT_EQ((AutoCopyConfig{true, 0, false}.MinFightSeconds()), 0);
  EXPECT_EQ((AutoCopyConfig{true, -1, false}.MinFightSeconds()), 30);
  struct Case {
    AutoCopyConfig c;
    double seconds;
    const char* kind;
    bool want;
  };
  // Without a minimum the limit is 30 seconds, inclusive: 29.9 is refused and 30 copied. With a
  // minimum of 10 and named fights only, 12 seconds is long enough, but trash and an empty kind
  // are still refused. Being disabled outweighs a long named fight.
  const Case cases[] = {
      {{false, std::nullopt, false}, 100, "named", false},
      {{true, std::nullopt, false}, 29.9, "trash", false},
      {{true, std::nullopt, false}, 30, "trash", true},
      {{true, 10, true}, 12, "trash", false},
      {{true, 10, true}, 12, "named", true},
      {{true, 10, true}, 12, "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.c.Wants(c.seconds, c.kind), c.want) << c.seconds << " " << c.kind;
  }
}

}  // namespace
}  // namespace vantorel::config
