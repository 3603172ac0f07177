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
    caller_ = std::this_thread::get_id();
  }
  void note(std::string step) {
    std::lock_guard lock(mu_);
    got_.push_back(std::this_thread::get_id() == caller_ ? step : "worker " + step);
  }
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

  core::ManualClock clock_;
  std::unique_ptr<engine::EncounterTracker> tracker_ =
      engine::NewEncounterTracker(clock_, {.CombatTimeout = std::chrono::seconds(12)});
  const engine::FightPtr fight_ = testsupport::FightBuilder("a gnoll", "Antonica", 1700000000, 30).Done();
  std::thread::id caller_;
  std::mutex mu_;
  std::vector<std::string> got_;
};

TEST_F(FightEndTest, StepsRunInTheirOrderAndAbsentOnesAreSkipped) {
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

TEST_F(FightEndTest, TheFightWorkerSavesWhenToldAndWritesTheReport) {
  for (const bool onWorker : {true, false}) {
    got_.clear();
    FightWorker worker(4);
    FightEndSteps s = every();
    s.Alerts = nullptr;
    s.Feed = nullptr;
    s.Worker = &worker;
    s.SaveOnWorker = onWorker;
    const FightEnd end(std::move(s));
    end.Run(fight_);
    // The name the fight is saved with is the one when it ended.
    tracker_->SetPlayerName("Someone");
    worker.Drain();
    tracker_->SetPlayerName("Kaelis");
    if (onWorker) {
      EXPECT_THAT(got(), ElementsAre("dashboard", "copy", "discord", "worker save a gnoll by Kaelis after 12s",
                                     "worker marks", "worker report"));
    } else {
      EXPECT_THAT(got(), ElementsAre("save a gnoll by Kaelis after 12s", "marks", "dashboard", "copy",
                                     "discord", "worker report"));
    }
  }
}

TEST(IdleFightPaceTest, LiveEveryHalfSecondSimulationScaledBatchAndReviewNever) {
  struct Case {
    Mode mode;
    double speed;
    core::Duration pace;
  };
  const Case cases[] = {
      {{.Live = true}, 0, milliseconds(500)},
      {{.Live = true, .Simulating = true}, 10, milliseconds(500)},
      {{.Simulating = true}, 1, milliseconds(250)},
      {{.Simulating = true}, 2, milliseconds(125)},
      {{.Simulating = true}, 1000, milliseconds(50)},
      {{}, 0, core::Duration::zero()},
      {{.Review = true}, 0, core::Duration::zero()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IdleFightPace(c.mode, c.speed), c.pace) << c.mode.Live << c.mode.Simulating << c.speed;
  }
}

}  // namespace
}  // namespace vantorel::app
