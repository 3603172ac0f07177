/*
 * Tests the Discord client against a real HTTP server on the local machine, and the posting rules
 * without any network. WebhookTest starts the server on its own thread, records each request and
 * picks the answer by path, so a test chooses success, an error status or a delay through the
 * address it gives NewClient. The tests then compare the recorded requests, the returned errors
 * and the log messages with what they expect. The DiscordTest cases call IsQualifyingZone and
 * ShouldPost directly.
 */
#include "discord/discord.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "testsupport/fights.h"
#include "testsupport/log_recorder.h"
#include "web/http.h"
#include "web/hub.h"

namespace vantorel::discord {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testsupport::FightBuilder;

// A fake webhook on 127.0.0.1 that keeps every request it got.
class WebhookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Port 0 lets the system pick a free port, which Listen returns. Listening starts before the
    // serving thread does, so a test can post as soon as SetUp is over.
    auto port = http_.Listen("127.0.0.1", 0);
    ASSERT_TRUE(port) << port.error().message();
    base_ = "http://127.0.0.1:" + std::to_string(*port);
    task_ = std::jthread([this] {
      (void)http_.Serve(
          [this](const web::Request& r, web::Response& w) {
            std::lock_guard lock(mu_);
            // The request is stored before its answer goes out, so a client call that has returned
            // successfully is already visible in got(). The lock is held through the sleep of
            // "/slow" as well: got() waits for it, and two slow requests take at least 600 ms
            // between them.
            got_.push_back(r);
            if (r.Path() == "/missing") w.status = 404;
            if (r.Path() == "/empty") w.status = 204;
            if (r.Path() == "/slow") std::this_thread::sleep_for(std::chrono::milliseconds(300));
          },
          std::make_shared<web::Hub>());
    });
  }
  void TearDown() override { http_.Close(); }

  std::vector<web::Request> got() {
    std::lock_guard lock(mu_);
    return got_;
  }

  web::HTTPServer http_;
  std::string base_;
  std::mutex mu_;
  std::vector<web::Request> got_;
  // Declared last and so destroyed first: the serving thread is joined while the server, the mutex
  // and the request list it uses still exist. TearDown closes the server before that, which lets
  // the thread finish.
  std::jthread task_;
};

// Builds a fight whose only ally deals all 650000 damage, so a 65 s fight comes to 10000 per
// second. The caller must keep the builder for as long as it uses a reference from Fight().
std::unique_ptr<FightBuilder> raidFight(std::string zone, int64_t seconds) {
  auto b = std::make_unique<FightBuilder>("Vault Keeper", std::move(zone), testsupport::kStartUnix, seconds);
  b->Combatant("Alzar", true).Damage = 650000;
  b->Combatant("Vault Keeper", false).DamageTaken = 650000;
  b->Fight().TotalDamage = 650000;
  return b;
}

TEST_F(WebhookTest, PostsAQualifyingSimulatedFightOnce) {
  auto c = NewClient(base_ + "/hook", true);
  // Simulated fights skip the age test, so the fixed start time doesn't matter here.
  c->PostInSimulation = true;
  auto raid = raidFight("The Sanctum [Raid]", 65);
  ASSERT_TRUE(c->PostEncounter(&raid->Fight(), true));
  auto solo = raidFight("Keep [Heroic Solo]", 65);
  // A refused fight also counts as success; what shows the refusal is that the server has just one
  // request below.
  ASSERT_TRUE(c->PostEncounter(&solo->Fight(), true));

  const auto reqs = got();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].headers.Get("User-Agent"), "Vantorel-Discord/1.0");
  EXPECT_EQ(reqs[0].headers.Get("Content-Type"), "application/json");
  const auto body = nlohmann::json::parse(reqs[0].body);
  EXPECT_THAT(body["content"].get<std::string>(),
              StartsWith("### ⚔️ **Vault Keeper** (1m 05s) — *The Sanctum [Raid]*\n> 💥 **DPS:** "));
}

