/*
 * These tests check the guard, the gzip wrapper, the address judge and the remote fetch through
 * their public functions. The guard tests build requests in memory and put them through a wrapped
 * handler that answers "ok", so a body other than "ok" is the guard's own. The framing test walks
 * the route table of a real Server instead, so that new page routes are covered as they are added.
 * The fetch tests replace name lookup and connection by RemoteNet's two hooks and read the canned
 * server's record to see what was really asked. Most tests loop over a table of cases and print
 * the case on failure.
 */
#include "web/guard.h"

#include <unistd.h>
#include <zlib.h>

#include <string>
#include <thread>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/strings.h"
#include "testsupport/canned_server.h"
#include "web/testing/fakes.h"
#include "web/http.h"
#include "web/server.h"
#include "web/testing/client.h"

namespace vantorel::web {
namespace {

// An empty host or origin leaves the header out instead of sending it blank, so the tests can tell
// "no Origin" from a foreign one. The peer defaults to this PC, so a case that gives no peer can
// only be refused for its Host or Origin.
Request req(std::string method, std::string host, std::string origin = "", std::string peer = "127.0.0.1") {
  Request r;
  r.method = std::move(method);
  r.target = "/api/status";
  r.peer = std::move(peer);
  if (!host.empty()) r.headers.Set("Host", host);
  if (!origin.empty()) r.headers.Set("Origin", origin);
  return r;
}

// Runs one request through a freshly wrapped handler. The handler writes "ok" and leaves the
// status alone, so status 200 with "ok" means that the guard let the request pass and added
// nothing to the body.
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
  // "::1" has colons but no port, so the text after its last colon must not be cut off as one.
  // "127.evil.example" begins like a loopback address but is a DNS name, so comparing only the
  // start "127." would be wrong. An empty host is not loopback here, although an empty bind
  // address is.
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
  // A plain GET from the same foreign origin passes (see "GET from a foreign page"); only the
  // Upgrade header turns it into a refusal. The two upgrade requests spell the value "WebSocket"
  // and "websocket", because its case must not matter.
  Request upgrade = req("GET", "127.0.0.1:7182", "http://evil.example");
  upgrade.headers.Set("Upgrade", "WebSocket");
  Request upgradeSame = req("GET", "127.0.0.1:7182", "http://127.0.0.1:7182");
  upgradeSame.headers.Set("Upgrade", "websocket");
  char name[256] = {0};
  // The size passed is one less than the buffer, so the last zero byte stays in place and the name
  // is terminated even if it had to be cut.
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
    // A refusal is declared as plain text with sniffing turned off, so that a browser does not
    // take its body for anything else.
    if (c.status == 403) {
      EXPECT_EQ(w.headers.Get("X-Content-Type-Options"), "nosniff") << c.name;
      EXPECT_EQ(w.headers.Get("Content-Type"), "text/plain; charset=utf-8") << c.name;
    }
  }
}

// The GETs that write are refused to other devices as any POST is,
// whatever the request says of where it comes from; the others are not.
TEST(GuardTest, WritingGetsOnlyFromThisPC) {
  struct Case {
    std::string method;
    std::string target;
    bool writes;
  };
  // The first "go" value decides: "go=1&go=0" writes and "go=0&go=1" does not. "a%2Fb" must stay
  // one path segment; decoded before matching, it would add a segment and the route would no
  // longer be recognised. A longer path such as "/maketrigger/more" is a different route.
  const Case cases[] = {
      {"GET", "/encounters/s1/7/maketrigger?t=x", true},
      {"HEAD", "/encounters/s1/7/maketrigger", true},
      {"GET", "/encounters/a%2Fb/7/maketrigger", true},
      {"GET", "/triggers?new=1&guide=new&kind=always&title=Mine&go=1", true},
      {"GET", "/triggers?go=1&go=0", true},
      {"GET", "/triggers?new=1&guide=new&kind=always&title=Mine", false},
      {"GET", "/triggers?go=0&go=1", false},
      {"GET", "/triggers/guides/data?go=1", false},
      {"GET", "/encounters/s1/7/maketrigger/more", false},
      {"GET", "/encounters/s1/7", false},
      {"GET", "/encounters/s1/7/log", false},
  };
  for (const Case& c : cases) {
    Request r;
    r.method = c.method;
    r.target = c.target;
    // Asked before a peer or any header is set, so the answer can rest on the method and the
    // target alone.
    EXPECT_EQ(writesOnGet(r), c.writes) << c.method << " " << c.target;
    for (const std::string peer : {"192.168.1.5", "fe80::2", "127.0.0.1"}) {
      // The same request is used for each peer with the same headers, so the peer is the only
      // thing that can change the outcome.
      r.peer = peer;
      // A device on the network says what the dashboard's own page says.
      r.headers.Set("Host", "192.168.1.2:7182");
      r.headers.Set("Sec-Fetch-Site", "same-origin");
      r.headers.Set("Origin", "http://192.168.1.2:7182");
      r.headers.Set("Referer", "http://192.168.1.2:7182/encounters/s1/7");
      const Response w = through(false, r);
      const bool refused = c.writes && peer != "127.0.0.1";
      EXPECT_EQ(w.status, refused ? 403 : 200) << c.target << " from " << peer;
      EXPECT_EQ(w.body, refused ? "Only the PC Vantorel runs on can do that\n" : "ok") << c.target << " from " << peer;
    }
  }
}

