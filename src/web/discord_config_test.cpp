/*
 * Drives the Discord settings routes through a whole server whose settings file lies in a
 * temporary folder. Posts go through one helper that adds the form type and an origin, and the
 * tests then look at the answer, the client in force and the file on disk. Besides saving, they
 * check that the webhook address doesn't come back in errors, console output or pages for other
 * devices, and that failed writes and foreign origins are answered as such.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testsupport/files.h"
#include "testsupport/temp_dir.h"
#include "web/funcs.h"
#include "web/server.h"
#include "web/testing/client.h"

namespace vantorel::web {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using testing::kForm;
using testing::kOrigin;

// The default origin is one the server accepts. Passing another is how a test plays a foreign
// page.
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
    // Starts from an empty settings object. The unnamed stream is closed at the end of the
    // statement, so the text is on disk before a test begins.
    std::ofstream(server_->Options().ConfigPath) << "{}\n";
  }
  // Declared before server_ and so destroyed after it: the folder outlives the server that writes
  // there.
  testsupport::TempDir dir_;
  std::unique_ptr<Server> server_;
};

TEST_F(DiscordConfigTest, SavesTheFormAndShowsIt) {
  Response w = testing::Call(*server_, "GET", "/settings/discord");
  EXPECT_EQ(w.status, 200);
  EXPECT_THAT(w.body, HasSubstr(R"(name="webhook_url" value="")"));
  EXPECT_THAT(w.body, HasSubstr(R"(value="30")"));

  // Each + around the address decodes to a space, which the handler must trim off.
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
  // Reading the file shows that the save reached the disk and not just the client in memory.
  const std::string saved = testsupport::ReadAll(server_->Options().ConfigPath);
  EXPECT_THAT(saved, HasSubstr(R"("discord_webhook_url": "https://discord.example/hook")"));
  EXPECT_THAT(saved, HasSubstr(R"("discord_min_duration_seconds": 45)"));
  EXPECT_THAT(testing::Call(*server_, "GET", "/settings/discord").body, HasSubstr(R"(value="45")"));

  // The first bad value follows a saved 45, so getting 30 shows that the default is used and the
  // old value isn't kept.
  for (const char* bad : {"x", "-5", "4.5", ""}) {
    post(*server_, "/settings/discord", std::string("webhook_url=h&min_duration_seconds=") + bad);
    EXPECT_EQ(server_->DiscordClient()->MinDurationSec, 30) << bad;
  }
  // %zz is no valid escape, so the body can't be parsed.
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
    // Port 0 lets the system choose a free port. The probe goes away at the end of the block, so
    // nothing listens there when the test message is sent.
    HTTPServer probe;
    closed = *probe.Listen("127.0.0.1", 0);
  }
  const std::string url = "http://127.0.0.1:" + std::to_string(closed) + "/api/webhooks/1/SECRET<b>";
  // The address holds < and >, so it is escaped to survive the form.
  post(*server_, "/settings/discord", "webhook_url=" + QueryEscape(url) + "&auto_post=true");
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  w = post(*server_, "/settings/discord/test", "");
  // Both captures end before the first check, so that messages of failed checks aren't swallowed.
  const std::string console = ::testing::internal::GetCapturedStderr() + ::testing::internal::GetCapturedStdout();
  EXPECT_THAT(w.body, HasSubstr("❌ Error: error sending webhook request: could not connect"));
  EXPECT_THAT(w.body, Not(HasSubstr("SECRET")));
  EXPECT_THAT(console, Not(HasSubstr("SECRET")));
  EXPECT_THAT(testing::Call(*server_, "GET", "/api/status").body, Not(HasSubstr("SECRET")));
}

// Needs its own server, bound to every interface. Requests go straight into Handle with the peer
// set by hand, so no real second device is needed.
TEST(DiscordConfigPeers, OnlyThisPCSeesTheWebhookAddress) {
  testsupport::TempDir dir;
  const std::string path = (dir.path() / "config.json").string();
  std::ofstream(path) << "{}\n";
  auto s = NewServer({.BindAddress = "0.0.0.0", .ConfigPath = path}, {});
  ASSERT_TRUE(s) << s.error().message();
  Server& server = **s;
  const auto fromDevice = [&](std::string peer) {
    Request r;
    r.method = "GET";
    r.target = "/settings/discord";
    r.peer = std::move(peer);
    // The Host is the same in every call, also for the loopback peers below, so the peer address
    // alone makes the difference.
    r.headers.Set("Host", "192.168.1.5:7182");
    Response w;
    server.Handle(r, w);
    return w;
  };
  Response w = fromDevice("192.168.1.20");
  EXPECT_EQ(w.status, 200);
  EXPECT_THAT(w.body, HasSubstr("No webhook address is set."));

  post(server, "/settings/discord", "webhook_url=https%3A%2F%2Fdiscord.example%2Fapi%2Fwebhooks%2F1%2FSECRET");
  // Addresses of the home network count as other devices: they learn that an address is set, but
  // the field stays empty.
  for (const char* peer : {"192.168.1.20", "fe80::1", "10.0.0.7"}) {
    w = fromDevice(peer);
    EXPECT_EQ(w.status, 200) << peer;
    EXPECT_THAT(w.body, Not(HasSubstr("SECRET"))) << peer;
    EXPECT_THAT(w.body, HasSubstr(R"(name="webhook_url" value="")")) << peer;
    EXPECT_THAT(w.body, HasSubstr("A webhook address is set")) << peer;
  }
  // Loopback, in IPv4 and IPv6, is what counts as this PC.
  for (const char* peer : {"127.0.0.1", "::1"}) {
    w = fromDevice(peer);
    EXPECT_THAT(w.body, HasSubstr("SECRET")) << peer;
    EXPECT_THAT(w.body, Not(HasSubstr("A webhook address is set"))) << peer;
  }
}

TEST_F(DiscordConfigTest, AFailedWriteIsToldNotCalledSaved) {
  // A folder where the settings file should be: the write fails.
  std::filesystem::remove(server_->Options().ConfigPath);
  std::filesystem::create_directory(server_->Options().ConfigPath);
  Response w = post(*server_, "/settings/discord", "webhook_url=https%3A%2F%2Fdiscord.example%2Fhook&auto_post=true");
  // The failure is told in the badge, not in the status.
  EXPECT_EQ(w.status, 200);
  EXPECT_THAT(w.body, Not(HasSubstr("saved!")));
  EXPECT_THAT(w.body, HasSubstr("badge-error"));
  EXPECT_THAT(w.body, HasSubstr("❌ Could not save the Discord settings: "));
}

TEST_F(DiscordConfigTest, ForeignOriginsChangeNothing) {
  // Contents unlike the {} from SetUp, so that any rewrite of the file would show.
  const std::string before = "{\"theme\": \"dark\"}\n";
  { std::ofstream(server_->Options().ConfigPath) << before; }
  for (const char* route : {"/settings/discord", "/settings/discord/test"}) {
    Response w = post(*server_, route, "webhook_url=http%3A%2F%2Fx%2F&auto_post=true", {"Origin", "http://evil.example"});
    EXPECT_EQ(w.status, 403) << route;
  }
  EXPECT_EQ(testsupport::ReadAll(server_->Options().ConfigPath), before);
  // Still null: the refused posts never got as far as building a client.
  EXPECT_EQ(server_->DiscordClient(), nullptr);
}

}  // namespace
}  // namespace vantorel::web
