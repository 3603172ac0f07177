/*
 * Tests the lookup client against a local canned HTTP server, with a temporary directory for the
 * cache file and a recorder for the log. Most tests capture the worker's tick through start_ticks
 * and call it by hand with chosen times, so batches and back-off run without waiting and on the
 * test's own thread. Two times are in play: the one given to tickAt drives the back-off, while
 * clock_ stamps the items and ages the missing ones. The last test runs a real ticker instead.
 */
#include "census/client.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "census/settings.h"
#include "testsupport/canned_server.h"
#include "testsupport/files.h"
#include "testsupport/log_recorder.h"
#include "testsupport/temp_dir.h"

namespace vantorel::census {
namespace {

using testsupport::CannedAnswer;
using testsupport::RecordedRequest;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

constexpr std::string_view kID = "s:abcdefghijklm";
constexpr std::string_view kShow = "&c:show=id,displayname,tier,type,itemlevel,slot_list,flags";
const core::Time kStart = core::Time::FromUnix(1800000000);

// Any id of the built-in table: the tests rely on its rows being there, not
// on what they are.
uint32_t builtInID() { return Shipped().begin()->first; }

// askedIDs is the id list of a lookup request.
std::vector<std::string> askedIDs(const RecordedRequest& r) {
  // The 4 skips "?id=" itself; the list then runs to the next ampersand.
  const size_t from = r.target.find("?id=") + 4;
  const std::string list = r.target.substr(from, r.target.find('&', from) - from);
  std::vector<std::string> out;
  // For "1,2" the steps start at 0 and 2, and the last one sets at to 4, past the size of 3, which
  // ends the loop.
  for (size_t at = 0; at <= list.size();) {
    size_t comma = list.find(',', at);
    if (comma == std::string::npos) comma = list.size();
    out.push_back(list.substr(at, comma - at));
    at = comma + 1;
  }
  return out;
}

// Both ends are included: 1 and 3 give "1,2,3", the form in which ids stand in the request.
std::string idRange(int from, int to) {
  std::vector<int> ids;
  for (int i = from; i <= to; ++i) ids.push_back(i);
  return fmt::format("{}", fmt::join(ids, ","));
}

// knownAnswer is the service knowing every id asked, as armour for the head.
CannedAnswer knownAnswer(const RecordedRequest& r) {
  std::vector<std::string> items;
  for (const std::string& id : askedIDs(r)) {
    // Doubled braces are literal ones for fmt, and {0} puts the same id into both the id and the
    // name, so item 1120 is called "Item 1120".
    items.push_back(fmt::format(
        R"({{"id":{0},"displayname":"Item {0}","tier":"FABLED","type":"Armor","itemlevel":100,)"
        R"("slot_list":[{{"id":1,"name":"Head"}}],"flags":{{"heirloom":{{"value":0}}}}}})",
        id));
  }
  return {200, fmt::format(R"({{"item_list":[{}],"returned":{}}})", fmt::join(items, ","), items.size())};
}

// Sets up what the tests share. Clients made by one test use the same cache path, so a later
// client loads what an earlier one wrote.
class ClientTest : public ::testing::Test {
 protected:
  std::unique_ptr<Client> make(std::string_view id = kID) {
    ClientOptions o;
    o.base_url = server_.URL();
    o.service_id = std::string(id);
    o.clock = &clock_;
    o.start_ticks = keepTick();
    o.log = log_.Log();
    // Cleared first because a client without a service id never calls start_ticks; otherwise
    // tickAt would still run the tick of an earlier client.
    tick_ = nullptr;
    return NewClient(cachePath(), o);
  }
  // keepTick keeps the worker's tick for tickAt instead of starting its
  // ticks: the tests drive them by hand.
  std::function<std::unique_ptr<core::Ticker>(ClientOptions::TickFunc)> keepTick() {
    return [this](ClientOptions::TickFunc tick) {
      tick_ = std::move(tick);
      // No ticker is handed back, so nothing runs in the background and the client has nothing to
      // stop.
      return nullptr;
    };
  }
  // tickAt runs one tick of the latest client's worker (none without a
  // service id).
  void tickAt(core::Time now) {
    if (tick_) tick_(now);
  }
  std::string cachePath() const { return (dir_.path() / "census_cache.json").string(); }
  std::vector<std::string> logged() const {
    std::vector<std::string> out;
    for (const auto& m : log_.Messages()) out.push_back(m.Text);
    return out;
  }

