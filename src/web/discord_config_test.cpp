#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "testsupport/files.h"
#include "testsupport/temp_dir.h"
#include "web/funcs.h"
#include "web/server.h"
#include "web/test_client.h"

namespace vantorel::web {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

const std::pair<std::string, std::string> kForm = {"Content-Type", "application/x-www-form-urlencoded"};
const std::pair<std::string, std::string> kOrigin = {"Origin", "http://127.0.0.1:7182"};

Response post(const Server& s, std::string target, std::string body,
              std::pair<std::string, std::string> origin = kOrigin) {
  return testing::Call(s, "POST", std::move(target), {kForm, origin}, std::move(body));
}

class DiscordConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = NewServer({.ConfigPath = (dir_.path() / "config.json").string()}, {});
    ASSERT_TRUE(s) << s.error().message();
    server_ = std::move(*s);
    std::ofstream(server_->Options().ConfigPath) << "{}\n";
  }
  testsupport::TempDir dir_;
  std::unique_ptr<Server> server_;
};

TEST_F(DiscordConfigTest, SavesTheFormAndShowsIt) {
  Response w = testing::Call(*server_, "GET", "/settings/discord");
  EXPECT_EQ(w.status, 200);
  EXPECT_THAT(w.body, HasSubstr(R"(name="webhook_url" value="")"));
  EXPECT_THAT(w.body, HasSubstr(R"(value="30")"));

  w = post(*server_, "/settings/discord",
           "webhook_url=+https%3A%2F%2Fdiscord.example%2Fhook+&auto_post=true&post_in_simulation=on"
           "&post_in_batch=true&min_duration_seconds=45");
  EXPECT_EQ(w.status, 200);
  EXPECT_EQ(w.headers.Get("Content-Type"), "text/html; charset=utf-8");
  EXPECT_THAT(w.body, HasSubstr("✓ Discord settings saved!"));
  EXPECT_THAT(w.body, HasSubstr("badge-ok"));
  auto c = server_->DiscordClient();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->WebhookURL, "https://discord.example/hook");
  EXPECT_TRUE(c->AutoPost);
  EXPECT_FALSE(c->PostInSimulation);  // only "true" turns a box on
  EXPECT_TRUE(c->PostInBatch);
  EXPECT_EQ(c->MinDurationSec, 45);
  const std::string saved = testsupport::ReadAll(server_->Options().ConfigPath);
  EXPECT_THAT(saved, HasSubstr(R"("discord_webhook_url": "https://discord.example/hook")"));
  EXPECT_THAT(saved, HasSubstr(R"("discord_min_duration_seconds": 45)"));
  EXPECT_THAT(testing::Call(*server_, "GET", "/settings/discord").body, HasSubstr(R"(value="45")"));

  for (const char* bad : {"x", "-5", "4.5", ""}) {
    post(*server_, "/settings/discord", std::string("webhook_url=h&min_duration_seconds=") + bad);
    EXPECT_EQ(server_->DiscordClient()->MinDurationSec, 30) << bad;
  }
  w = post(*server_, "/settings/discord", "webhook_url=%zz");
  EXPECT_EQ(w.status, 400);
  EXPECT_EQ(w.body, "invalid form\n");
}

TEST_F(DiscordConfigTest, TestButtonAndTheSecret) {
  Response w = post(*server_, "/settings/discord/test", "");
  EXPECT_THAT(w.body, HasSubstr("⚠️ Enter a Webhook URL first"));
  EXPECT_THAT(w.body, HasSubstr("badge-error"));

  // A closed port: its address holds a secret that must not come back.
  int closed = 0;
  {
    HTTPServer probe;
    closed = *probe.Listen("127.0.0.1", 0);
  }
  const std::string url = "http://127.0.0.1:" + std::to_string(closed) + "/api/webhooks/1/SECRET<b>";
  post(*server_, "/settings/discord", "webhook_url=" + QueryEscape(url) + "&auto_post=true");
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  w = post(*server_, "/settings/discord/test", "");
  const std::string console = ::testing::internal::GetCapturedStderr() + ::testing::internal::GetCapturedStdout();
  EXPECT_THAT(w.body, HasSubstr("❌ Error: error sending webhook request: could not connect"));
  EXPECT_THAT(w.body, Not(HasSubstr("SECRET")));
  EXPECT_THAT(console, Not(HasSubstr("SECRET")));
  EXPECT_THAT(testing::Call(*server_, "GET", "/api/status").body, Not(HasSubstr("SECRET")));
}

TEST_F(DiscordConfigTest, ForeignOriginsChangeNothing) {
  const std::string before = "{\"theme\": \"dark\"}\n";
  { std::ofstream(server_->Options().ConfigPath) << before; }
  for (const char* route : {"/settings/discord", "/settings/discord/test"}) {
    Response w = post(*server_, route, "webhook_url=http%3A%2F%2Fx%2F&auto_post=true", {"Origin", "http://evil.example"});
    EXPECT_EQ(w.status, 403) << route;
  }
  EXPECT_EQ(testsupport::ReadAll(server_->Options().ConfigPath), before);
  EXPECT_EQ(server_->DiscordClient(), nullptr);
}

}  // namespace
}  // namespace vantorel::web
