/*
 * Checks the HTTP client by sending real requests through Send to a CannedServer that each test
 * sets up for itself. A test first gives the server its answers, as a queue, a default or a
 * handler, then sends a Request and compares the Response with what was served. Where the outgoing
 * side matters, it also reads back the requests the server recorded. The tests share only the
 * process-wide libcurl, which stays loaded after the first Send, so whether it was loaded at start
 * has to be read during static initialization. The last test needs no server and calls Status and
 * Mask directly.
 */
#include "http/http.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testsupport/canned_server.h"
#include "testsupport/loaded.h"

namespace vantorel::http {
namespace {

using testsupport::CannedAnswer;
using testsupport::CannedServer;
using testsupport::RecordedRequest;

// Taken before any test runs, whatever their order.
const bool curlLoadedAtStart = testsupport::Loaded("libcurl.so");

TEST(SendTest, LoadsTheLibraryAtTheFirstRequest) {
  EXPECT_FALSE(curlLoadedAtStart);
  CannedServer server;
  server.Queue({200, "ok"});
  const Response res = Send({.url = server.URL() + "/"});
  ASSERT_TRUE(res.Ok()) << res.error;
  EXPECT_TRUE(testsupport::Loaded("libcurl.so"));
}

TEST(SendTest, GetsTheBodyAndSendsOnlyTheGivenHeaders) {
  CannedServer server;
  server.Queue({200, "hello", {{"Content-Type", "text/plain"}}});
  Request req;
  // The comma, ampersand and colon in the query must reach the server unescaped; the target check
  // below compares them byte for byte.
  req.url = server.URL() + "/a/b?x=1,2&c:limit=5";
  req.headers = {"User-Agent: Probe/1.0"};
  const Response res = Send(req);
  ASSERT_TRUE(res.Ok()) << res.error;
  EXPECT_EQ(res.code, 200);
  EXPECT_EQ(res.Status(), "200 OK");
  EXPECT_EQ(res.body, "hello");
  const std::vector<RecordedRequest> got = server.Requests();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].method, "GET");
  EXPECT_EQ(got[0].target, "/a/b?x=1,2&c:limit=5");
  EXPECT_EQ(got[0].Header("user-agent"), "Probe/1.0");
}

// Failure is set only when the transfer itself breaks, so a caller must look at code as well as
// Ok() to know whether the server agreed.
TEST(SendTest, AStatusOtherThanOkIsAnAnswerNotAFailure) {
  CannedServer server;
  server.Queue({503, "busy"});
  const Response res = Send({.url = server.URL() + "/"});
  EXPECT_TRUE(res.Ok());
  EXPECT_EQ(res.Status(), "503 Service Unavailable");
  EXPECT_EQ(res.body, "busy");
}

// onBody refuses a piece when it is longer than body_limit minus the bytes already received: 1000
// bytes against a limit of 1000 pass, 1001 do not.
TEST(SendTest, TheBodyLimitCountsEveryByte) {
  CannedServer server;
  server.SetHandler([](const RecordedRequest& r) {
    return CannedAnswer{200, std::string(r.target == "/exact" ? 1000 : 1001, 'x')};
  });
  Request req{.url = server.URL() + "/exact", .body_limit = 1000};
  Response exact = Send(req);
  EXPECT_TRUE(exact.Ok()) << exact.error;
  EXPECT_EQ(exact.body.size(), 1000u);
  req.url = server.URL() + "/over";
  Response over = Send(req);
  EXPECT_EQ(over.failure, Failure::kTooLarge);
  // The status line came before the body went over the limit, so the code is still reported beside
  // the failure.
  EXPECT_EQ(over.code, 200);
  EXPECT_EQ(over.error, "answer larger than 1000 bytes");

  // The default limit is 8 MiB.
  server.SetHandler([](const RecordedRequest&) { return CannedAnswer{200, std::string(kDefaultBodyLimit + 1, 'y')}; });
  EXPECT_EQ(Send({.url = server.URL() + "/big"}).failure, Failure::kTooLarge);
}