// A program about to exit waits for the posts still on their way.
TEST_F(WebhookTest, PosterWaitsForTheAutoPosts) {
  auto c = NewClient(base_ + "/slow", true);
  // Batch fights skip the age test, as simulated ones do.
  c->PostInBatch = true;
  testsupport::LogRecorder log;
  c->Log = log.Log();
  std::shared_ptr<const models::Encounter> raid = raidFight("The Sanctum [Raid]", 65)->Done();
  Poster poster;
  poster.AutoPost(c, raid, false, true);
  poster.AutoPost(c, raid, false, true);
  // A limit of 0 asks for the present state without waiting. Each post needs at least 300 ms on
  // the slow path, so both should still be running.
  EXPECT_FALSE(poster.Wait(std::chrono::milliseconds(0)));
  EXPECT_TRUE(poster.Wait(std::chrono::seconds(10)));
  const testsupport::LogRecorder::Message posted{
      core::LogLevel::Info, R"([Discord] Auto-posted parse for "Vault Keeper" in "The Sanctum [Raid]" to Discord)"};
  // Each task logs before it counts itself out, so both messages are there once Wait has returned
  // true. They are equal, so it doesn't matter which post ended first.
  EXPECT_THAT(log.Messages(), ElementsAre(posted, posted));
  EXPECT_EQ(got().size(), 2u);
  EXPECT_TRUE(poster.Wait(std::chrono::milliseconds(0)));
}

// A poster that goes away first lets the posts on their way arrive.
TEST_F(WebhookTest, APosterThatGoesWaitsForItsPosts) {
  auto c = NewClient(base_ + "/slow", true);
  c->PostInBatch = true;
  testsupport::LogRecorder log;
  c->Log = log.Log();
  {
    // Leaving this block runs the destructor, which joins the post's thread without any call to
    // Wait. The recorder is declared outside, because the task still writes to its log during that
    // join.
    Poster poster;
    poster.AutoPost(c, raidFight("The Sanctum [Raid]", 65)->Done(), false, true);
  }
  EXPECT_EQ(got().size(), 1u);
  EXPECT_EQ(log.Messages().size(), 1u);
}

TEST_F(WebhookTest, SendImageSendsTheFormParts) {
  auto c = NewClient(base_ + "/hook", false);
  // The 0 in the middle would cut the picture short if it were handled as a C string anywhere on
  // the way.
  const std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0, 1, 2};
  ASSERT_TRUE(c->SendImage("Damage over time", png, "Vantorel graph.png"));
  const auto reqs = got();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_THAT(reqs[0].headers.Get("Content-Type"), StartsWith("multipart/form-data; boundary="));
  EXPECT_EQ(reqs[0].headers.Get("User-Agent"), "Vantorel-Discord/1.0");
  const std::string& b = reqs[0].body;
  EXPECT_THAT(b, HasSubstr("Content-Disposition: form-data; name=\"payload_json\""));
  EXPECT_THAT(b, HasSubstr(R"({"attachments":[{"filename":"Vantorel graph.png","id":0}],"content":"Damage over time"})"));
  // The file part's two headers, in the order the HTTP library writes them.
  EXPECT_THAT(b, HasSubstr("Content-Type: image/png\r\n"
                           "Content-Disposition: form-data; name=\"files[0]\"; filename=\"Vantorel graph.png\"\r\n"));
  EXPECT_THAT(b, HasSubstr(std::string(png.begin(), png.end())));
}

TEST_F(WebhookTest, ErrorsNeverCarryTheAddress) {
  EXPECT_TRUE(NewClient(base_ + "/empty", false)->SendWebhook("hi"));  // 204 is delivered
  auto missing = NewClient(base_ + "/missing", false)->SendWebhook("hi");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "discord webhook responded with status 404 Not Found");

  // A closed port: bind one and give it back.
  int closed = 0;
  {
    web::HTTPServer probe;
    closed = *probe.Listen("127.0.0.1", 0);
  }
  struct Case {
    std::string url;
    std::string want;
  };
  // The messages are compared whole, so an address that leaked into one would fail the test. The
  // cases cover a refused connection, a wrong scheme, no scheme at all and an empty address, which
  // has its own message.
  const std::vector<Case> cases = {
      {"http://127.0.0.1:" + std::to_string(closed) + "/api/webhooks/1/SECRET",
       "error sending webhook request: could not connect"},
      {"ftp://SECRET.example/hook", "error creating webhook request: not a web address"},
      {"SECRET", "error creating webhook request: not a web address"},
      {"", std::string(kNotConfigured)},
  };
  for (const Case& c : cases) {
    auto text = NewClient(c.url, true)->SendWebhook("hi");
    ASSERT_FALSE(text) << c.url;
    EXPECT_EQ(text.error().message(), c.want) << c.url;
    // Text and picture posts share the same checks and the same sending code, so each address must
    // give the same error for both.
    auto image = NewClient(c.url, true)->SendImage("t", std::vector<uint8_t>{1}, "a.png");
    ASSERT_FALSE(image) << c.url;
    EXPECT_EQ(image.error().message(), c.want) << c.url;
  }
}

