/*
 * Builds dashboard servers over fake ports and checks what they report and send. The status tests
 * read the status view straight from a server that is never started, so they open no port. The
 * tests that need real traffic keep one port occupied, hand the server to a wrapper that listens
 * and then serves on its own thread, and talk to it through the HTTP and WebSocket test clients. A
 * fake engine is passed by raw pointer, so it has to be declared before the server that uses it
 * and thus outlive it.
 */
#include "web/layout.h"
#include "web/server.h"

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/time.h"
#include "web/testing/fakes.h"
#include "web/testing/client.h"

namespace vantorel::web {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

// The engine's faces the status bar and the pages' messages read.
struct FakeEngine : testing::FakeAlerts, testing::FakeSharing {};

std::string statusJSON(const Server& s) {
  Response w;
  writeJSON(w, s.GetStatusView());
  return w.body;
}

// HeldPort is a port the system chose, held for as long as the object
// lives: a server told to start there moves on to one of the next ports,
// and the test reads back the one it took.
struct HeldPort {
  HTTPServer holder;
  // Declared after holder because members are initialized in order and this one calls it. A failed
  // listen leaves 0, which a server would take as a request for its default port.
  int port = holder.Listen("127.0.0.1", 0).value_or(0);
};

std::unique_ptr<Server> newServer(ServerOptions o = {}, ServerPorts p = {}) {
  // EXPECT rather than ASSERT is needed here, since ASSERT macros return without a value and this
  // function must return one.
  auto s = NewServer(std::move(o), std::move(p));
  EXPECT_TRUE(s) << s.error().message();
  return s ? std::move(*s) : nullptr;
}

TEST(StatusTest, KeysInOrderAndModes) {
  // The whole body is compared, so a new, moved or renamed key fails here. Keys without a value in
  // this state, such as logFile and simulationSpeed, must be absent rather than empty.
  EXPECT_EQ(statusJSON(*newServer({.Version = "dev"})),
            R"({"app":"Vantorel","version":"dev","inboxCount":0,"mode":"Live","playerName":"",)"
            R"("currentZone":"Unknown Zone","classNote":"Vantorel doesn't know your class yet, so class guides )"
            R"(wait. Click to say it, or it's learned from your spells in a fight.","isCombatActive":false,)"
            R"("totalEncounters":0,"connectedClients":0})"
            "\n");
  const std::string simulating = statusJSON(*newServer({.Mode = ServerMode::kSimulating, .Speed = 20}));
  EXPECT_THAT(simulating, HasSubstr(R"("mode":"Simulating")"));
  EXPECT_THAT(simulating, HasSubstr(R"("simulationSpeed":20)"));
  EXPECT_THAT(statusJSON(*newServer({.Mode = ServerMode::kBatch})), HasSubstr(R"("mode":"Batch")"));
  // A log still awaited shows over any mode; its file shows when known.
  const ServerPorts waiting{.LogStatusOf = [] { return LogStatus{.Dir = "/logs", .Waiting = true}; }};
  EXPECT_THAT(statusJSON(*newServer({.Mode = ServerMode::kSimulating, .Speed = 20}, waiting)),
              HasSubstr(R"("mode":"Waiting for log")"));
  const ServerOptions review{.Mode = ServerMode::kReview, .DefaultSession = "session-1"};
  EXPECT_THAT(statusJSON(*newServer(review, waiting)), HasSubstr(R"("mode":"Waiting for log")"));
  const ServerPorts known{.LogStatusOf = [] { return LogStatus{.File = "/logs/eq2log_Kaelis.txt"}; }};
  // logFile sits directly before inboxCount, and Review shows again because the log is no longer
  // awaited.
  EXPECT_THAT(statusJSON(*newServer(review, known)),
              HasSubstr(R"("logFile":"/logs/eq2log_Kaelis.txt","inboxCount":0,"mode":"Review")"));
}

TEST(StatusTest, ClassFromTheTriggerEngine) {
  FakeEngine tr;
  auto s = newServer({}, {.Triggers = &tr});
  struct Case {
    std::string cls, source, note;
  };
  // The note follows the source: the first row has no class yet still gets the /who wording, and
  // the last has a class but no source and gets the general one.
  const Case cases[] = {
      {"", "who", "From a /whogroup or /whoraid line."},
      {"Templar", "you",
       "You said so. The log corrects it when it learns otherwise (your spells in a fight, a /whogroup)."},
      {"Templar", "spells", "From your spells in a fight."},
      {"Templar", "remembered",
       "What you played the last time Vantorel saw you. The log corrects it when it learns otherwise."},
      {"Templar", "", "Your class, as far as the guides know."},
  };
  // One server is used for all rows, so each pass also proves that the view reads the engine
  // afresh and keeps no earlier class.
  for (const Case& c : cases) {
    tr.cls = {c.cls, c.source};
    const StatusView v = s->GetStatusView();
    EXPECT_EQ(v.ClassNote, c.note) << c.source;
    EXPECT_EQ(v.YourClass, c.cls);
    EXPECT_EQ(v.ClassFrom, c.source);
  }
  tr.inbox = 3;
  EXPECT_EQ(s->GetStatusView().InboxCount, 3);
}

