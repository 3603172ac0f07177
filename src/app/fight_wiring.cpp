// The phases that wire what happens as fights end: the one fight-end
// pipeline, the live feed and the idle-fight check.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/auto_copy.h"
#include "app/console.h"
#include "app/startup.h"
#include "totals/totals.h"
#include "web/fights.h"
#include "web/hub.h"

namespace vantorel::app {

namespace {

// kFightsQueued is how many finished fights wait for the fight worker
// before the reading thread waits for it: each holds its events and raw
// lines. The worker waits in turn while the store's save queue is full;
// fewer than four here keep the peak lower but make a fast reader wait
// on the saves. kFightsQueuedBytes bounds what they hold together, so
// that a run of long fights waits like one: the peak then no longer rises
// with the night's length, as more long fights come together.
constexpr size_t kFightsQueued = 4;
constexpr size_t kFightsQueuedBytes = size_t{8} << 20;
// The fight being read is weighed against that bound every time it has
// grown by this much (a few thousand lines).
constexpr size_t kFightGrowthStep = size_t{256} << 10;


// addBossSection gives the zone's guide a section for the fight's named
// mobs, and says so on the console.
void addBossSection(triggers::Engine& engine, const models::Encounter& fight) {
  const std::vector<std::string> mobs = fight.NamedMobs();
  if (mobs.empty()) return;
  auto added = engine.Guides().AddBossSection(fight.Zone, mobs);
  if (!added) {
    fmt::print("Zone guide for {}: {}\n", fight.Title, added.error().message());
  } else if (added->Added) {
    fmt::print("Zone guide: added ## {} to {}\n", added->Section, added->File);
  }
}

}  // namespace

void SaveMarks(Program& p) {
  if (auto st = p.known.Save(); !st) Warning("could not save known players: {}", st.error().message());
  if (auto st = p.mobs.Save(); !st) Warning("could not save boss marks: {}", st.error().message());
}


void StartListeners(Program& p) {
  const Mode mode = p.run.mode;
  engine::EncounterTracker& tracker = p.parser->Tracker();
  web::Server* web = p.web.get();
  FightEndSteps steps;
  steps.Fights = &p.parser->Fights();
  if (RunsAlerts(mode)) {
    steps.Alerts = [engine = p.triggers, live = FollowsLog(mode)](const engine::FightPtr& fight) {
      engine->Shares().FightEnded();
      if (live) addBossSection(*engine, *fight);
    };
  }

  // Every fight is kept the same way: saved with its totals summed once
  // (for its side file and, in a batch run, its lines of the report), its
  // marks saved, the dashboard told.
  struct Summed {
    const models::Encounter* fight = nullptr;
    std::shared_ptr<const totals::Fight> sums;
  };
  auto summed = std::make_shared<Summed>();
  steps.Save = [&p, summed](const engine::FightPtr& fight, const std::string& player, core::Duration timeout) {
    *summed = Summed{fight.get(), std::make_shared<const totals::Fight>(totals::Of(*fight))};
    p.store->Save(fight, player, timeout, summed->sums);
  };
  if (web != nullptr) {
    // Errors of these stores show at the next save that warns (the
    // save-and-exit routine's); the fight is saved.
    steps.Marks = [&p] {
      (void)p.known.Save();
      (void)p.mobs.Save();
    };
    steps.Dashboard = [web, &p](const engine::FightPtr& fight) {
      web->FightEnded(fight, web::encounterURL(p.store->SessionID(), fight->ID));
    };
  } else {
    steps.Marks = [&p] { SaveMarks(p); };
  }
  if (mode == Mode::kBatch) {
    // The fight goes to the worker, which keeps it, writes its lines of
    // the report and lets it go, off the thread that reads the log.
    p.fightWork = std::make_unique<FightWorker>(kFightsQueued, kFightsQueuedBytes);
    steps.Worker = p.fightWork.get();
    // The fight being read counts against the worker's bound as it grows.
    tracker.OnGrowth(kFightGrowthStep, [w = p.fightWork.get()](size_t open) { w->Pace(open); });
    steps.Report = [&p, summed](const engine::FightPtr& fight) {
      const Summed mine = std::exchange(*summed, Summed{});
      p.report.Add(*fight, mine.fight == fight.get() ? mine.sums.get() : nullptr);
    };
  } else {
    // Nothing else reads the sums.
    steps.Save = [&p](const engine::FightPtr& fight, const std::string& player, core::Duration timeout) {
      p.store->Save(fight, player, timeout);
    };
  }

  if (web != nullptr) {
    // The dashboard's feed, which it tells of each end.
    if (mode != Mode::kReview) p.feed = web->Feed();
  } else if (mode != Mode::kReview && mode != Mode::kBatch) {
    // The live feed: without the dashboard a feed of its own, whose last
    // update is the final one of each fight. The step does not keep the
    // feed alive, so that Shutdown can stop it before the tracker goes.
    p.feed = live::NewFeed(p.parser->Fights());
    if (Simulates(mode) && p.opts.Speed > 1) {
      p.feed->SetInterval(
          std::chrono::duration_cast<std::chrono::nanoseconds>(live::Feed::kDefaultInterval / p.opts.Speed));
    }
    steps.Feed = [feed = std::weak_ptr<live::Feed>(p.feed)](const engine::FightPtr& fight) {
      if (auto f = feed.lock()) f->Ended(fight);
    };
  }

  if (RunsAlerts(mode)) {
    AutoCopyDeps copy{.Setting = [&p] { return p.autoCopy.Get(); },
                      .Write = p.desktop.copyText,
                      .Run = [tasks = &p.tasks](std::function<void()> job) {
                        tasks->Start([job = std::move(job)](std::stop_token) { job(); });
                      }};
    if (web != nullptr) {
      copy.Notice = [hub = web->GetHub()](const std::string& text) {
        if (hub != nullptr) hub->Broadcast("notice", text);
      };
    }
    steps.Copy = AutoCopyStep(std::move(copy));
  }
  // The poster in use: the dashboard's Discord settings form may change it
  // while the program runs. Its rules decide what is posted.
  std::function<std::shared_ptr<const discord::Client>()> poster = [c = p.discord] { return c; };
  if (web != nullptr) poster = [web] { return web->DiscordClient(); };
  steps.Discord = [posts = &p.posts, poster = std::move(poster), simulated = Simulates(mode),
                   batch = !RunsAlerts(mode)](const engine::FightPtr& fight) {
    posts->AutoPost(poster(), fight, simulated, batch);
  };

  p.fightEnd = std::make_unique<FightEnd>(std::move(steps));
  tracker.OnFightEnd([end = p.fightEnd.get()](const engine::FightPtr& fight) { end->Run(fight); });

  p.signals = std::make_unique<SignalWatcher>(*p.saveExit);
  if (p.feed != nullptr && RunsAlerts(mode)) p.feed->Start();
}

void StartIdleFights(Program& p) {
  const core::Duration every = IdleFightPace(p.run.mode, p.opts.Speed);
  if (every <= core::Duration::zero()) return;
  p.idleTick = p.newTicker(every, [tracker = &p.parser->Tracker()] { tracker->CheckTimeout(); });
}

}  // namespace vantorel::app