  testsupport::CannedServer server_;
  testsupport::TempDir dir_;
  // Stands still unless a test sets it, whatever times are given to tickAt.
  core::ManualClock clock_{kStart};
  testsupport::LogRecorder log_;
  // Holds a raw pointer to the state of the client made last, so it must not be called once that
  // client is gone.
  ClientOptions::TickFunc tick_;
};

// Queues 120 ids, which take three requests of 50, 50 and 20. The fourth tick finds the queue
// empty and sends nothing, hence three requests from four ticks.
TEST_F(ClientTest, AsksFiftyIdsATickWithTheServicesRequest) {
  server_.SetHandler(knownAnswer);
  auto c = make();
  for (int id = 1001; id <= 1120; ++id) c->EnqueueLookup(static_cast<uint32_t>(id));
  for (int i = 0; i < 4; ++i) tickAt(kStart + std::chrono::seconds(i));
  const auto got = server_.Requests();
  ASSERT_EQ(got.size(), 3u);
  const std::string head = fmt::format("/{}/json/get/eq2/item/?id=", kID);
  EXPECT_EQ(got[0].target, head + idRange(1001, 1050) + "&c:limit=50" + std::string(kShow));
  EXPECT_EQ(got[1].target, head + idRange(1051, 1100) + "&c:limit=50" + std::string(kShow));
  EXPECT_EQ(got[2].target, head + idRange(1101, 1120) + "&c:limit=20" + std::string(kShow));
  for (const auto& r : got) EXPECT_EQ(r.Header("User-Agent"), "Vantorel/1.0 (EQ2 Live Parser)");
  const auto item = c->GetItem(1120);
  ASSERT_TRUE(item.has_value());
  EXPECT_EQ(item->DisplayName, "Item 1120");
  // The id was fetched by the tick at two seconds, but the stamp comes from clock_, which still
  // shows kStart.
  EXPECT_EQ(item->CachedAt, kStart.Unix());
}

// Covers the ids that EnqueueLookup refuses (0, built-in, pending and known ones) and the order in
// which a failed batch is asked again.
TEST_F(ClientTest, WhatIsNeverAskedAndWhereAFailedBatchGoes) {
  auto c = make();
  c->EnqueueLookup(0);
  c->EnqueueLookup(builtInID());
  tickAt(kStart);
  EXPECT_THAT(server_.Requests(), IsEmpty());

  // The queued 503 is used up by the first request; the later ones reach the handler.
  server_.Queue({503, ""});
  server_.SetHandler(knownAnswer);
  for (int id = 1; id <= 60; ++id) c->EnqueueLookup(static_cast<uint32_t>(id));
  tickAt(kStart);
  // Pending ids, waiting or just failed, are not queued again.
  c->EnqueueLookup(5);
  c->EnqueueLookup(55);
  tickAt(kStart + std::chrono::seconds(4));  // before the back-off's end
  // The first failure at kStart sets the deadline to exactly this second, and a tick at the
  // deadline does ask.
  tickAt(kStart + std::chrono::seconds(5));
  tickAt(kStart + std::chrono::seconds(6));
  tickAt(kStart + std::chrono::seconds(7));
  const auto got = server_.Requests();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(fmt::format("{}", fmt::join(askedIDs(got[0]), ",")), idRange(1, 50));
  // The 10 ids not yet sent come first, then 40 of the failed ones. The last request holds just 41
  // to 50, which shows that 5 and 55 were not queued twice.
  EXPECT_EQ(fmt::format("{}", fmt::join(askedIDs(got[1]), ",")), idRange(51, 60) + "," + idRange(1, 40));
  EXPECT_EQ(fmt::format("{}", fmt::join(askedIDs(got[2]), ",")), idRange(41, 50));
  // Known now: not asked again.
  c->EnqueueLookup(5);
  tickAt(kStart + std::chrono::seconds(8));
  EXPECT_EQ(server_.Requests().size(), 3u);
}

// Follows one id through ten failures, then a success, then a new failure, checking both the times
// of the requests and the log lines.
TEST_F(ClientTest, BacksOffUpToFifteenMinutesAndSaysSoTwice) {
  server_.SetDefault({503, "down"});
  auto c = make();
  c->EnqueueLookup(7);
  core::Time t = kStart;
  tickAt(t);
  size_t asked = 1;
  // The waits after each failure. Each is probed one second early, where no request may go out,
  // and then on time, where one must.
  for (int seconds : {5, 10, 20, 40, 80, 160, 320, 640, 900}) {
    tickAt(t + std::chrono::seconds(seconds - 1));
    EXPECT_EQ(server_.Requests().size(), asked) << "too early at " << seconds;
    t = t + std::chrono::seconds(seconds);
    tickAt(t);
    EXPECT_EQ(server_.Requests().size(), ++asked) << "not asked after " << seconds;
  }
  const std::string down = "[Census] not answering (census: 503 Service Unavailable); trying again in ";
  // Ten failures give three lines: the first at 5s, and the last two, whose delays are both 15
  // minutes. The delays from 10 to 640 seconds are not logged.
  EXPECT_EQ(logged(), (std::vector<std::string>{down + "5s", down + "15m0s", down + "15m0s"}));

  server_.SetDefault({});
  server_.SetHandler(knownAnswer);
  t = t + std::chrono::seconds(900);
  tickAt(t);
  EXPECT_TRUE(c->GetItem(7).has_value());
  EXPECT_EQ(logged().back(), "[Census] answering again");

  // Idle again: the next failure is a new run's first.
  server_.Queue({503, ""});
  c->EnqueueLookup(8);
  // The success reset the delay but not the deadline, which equals the time of that success at the
  // latest, so one second later the tick may ask.
  tickAt(t + std::chrono::seconds(1));
  EXPECT_EQ(logged().back(), down + "5s");
}

// Checks how answer fields become item fields, that a missing entry does not hide the built-in
// table, and when a missing id may be asked again.
TEST_F(ClientTest, AnswersBecomeItemsAndUnansweredIdsAreMissing) {
  // A missing item the built-in table has: the table answers.
  testsupport::WriteAll(cachePath(), fmt::format(R"([{{"id":{},"displayName":"","tier":"","type":"","cachedAt":5,"missing":true}}])",
                                                 builtInID()));
  // Answers 10 and 11 of the three ids asked. Item 10 has an empty tier and two slots, item 11 no
  // slot and an unknown key, which must not fail the decoding.
  server_.Queue({200, R"({"item_list":[
      {"id":10,"displayname":"Two Slots","tier":"","type":"Armor","itemlevel":120,
       "slot_list":[{"id":3,"name":"Ears"},{"id":4,"name":"Ears2"}],"flags":{"heirloom":{"value":1}}},
      {"id":11,"displayname":"No Slot","tier":"MYTHICAL","type":"Item","itemlevel":0,"slot_list":[],
       "flags":{"heirloom":{"value":0}},"extra":true}],"returned":2,"timing":{}})"});
  auto c = make();
  EXPECT_EQ(c->GetItem(builtInID()), Shipped().at(builtInID()));
  for (uint32_t id : {12u, 10u, 11u}) c->EnqueueLookup(id);
  tickAt(kStart);
  EXPECT_EQ(c->GetItem(10), (CensusItem{.ID = 10,
                                        .DisplayName = "Two Slots",
                                        .Tier = "COMMON",
                                        .Type = "Armor",
                                        .Slot = "Ears",
                                        .ItemLevel = 120,
                                        .IsHeirloom = true,
                                        .CachedAt = kStart.Unix()}));
  EXPECT_EQ(c->GetItem(11)->Slot, "");
  EXPECT_EQ(c->GetItem(11)->Tier, "MYTHICAL");
  // Id 12 is in the cache as missing, which GetItem shows in the same way as an id it does not
  // have.
  EXPECT_FALSE(c->GetItem(12).has_value());

