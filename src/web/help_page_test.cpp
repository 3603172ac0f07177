/*
 * Tests the manual through a whole server, so that routing, the page layout and the embedded pages
 * and pictures are checked together. Requests are handed to the server by testing::Call and the
 * answers compared as text, which ties the tests to titles, slugs and markup of the real manual.
 */
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "web/help_family.h"
#include "web/server.h"
#include "web/testing/client.h"

namespace vantorel::web {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Gives each test its own server with default settings. The port test builds its own servers
// instead, because the port is part of the configuration.
class HelpPage : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = NewServer({}, {});
    ASSERT_TRUE(s) << s.error().message();
    server_ = std::move(*s);
  }
  Response get(std::string target, std::initializer_list<std::pair<std::string, std::string>> headers = {}) {
    return testing::Call(*server_, "GET", std::move(target), headers);
  }
  std::unique_ptr<Server> server_;
};

TEST_F(HelpPage, OpensAtGettingStartedAndMatchesSlugsExactly) {
  for (const char* path : {"/help", "/help/"}) {
    const Response w = get(path);
    EXPECT_EQ(w.status, 302) << path;
    EXPECT_EQ(w.headers.Get("Location"), "/help/getting-started") << path;
  }
  // Slugs match byte for byte: a capital, an underscore or a file ending is a different name.
  // "/help/images" without the last slash is read as a page called "images", which does not exist.
  for (const char* path : {"/help/Live", "/help/known_gaps", "/help/known-gaps.md", "/help/images"}) {
    const Response w = get(path);
    EXPECT_EQ(w.status, 404) << path;
    EXPECT_EQ(w.body, "404 page not found\n") << path;
  }
}

TEST_F(HelpPage, ShowsThePageWithItsMenu) {
  const Response w = get("/help/known-gaps");
  EXPECT_EQ(w.status, 200);
  EXPECT_THAT(w.body, HasSubstr("<title>Known Gaps and Limitations · Vantorel</title>"));
  EXPECT_THAT(w.body, HasSubstr(R"(<a href="/help" class="active" aria-current="page">Help</a>)"));
  EXPECT_THAT(w.body, HasSubstr(R"(<a href="/help/known-gaps" class="active" aria-current="page">Known gaps</a>)"));
  EXPECT_THAT(w.body, HasSubstr(R"(<a href="/help/getting-started">Getting Started</a>)"));
  EXPECT_THAT(w.body, HasSubstr(R"(<a href="/help/credits">Credits</a>)"));
  EXPECT_THAT(w.body, HasSubstr(R"(<h1 id="known-gaps-and-limitations">Known Gaps and Limitations</h1>)"));
  EXPECT_THAT(w.body, HasSubstr("<article class=\"help-article\" data-keywords=\"timeline zone start stop "));
  EXPECT_THAT(w.body, HasSubstr(" add set clear\">"));
  // The last blank and "clear" make 1 + 5 = 6 characters, so the list ends in that word without a
  // trailing blank.
  EXPECT_EQ(HelpView::Keywords().size() - std::string(HelpView::Keywords()).find_last_of(' '), 6u);

  // From inside the dashboard, the page comes without the layout.
  const Response part = get("/help/guides", {{"HX-Request", "true"}});
  // With HX-Request set only the inner part is sent, so the title has to travel in the HX-Title
  // header.
  EXPECT_THAT(part.body, Not(HasSubstr("<html")));
  EXPECT_THAT(part.body, HasSubstr(R"(<span class="ge-keyword">)"));
  EXPECT_EQ(part.headers.Get("HX-Title"), "Guides and timelines · Vantorel");
}

// The pages' links to the dashboard carry the port it listens on.
TEST_F(HelpPage, LinksToTheDashboardUseItsPort) {
  struct Case {
    int port;
    std::string address;
  };
  // Port 0 must leave the written address alone; 7300 must replace every occurrence, which the
  // check for a leftover "localhost:7182" confirms.
  for (const Case& c : {Case{0, "http://localhost:7182"}, Case{7300, "http://localhost:7300"}}) {
    auto s = NewServer({.Port = c.port}, {});
    ASSERT_TRUE(s) << s.error().message();
    for (const char* page : {"/help/getting-started", "/help/overlays", "/help/meter-in-obs"}) {
      const Response w = testing::Call(**s, "GET", page, {});
      EXPECT_EQ(w.status, 200) << page;
      EXPECT_THAT(w.body, HasSubstr(c.address)) << c.port << page;
      if (c.port != 0) {
        EXPECT_THAT(w.body, Not(HasSubstr("localhost:7182"))) << page;
      }
    }
  }
  // The overlay's address is a link to the port's overlay.
  auto s = NewServer({.Port = 7300}, {});
  ASSERT_TRUE(s);
  // Both the link target and its visible text must carry the new port.
  EXPECT_THAT(testing::Call(**s, "GET", "/help/overlays", {}).body,
              HasSubstr(R"(<a href="http://localhost:7300/overlay">http://localhost:7300/overlay</a>)"));
}

TEST_F(HelpPage, ServesItsPictures) {
  const Response w = get("/help/images/live.png");
  EXPECT_EQ(w.status, 200);
  EXPECT_EQ(w.headers.Get("Content-Type"), "image/png");
  EXPECT_TRUE(w.body.starts_with("\x89PNG"));
  // An empty name, an unknown one and a path that climbs out of the pictures' folder all end in
  // 404.
  for (const char* path : {"/help/images/", "/help/images/none.png", "/help/images/../getting_started.md"}) {
    EXPECT_EQ(get(path).status, 404) << path;
  }
}

}  // namespace
}  // namespace vantorel::web
