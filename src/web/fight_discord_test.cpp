/*
 * Drives the two routes that post to Discord, one for a fight or a zone run and one for a graph's
 * picture, against a fake webhook in the same process. The fake runs on its own thread and keeps
 * each request, so a test can check both the answer to the browser and what was sent on. Each test
 * posts first without a webhook, then calls UseWebhook, and last makes the fake refuse.
 */
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "discord/discord.h"
#include "web/testing/saved_fights.h"
#include "web/discord_family.h"

namespace vantorel::web {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::SavedFight;

constexpr std::string_view kBoundary = "XyZ";

// form writes a multipart body with an "image" file (when given) and a
// "title" field.
std::string form(const std::string* image, std::string_view title) {
  std::string b;
  if (image != nullptr) {
    b += fmt::format("--{}\r\nContent-Disposition: form-data; name=\"image\"; filename=\"g.png\"\r\n"
                     "Content-Type: image/png\r\n\r\n",
                     kBoundary);
    b += *image + "\r\n";
  }
  b += fmt::format("--{}\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\n{}\r\n--{}--\r\n", kBoundary, title,
                   kBoundary);
  return b;
}

std::string png(size_t size) {
  // These eight signature bytes are all of the picture that the route checks, so the rest is
  // filler. A size under 8 would cut the signature itself.
  std::string p = "\x89PNG\r\n\x1a\n";
  p.resize(size, 'p');
  return p;
}

// A dashboard over saved fights and a fake webhook on 127.0.0.1 that keeps
// what it got.
class FightDiscordTest : public testing::SavedFightsTest {
 protected:
  void SetUp() override {
    // Port 0 lets the system pick a free port. Listening comes before the thread starts, so the
    // address is known by the time a test posts.
    auto port = hook_.Listen("127.0.0.1", 0);
    ASSERT_TRUE(port) << port.error().message();
    webhook_ = "http://127.0.0.1:" + std::to_string(*port) + "/api/webhooks/1/SECRET";
    task_ = std::jthread([this] {
      (void)hook_.Serve(
          [this](const Request& r, Response& w) {
            std::lock_guard lock(mu_);
            got_.push_back(r);
            if (refuse_) w.status = 400;
          },
          std::make_shared<Hub>());
    });
  }
  void TearDown() override { hook_.Close(); }
  // The posts carry up to 8 MiB to the test's own webhook, which a loaded
  // machine may take longer than the program's 10 s to take in.
  void UseWebhook() {
    std::shared_ptr<discord::Client> c = discord::NewClient(webhook_, false);
    c->HTTP = std::make_shared<discord::HTTPClient>(discord::HTTPClient{.Timeout = std::chrono::minutes(2)});
    server_->Discord().SetClient(std::move(c));
  }
  std::vector<Request> got() {
    std::lock_guard lock(mu_);
    return got_;
  }
  Response PostGraph(std::string body) {
    return Post(url("1", "/discord/graph"), std::move(body),
                {{"Content-Type", fmt::format("multipart/form-data; boundary={}", kBoundary)}});
  }

  HTTPServer hook_;
  std::string webhook_;
  std::mutex mu_;
  std::vector<Request> got_;
  bool refuse_ = false;
  // Declared last, so it is destroyed and joined first, while the mutex, the list and the server
  // that its thread uses still exist.
  std::jthread task_;
};

TEST_F(FightDiscordTest, ParsePostsAnswerABadge) {
  std::vector<SavedFight> run;
  for (int64_t id = 1; id <= 2; ++id) {
    run.push_back(SavedFight{.id = id, .start = testing::kFightStart + 60 * id});
  }
  SaveEarlier(run);
  Start();
  Response w = Post(url("1", "/discord"));
  EXPECT_EQ(w.status, 200);
  EXPECT_EQ(w.body, "<span class=\"badge badge-error\">Set a Discord webhook in Settings first</span>");
  UseWebhook();
  w = Post(url("abc", "/discord"));
  EXPECT_EQ(w.body, "<span class=\"badge badge-error\">invalid encounter id</span>");
  w = Post(url("1", "/discord"));
  EXPECT_EQ(w.body, "<span class=\"badge badge-ok\">Posted to Discord</span>");
  // A zone run is posted as one text over its fights.
  w = Post(url("zone-1", "/discord"));
  EXPECT_EQ(w.body, "<span class=\"badge badge-ok\">Posted to Discord</span>");
  auto posts = got();
  // Two posts came from four requests: the one without a webhook and the one with the bad id must
  // send nothing, which makes posts[1] the zone run.
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_THAT(nlohmann::json::parse(posts[1].body)["content"].get<std::string>(), HasSubstr("All: Hall [Heroic]"));
  // A refused post says why, never where it went.
  refuse_ = true;
  w = Post(url("1", "/discord"));
  EXPECT_THAT(w.body, HasSubstr("badge-error"));
  EXPECT_THAT(w.body, Not(HasSubstr("SECRET")));
}

TEST_F(FightDiscordTest, GraphUploads) {
  SaveEarlier({SavedFight{}});
  Start();
  const std::string ok = png(100);
  const std::string gif = "GIF89a and more";
  const std::string empty;
  // The route takes a body of up to 8,454,144 bytes. This picture uses 8,388,608 and leaves room
  // for the part headers and the title; the 9 MiB one has 9,437,184 and is over the limit by
  // itself.
  const std::string exact = png(size_t{8} << 20);
  const std::string over = png(size_t{9} << 20);
  // The picture is checked before the webhook, so it takes a valid one to get as far as the 409.
  Response w = PostGraph(form(&ok, "t"));
  EXPECT_EQ(w.status, 409);
  EXPECT_EQ(w.body, "Set a Discord webhook in Settings first.\n");
  UseWebhook();
  struct Case {
    std::string name;
    std::string body;
    int status;
    std::string text;
  };
  const Case cases[] = {
      {"gif", form(&gif, "t"), 400, "That isn't a PNG picture.\n"},
      {"empty file", form(&empty, "t"), 400, "That isn't a PNG picture.\n"},
      {"no file", form(nullptr, "t"), 400, "No picture to post.\n"},
      {"not a form", "hello", 400, "The picture is too big or didn't arrive.\n"},
      {"9 MiB", form(&over, "t"), 400, "The picture is too big or didn't arrive.\n"},
      {"8 MiB", form(&exact, "t"), 200, "Posted to Discord\n"},
      {"long title", form(&ok, "  " + std::string(400, 'y') + "  "), 200, "Posted to Discord\n"},
  };
  for (const Case& c : cases) {
    w = PostGraph(c.body);
    EXPECT_EQ(w.status, c.status) << c.name;
    EXPECT_EQ(w.body, c.text) << c.name;
  }
  const auto posts = got();
  // Of the cases, just "8 MiB" and "long title" are sent on, in that order, so posts[1] has the
  // long title.
  ASSERT_EQ(posts.size(), 2u);
  // Blanks are trimmed before the cut to 300 characters; cutting first would leave 298 of the
  // letters behind the two leading blanks. The quote shows that the title ends right there.
  EXPECT_THAT(posts[1].body, HasSubstr(std::string(300, 'y') + "\""));
  EXPECT_THAT(posts[1].body, Not(HasSubstr(std::string(301, 'y'))));
  EXPECT_THAT(posts[1].body, HasSubstr("Vantorel graph.png"));

  refuse_ = true;
  w = PostGraph(form(&ok, "t"));
  EXPECT_EQ(w.status, 502);
  EXPECT_THAT(w.body, Not(HasSubstr("SECRET")));
}

}  // namespace
}  // namespace vantorel::web
