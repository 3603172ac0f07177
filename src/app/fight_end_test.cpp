/*
 * Sends a built fight through FightEnd with steps that write their name, and for Save its
 * arguments, into one list, which is then compared with the expected order. The list is guarded by
 * a mutex because the worker's steps add to it from another thread. A test with a worker has to
 * drain it before reading the list. A separate table checks the idle-fight pace by mode and speed.
 */
#include "app/fight_end.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/tracker.h"
#include "testsupport/fights.h"

namespace vantorel::app {
namespace {

using std::chrono::milliseconds;
using ::testing::ElementsAre;

// Steps records each step a fight went through, with the thread it ran on
// ("" the caller's, "worker" the fight worker's).
class FightEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tracker_->SetPlayerName("Kaelis");
    // Steps that run on any thread but this one are recorded with the "worker " prefix.
    caller_ = std::this_thread::get_id();
  }
  void note(std::string step) {
    std::lock_guard lock(mu_);
    got_.push_back(std::this_thread::get_id() == caller_ ? step : "worker " + step);
  }
  // Returns a copy, so the caller can go through it without holding the lock.
  std::vector<std::string> got() {
    std::lock_guard lock(mu_);
    return got_;
  }
  // every gives each step, recording itself.
  FightEndSteps every() {
    FightEndSteps s;
    s.Fights = tracker_.get();
    s.Alerts = [this](const engine::FightPtr&) { note("alerts"); };
    s.Save = [this](const engine::FightPtr& f, const std::string& player, core::Duration timeout) {
      // The count is in nanoseconds: 12000000000 / 1000000000 gives the "12s" the tests expect.
      note("save " + f->Title + " by " + player + " after " + std::to_string(timeout.count() / 1000000000) + "s");
    };
    s.Marks = [this] { note("marks"); };
    s.Dashboard = [this](const engine::FightPtr&) { note("dashboard"); };
    s.Feed = [this](const engine::FightPtr&) { note("feed"); };
    s.Report = [this](const engine::FightPtr&) { note("report"); };
    s.Copy = [this](const engine::FightPtr&) { note("copy"); };
    s.Discord = [this](const engine::FightPtr&) { note("discord"); };
    return s;
  }

  // Declared before tracker_, whose initialiser uses it: members are built in the order of
  // declaration.
  core::ManualClock clock_;
  std::unique_ptr<engine::EncounterTracker> tracker_ =
      engine::NewEncounterTracker(clock_, {.CombatTimeout = std::chrono::seconds(12)});
  const engine::FightPtr fight_ = testsupport::FightBuilder("a gnoll", "Antonica", 1700000000, 30).Done();
  std::thread::id caller_;
  std::mutex mu_;
  std::vector<std::string> got_;
};

TEST_F(FightEndTest, StepsRunInTheirOrderAndAbsentOnesAreSkipped) {
  // every() sets Report too, but with no worker it is not called, so "report" is absent from the
  // list.
  FightEnd(every()).Run(fight_);
  EXPECT_THAT(got(), ElementsAre("alerts", "save a gnoll by Kaelis after 12s", "marks", "dashboard", "feed",
                                 "copy", "discord"));

  got_.clear();
  FightEndSteps some = every();
  some.Alerts = nullptr;
  some.Dashboard = nullptr;
  some.Discord = nullptr;
  some.Copy = nullptr;
  FightEnd(std::move(some)).Run(fight_);
  EXPECT_THAT(got(), ElementsAre("save a gnoll by Kaelis after 12s", "marks", "feed"));
}

// With a fight worker the fight is kept there, as without one on the
// calling thread: saved, its marks saved, the dashboard told, then its
// lines of the report.
TEST_F(FightEndTest, TheFightWorkerKeepsTheFightAndWritesTheReport) {
  FightWorker worker(4);
  FightEndSteps s = every();
  s.Alerts = nullptr;
  s.Feed = nullptr;
  s.Worker = &worker;
  const FightEnd end(std::move(s));
  end.Run(fight_);
  // The name the fight is saved with is the one when it ended.
  tracker_->SetPlayerName("Someone");
  // The list is complete only once the queued job has run. The job also uses end, which is
  // destroyed before worker, so it must be finished by then.
  worker.Drain();
  tracker_->SetPlayerName("Kaelis");
  std::vector<std::string> here, there;
  // The two threads may interleave in any way, so the list is split and the order checked within
  // each thread.
  for (const std::string& step : got()) (step.starts_with("worker ") ? there : here).push_back(step);
  EXPECT_THAT(here, ElementsAre("copy", "discord"));
  EXPECT_THAT(there, ElementsAre("worker save a gnoll by Kaelis after 12s", "worker marks", "worker dashboard",
                                 "worker report"));
}

TEST(IdleFightPaceTest, LiveEveryHalfSecondSimulationScaledBatchAndReviewNever) {
  struct Case {
    Mode mode;
    double speed;
    core::Duration pace;
  };
  // A live simulation stays at 500 ms even at speed 10, because FollowsLog is asked before
  // Simulates. A plain simulation divides 250 ms by the speed, so 2 gives 125 ms; at 1000 that
  // would be 0.25 ms, and the expected pace is held at 50 ms.
  const Case cases[] = {
      {Mode::kLive, 0, milliseconds(500)},
      {Mode::kLiveSimulation, 10, milliseconds(500)},
      {Mode::kSimulation, 1, milliseconds(250)},
      {Mode::kSimulation, 2, milliseconds(125)},
      {Mode::kSimulation, 1000, milliseconds(50)},
      {Mode::kBatch, 0, core::Duration::zero()},
      {Mode::kReview, 0, core::Duration::zero()},
  };
  for (const Case& c : cases) {
    // The mode's number and the speed are added to a failure, to tell which row it came from.
    EXPECT_EQ(IdleFightPace(c.mode, c.speed), c.pace) << static_cast<int>(c.mode) << " " << c.speed;
  }
}

}  // namespace
}  // namespace vantorel::app
