#include "web/guard.h"

#include <unistd.h>
#include <zlib.h>

#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/strings.h"
#include "web/fakes.h"
#include "web/http.h"
#include "web/server.h"
#include "web/test_client.h"

namespace vantorel::web {
namespace {

Request req(std::string method, std::string host, std::string origin = "", std::string peer = "127.0.0.1") {
  Request r;
  r.method = std::move(method);
  r.target = "/api/status";
  r.peer = std::move(peer);
  if (!host.empty()) r.headers.Set("Host", host);
  if (!origin.empty()) r.headers.Set("Origin", origin);
  return r;
}

Response through(bool loopbackOnly, const Request& r) {
  Response w;
  guard(loopbackOnly, [](const Request&, Response& res) { res.body = "ok"; })(r, w);
  return w;
}

TEST(GuardTest, LoopbackHosts) {
  struct Case {
    std::string host;
    bool loopback;
  };
  const Case cases[] = {
      {"localhost:7182", true}, {"LOCALHOST:7182", true}, {"127.0.0.2:7182", true}, {"[::1]:7182", true},
      {"127.0.0.1", true},      {"::1", true},            {"localhost", true},      {"192.168.1.5:7182", false},
      {"example.com:7182", false}, {"", false},           {"[::2]:7182", false},    {"127.evil.example", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isLoopbackHost(c.host), c.loopback) << c.host;
  EXPECT_TRUE(isLoopbackBind(""));
  EXPECT_TRUE(isLoopbackBind("::1"));
  EXPECT_FALSE(isLoopbackBind("0.0.0.0"));
}

// The guard's steps, bound to the loopback address (loopbackOnly) and to
// every address, for requests from this PC and from another device.
TEST(GuardTest, Refusals) {
  struct Case {
    std::string name;
    bool loopbackOnly;
    Request r;
    int status;
    std::string body;
  };
  Request upgrade = req("GET", "127.0.0.1:7182", "http://evil.example");
  upgrade.headers.Set("Upgrade", "WebSocket");
  Request upgradeSame = req("GET", "127.0.0.1:7182", "http://127.0.0.1:7182");
  upgradeSame.headers.Set("Upgrade", "websocket");
  char name[256] = {0};
  ASSERT_EQ(gethostname(name, sizeof name - 1), 0);
  const std::string machine = std::string(name) + ":7182";
  const std::string machineLocal = std::string(name) + ".local:7182";
  // A page of a name rebound to this machine posts to its own origin.
  auto own = [](std::string host) { return req("POST", host, "http://" + host); };
  const Case cases[] = {
      {"LAN host", true, req("GET", "192.168.1.5:7182"), 403, "forbidden host\n"},
      {"DNS name", true, req("GET", "vantorel.example:7182"), 403, "forbidden host\n"},
      {"capital localhost", true, req("GET", "LOCALHOST:7182"), 200, "ok"},
      {"any host when bound widely", false, req("GET", "192.168.1.5:7182"), 200, "ok"},
      {"POST without Origin", true, req("POST", "localhost:7182"), 200, "ok"},
      {"POST of the same origin", true, req("POST", "localhost:7182", "http://LOCALHOST:7182"), 200, "ok"},
      {"POST from a null origin", true, req("POST", "localhost:7182", "null"), 403, "cross-origin request refused\n"},
      {"POST from 127.0.0.1 to localhost", true, req("POST", "localhost:7182", "http://127.0.0.1:7182"), 403,
       "cross-origin request refused\n"},
      {"GET from a foreign page", true, req("GET", "localhost:7182", "http://evil.example"), 200, "ok"},
      {"upgrade from a foreign page", true, upgrade, 403, "cross-origin websocket refused\n"},
      {"upgrade from the dashboard", true, upgradeSame, 200, "ok"},
      // Bound widely, other devices may look but never change anything.
      {"POST from the LAN", false, req("POST", "192.168.1.5:7182", "", "192.168.1.5"), 403,
       "Only the PC Vantorel runs on can do that\n"},
      {"DELETE from the LAN", false, req("DELETE", "192.168.1.5:7182", "", "192.168.1.5"), 403,
       "Only the PC Vantorel runs on can do that\n"},
      {"GET from the LAN", false, req("GET", "192.168.1.5:7182", "", "192.168.1.5"), 200, "ok"},
      {"HEAD from the LAN", false, req("HEAD", "192.168.1.5:7182", "", "192.168.1.5"), 200, "ok"},
      {"POST from this PC over IPv6", false, req("POST", "[::1]:7182", "", "::1"), 200, "ok"},
      // Bound widely, a Host that is a DNS name must be this machine's.
      {"rebound name when bound widely", false, own("attacker.example:7182"), 403, "forbidden host\n"},
      {"rebound name without port", false, own("attacker.example"), 403, "forbidden host\n"},
      {"rebound name, GET from the LAN", false, req("GET", "attacker.example:7182", "", "192.168.1.5"), 403,
       "forbidden host\n"},
      {"machine name as a prefix", false, own(std::string(name) + ".attacker.example:7182"), 403,
       "forbidden host\n"},
      {"127.0.0.1 when bound widely", false, own("127.0.0.1:7182"), 200, "ok"},
      {"[::1] when bound widely", false, own("[::1]:7182"), 200, "ok"},
      {"localhost when bound widely", false, own("localhost:7182"), 200, "ok"},
      {"LAN address without port", false, req("GET", "192.168.1.5", "", "192.168.1.5"), 200, "ok"},
      {"IPv6 LAN address", false, req("GET", "[fe80::1]:7182", "", "fe80::1"), 200, "ok"},
      {"the machine's name", false, own(machine), 200, "ok"},
      {"the machine's name in .local", false, own(machineLocal), 200, "ok"},
      {"the machine's name on a loopback bind", true, req("GET", machine), 403, "forbidden host\n"},
  };
  for (const Case& c : cases) {
    const Response w = through(c.loopbackOnly, c.r);
    EXPECT_EQ(w.status, c.status) << c.name;
    EXPECT_EQ(w.body, c.body) << c.name;
    if (c.status == 403) {
      EXPECT_EQ(w.headers.Get("X-Content-Type-Options"), "nosniff") << c.name;
      EXPECT_EQ(w.headers.Get("Content-Type"), "text/plain; charset=utf-8") << c.name;
    }
  }
}

// Every page route that answers HTML says it may not be framed, the
// overlay page included; the guard's own refusals are plain text.
TEST(GuardTest, NoHTMLAnswerMayBeFramed) {
  // With an updater, whose banner and panel are HTML too.
  testing::FakeUpdates updates;
  auto made = NewServer({}, {.Updates = &updates});
  ASSERT_TRUE(made) << made.error().message();
  const Server& s = **made;
  int pages = 0;
  bool overlay = false;
  for (const RouteInfo& route : s.Table()) {
    if (route.Method != "GET" || route.Path.find('{') != std::string_view::npos || route.Path == "/ws") continue;
    const Response w = testing::Call(s, "GET", std::string(route.Path));
    if (!core::ToLowerText(w.headers.Get("Content-Type")).starts_with("text/html")) continue;
    ++pages;
    overlay = overlay || route.Path == "/overlay";
    EXPECT_EQ(w.headers.Get("X-Frame-Options"), "DENY") << route.Path;
    EXPECT_EQ(w.headers.Get("Content-Security-Policy"), "frame-ancestors 'none'") << route.Path;
  }
  EXPECT_TRUE(overlay);
  EXPECT_GT(pages, 10);
}

TEST(GuardTest, AcceptsGzip) {
  struct Case {
    std::string header;
    bool gzip;
  };
  const Case cases[] = {
      {"gzip", true},        {"gzip;q=0", false},        {"deflate, gzip;q=0.5", true}, {"GZIP", true},
      {"gzip;q=x", true},    {"gzip; q = 0", false},     {"x-gzip", false},             {"*", false},
      {"", false},           {"br, gzip;level=1", true}, {"gzip;q=0, gzip", false},
  };
  for (const Case& c : cases) {
    Request r;
    r.headers.Set("Accept-Encoding", c.header);
    EXPECT_EQ(acceptsGzip(r), c.gzip) << c.header;
  }
}

std::string gunzip(const std::string& in) {
  z_stream z{};
  inflateInit2(&z, 15 + 16);
  std::string out(1 << 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  inflate(&z, Z_FINISH);
  out.resize(z.total_out);
  inflateEnd(&z);
  return out;
}

TEST(GuardTest, GzippedAnswers) {
  const Handler h = gzipped([](const Request&, Response& w) {
    w.headers.Set("Content-Length", "11");
    w.Write("hello world");
  });
  Request r;
  r.headers.Set("Accept-Encoding", "gzip");
  Response w;
  h(r, w);
  EXPECT_EQ(w.headers.Get("Content-Encoding"), "gzip");
  EXPECT_EQ(w.headers.Get("Vary"), "Accept-Encoding");
  EXPECT_FALSE(w.headers.Has("Content-Length"));
  EXPECT_EQ(gunzip(w.body), "hello world");

  Response plain;
  h(Request{}, plain);
  EXPECT_EQ(plain.headers.Get("Vary"), "Accept-Encoding");
  EXPECT_FALSE(plain.headers.Has("Content-Encoding"));
  EXPECT_EQ(plain.body, "hello world");
}

// A local server of the test's own serves the remote files.
class RemoteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto port = http_.Listen("127.0.0.1", 0);
    ASSERT_TRUE(port) << port.error().message();
    base_ = "http://127.0.0.1:" + std::to_string(*port);
    task_ = std::jthread([this] {
      (void)http_.Serve(
          [](const Request& r, Response& w) {
            const std::string path = r.Path();
            if (path == "/exact") return w.body.assign(kRemoteLimit, 'x'), void();
            if (path == "/over") return w.body.assign(kRemoteLimit + 1, 'x'), void();
            if (path == "/guide.xml") return w.Write("<Triggers/>");
            Error(w, 404, "404 page not found");
          },
          std::make_shared<Hub>());
    });
  }
  void TearDown() override { http_.Close(); }

  HTTPServer http_;
  std::string base_;
  std::jthread task_;
};

TEST_F(RemoteTest, FetchRemoteXML) {
  for (const char* bad : {"ftp://example.com/a.xml", "triggers.xml", "http://", "http:///a.xml", "javascript:alert(1)"}) {
    auto r = fetchRemoteXML(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().message(), "enter a full http:// or https:// URL") << bad;
  }
  auto ok = fetchRemoteXML("  " + base_ + "/guide.xml ");
  ASSERT_TRUE(ok) << ok.error().message();
  EXPECT_EQ(*ok, "<Triggers/>");
  auto exact = fetchRemoteXML(base_ + "/exact");
  ASSERT_TRUE(exact) << exact.error().message();
  EXPECT_EQ(exact->size(), kRemoteLimit);
  auto over = fetchRemoteXML(base_ + "/over");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message(), "remote file is larger than 10 MB");
  auto missing = fetchRemoteXML(base_ + "/missing.xml");
  ASSERT_FALSE(missing);
  EXPECT_THAT(missing.error().message(), ::testing::StartsWith("failed to fetch URL: 404"));
}

}  // namespace
}  // namespace vantorel::web
