#include "web/mux.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vantorel::web {
namespace {

// A mux whose every handler answers its own pattern and the path values
// it was given, so a test sees which pattern won.
Mux muxOf(const std::vector<std::string>& patterns) {
  Mux m;
  for (const std::string& p : patterns) {
    auto st = m.Handle(p, [p](const Request& r, Response& w) {
      w.body = p;
      for (const auto& [k, v] : r.pathValues) w.body += " " + k + "=" + v;
    });
    EXPECT_TRUE(st) << p << ": " << st.error().message();
  }
  return m;
}

struct Want {
  int status;
  std::string body;   // the winning pattern and its values, or the error text
  std::string allow;  // for 405
};

Want serve(const Mux& m, std::string method, std::string target) {
  Request r;
  r.method = std::move(method);
  r.target = std::move(target);
  Response w;
  m.Serve(r, w);
  return {w.status, w.body, w.headers.Get("Allow")};
}

TEST(MuxTest, PrecedenceTable) {
  // Registered in an order that puts the general patterns first: the
  // choice must not depend on it.
  const Mux m = muxOf({
      "GET /static/",
      "GET /encounters/{session}/{id}",
      "GET /encounters/{session}/{id}/players",
      "GET /encounters/import/status",
      "POST /encounters/import/cancel",
      "GET /encounters",
      "GET /{$}",
      "GET /help",
      "GET /help/{page}",
      "GET /help/{$}",
      "GET /help/images/",
      "GET /triggers/quick",
      "POST /triggers/quick",
      "PUT /api/live/swap",
      "POST /triggers/inbox/{action}",
      "GET /files/{rest...}",
      "/any",
      "DELETE /any",
  });
  struct Case {
    std::string method, target;
    Want want;
  };
  const Case cases[] = {
      {"GET", "/", {200, "GET /{$}"}},
      {"GET", "/?x=1", {200, "GET /{$}"}},
      {"GET", "/x", {404, "404 page not found\n"}},
      {"GET", "/static/app.js", {200, "GET /static/"}},
      {"GET", "/static/", {200, "GET /static/"}},
      {"GET", "/static/vendor/a.js", {200, "GET /static/"}},
      {"GET", "/encounters", {200, "GET /encounters"}},
      {"GET", "/encounters/import/status", {200, "GET /encounters/import/status"}},
      {"GET", "/encounters/import/other", {200, "GET /encounters/{session}/{id} session=import id=other"}},
      {"GET", "/encounters/live/0/players", {200, "GET /encounters/{session}/{id}/players session=live id=0"}},
      // A literal that fails further down gives way to the wildcard.
      {"GET", "/encounters/import/cancel", {200, "GET /encounters/{session}/{id} session=import id=cancel"}},
      // An escaped slash stays inside its segment, decoded.
      {"GET", "/encounters/a%2Fb/7", {200, "GET /encounters/{session}/{id} session=a/b id=7"}},
      {"GET", "/encounters/1/2/extra", {404, "404 page not found\n"}},
      {"GET", "/help", {200, "GET /help"}},
      {"GET", "/help/", {200, "GET /help/{$}"}},
      {"GET", "/help/start", {200, "GET /help/{page} page=start"}},
      {"GET", "/help/images/a.png", {200, "GET /help/images/"}},
      {"GET", "/help/images", {200, "GET /help/{page} page=images"}},
      {"GET", "/files/a/b%20c", {200, "GET /files/{rest...} rest=a/b c"}},
      {"GET", "/any", {200, "/any"}},
      {"DELETE", "/any", {200, "DELETE /any"}},
      {"PATCH", "/any", {200, "/any"}},
      // HEAD takes the GET pattern.
      {"HEAD", "/encounters", {200, "GET /encounters"}},
      {"HEAD", "/", {200, "GET /{$}"}},
      // Only other methods match: 405 with every method that does.
      {"POST", "/encounters/import/status", {405, "Method Not Allowed\n", "GET, HEAD"}},
      {"POST", "/encounters/1/2", {405, "Method Not Allowed\n", "GET, HEAD"}},
      {"GET", "/encounters/import/cancel/x", {404, "404 page not found\n"}},
      {"DELETE", "/triggers/quick", {405, "Method Not Allowed\n", "GET, HEAD, POST"}},
      {"POST", "/api/live/swap", {405, "Method Not Allowed\n", "PUT"}},
      {"GET", "/triggers/inbox/accept", {405, "Method Not Allowed\n", "POST"}},
      {"POST", "/triggers/inbox/accept", {200, "POST /triggers/inbox/{action} action=accept"}},
  };
  for (const Case& c : cases) {
    const Want got = serve(m, c.method, c.target);
    EXPECT_EQ(got.status, c.want.status) << c.method << " " << c.target;
    EXPECT_EQ(got.body, c.want.body) << c.method << " " << c.target;
    EXPECT_EQ(got.allow, c.want.allow) << c.method << " " << c.target;
  }
}

TEST(MuxTest, TheRootSubtreeTakesWhatNothingElseDoes) {
  const Mux m = muxOf({"GET /", "GET /{$}", "GET /live", "POST /api/x"});
  EXPECT_EQ(serve(m, "GET", "/").body, "GET /{$}");
  EXPECT_EQ(serve(m, "GET", "/live").body, "GET /live");
  EXPECT_EQ(serve(m, "GET", "/live/more").body, "GET /");
  // The subtree under GET makes GET an allowed method for any path.
  EXPECT_EQ(serve(m, "PUT", "/api/x").allow, "GET, HEAD, POST");
}

TEST(MuxTest, NothingMatches) {
  const Mux m = muxOf({"GET /{$}", "GET /live", "POST /live/x", "GET /static/"});
  for (const char* target : {"/x", "/live/", "/static", "/live/y", "//live"}) {
    const Want got = serve(m, "GET", target);
    EXPECT_EQ(got.status, 404) << target;
    EXPECT_EQ(got.body, "404 page not found\n") << target;
  }
  // The root alone, not what is below it.
  EXPECT_EQ(serve(m, "GET", "/").status, 200);
  EXPECT_EQ(serve(m, "HEAD", "/x").status, 404);
}

TEST(MuxTest, BadAndDuplicatePatterns) {
  Mux m;
  const Handler h = [](const Request&, Response&) {};
  ASSERT_TRUE(m.Handle("GET /a/{id}", h));
  EXPECT_EQ(m.Handle("GET /a/{other}", h).error().message(), R"(pattern "GET /a/{other}" conflicts with "GET /a/{id}")");
  // The same path under another method is no conflict.
  EXPECT_TRUE(m.Handle("POST /a/{id}", h));
  for (const char* bad : {"GET a", "GET /{$}/x", "GET /a{b}", "GET /{}", "GET /{x...}/y", "GET /a/{b"}) {
    EXPECT_FALSE(m.Handle(bad, h)) << bad;
  }
}

}  // namespace
}  // namespace vantorel::web