TEST(SendTest, ASinkTakesTheBodyAsItArrivesAndCanStopIt) {
  CannedServer server;
  // 3 MiB is far more than libcurl hands to its write callback at once, so the sink must be called
  // more than once.
  const std::string big(3 << 20, 'z');
  server.SetDefault({200, big});
  std::string taken;
  int pieces = 0;
  Request req{.url = server.URL() + "/file", .sink = [&](std::string_view piece) {
                ++pieces;
                taken.append(piece);
                return true;
              }};
  Response res = Send(req);
  ASSERT_TRUE(res.Ok()) << res.error;
  EXPECT_TRUE(res.body.empty());
  EXPECT_EQ(taken, big);
  EXPECT_GT(pieces, 1);

  // The same Request can be sent again because the byte count and the stop flags live in a
  // Transfer that Send makes anew for each call.
  req.sink = [](std::string_view) { return false; };
  EXPECT_EQ(Send(req).failure, Failure::kStopped);
  req.sink = [](std::string_view) { return true; };
  // The limit is checked before the sink sees a piece, so a sink that accepts everything still
  // ends in kTooLarge once the 3 MiB body would pass 1 MiB.
  req.body_limit = 1 << 20;
  EXPECT_EQ(Send(req).failure, Failure::kTooLarge);
}

TEST(SendTest, OnlyWebAddresses) {
  // The first three fail on their scheme and the last as a malformed URL; failureOf maps both curl
  // codes to kBadAddress. No status line arrives, so code stays 0.
  for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/x", "gopher://127.0.0.1/", "not an address"}) {
    const Response res = Send({.url = url});
    EXPECT_EQ(res.failure, Failure::kBadAddress) << url << ": " << res.error;
    EXPECT_EQ(res.code, 0) << url;
  }
  // Nor may a redirect leave the web.
  CannedServer server;
  server.Queue({302, "", {{"Location", "file:///etc/passwd"}}});
  // Following has to be on here: without it the 302 would simply be returned as a successful
  // answer and the redirect's protocol would never be tested.
  const Response res = Send({.url = server.URL() + "/r", .follow_redirects = true});
  EXPECT_FALSE(res.Ok());
  EXPECT_EQ(res.body, "");
}

TEST(SendTest, RedirectsAreFollowedOnlyWhenAsked) {
  CannedServer server;
  server.SetHandler([&server](const RecordedRequest& r) {
    if (r.target == "/old") return CannedAnswer{302, "moved", {{"Location", server.URL() + "/new"}}};
    return CannedAnswer{200, "here"};
  });
  Response followed = Send({.url = server.URL() + "/old", .follow_redirects = true});
  EXPECT_EQ(followed.code, 200);
  // Nothing of "moved" may remain: onHeader empties the body at each new status line, so only the
  // last answer's body is kept.
  EXPECT_EQ(followed.body, "here");
  Response kept = Send({.url = server.URL() + "/old"});
  EXPECT_EQ(kept.code, 302);
  EXPECT_EQ(kept.body, "moved");
}

TEST(SendTest, APinnedRequestReachesOnlyItsAddresses) {
  CannedServer server;
  server.SetHandler([&server](const RecordedRequest& r) {
    if (r.target == "/away") return CannedAnswer{302, "", {{"Location", server.URL() + "/here"}}};
    return CannedAnswer{200, "pinned"};
  });
  const std::string port = std::to_string(server.Port());
  const std::vector<Pin> pins = {{.host = "files.example", .port = server.Port(), .address = "127.0.0.1"}};
  // The name is never looked up: it is reached at its pinned address.
  Response res = Send({.url = "http://files.example:" + port + "/a", .pins = pins});
  ASSERT_TRUE(res.Ok()) << res.error;
  EXPECT_EQ(res.body, "pinned");
  // Pinning changes only where the connection goes; the Host header still carries the name from
  // the URL.
  EXPECT_EQ(server.Requests().back().Header("Host"), "files.example:" + port);

  // A redirect that isn't followed says where it points.
  res = Send({.url = "http://files.example:" + port + "/away", .pins = pins});
  EXPECT_EQ(res.code, 302);
  EXPECT_EQ(res.redirect, server.URL() + "/here");

  // Any other address is refused, however the library came to it.
  const std::vector<Pin> elsewhere = {{.host = "files.example", .port = server.Port(), .address = "127.0.0.2"}};
  // Counted before the refused requests so that the check after the loop shows none reached the
  // server: onOpenSocket turns the address down before a socket exists.
  const size_t asked = server.Requests().size();
  // Neither URL uses the pinned name, so the pin's resolve entry does not apply and the library
  // finds the address itself. Only the check in onOpenSocket can then stop the connection.
  for (const std::string& url : {server.URL() + "/a", "http://localhost:" + port + "/a"}) {
    res = Send({.url = url, .pins = elsewhere});
    EXPECT_EQ(res.failure, Failure::kConnect) << url;
    // Only the prefix is compared, since localhost may resolve to an IPv4 or an IPv6 address and
    // the message names the one refused.
    EXPECT_THAT(res.error, testing::StartsWith("not a pinned address: ")) << url;
  }
  EXPECT_EQ(server.Requests().size(), asked);
}

