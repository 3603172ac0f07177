#include "web/http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <future>
#include <latch>
#include <mutex>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "web/guard.h"
#include "web/testing/client.h"

namespace vantorel::web {
namespace {

using namespace std::chrono_literals;

// Served runs an HTTP server with a handler on a free port.
class Served {
 public:
  explicit Served(Handler h, HTTPOptions o = {}, Admit admit = {}) : http_(o) {
    port_ = http_.Listen("127.0.0.1", 0).value_or(0);
    hub_->Start();
    task_ = std::jthread([this, h = std::move(h), a = std::move(admit)] { (void)http_.Serve(h, hub_, a); });
  }
  ~Served() { http_.Close(); }
  int Port() const { return port_; }
  Hub& GetHub() { return *hub_; }

 private:
  std::shared_ptr<Hub> hub_ = std::make_shared<Hub>();
  HTTPServer http_;
  int port_ = 0;
  std::jthread task_;
};

TEST(HTTPTest, ABlockedHandlerHoldsUpNoOtherRequest) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::latch entered(1);
  Served s([&](const Request& r, Response& w) {
    if (r.Path() == "/block") {
      entered.count_down();
      released.wait();
    }
    w.Write("done " + r.Path());
  });
  auto blocked = std::async(std::launch::async, [&] { return testing::Get(s.Port(), "/block"); });
  entered.wait();
  const testing::Answer a = testing::Get(s.Port(), "/api/status");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, "done /api/status");
  release.set_value();
  EXPECT_EQ(blocked.get().body, "done /block");
}

TEST(HTTPTest, AConnectionThatNeverFinishesItsHeaderIsClosed) {
  Served s([](const Request&, Response& w) { w.Write("ok"); }, HTTPOptions{.headerTimeout = 200ms});
  testing::Conn c(s.Port());
  c.Send("GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\n");
  EXPECT_TRUE(c.Closed());
}

// The guard sees a request with a body as soon as its header is in: a
// refused upload is answered while the client has sent only a little of
// it, and the handler never runs.
TEST(HTTPTest, ARefusedRequestIsAnsweredBeforeItsBody) {
  std::atomic<int> handled{0};
  Served s([&](const Request&, Response& w) {
    ++handled;
    w.Write("ok");
  },
           {}, [](const Request& r, Response& w) { return admit(true, r, w); });
  testing::Conn c(s.Port());
  c.Send("POST /api/import HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(s.Port()) +
         "\r\nOrigin: http://evil.example\r\nContent-Length: " + std::to_string(16 << 20) + "\r\n\r\n" +
         std::string(64 << 10, 'x'));
  const auto head = c.ReadUntil("\r\n\r\n");
  ASSERT_TRUE(head.has_value());
  EXPECT_TRUE(head->starts_with("HTTP/1.1 403 ")) << *head;
  EXPECT_EQ(c.ReadUntil("\n"), "cross-origin request refused\n");
  EXPECT_TRUE(c.Closed());
  EXPECT_EQ(handled, 0);
}

// A route may take larger bodies than the rest: a body past its own limit,
// by its length or as it comes in chunks, closes the connection unanswered
// as one past the common limit does elsewhere.
TEST(HTTPTest, ARouteMayRaiseItsBodyLimit) {
  HTTPOptions o{.bodyLimit = 1024};
  o.bodyLimitFor = [](const Request& head) -> uint64_t { return head.Path() == "/upload" ? 4096 : 0; };
  Served s([](const Request&, Response& w) { w.Write("ok"); }, o);
  const auto post = [&](std::string_view path, size_t n) {
    testing::Conn c(s.Port());
    c.Send(fmt::format("POST {} HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: {}\r\n\r\n{}", path, n,
                       std::string(n, 'x')));
    return c.ReadUntil("\r\n\r\n").value_or("");
  };
  EXPECT_TRUE(post("/upload", 4096).starts_with("HTTP/1.1 200")) << "raised";
  EXPECT_EQ(post("/upload", 4097), "") << "past the raised limit";
  EXPECT_EQ(post("/other", 1025), "") << "past the common limit";
  EXPECT_TRUE(post("/other", 1024).starts_with("HTTP/1.1 200")) << "common";

  testing::Conn chunked(s.Port());
  const std::string chunk(1000, 'x');
  std::string req = "POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n";
  for (int i = 0; i < 5; ++i) req += fmt::format("{:x}\r\n{}\r\n", chunk.size(), chunk);
  chunked.Send(req + "0\r\n\r\n");
  EXPECT_EQ(chunked.ReadUntil("\r\n\r\n").value_or(""), "");
}

