#ifndef VANTOREL_APP_FIGHT_END_H_
#define VANTOREL_APP_FIGHT_END_H_

#include <functional>
#include <string>

#include "app/fight_worker.h"
#include "app/options.h"
#include "core/time.h"
#include "engine/tracker.h"

// What happens when a fight ends, in one place: the program's one
// fight-end pipeline.
namespace vantorel::app {

// FightEndSteps are the pipeline's steps; an absent one is skipped. Start-up
// picks them by the parts the run has (a dashboard, a feed of its own, a
// fight worker); where a fight is kept does not depend on which they are.
struct FightEndSteps {
  // Where the player's name and the combat time-out the fight is saved
  // with come from, read as the fight ends. Required.
  const engine::FightReader* Fights = nullptr;
  // 1. The trigger engine hears that the fight ended (live and
  //    simulation), and in a live run the zone's guide gets the named
  //    mobs' boss section.
  std::function<void(const engine::FightPtr&)> Alerts;
  // 2. The fight goes to the session store.
  std::function<void(const engine::FightPtr&, const std::string& player, core::Duration timeout)> Save;
  // 3. The known players and the boss marks are saved.
  std::function<void()> Marks;
  // 4. The dashboard learns of the saved fight and tells its pages.
  std::function<void(const engine::FightPtr&)> Dashboard;
  // 5. A batch run's fight worker: steps 2 to 4 run there, then Report
  //    writes the fight's lines of the report; the worker then lets the
  //    fight go. Without a worker steps 2 to 4 run on the calling thread.
  FightWorker* Worker = nullptr;
  std::function<void(const engine::FightPtr&)> Report;
  // 6. Without the dashboard: the live feed's final update of the fight.
  std::function<void(const engine::FightPtr&)> Feed;
  // 7. A qualifying fight's chat parse goes to the clipboard, on a task
  //    of its own.
  std::function<void(const engine::FightPtr&)> Copy;
  // 8. A qualifying fight is posted to Discord, on a task of its own.
  std::function<void(const engine::FightPtr&)> Discord;
};

// FightEnd runs the steps for each ended fight, in the order numbered
// above, on the thread that ended the fight (the tracker's fight-end
// listener, after the console line).
class FightEnd {
 public:
  explicit FightEnd(FightEndSteps steps) : s_(std::move(steps)) {}
  void Run(const engine::FightPtr& fight) const;

 private:
  // keep runs steps 2 to 4.
  void keep(const engine::FightPtr& fight, const std::string& player, core::Duration timeout) const;

  const FightEndSteps s_;
};

// IdleFightPace gives how often the run's one idle-fight check ends a
// fight that has gone quiet: every 500 ms in a live run, at the
// simulation's tick in a simulation (faster as it speeds up), and never
// (zero) in a batch run or a review, whose fights end by the log alone.
core::Duration IdleFightPace(Mode mode, double speed);

}  // namespace vantorel::app

#endif  // VANTOREL_APP_FIGHT_END_H_
