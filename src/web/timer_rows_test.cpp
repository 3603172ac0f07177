/*
 * Checks the timer rows from two sides: as exact JSON text from a manager asked at a fixed
 * instant, and through a server whose routes read the real clock. The route tests also register a
 * tab with the server's hub, so that each change to the manager can be matched with the message
 * the pages get.
 */
#include "web/timer_rows.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/json_record.h"
#include "web/testing/fakes.h"
#include "web/server.h"
#include "web/testing/client.h"

namespace vantorel::web {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// A fixed instant passed as now makes the expected milliseconds exact.
const core::Time kT0 = core::Time::FromUnix(1800000000);

std::string json(const std::vector<TimerView>& rows) {
  core::JSONWriter w;
  core::EncodeJSON(w, rows);
  return w.Take();
}

TEST(TimerRows, RowsInTheManagersOrderWithWholeMilliseconds) {
  timers::Manager m;
  EXPECT_EQ(json(timerViews(nullptr, kT0)), "[]");
  EXPECT_EQ(json(timerViews(&m, kT0)), "[]");

  // With PerTarget the expected key is the given one, a NUL and the target in lower case, while
  // the label keeps the target as written.
  m.Start("tl:adds", "Adds", timers::Spec{.Duration = 30s, .Warning = 5s, .Color = "#00ff00", .PerTarget = true},
          "Boss", kT0);
  m.Start("tl:slam", "Slam", timers::Spec{.Duration = 10s}, "", kT0);
  // Ended 2 s ago and still lingering.
  m.Start("tl:gone", "Gone", timers::Spec{.Duration = 10s, .Linger = 5s}, "", kT0 + -12s);
  // Times are truncated toward zero, on both sides of the end.
  m.Start("tl:odd", "Odd", timers::Spec{.Duration = 1999999us, .Linger = 1s}, "", kT0 + -2001499us);
  // The static row still carries times: its end lies 3153600000000 ms ahead, which is 36500 days,
  // so it sorts after the countdowns.
  m.SetStatic("tl:pin", "Phase 2", "#123456", kT0);
  // By end: Gone at -2 s, Odd at -1.5 ms, Slam at 10 s, Adds at 30 s, then the static one. Odd
  // starts 2001.499 ms back and runs 1999.999 ms, so -1.5 ms becomes -1 and the total 1999.
  EXPECT_EQ(json(timerViews(&m, kT0)),
            R"([{"key":"tl:gone","label":"Gone","leftMs":-2000,"totalMs":10000,"warnMs":0},)"
            R"({"key":"tl:odd","label":"Odd","leftMs":-1,"totalMs":1999,"warnMs":0},)"
            R"({"key":"tl:slam","label":"Slam","leftMs":10000,"totalMs":10000,"warnMs":0},)"
            R"({"key":"tl:adds\u0000boss","label":"Adds · Boss","color":"#00ff00","leftMs":30000,"totalMs":30000,)"
            R"("warnMs":5000},)"
            R"({"key":"tl:pin","label":"Phase 2","color":"#123456","leftMs":3153600000000,"totalMs":3153600000000,)"
            R"("warnMs":0,"static":true}])");
}

class TimerRoutesTest : public ::testing::Test {
 protected:
  // make makes the server; once per test, as the engine keeps its bar
  // listeners.
  void make(TriggerFaces t, std::shared_ptr<timers::Manager> m = nullptr) {
    // An earlier server is destroyed before the next one is built, not after it.
    server_.reset();
    auto s = NewServer({}, {.Triggers = t, .Timers = std::move(m)});
    ASSERT_TRUE(s) << s.error().message();
    server_ = std::move(*s);
  }
  // watch gives the pages' messages to the tab from now on.
  void watch() {
    server_->GetHub()->Start();
    server_->GetHub()->Register(tab_.c);
  }
  // sent gives the messages the tab got since the last call.
  std::vector<std::string> sent() { return tab_.Drain(*server_->GetHub()); }

  // Members are destroyed in reverse order, so the server goes first, while the triggers it was
  // given by pointer and the tab in its hub still exist.
  testing::FakeAlerts triggers_;
  testing::Tab tab_;
  std::unique_ptr<Server> server_;
};

TEST_F(TimerRoutesTest, WithoutAManagerThereAreNoRowsAndDismissStillAnswers) {
  make(&triggers_);
  Response w = testing::Call(*server_, "GET", "/api/timers");
  EXPECT_EQ(w.status, 200);
  EXPECT_EQ(w.headers.Get("Content-Type"), "application/json");
  EXPECT_EQ(w.body, "[]\n");
  w = testing::Call(*server_, "POST", "/timers/dismiss?key=nope");
  EXPECT_EQ(w.status, 204);
  EXPECT_EQ(w.body, "");
}

TEST_F(TimerRoutesTest, RowsAreServedAndDismissedAndEveryChangeReachesThePages) {
  auto m = std::make_shared<timers::Manager>();
  make(&triggers_, m);
  watch();
  // The route takes its own Time::Now, so these timers start from the real clock and leftMs is
  // compared with a margin of 500 ms.
  const core::Time now = core::Time::Now();
  m->Start("tl:adds", "Adds", timers::Spec{.Duration = 60s, .PerTarget = true}, "Boss", now);
  // It ended 2 s ago, and 30 s of lingering keep it listed while the test runs.
  m->Start("tl:gone", "Gone", timers::Spec{.Duration = 10s, .Linger = 30s}, "", now + -12s);
  const std::vector<std::string> changes = sent();
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_THAT(changes[0], HasSubstr(R"({"action":"timers","data":[{"key":"tl:adds\u0000boss","label":"Adds · Boss")"));
  EXPECT_THAT(changes[1], HasSubstr(R"("key":"tl:gone")"));

  const Response w = testing::Call(*server_, "GET", "/api/timers");
  const nlohmann::json rows = nlohmann::json::parse(w.body);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["label"], "Gone");
  EXPECT_NEAR(rows[0]["leftMs"].get<double>(), -2000, 500);
  EXPECT_EQ(rows[1]["label"], "Adds · Boss");

  // A key the manager does not hold changes nothing; the per-target key
  // holds a NUL.
  EXPECT_EQ(testing::Call(*server_, "POST", "/timers/dismiss?key=nope").status, 204);
  EXPECT_THAT(sent(), IsEmpty());
  // The colon and the NUL travel percent-encoded and must reach the manager decoded, or the key
  // would not match.
  EXPECT_EQ(testing::Call(*server_, "POST", "/timers/dismiss?key=tl%3Aadds%00boss").status, 204);
  EXPECT_THAT(sent(), ElementsAre(HasSubstr(R"({"action":"timers","data":[{"key":"tl:gone")")));
  EXPECT_THAT(testing::Call(*server_, "GET", "/api/timers").body, Not(HasSubstr("Adds")));
}

}  // namespace
}  // namespace vantorel::web