// A body that stops coming is cut off at the request's deadline; while
// such connections fill every place, one more is turned away, and once
// they are closed the server answers again.
TEST(HTTPTest, StalledBodiesAreClosedAtTheDeadlineAndFreeTheirPlaces) {
  Served s([](const Request&, Response& w) { w.Write("ok"); },
           HTTPOptions{.requestTimeout = 1000ms, .maxConnections = 2});
  const std::string stalled = "POST /x HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100\r\n\r\nabc";
  testing::Conn a(s.Port());
  testing::Conn b(s.Port());
  a.Send(stalled);
  b.Send(stalled);
  EXPECT_NE(testing::Get(s.Port(), "/api/status").status, 200);
  EXPECT_TRUE(a.Closed());
  EXPECT_TRUE(b.Closed());
  const testing::Answer again = testing::Get(s.Port(), "/api/status");
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(again.body, "ok");
}

// Held is a connection from a loopback address of the test's choosing,
// kept open after one request.
class Held {
 public:
  Held(const char* from, int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &a.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~Held() {
    if (fd_ >= 0) ::close(fd_);
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;

  // Status asks for a page on the connection, keeping it open, and gives
  // the answer's status; 0 when none came.
  int Status() {
    if (fd_ < 0) return 0;
    const std::string req = "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    if (::send(fd_, req.data(), req.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(req.size())) return 0;
    return Answered();
  }

  // Answered gives the status of the answer that comes without a request
  // (a connection turned away is answered at once); 0 when none came.
  int Answered() {
    if (fd_ < 0) return 0;
    std::string in;
    char buf[512];
    while (in.find("\r\n") == std::string::npos) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 5000) <= 0) return 0;
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return 0;
      in.append(buf, static_cast<size_t>(n));
    }
    return in.starts_with("HTTP/1.1 ") ? std::atoi(in.c_str() + 9) : 0;
  }

 private:
  int fd_ = -1;
};