TEST(DiscordTest, QualifyingZones) {
  // The less obvious cases are a space after the tag, which is allowed, a tag at the start of the
  // name, which isn't, and "[Heroic Solo]", where solo wins over heroic.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"The Sanctum [Raid]", true},   {"Spire [Untold Heroic]", true}, {"Keep [Event Heroic] ", true},
      {"Keep [raid]", true},          {"Keep [Solo]", false},          {"Keep [Heroic Solo]", false},
      {"Keep", false},                {"[Raid] Keep", false},          {"", false},
  };
  for (const auto& [zone, want] : cases) EXPECT_EQ(IsQualifyingZone(zone), want) << zone;
}

TEST(DiscordTest, ShouldPostRules) {
  core::ManualClock clock(core::Time::FromUnix(testsupport::kStartUnix + 60 * 60));
  struct Case {
    std::string name;
    double seconds;
    double damage;
    int64_t minSecs;
    bool simulated;
    bool postInSim;
    int64_t endedAgo;  // seconds before the clock's now
    bool want;
  };
  const std::vector<Case> cases = {
      {"no damage", 120, 0, 30, false, false, 0, false},
      {"29.9 s under 30", 29.9, 1000, 30, false, false, 0, false},
      {"30 s at 30", 30, 1000, 30, false, false, 0, true},
      {"0 posts every length", 1, 1000, 0, false, false, 0, true},
      {"live ended 16 minutes ago", 60, 1000, 30, false, false, 16 * 60, false},
      {"live ended 14 minutes ago", 60, 1000, 30, false, false, 14 * 60, true},
      {"simulated 16 minutes ago with the flag", 60, 1000, 30, true, true, 16 * 60, true},
      {"simulated without the flag", 60, 1000, 30, true, false, 0, false},
  };
  for (const Case& c : cases) {
    FightBuilder b("Boss", "The Sanctum [Raid]", testsupport::kStartUnix, 0);
    models::Encounter& f = b.Fight();
    f.TotalDamage = c.damage;
    // Whole milliseconds keep the fraction that matters: 29.9 s becomes 29900 ms, just under the
    // minimum of 30 s.
    f.EndTime = f.StartTime + std::chrono::milliseconds(static_cast<int64_t>(c.seconds * 1000));
    // The clock is set relative to each fight's end, so the age is exactly endedAgo: 960 s is over
    // the default limit of 900 s, and 840 s is under it.
    clock.Set(f.EndTime + std::chrono::seconds(c.endedAgo));
    auto cl = NewClient("http://127.0.0.1:1/hook", true);
    cl->MinDurationSec = c.minSecs;
    cl->PostInSimulation = c.postInSim;
    cl->Clock = &clock;
    EXPECT_EQ(cl->ShouldPost(&f, c.simulated, false), c.want) << c.name;
  }
  FightBuilder b("Boss", "The Sanctum [Raid]", testsupport::kStartUnix, 60);
  b.Fight().TotalDamage = 10;
  auto off = NewClient("http://x/", false);
  EXPECT_FALSE(off->ShouldPost(&b.Fight(), true, false));
  auto batch = NewClient("http://x/", true);
  EXPECT_FALSE(batch->ShouldPost(&b.Fight(), false, true));
  // Only this flag changes between the refusal above and the acceptance below. The batch mode
  // skips the age test, so no clock is needed.
  batch->PostInBatch = true;
  EXPECT_TRUE(batch->ShouldPost(&b.Fight(), false, true));
  EXPECT_FALSE(batch->ShouldPost(nullptr, false, true));
  EXPECT_FALSE(NewClient("  ", true)->ShouldPost(&b.Fight(), false, true));
}

}  // namespace
}  // namespace vantorel::discord