// Every page route that answers HTML says it may not be framed, the
// overlay page included; the guard's own refusals are plain text.
TEST(GuardTest, NoHTMLAnswerMayBeFramed) {
  // With an updater, whose banner and panel are HTML too.
  testing::FakeUpdates updates;
  // The server is handed a pointer to updates, which is declared first and so is destroyed after
  // the server.
  auto made = NewServer({}, {.Updates = &updates});
  ASSERT_TRUE(made) << made.error().message();
  const Server& s = **made;
  int pages = 0;
  bool overlay = false;
  for (const RouteInfo& route : s.Table()) {
    // A pattern with a brace needs a path value, or is an exact-match form such as "/help/{$}",
    // and cannot be asked literally. "/ws" is the WebSocket route, not a page.
    if (route.Method != "GET" || route.Path.find('{') != std::string_view::npos || route.Path == "/ws") continue;
    const Response w = testing::Call(s, "GET", std::string(route.Path));
    // Only the start of the type is compared, so "text/html; charset=utf-8" counts. The redirect
    // of "/help" has an HTML body as well and must carry the headers too.
    if (!core::ToLowerText(w.headers.Get("Content-Type")).starts_with("text/html")) continue;
    ++pages;
    overlay = overlay || route.Path == "/overlay";
    EXPECT_EQ(w.headers.Get("X-Frame-Options"), "DENY") << route.Path;
    EXPECT_EQ(w.headers.Get("Content-Security-Policy"), "frame-ancestors 'none'") << route.Path;
  }
  // Without these two checks the test would also pass if the loop had skipped every route. The
  // overlay is checked by name because a page meant for embedding elsewhere is the likeliest to be
  // exempted.
  EXPECT_TRUE(overlay);
  EXPECT_GT(pages, 10);
}