TEST(SendTest, TransportFailures) {
  int closed = 0;
  {
    // The probe lives only in this block: it yields a port number, and once it is destroyed the
    // request below should find nobody listening there.
    CannedServer probe;
    closed = probe.Port();
  }
  const Response refused = Send({.url = "http://127.0.0.1:" + std::to_string(closed) + "/"});
  EXPECT_EQ(refused.failure, Failure::kConnect) << refused.error;
  EXPECT_FALSE(refused.error.empty());

  CannedServer slow;
  slow.SetDefault({200, "late", {}, std::chrono::seconds(60)});
  // The timeout covers the whole request, and 200 ms against the server's 60 s leaves a wide
  // margin on a slow machine.
  const Response late = Send({.url = slow.URL() + "/", .timeout = std::chrono::milliseconds(200)});
  EXPECT_EQ(late.failure, Failure::kTimeout) << late.error;
}

TEST(SendTest, PostsABodyOrAForm) {
  CannedServer server;
  server.SetDefault({204, ""});
  Request text{.method = "POST",
               .url = server.URL() + "/hook",
               .headers = {"Content-Type: application/json"},
               .body = R"({"a":1})"};
  EXPECT_EQ(Send(text).code, 204);
  Request form{.method = "POST", .url = server.URL() + "/hook"};
  // A form with parts makes Send ignore body and build a multipart request. The second part has an
  // empty name, so mime_name is skipped and its own Content-Disposition line supplies files[0].
  form.form = {{"payload_json", "{}", {}},
               {"", "PNGDATA", {"Content-Disposition: form-data; name=\"files[0]\"; filename=\"a.png\"",
                                "Content-Type: image/png"}}};
  EXPECT_EQ(Send(form).Status(), "204 No Content");
  const auto got = server.Requests();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].method, "POST");
  EXPECT_EQ(got[0].body, R"({"a":1})");
  EXPECT_EQ(got[0].Header("Content-Type"), "application/json");
  // The boundary is random for each request, so only the text before it can be compared.
  EXPECT_THAT(got[1].Header("Content-Type"), ::testing::StartsWith("multipart/form-data; boundary="));
  EXPECT_THAT(got[1].body, ::testing::HasSubstr("name=\"payload_json\"\r\n\r\n{}\r\n"));
  EXPECT_THAT(got[1].body, ::testing::HasSubstr("Content-Type: image/png\r\n"));
  EXPECT_THAT(got[1].body, ::testing::HasSubstr("filename=\"a.png\"\r\n\r\nPNGDATA\r\n"));
}

TEST(SendTest, StatusAndMasking) {
  struct Case {
    long code;
    std::string reason;
    std::string want;
  };
  // The three cases are an empty reason filled in by ReasonOf, a reason from the server that wins
  // over the usual one, and a code ReasonOf does not know, which leaves the bare number.
  for (const Case& c : std::vector<Case>{{503, "", "503 Service Unavailable"},
                                         {503, "Slow Down", "503 Slow Down"},
                                         {599, "", "599"}}) {
    Response r;
    r.code = c.code;
    r.reason = c.reason;
    EXPECT_EQ(r.Status(), c.want);
  }
  // The empty secret must be skipped: an empty string is found at every position, so the replacing
  // would never end.
  EXPECT_EQ(Mask("Get \"http://h/s:abc/x?s:abc\"", {"", "s:abc"}), "Get \"http://h/xxxxx/x?xxxxx\"");
  // The search resumes after the five characters just written: "aaaa" becomes "xxxxxaa", then the
  // match at 5 gives ten x's. Resuming earlier could loop forever on a secret such as "x".
  EXPECT_EQ(Mask("aaaa", {"aa"}), "xxxxxxxxxx");
}

}  // namespace
}  // namespace vantorel::http