// Other devices hold at most their own share of the connections: one
// more from them is turned away while this PC still gets in, up to the
// total, and a place they give back is theirs again.
TEST(HTTPTest, OtherDevicesCannotTakeThePlacesOfThisPC) {
  HTTPOptions o{.maxConnections = 4, .maxOtherConnections = 2};
  o.isOwnPC = [](std::string_view peer) { return peer == "127.0.0.1"; };
  Served s([](const Request&, Response& w) { w.Write("ok"); }, o);
  constexpr const char* kOther = "127.0.0.2";
  constexpr const char* kThisPC = "127.0.0.1";
  auto first = std::make_unique<Held>(kOther, s.Port());
  Held second(kOther, s.Port());
  ASSERT_EQ(first->Status(), 200);
  ASSERT_EQ(second.Status(), 200);
  EXPECT_EQ(Held(kOther, s.Port()).Answered(), 503);

  Held mine(kThisPC, s.Port());
  Held mineToo(kThisPC, s.Port());
  EXPECT_EQ(mine.Status(), 200);
  EXPECT_EQ(mineToo.Status(), 200);
  EXPECT_EQ(Held(kThisPC, s.Port()).Answered(), 503) << "the total still holds";

  // A place given back by another device goes to the next one once the
  // server has seen the connection close.
  first.reset();
  int status = 0;
  for (int tries = 0; tries < 5000 && status != 200; ++tries) {
    status = Held(kOther, s.Port()).Status();
    if (status != 200) std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(status, 200);
}

// Headers the parser refuses for their size or their Content-Length get
// an answer before the connection closes.
TEST(HTTPTest, OversizedHeadersAndBadLengthsAreAnswered) {
  Served s([](const Request&, Response& w) { w.Write("ok"); });
  struct Case {
    std::string name;
    std::string request;
    int status;
  };
  const std::string host = "Host: 127.0.0.1\r\n";
  const Case cases[] = {
      {"header over 8 KiB", "GET / HTTP/1.1\r\n" + host + "X-Big: " + std::string(9000, 'a') + "\r\n\r\n", 431},
      {"64 KiB address", "GET /" + std::string(64 << 10, 'a') + " HTTP/1.1\r\n" + host + "\r\n", 414},
      {"bad Content-Length", "POST / HTTP/1.1\r\n" + host + "Content-Length: abc\r\n\r\n", 400},
      {"doubled Content-Length", "POST / HTTP/1.1\r\n" + host + "Content-Length: 3\r\nContent-Length: 4\r\n\r\nabcd",
       400},
  };
  for (const Case& c : cases) {
    testing::Conn conn(s.Port());
    conn.Send(c.request);
    const auto head = conn.ReadUntil("\r\n\r\n");
    ASSERT_TRUE(head.has_value()) << c.name;
    EXPECT_EQ(head->substr(0, 12), "HTTP/1.1 " + std::to_string(c.status)) << c.name;
    EXPECT_TRUE(conn.Closed()) << c.name;
  }
}

// A page that answers every ping stays connected however long it says
// nothing else, and keeps receiving; one that stops answering is dropped
// once the read deadline passes.
TEST(HTTPTest, AWebSocketLivesOnItsPongs) {
  Served s([](const Request&, Response& w) { w.upgrade = true; },
           HTTPOptions{.wsPingEvery = 40ms, .wsReadIdle = 200ms});
  testing::WS tab(s.Port());
  testing::WS frozen(s.Port());
  ASSERT_EQ(tab.Open(), "HTTP/1.1 101 Switching Protocols");
  ASSERT_EQ(frozen.Open(), "HTTP/1.1 101 Switching Protocols");
  // Answering pings: enough of them to pass the deadline several times.
  testing::WS::Frame f;
  for (int pongs = 0; pongs < 15; ++pongs) {
    f = tab.Next();
    ASSERT_EQ(f.opcode, 9) << "after " << pongs << " pongs";
    tab.SendPong(f.payload);
  }
  s.GetHub().Broadcast("status", Hub::Null{});
  for (f = tab.Next(); f.opcode == 9; f = tab.Next()) tab.SendPong(f.payload);
  EXPECT_EQ(f.opcode, 1);
  EXPECT_EQ(f.payload, R"({"action":"status","data":null})");
  EXPECT_TRUE(frozen.Closed());
}

TEST(HTTPTest, StatusLinesHeadAndListenErrors) {
  Served s([](const Request& r, Response& w) {
    if (r.Path() == "/poll") {
      w.status = 286;
      return;
    }
    w.headers.Set("Content-Type", "text/plain");
    w.Write("hello");
  });
  EXPECT_EQ(testing::Get(s.Port(), "/poll").status, 286);
  const testing::Answer head = testing::Get(s.Port(), "/x", "", "HEAD");
  EXPECT_EQ(head.status, 200);
  EXPECT_NE(head.head.find("Content-Length: 5"), std::string::npos) << head.head;

  HTTPServer again;
  auto taken = again.Listen("127.0.0.1", s.Port());
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().message(),
            "listen tcp 127.0.0.1:" + std::to_string(s.Port()) + ": bind: address already in use");
}

TEST(HTTPTest, ProbeInstanceDefersOnlyToACopyFollowingTheLog) {
  std::mutex mu;
  std::string answer;
  int status = 200;
  Served s([&](const Request&, Response& w) {
    std::lock_guard lock(mu);
    w.status = status;
    w.Write(answer);
  });
  struct Case {
    std::string body;
    int status;
    bool running;
  };
  const Case cases[] = {
      {R"({"app":"Vantorel","mode":"Live"})", 200, true},
      {R"({"app":"Vantorel","mode":"Waiting for log"})", 200, true},
      {R"({"app":"Vantorel","mode":"Simulating","simulationSpeed":20})", 200, false},
      {R"({"app":"Vantorel","mode":"Review"})", 200, false},
      {R"({"app":"Vantorel","mode":"Batch"})", 200, false},
      {R"({"mode":"Live"})", 200, false},
      {R"({"app":"Other","mode":"Live"})", 200, false},
      {"not json", 200, false},
      {R"({"app":"Vantorel","mode":"Live"})", 500, false},
  };
  for (const Case& c : cases) {
    {
      std::lock_guard lock(mu);
      answer = c.body;
      status = c.status;
    }
    EXPECT_EQ(ProbeInstance(s.Port()), c.running) << c.body << " " << c.status;
  }
  // Nothing listening.
  HTTPServer none;
  const int free = none.Listen("127.0.0.1", 0).value_or(1);
  none.Close();
  EXPECT_FALSE(ProbeInstance(free));
}

}  // namespace
}  // namespace vantorel::web