TEST(GuardTest, AcceptsGzip) {
  struct Case {
    std::string header;
    bool gzip;
  };
  // The first gzip entry decides, so "gzip;q=0, gzip" is a no despite the second one. A q that is
  // not a number ("q=x") and a parameter other than q ("level=1") leave gzip accepted. Neither
  // "x-gzip" nor "*" counts as gzip, and names are compared in any case.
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

// Unpacks a gzip body in a single inflate call. The buffer holds 65536 bytes, so the unpacked text
// must not be longer than that.
std::string gunzip(const std::string& in) {
  z_stream z{};
  // 15 is zlib's largest window; adding 16 makes it expect a gzip header and trailer instead of
  // the zlib format.
  inflateInit2(&z, 15 + 16);
  std::string out(1 << 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  inflate(&z, Z_FINISH);
  // Cuts the buffer to the bytes really written, otherwise the comparison would see the zero bytes
  // that fill the rest.
  out.resize(z.total_out);
  inflateEnd(&z);
  return out;
}

TEST(GuardTest, GzippedAnswers) {
  const Handler h = gzipped([](const Request&, Response& w) {
    // 11 is the length of the uncompressed "hello world". Kept on a compressed body it would tell
    // the client the wrong length, so the wrapper has to drop it.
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

  // A client that sends no Accept-Encoding gets the body untouched but still gets Vary, so that a
  // cache does not hand this plain answer to requests with a different Accept-Encoding, or the
  // reverse.
  Response plain;
  h(Request{}, plain);
  EXPECT_EQ(plain.headers.Get("Vary"), "Accept-Encoding");
  EXPECT_FALSE(plain.headers.Has("Content-Encoding"));
  EXPECT_EQ(plain.body, "hello world");
}

// A canned server on this machine stands in for a web server on the
// internet: the names the tests use are looked up by the test, never by
// the system, and what is reached at the public-looking address they
// give is the canned server.
class RemoteTest : public ::testing::Test {
 protected:
  // Each path of the handler plays one kind of web server. "/exact" and "/over" sit on both sides
  // of the size limit, 10485760 bytes and one more. "/loop" redirects to itself, so only the
  // redirect limit ends it. "/to-here" names the canned server's own address, read when the
  // request arrives; following it would work, which makes a missed refusal visible in the record.
  void SetUp() override {
    server_.SetHandler([this](const testsupport::RecordedRequest& r) -> testsupport::CannedAnswer {
      const std::string path = r.target;
      if (path == "/exact") return {200, std::string(kRemoteLimit, 'x')};
      if (path == "/over") return {200, std::string(kRemoteLimit + 1, 'x')};
      if (path == "/guide.xml") return {200, "<Triggers/>"};
      if (path == "/moved") return {302, "", {{"Location", "/guide.xml"}}};
      if (path == "/loop") return {302, "", {{"Location", "/loop"}}};
      if (path == "/to-lan") return {302, "", {{"Location", "http://192.168.1.20/guide.xml"}}};
      if (path == "/to-lan-name") return {301, "", {{"Location", "http://lan.example/guide.xml"}}};
      if (path == "/to-here") return {307, "", {{"Location", server_.URL() + "/guide.xml"}}};
      if (path == "/to-file") return {302, "", {{"Location", "file:///etc/passwd"}}};
      return {404, "404 page not found"};
    });
    // The lookup covers a name with a public address, one with only local ones and one that leads
    // to this machine. "mixed.example" lists its local address first, so code that simply took the
    // first address would fail. An IP address stands for itself, and any other name fails with a
    // text that the tests expect to find in the error.
    net_.Resolve = [](const std::string& host) -> core::Result<std::vector<std::string>> {
      if (host == "files.example") return std::vector<std::string>{"203.0.113.7"};
      if (host == "mixed.example") return std::vector<std::string>{"10.0.0.8", "203.0.113.7"};
      if (host == "lan.example") return std::vector<std::string>{"192.168.0.9", "fd00::9"};
      if (host == "rebound.example") return std::vector<std::string>{"127.0.0.1"};
      if (host == "localhost") return std::vector<std::string>{"127.0.0.1", "::1"};
      if (addressPlace(host) != AddressPlace::kNone) return std::vector<std::string>{host};
      return core::Fail("Could not resolve host: " + host);
    };
    net_.Reach = [](const std::string& address) {
      return address == "203.0.113.7" ? std::string("127.0.0.1") : address;
    };
  }

  // The link carries the canned server's port because Reach replaces only the address, not the
  // port.
  std::string at(std::string_view host, std::string_view path) const {
    return fmt::format("http://{}:{}{}", host, server_.Port(), path);
  }

  testsupport::CannedServer server_;
  RemoteNet net_;
};

TEST_F(RemoteTest, FetchRemoteXML) {
  for (const char* bad : {"ftp://example.com/a.xml", "triggers.xml", "http://", "http:///a.xml", "javascript:alert(1)",
                          "http://files.example:0/a", "http://[::1/a"}) {
    auto r = fetchRemoteXML(bad, net_);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().message(), "enter a full http:// or https:// URL") << bad;
  }
  // The blanks around the link are deliberate: an address pasted with spaces must still work.
  auto ok = fetchRemoteXML("  " + at("files.example", "/guide.xml") + " ", net_);
  ASSERT_TRUE(ok) << ok.error().message();
  EXPECT_EQ(*ok, "<Triggers/>");
  EXPECT_EQ(server_.Requests().back().Header("Host"), fmt::format("files.example:{}", server_.Port()));
  // The limit is inclusive: exactly kRemoteLimit bytes are accepted, and one byte more is an
  // error, not a shortened file.
  auto exact = fetchRemoteXML(at("files.example", "/exact"), net_);
  ASSERT_TRUE(exact) << exact.error().message();
  EXPECT_EQ(exact->size(), kRemoteLimit);
  auto over = fetchRemoteXML(at("files.example", "/over"), net_);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message(), "remote file is larger than 10 MB");
  auto missing = fetchRemoteXML(at("files.example", "/missing.xml"), net_);
  ASSERT_FALSE(missing);
  EXPECT_THAT(missing.error().message(), ::testing::StartsWith("failed to fetch URL: 404"));
  // Redirects on the internet are followed; of a name with addresses
  // here and there, only the one on the internet is reached.
  for (const std::string& url : {at("files.example", "/moved"), at("mixed.example", "/guide.xml")}) {
    auto r = fetchRemoteXML(url, net_);
    ASSERT_TRUE(r) << url << ": " << r.error().message();
    EXPECT_EQ(*r, "<Triggers/>") << url;
  }
  // The system's own lookup of this machine's names is refused too.
  for (const std::string host : {"127.0.0.1", "localhost"}) {
    auto r = fetchRemoteXML(at(host, "/guide.xml"));
    ASSERT_FALSE(r) << host;
    EXPECT_THAT(r.error().message(), ::testing::StartsWith("refused: that link points at this computer (")) << host;
  }
  auto unknown = fetchRemoteXML(at("nowhere.example", "/a"), net_);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message(), "failed to fetch URL: Could not resolve host: nowhere.example");
}

// Links to this machine and to the local network are refused before
// anything is sent, and so is a redirect to one; the error says why.
TEST_F(RemoteTest, LinksHereOrToTheLocalNetworkAreRefused) {
  const std::string here = "; only links to the internet are fetched";
  struct Case {
    std::string url;
    std::string error;
  };
  const Case cases[] = {
      {at("127.0.0.1", "/guide.xml"), "refused: that link points at this computer (127.0.0.1)" + here},
      {at("localhost", "/guide.xml"), "refused: that link points at this computer (127.0.0.1)" + here},
      {at("LocalHost", "/guide.xml"), "refused: that link points at this computer (127.0.0.1)" + here},
      {at("[::1]", "/guide.xml"), "refused: that link points at this computer (::1)" + here},
      {at("[::ffff:127.0.0.1]", "/guide.xml"), "refused: that link points at this computer (::ffff:127.0.0.1)" + here},
      {at("0.0.0.0", "/guide.xml"), "refused: that link points at this computer (0.0.0.0)" + here},
      {at("rebound.example", "/guide.xml"), "refused: that link points at this computer (127.0.0.1)" + here},
      {"http://10.1.2.3/guide.xml", "refused: that link points at your local network (10.1.2.3)" + here},
      {"https://192.168.1.20/guide.xml", "refused: that link points at your local network (192.168.1.20)" + here},
      {"http://user@169.254.169.254/latest", "refused: that link points at your local network (169.254.169.254)" + here},
      {"http://lan.example/guide.xml", "refused: that link points at your local network (192.168.0.9)" + here},
      {at("files.example", "/to-lan"),
       "refused: that link leads through a redirect to your local network (192.168.1.20)" + here},
      {at("files.example", "/to-lan-name"),
       "refused: that link leads through a redirect to your local network (192.168.0.9)" + here},
      {at("files.example", "/to-here"),
       "refused: that link leads through a redirect to this computer (127.0.0.1)" + here},
      {at("files.example", "/to-file"),
       "failed to fetch URL: a redirect to an address that is not http:// or https://"},
      {at("files.example", "/loop"), "failed to fetch URL: more than 10 redirects"},
  };
  for (const Case& c : cases) {
    // The server's record grows through the whole test, so each case compares with the count just
    // before it.
    const size_t asked = server_.Requests().size();
    auto r = fetchRemoteXML(c.url, net_);
    ASSERT_FALSE(r) << c.url;
    EXPECT_EQ(r.error().message(), c.error) << c.url;
    // Nothing reaches the server but the hops on the internet.
    const bool redirected = c.url.find("files.example") != std::string::npos;
    // Links to files.example do reach the server for their first hop, so the count may grow for
    // them; for the others it must stay the same.
    if (!redirected) {
      EXPECT_EQ(server_.Requests().size(), asked) << c.url;
    }
  }
  // The first hops ask for other paths, so a recorded "/guide.xml" could only come from a link or
  // redirect that should have been refused, such as the one of "/to-here".
  for (const testsupport::RecordedRequest& r : server_.Requests()) EXPECT_NE(r.target, "/guide.xml");
}

TEST(AddressPlaceTest, WhereAnAddressLeads) {
  using enum AddressPlace;
  struct Case {
    std::string ip;
    AddressPlace place;
  };
  const Case cases[] = {
      {"8.8.8.8", kInternet},          {"203.0.113.7", kInternet},       {"172.32.0.1", kInternet},
      {"100.128.0.1", kInternet},      {"2001:db8::1", kInternet},       {"::ffff:8.8.8.8", kInternet},
      {"127.0.0.1", kThisComputer},    {"127.9.9.9", kThisComputer},     {"0.0.0.0", kThisComputer},
      {"::1", kThisComputer},          {"::", kThisComputer},            {"::ffff:127.0.0.1", kThisComputer},
      {"::127.0.0.1", kThisComputer},  {"64:ff9b::7f00:1", kThisComputer}, {"2002:7f00:1::", kThisComputer},
      {"10.0.0.1", kLocalNetwork},     {"172.16.0.1", kLocalNetwork},    {"172.31.255.255", kLocalNetwork},
      {"192.168.1.1", kLocalNetwork},  {"169.254.169.254", kLocalNetwork}, {"100.64.0.1", kLocalNetwork},
      {"224.0.0.1", kLocalNetwork},    {"255.255.255.255", kLocalNetwork}, {"fe80::1", kLocalNetwork},
      {"fd12:3456::1", kLocalNetwork}, {"fc00::1", kLocalNetwork},       {"ff02::1", kLocalNetwork},
      {"::ffff:192.168.0.1", kLocalNetwork}, {"localhost", kNone},      {"", kNone},
      {"127.1", kNone},
  };
  for (const Case& c : cases) EXPECT_EQ(addressPlace(c.ip), c.place) << c.ip;
}

}  // namespace
}  // namespace vantorel::web
