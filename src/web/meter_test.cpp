#include "web/meter.h"

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/time.h"
#include "engine/tracker.h"
#include "testsupport/events.h"
#include "testsupport/fights.h"
#include "testsupport/patience.h"
#include "web/hub.h"
#include "web/render.h"
#include "web/server.h"
#include "web/testing/client.h"

namespace vantorel::web {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

std::string json(const MeterView& v) {
  Response w;
  writeJSON(w, v);
  return w.body;
}

TEST(MeterTest, DurationsRoundToWholeSecondsAndKeepMinutes) {
  const std::pair<double, std::string> cases[] = {
      {0, "0:00"}, {59.4, "0:59"}, {59.5, "1:00"}, {61, "1:01"}, {3725, "62:05"}, {-3, "0:00"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(formatDuration(seconds), text) << seconds;
  // Templates reach it as "dur".
  View v = pageView(PageData{});
  v.set("seconds", std::string("3725"));
  EXPECT_EQ(kainjow::mustache::mustache("{{#dur}}{{seconds}}{{/dur}}").render(v), "62:05");
}

TEST(MeterTest, RunningFightsFollowTheClockForHalfAMinute) {
  testsupport::FightBuilder b("a rat", "Hall", testsupport::kStartUnix, 10);
  const core::Time start = b.Fight().StartTime;
  struct Case {
    bool active;
    double wall;  // seconds since the start
    double want;
  };
  const Case cases[] = {{true, 5, 10}, {true, 25, 25}, {true, 39.9, 39.9}, {true, 40, 10}, {false, 25, 10}};
  for (const Case& c : cases) {
    const core::Time now = start.Add(std::chrono::duration_cast<core::Duration>(std::chrono::duration<double>(c.wall)));
    EXPECT_NEAR(meterLength(b.Fight(), c.active, now), c.want, 1e-6) << c.active << " " << c.wall;
  }
}

// A 100 s fight: two damage dealers with equal damage, a healer without
// damage, an ally who did neither, and an enemy.
std::shared_ptr<const models::Encounter> partyFight() {
  testsupport::FightBuilder b("Lord Q", "Vault", testsupport::kStartUnix, 100);
  auto& zed = b.Combatant("Zed", true);
  zed.Damage = 5000;
  zed.Hits = 40;
  zed.Swings = 50;
  zed.Misses = 10;
  zed.Crits = 10;
  zed.MultiAttacks = 4;
  zed.Deaths = 1;
  auto& amy = b.Combatant("Amy", true);
  amy.Damage = 5000;
  amy.Hits = 20;
  auto& hal = b.Combatant("Hal", true);
  hal.Heal = 2500;
  hal.WardAbsorbed = 300;
  hal.Cures = 2;
  b.Combatant("Idle", true).DamageTaken = 40;
  b.Combatant("Lord Q", false).Damage = 9000;
  return b.Done();
}

TEST(MeterTest, RowsForAlliesWithDamageOrHealing) {
  const MeterView v = NewMeterView(*partyFight(), false, "/encounters/s/1", {}, {}, core::Time());
  ASSERT_EQ(v.Rows.size(), 3u);
  // Equal damage sorts by name; the healer comes last.
  EXPECT_EQ(v.Rows[0].Name, "Amy");
  EXPECT_EQ(v.Rows[1].Name, "Zed");
  EXPECT_EQ(v.Rows[2].Name, "Hal");
  EXPECT_EQ(json(v),
            R"({"title":"Lord Q","zone":"Vault","duration":"1:40","durationSec":100,"raidDamage":"10K",)"
            R"("raidDps":"100","raidHeal":"2.5K","isActive":false,"url":"/encounters/s/1","rows":[)"
            R"({"name":"Amy","isAlly":true,"damage":"5K","damageRaw":5000,"dps":"50","dpsRaw":50,"damagePct":50,)"
            R"("heal":"0","healRaw":0,"hps":"0","hpsRaw":0,"deaths":0,"damageTaken":0,"healTaken":0,"wards":0,)"
            R"("power":0,"hits":20,"swings":0,"misses":0,"crits":0,"critPct":0,"multiPct":0,"kills":0,"cures":0},)"
            R"({"name":"Zed","isAlly":true,"damage":"5K","damageRaw":5000,"dps":"50","dpsRaw":50,"damagePct":50,)"
            R"("heal":"0","healRaw":0,"hps":"0","hpsRaw":0,"deaths":1,"damageTaken":0,"healTaken":0,"wards":0,)"
            R"("power":0,"hits":40,"swings":50,"misses":10,"crits":10,"critPct":25,"multiPct":10,"kills":0,"cures":0},)"
            R"({"name":"Hal","isAlly":true,"damage":"0","damageRaw":0,"dps":"0","dpsRaw":0,"damagePct":0,)"
            R"("heal":"2.5K","healRaw":2500,"hps":"25","hpsRaw":25,"deaths":0,"damageTaken":0,"healTaken":0,)"
            R"("wards":300,"power":0,"hits":0,"swings":0,"misses":0,"crits":0,"critPct":0,"multiPct":0,"kills":0,)"
            R"("cures":2}]})"
            "\n");
}

TEST(MeterTest, NoAllyDamageAndNoRows) {
  testsupport::FightBuilder heals("a rat", "Hall", testsupport::kStartUnix, 10);
  heals.Combatant("Hal", true).Heal = 100;
  heals.Combatant("a rat", false).Damage = 100;
  const MeterView v = NewMeterView(heals.Fight(), true, "/encounters/live/0", {}, {}, heals.Fight().StartTime);
  ASSERT_EQ(v.Rows.size(), 1u);
  EXPECT_EQ(v.Rows[0].DamagePct, 0);
  EXPECT_EQ(v.Rows[0].Damage, "0");

  testsupport::FightBuilder none("a rat", "Hall", testsupport::kStartUnix, 10);
  none.Combatant("a rat", false).Damage = 100;
  EXPECT_THAT(json(NewMeterView(none.Fight(), false, "", {}, {}, core::Time())), HasSubstr(R"("url":"","rows":null})"));
}

TEST(MeterTest, HiddenNamesCarryTheirStageName) {
  classes::StageNames names = classes::NewStageNames([](std::string_view) { return std::string("Templar"); }, {},
                                                     [] { return std::string("Amy"); });
  names.SetHide(true);
  const MeterView v = NewMeterView(*partyFight(), false, "", {}, names, core::Time());
  EXPECT_EQ(v.Rows[0].Alias, "");  // the user's own name shows
  EXPECT_EQ(v.Rows[1].Alias, "Templar 2");
  EXPECT_EQ(v.Rows[1].Name, "Zed");
  EXPECT_THAT(json(v), HasSubstr(R"("cures":0,"alias":"Templar 2"})"));
}

// The server over a tracker: what GET /api/live shows, and what the feed's
// updates send to the pages.
class LiveMeterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = NewServer({}, {.Tracker = tracker_.get()});
    ASSERT_TRUE(s) << s.error().message();
    server_ = std::move(*s);
    // The fight-end pipeline's step for the dashboard, with no store.
    tracker_->OnFightEnd([this](const engine::FightPtr& f) { server_->FightEnded(f, ""); });
    tracker_->SeedAllies({"Bob"});
  }
  std::string live() {
    const Response w = testing::Call(*server_, "GET", "/api/live");
    EXPECT_EQ(w.headers.Get("Content-Type"), "application/json");
    return w.body;
  }
  void book(models::CombatEvent e) { tracker_->ProcessEvent(e); }

  core::ManualClock clock_;
  std::unique_ptr<engine::EncounterTracker> tracker_ = engine::NewEncounterTracker(clock_);
  std::unique_ptr<Server> server_;
};

TEST_F(LiveMeterTest, TheFightTheMeterShows) {
  using testsupport::Hit;
  using testsupport::Miss;
  EXPECT_EQ(live(), "null\n");
  // A running fight with damage, from the tracker before the feed beats.
  book(Hit(0, "YOU", "a rat", 100));
  EXPECT_THAT(live(), HasSubstr(R"("title":"a rat")"));
  EXPECT_THAT(live(), HasSubstr(R"("isActive":true,"url":"/encounters/live/0")"));
  // Ended: the feed's final update, with the link of the saved fight
  // (none without a store).
  tracker_->EndEncounter();
  EXPECT_THAT(live(), HasSubstr(R"("isActive":false,"url":"")"));
  // A new fight without damage yet, in the feed and in the tracker: the
  // newest finished fight stays.
  book(Miss(100, "Bob", "a wolf"));
  server_->Feed()->Tick();
  EXPECT_TRUE(server_->Feed()->Last().Active);
  EXPECT_THAT(live(), HasSubstr(R"({"title":"a rat","zone":"Unknown Zone",)"));
  EXPECT_THAT(live(), HasSubstr(R"("isActive":false)"));
  // Its first damage takes over.
  book(Hit(101, "Bob", "a wolf", 50));
  server_->Feed()->Tick();
  EXPECT_THAT(live(), HasSubstr(R"({"title":"a wolf",)"));
  EXPECT_THAT(live(), HasSubstr(R"("isActive":true)"));
}


TEST_F(LiveMeterTest, UpdatesGoOutWhileAPageListensAndEndsAlways) {
  using testsupport::Hit;
  using testsupport::Miss;
  Hub& hub = *server_->GetHub();
  hub.Start();
  // No page: a running fight sends nothing, its end still goes out.
  book(Hit(0, "YOU", "a rat", 100));
  server_->Feed()->Tick();
  testing::Tab tab;
  hub.Register(tab.c);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return hub.ClientCount() > 0; }));
  // A page listens, but a fight without damage sends no update.
  tracker_->EndEncounter();
  // The story card's and the Live page's messages come and go beside the
  // meter's.
  EXPECT_EQ(tab.Actions(2, {"story", "live"}), (std::vector<std::string>{"encounter_end", "status"}));
  book(Miss(100, "YOU", "a wolf"));
  server_->Feed()->Tick();
  book(Hit(101, "YOU", "a wolf", 10));
  server_->Feed()->Tick();
  // The wolf's start turns the status bar's combat chip on.
  EXPECT_EQ(tab.Actions(4, {"story", "live"}),
            (std::vector<std::string>{"encounter_end", "status", "status", "encounter_update"}));
  std::lock_guard lock(tab.mu);
  std::vector<std::string> meter;
  std::vector<std::string> views;
  for (const std::string& m : tab.got) {
    if (m.find(R"("action":"live")") != std::string::npos) {
      views.push_back(m);
    } else if (m.find(R"("action":"story")") == std::string::npos) {
      meter.push_back(m);
    }
  }
  // Every update of a fight while the page listens, the wolf's first
  // (without damage) included.
  ASSERT_EQ(views.size(), 3u);
  EXPECT_THAT(views[0], HasSubstr(R"("active":false,"title":"a rat")"));
  EXPECT_THAT(views[2], HasSubstr(R"("active":true,"title":"a wolf")"));
  ASSERT_EQ(meter.size(), 4u);
  EXPECT_THAT(meter[3], HasSubstr(R"("title":"a wolf")"));
  EXPECT_THAT(meter[3], HasSubstr(R"("isActive":true,"url":"/encounters/live/0")"));
  EXPECT_THAT(meter[0], HasSubstr(R"("isActive":false,"url":"")"));
}