TEST(StatusTest, WriteJSONNeverFails) {
  struct Odd {
    // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 is a plain parenthesis and cannot continue
    // it. The first byte therefore becomes U+FFFD and the parenthesis stays.
    std::string text = "bad \xc3\x28 byte <b>";
    double nan = std::numeric_limits<double>::quiet_NaN();
    double inf = std::numeric_limits<double>::infinity();
  };
  Response w;
  core::JSONWriter jw;
  jw.BeginObject();
  const Odd odd;
  jw.Field("text", odd.text).Field("nan", odd.nan).Field("inf", odd.inf).EndObject();
  const std::string encoded = jw.Take();
  // JSON has no NaN or infinity, so both are written as 0. The angle brackets are escaped, which
  // keeps the text from forming tags inside a page.
  EXPECT_EQ(encoded, R"({"text":"bad \ufffd( byte \u003cb\u003e","nan":0,"inf":0})");
  writeJSON(w, std::vector<double>{1.5, std::numeric_limits<double>::quiet_NaN()});
  EXPECT_EQ(w.body, "[1.5,0]\n");
  EXPECT_EQ(w.headers.Get("Content-Type"), "application/json");
}

TEST(ServerTest, PortsTickAndTheme) {
  // Zero and negative ports both fall back to the default; Port() gives it before any Listen.
  EXPECT_EQ(newServer({.Port = 0})->Port(), 7182);
  EXPECT_EQ(newServer({.Port = -5})->Port(), 7182);

  // A port held: the next one is taken.
  HeldPort held;
  const int base = held.port;
  ASSERT_GT(base, 0);
  auto next = newServer({.Port = base});
  // The range is base to base + 9. Its first port is held, so the result must be above base.
  auto bound = next->Listen(10);
  ASSERT_TRUE(bound) << bound.error().message();
  EXPECT_GT(*bound, base);
  EXPECT_EQ(next->Port(), *bound);
  auto none = newServer({.Port = base});
  // A count of 1 leaves the held port as the whole range, so both ends of the range in the message
  // are base.
  auto fails = none->Listen(1);
  ASSERT_FALSE(fails);
  EXPECT_EQ(fails.error().message(), fmt::format("ports {}-{} are all in use: listen tcp 127.0.0.1:{}: bind: address "
                                                 "already in use",
                                                 base, base, base));
  // IPv6 loopback, written in brackets.
  auto v6 = newServer({.Port = base + 50, .BindAddress = "::1"});
  auto v6bound = v6->Listen(1);
  // The bind may fail where IPv6 loopback is missing or the port is taken, so the port is checked
  // only on success.
  if (v6bound) {
    EXPECT_EQ(*v6bound, base + 50);
  }

  auto theme = Layout::Make([] { return StatusView(); });
  ASSERT_TRUE(theme);
  EXPECT_EQ((*theme)->Theme(), "dark");
  (*theme)->SetTheme("light");
  EXPECT_EQ((*theme)->Theme(), "light");
  (*theme)->SetTheme("neon");
  // An unknown theme name resets to dark; it does not keep the light theme set just before.
  EXPECT_EQ((*theme)->Theme(), "dark");
}

// Running is a server serving on a free port after a held one, with its
// hub, on a task.
class Running {
 public:
  explicit Running(std::unique_ptr<Server> s) : s_(std::move(s)) {
    // Listening happens before the task exists, so the port is settled when the constructor
    // returns and Start finds the server already bound.
    auto p = s_->Listen(10);
    port_ = p.value_or(0);
    task_ = std::jthread([this] { (void)s_->Start(); });
  }
  ~Running() {
    // Close must come before the join, because Start returns only once serving ends.
    s_->Close();
    task_.join();
  }
  Server& S() { return *s_; }
  int Port() const { return port_; }

 private:
  std::unique_ptr<Server> s_;
  int port_ = 0;
  std::jthread task_;
};

TEST(ServerTest, TickFollowsTheSimulationSpeed) {
  struct Case {
    double speed;
    bool batch;
    std::chrono::milliseconds tick;
  };
  // The simulated ticks fit 500 ms divided by the speed: 4 gives 125 and 1 gives 500. Speed 20
  // would give 25, yet 50 is expected, which pins a lower limit.
  const Case cases[] = {{4, false, 125ms}, {20, false, 50ms}, {1, false, 500ms}, {0, true, 500ms}};
  for (const Case& c : cases) {
    HeldPort held;
    ServerOptions o{.Port = held.port};
    if (c.batch) o.Mode = ServerMode::kBatch;
    if (c.speed > 0) {
      o.Mode = ServerMode::kSimulating;
      o.Speed = c.speed;
    }
    auto s = newServer(std::move(o));
    // Taken before the move; it stays valid while r owns the server.
    Server* raw = s.get();
    Running r(std::move(s));
    // Start sets the tick before it serves; the status answers once it
    // serves.
    EXPECT_EQ(testing::Get(r.Port(), "/api/status").status, 200);
    EXPECT_EQ(raw->Feed()->Interval(), c.tick) << c.speed;
  }
}

TEST(ServerTest, WebSocketGuardAndMessages) {
  FakeEngine tr;
  HeldPort held;
  Running r(newServer({.Port = held.port}, {.Triggers = &tr}));
  const std::string host = "127.0.0.1:" + std::to_string(r.Port());

  testing::WS evil(r.Port());
  EXPECT_EQ(evil.Open("Origin: http://evil.example\r\n"), "HTTP/1.1 403 Forbidden");
  // The foreign origin that was refused for the WebSocket does not stop a plain GET of the status.
  EXPECT_EQ(testing::Get(r.Port(), "/api/status", "Origin: http://evil.example\r\n").status, 200);
  // A request naming a LAN host is refused.
  testing::Conn c(r.Port());
  c.Send("GET /api/status HTTP/1.1\r\nHost: 192.168.1.5:7182\r\nConnection: close\r\n\r\n");
  EXPECT_THAT(c.ReadUntil("\r\n\r\n").value_or(""), HasSubstr("403"));

  testing::WS tab(r.Port());
  ASSERT_EQ(tab.Open("Origin: http://" + host + "\r\n"), "HTTP/1.1 101 Switching Protocols");
  tab.SendText(R"({"action":"ping"})");  // ignored
  tab.SendText(R"({"action":"hello"})");
  // The first frame answers the hello, which shows that the ping got no reply. The count of 1
  // shows that the refused socket was not counted.
  EXPECT_EQ(tab.NextText().payload, R"({"action":"speaker","data":{"you":true,"tabs":1}})");
  EXPECT_EQ(r.S().GetHub()->DashboardTabs(), 1);

  // Shares other than duplicates reach the page, followed by the status.
  tr.onShare(triggers::ShareEvent{.Outcome = "duplicate", .From = "Borin"});
  tr.onShare(triggers::ShareEvent{.Outcome = "queued", .From = "Borin", .Name = "Pulls"});
  std::string got;
  // Reading runs until a status arrives. The duplicate was sent first, so had it caused a status
  // of its own, the loop would end early and the check for the queued share would fail.
  while (got.find("\"status\"") == std::string::npos) {
    const auto f = tab.NextText();
    ASSERT_EQ(f.opcode, 1);
    got += f.payload + "\n";
  }
  EXPECT_EQ(got.find("duplicate"), std::string::npos);
  EXPECT_THAT(got, HasSubstr(R"({"action":"trigger_share","data":{"outcome":"queued","from":"Borin")"));
  EXPECT_LT(got.find("trigger_share"), got.find("\"status\""));

  // A burst goes out in fewer frames than messages, one message a line.
  for (int i = 0; i < 200; ++i) tr.ShowBar(triggers::BarMessage{.Text = std::to_string(i), .Seconds = 1});
  int frames = 0;
  int lines = 0;
  while (lines < 200) {
    const auto f = tab.NextText();
    ASSERT_EQ(f.opcode, 1) << "after " << lines << " lines in " << frames << " frames";
    ++frames;
    // Counts newlines plus one: a payload of two messages joined by one newline adds 2.
    for (size_t at = 0; at != std::string::npos; at = f.payload.find('\n', at + 1)) ++lines;
  }
  // The loop can overshoot, so this catches any extra message mixed into the burst.
  EXPECT_EQ(lines, 200);
  EXPECT_LT(frames, 200);

  // A message past 512 bytes ends the connection.
  tab.SendText(R"({"action":"hello","pad":")" + std::string(600, 'x') + "\"}");
  // The action is the same hello accepted earlier; the 600 padding characters are what take it
  // over the limit.
  EXPECT_TRUE(tab.Closed());

  // A plain GET of /ws is no upgrade.
  EXPECT_EQ(testing::Get(r.Port(), "/ws").status, 400);
}

}  // namespace
}  // namespace vantorel::web
