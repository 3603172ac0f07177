#include "web/hub.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "web/testing/client.h"

namespace vantorel::web {
namespace {

using namespace std::chrono_literals;

using testing::Tab;

TEST(HubTest, TheNewestTabSpeaks) {
  Hub hub;
  hub.Start();
  Tab older, newer, overlay;
  hub.Register(older.c);
  hub.Register(overlay.c);
  hub.Control(older.c, "hello");
  EXPECT_EQ(older.Await(1), R"({"action":"speaker","data":{"you":true,"tabs":1}})");
  hub.Register(newer.c);
  hub.Control(newer.c, "hello");
  EXPECT_EQ(older.Await(2), R"({"action":"speaker","data":{"you":false,"tabs":2}})");
  EXPECT_EQ(newer.Await(1), R"({"action":"speaker","data":{"you":true,"tabs":2}})");

  // "speak-here" moves the speaker; from the overlay page it changes
  // nothing and tells no one.
  hub.Control(older.c, "speak-here");
  EXPECT_EQ(older.Await(3), R"({"action":"speaker","data":{"you":true,"tabs":2}})");
  EXPECT_EQ(newer.Await(2), R"({"action":"speaker","data":{"you":false,"tabs":2}})");
  hub.Control(overlay.c, "speak-here");
  // The hub works in order: once a later broadcast arrived, the request
  // was handled. The overlay gets broadcasts, never "speaker".
  hub.Broadcast("sync", Hub::Null{});
  EXPECT_EQ(overlay.Await(1), R"({"action":"sync","data":null})");
  EXPECT_EQ(overlay.got.size(), 1u);
  EXPECT_EQ(hub.ClientCount(), 3);
  EXPECT_EQ(hub.DashboardTabs(), 2);

  // Alerts playing in the program: no tab speaks.
  hub.SetAppPlays(true);
  EXPECT_EQ(older.Await(5), R"({"action":"speaker","data":{"you":false,"tabs":2,"app":true}})");
  hub.SetAppPlays(false);
  older.Await(6);

  // The speaker leaves: the remaining tab speaks.
  hub.Unregister(older.c);
  EXPECT_EQ(newer.Await(6), R"({"action":"speaker","data":{"you":true,"tabs":1}})");
  EXPECT_EQ(hub.DashboardTabs(), 1);
}

// A page of another device may listen, but "hello" and "speak-here" from
// it make it no tab and take the speaker from no one.
TEST(HubTest, APageOfAnotherDeviceNeverSpeaks) {
  Hub hub;
  hub.Start();
  Tab here, remote(false);
  hub.Register(here.c);
  hub.Register(remote.c);
  hub.Control(here.c, "hello");
  EXPECT_EQ(here.Await(1), R"({"action":"speaker","data":{"you":true,"tabs":1}})");
  hub.Control(remote.c, "hello");
  hub.Control(remote.c, "speak-here");
  EXPECT_EQ(here.Drain(hub).size(), 1u);  // only the first "speaker"
  EXPECT_TRUE(remote.Drain(hub).empty());
  EXPECT_EQ(hub.DashboardTabs(), 1);
  EXPECT_EQ(hub.ClientCount(), 2);
}

TEST(HubTest, AFrozenTabMissesMessagesAndOthersGetThemAll) {
  Hub hub;
  hub.Start();
  auto frozen = std::make_shared<Client>();  // nobody takes its messages
  Tab live;
  hub.Register(frozen);
  hub.Register(live.c);
  size_t sent = 0;
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 200; ++i, ++sent) hub.Broadcast("n", static_cast<int64_t>(sent));
    live.Await(sent);  // the hub's queue drains before the next burst
  }
  EXPECT_EQ(live.got.size(), sent);
  EXPECT_EQ(live.got.back(), R"({"action":"n","data":599})");
  bool closed = false;
  const std::vector<Message> kept = frozen->Take(closed);
  EXPECT_EQ(kept.size(), kSendQueue);
  EXPECT_EQ(*kept.back(), R"({"action":"n","data":255})");
  EXPECT_FALSE(closed);
  EXPECT_EQ(hub.ClientCount(), 2);
}

// A page that stops reading while large messages go out is dropped once
// what waits for it passes the byte limit; the others get every message.
TEST(HubTest, AFrozenTabIsDroppedPastItsByteLimit) {
  Hub hub;
  hub.Start();
  auto frozen = std::make_shared<Client>();
  Tab live;
  hub.Register(frozen);
  hub.Register(live.c);
  const std::string big(64 << 10, 'x');
  const size_t sent = kSendBytes / big.size() + 2;
  for (size_t i = 0; i < sent; ++i) hub.Broadcast("big", big);
  live.Await(sent);
  live.Drain(hub);
  EXPECT_EQ(hub.ClientCount(), 1);
  bool closed = false;
  EXPECT_TRUE(frozen->Take(closed).empty());  // dropped with its backlog
  EXPECT_TRUE(closed);
  // One message past the limit still reaches a page with nothing waiting.
  hub.Broadcast("huge", std::string(kSendBytes + 1, 'y'));
  EXPECT_EQ(live.Drain(hub).size(), 1u);
  EXPECT_EQ(hub.ClientCount(), 1);
}

TEST(HubTest, ClosingDropsTheClientOnce) {
  Hub hub;
  hub.Start();
  Tab tab, other;
  hub.Register(tab.c);
  hub.Register(other.c);
  hub.Unregister(tab.c);
  hub.Unregister(tab.c);  // a second leave changes nothing
  hub.Broadcast("sync", Hub::Null{});
  other.Await(1);
  bool closed = false;
  EXPECT_TRUE(tab.c->Take(closed).empty());
  EXPECT_TRUE(closed);
  EXPECT_FALSE(tab.c->Offer("late"));
  EXPECT_EQ(hub.ClientCount(), 1);
}

}  // namespace
}  // namespace vantorel::web