// The combat chip of the status bar, on a page open since before the first
// fight and on one opened in the middle of the second.
TEST_F(LiveMeterTest, TheCombatChipFollowsEachFight) {
  using testsupport::Hit;
  Hub& hub = *server_->GetHub();
  hub.Start();
  testing::Tab before;
  hub.Register(before.c);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return hub.ClientCount() > 0; }));
  auto chips = [&hub](testing::Tab& tab) {
    std::vector<std::string> out;
    for (const std::string& m : tab.Drain(hub)) {
      if (!m.starts_with(R"({"action":"status",)")) continue;
      out.push_back(m.find(R"("isCombatActive":true)") != std::string::npos ? "in" : "out");
    }
    return out;
  };
  auto loaded = [this] {
    return testing::Call(*server_, "GET", "/api/status").body.find(R"("isCombatActive":true)") != std::string::npos;
  };
  book(Hit(0, "YOU", "a rat", 100));
  EXPECT_EQ(chips(before), std::vector<std::string>{"in"});
  EXPECT_TRUE(loaded());
  tracker_->EndEncounter();
  EXPECT_EQ(chips(before), std::vector<std::string>{"out"});
  EXPECT_FALSE(loaded());
  book(Hit(100, "YOU", "a wolf", 10));
  testing::Tab during;
  hub.Register(during.c);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return hub.ClientCount() >= 2; }));
  EXPECT_TRUE(loaded());
  EXPECT_EQ(chips(before), std::vector<std::string>{"in"});
  tracker_->EndEncounter();
  EXPECT_EQ(chips(before), std::vector<std::string>{"out"});
  EXPECT_EQ(chips(during), std::vector<std::string>{"out"});
}

TEST_F(LiveMeterTest, TheOverlayPage) {
  const Response w = testing::Call(*server_, "GET", "/overlay?cols=dps&sort=dps-asc");
  EXPECT_EQ(w.status, 200);
  EXPECT_EQ(w.headers.Get("Content-Type"), "text/html; charset=utf-8");
  for (const char* want :
       {"<title>Overlay · Vantorel</title>", R"(<link rel="stylesheet" href="/static/themes/dark.css">)",
        R"(<script src="/static/app.js" defer></script>)", R"(<body class="overlay">)",
        R"(<span id="meterTitle" class="meter-title">Waiting for combat…</span>)", R"(<tr id="meterHead">)",
        R"(<td colspan="7" class="empty-cell">No combat yet. The meter fills in as soon as a fight starts.</td>)",
        R"(id="alertFlash")"}) {
    EXPECT_THAT(w.body, HasSubstr(want));
  }
  EXPECT_THAT(w.body, Not(HasSubstr("statusBar")));  // no layout
}

}  // namespace
}  // namespace vantorel::web