  // The missing id is asked again only from 7 days after the answer.
  server_.SetHandler(knownAnswer);
  // One second short of 604800: the entry still counts, so the request count stays at 1.
  clock_.Set(kStart + std::chrono::seconds(7 * 24 * 3600 - 1));
  c->EnqueueLookup(12);
  tickAt(clock_.Now());
  EXPECT_EQ(server_.Requests().size(), 1u);
  clock_.Set(kStart + std::chrono::seconds(7 * 24 * 3600));
  c->EnqueueLookup(12);
  tickAt(clock_.Now());
  ASSERT_EQ(server_.Requests().size(), 2u);
  EXPECT_EQ(askedIDs(server_.Requests()[1]), std::vector<std::string>{"12"});
  EXPECT_TRUE(c->GetItem(12).has_value());
}

// Each body comes with status 200 yet must fail the batch as a whole: one log line, a 5 second
// delay and no cache file. The empty list at the end is the contrast, as it counts as a good
// answer.
TEST_F(ClientTest, AnswersThatFailTheBatch) {
  struct Case {
    std::string name;
    std::string body;
    std::string error;  // the start of what is logged
  };
  const std::vector<Case> cases = {
      {"absent", R"({"returned":0})", "census: no item list in answer"},
      {"null", R"({"item_list":null,"returned":0})", "census: no item list in answer"},
      {"not JSON", "<html>busy</html>", "census: unreadable answer: "},
      {"not a list", R"({"item_list":{"id":1}})", "census: unreadable answer: "},
      {"a text id", R"({"item_list":[{"id":"1"}]})", "census: unreadable answer: "},
      {"9 MiB", R"({"item_list":[],"pad":")" + std::string(9 << 20, 'x') + R"("})",
       "census: unreadable answer: answer larger than 8388608 bytes"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    testsupport::LogRecorder log;
    ClientOptions o{.base_url = server_.URL(), .service_id = std::string(kID), .clock = &clock_,
                    .start_ticks = keepTick(), .log = log.Log()};
    // A new client for each case, so that the back-off starts from zero and the logged delay is 5s
    // each time.
    auto c = NewClient(cachePath(), o);
    server_.Queue({200, k.body});
    c->EnqueueLookup(1);
    tickAt(kStart);
    ASSERT_EQ(log.Messages().size(), 1u);
    EXPECT_THAT(log.Messages()[0].Text, StartsWith("[Census] not answering (" + k.error));
    EXPECT_THAT(log.Messages()[0].Text, HasSubstr("); trying again in 5s"));
    // The tick returns on failure before it writes the cache, so a bad answer leaves no file.
    EXPECT_FALSE(std::filesystem::exists(cachePath()));
  }

  // An empty list is an answer: every asked id is missing.
  server_.Queue({200, R"({"item_list":[],"returned":0})"});
  auto c = make();
  c->EnqueueLookup(1);
  c->EnqueueLookup(2);
  tickAt(kStart);
  EXPECT_THAT(logged(), IsEmpty());
  EXPECT_FALSE(c->GetItem(1).has_value());
  // Compares the exact bytes: entries sorted by id, two spaces of indent and no newline at the
  // end. Slot, item level and heirloom are left out at their empty values, while name, tier and
  // type are written even when empty.
  EXPECT_EQ(testsupport::ReadAll(cachePath()),
            "[\n"
            "  {\n"
            "    \"id\": 1,\n"
            "    \"displayName\": \"\",\n"
            "    \"tier\": \"\",\n"
            "    \"type\": \"\",\n"
            "    \"cachedAt\": 1800000000,\n"
            "    \"missing\": true\n"
            "  },\n"
            "  {\n"
            "    \"id\": 2,\n"
            "    \"displayName\": \"\",\n"
            "    \"tier\": \"\",\n"
            "    \"type\": \"\",\n"
            "    \"cachedAt\": 1800000000,\n"
            "    \"missing\": true\n"
            "  }\n"
            "]");
}

// Checks what is kept on loading, and that on an answer the cache and the file are updated before
// the callback runs.
TEST_F(ClientTest, TheCacheFileAndTheLoadedHook) {
  // Of the three entries, the one with id 0 and the null are dropped without losing 77.
  testsupport::WriteAll(cachePath(),
                        R"([{"id":0,"displayName":"Zero","tier":"","type":"","cachedAt":1},null,)"
                        R"({"id":77,"displayName":"Kept","tier":"FABLED","type":"Armor","cachedAt":1}])");
  server_.SetHandler(knownAnswer);
  auto c = make();
  EXPECT_FALSE(c->GetItem(0).has_value());
  ASSERT_TRUE(c->GetItem(77).has_value());
  EXPECT_EQ(c->GetItem(77)->DisplayName, "Kept");

  std::vector<std::string> seen;
  c->SetOnItemLoaded([&](const CensusItem& item) {
    // After the write, with no lock held: the hook may ask the client.
    EXPECT_THAT(testsupport::ReadAll(cachePath()), HasSubstr(fmt::format("\"id\": {},", item.ID)));
    EXPECT_EQ(c->GetItem(item.ID), item);
    // This would deadlock if the worker still held its lock. The item is already cached, so
    // nothing is queued.
    c->EnqueueLookup(item.ID);
    seen.push_back(item.DisplayName);
  });
  server_.SetHandler([](const RecordedRequest& r) {
    CannedAnswer a = knownAnswer(r);
    // The service knows 31 and 30, in that order, and not 32.
    a.body = R"({"item_list":[{"id":31,"displayname":"Item 31"},{"id":30,"displayname":"Item 30"}]})";
    return a;
  });
  for (uint32_t id : {30u, 31u, 32u}) c->EnqueueLookup(id);
  tickAt(kStart);
  // The callback follows the order of the answer and leaves out 32, which came back missing.
  EXPECT_EQ(seen, (std::vector<std::string>{"Item 31", "Item 30"}));
  const std::string file = testsupport::ReadAll(cachePath());
  // The file is sorted, so 30 comes first although the answer began with 31. It also keeps the
  // older 77 and the missing 32.
  EXPECT_THAT(file, StartsWith("[\n  {\n    \"id\": 30,"));
  EXPECT_THAT(file, HasSubstr("\"id\": 77,"));
  EXPECT_THAT(file, HasSubstr("\"id\": 32,"));

  // A damaged file starts empty and is written whole again.
  testsupport::WriteAll(cachePath(), "[{");
  auto fresh = make();
  EXPECT_FALSE(fresh->GetItem(77).has_value());
}

TEST_F(ClientTest, ATransportErrorHidesTheServiceID) {
  int closed = 0;
  {
    // Taking a server's port and letting the server go leaves a port where nothing listens, so
    // that the request fails in transport.
    testsupport::CannedServer probe;
    closed = probe.Port();
  }
  ClientOptions o{.base_url = fmt::format("http://127.0.0.1:{}", closed), .service_id = std::string(kID),
                  .clock = &clock_, .start_ticks = keepTick(), .log = log_.Log()};
  auto c = NewClient(cachePath(), o);
  c->EnqueueLookup(1);
  tickAt(kStart);
  ASSERT_EQ(logged().size(), 1u);
  // The URL is quoted in the error with the service id replaced by xxxxx.
  EXPECT_THAT(logged()[0], StartsWith(fmt::format(
                               R"([Census] not answering (Get "http://127.0.0.1:{}/xxxxx/json/get/eq2/item/?id=1&)",
                               closed)));
  // Searches for the letters without the "s:" in front, so an id written with an escaped colon
  // would be caught too.
  EXPECT_THAT(logged()[0], Not(HasSubstr("abcdefghijklm")));
}

TEST_F(ClientTest, WithoutAServiceIDNothingIsAsked) {
  server_.SetHandler(knownAnswer);
  // With an empty id start_ticks is not called and tick_ stays empty, so the tickAt below does
  // nothing. The built-in table still answers.
  auto c = make("");
  c->EnqueueLookup(1);
  tickAt(kStart);
  EXPECT_THAT(server_.Requests(), IsEmpty());
  EXPECT_EQ(c->GetItem(builtInID()), Shipped().at(builtInID()));
  EXPECT_EQ(kNoServiceIDNotice, "[Census] no service id in this build: item data comes from the built-in table only");
}

TEST_F(ClientTest, TheWorkerAsksOnItsOwnAndStopsWithTheClient) {
  server_.SetHandler(knownAnswer);
  // With no clock and no start_ticks set, the client uses the system clock and its own ticker, one
  // tick a second.
  ClientOptions o{.base_url = server_.URL(), .service_id = std::string(kID), .log = log_.Log()};
  auto c = NewClient(cachePath(), o);
  std::mutex mu;
  std::condition_variable cv;
  bool loaded = false;
  // Runs on the ticker's thread, so the flag is set under mu, which the waiting test shares.
  c->SetOnItemLoaded([&](const CensusItem&) {
    std::lock_guard lock(mu);
    loaded = true;
    cv.notify_all();
  });
  c->EnqueueLookup(42);
  std::unique_lock lock(mu);
  // The 30 seconds are an upper bound for slow machines; the wait ends as soon as the callback has
  // set the flag.
  ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return loaded; }));
  lock.unlock();
  EXPECT_EQ(c->GetItem(42)->DisplayName, "Item 42");
  // Destroyed by hand because mu, cv and loaded were declared after c and would go before it,
  // while the callback still refers to them.
  c.reset();
}

}  // namespace
}  // namespace vantorel::census
