#include "live/feed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <stop_token>
#include <thread>
#include <vector>

#include "engine/tracker.h"
#include "testsupport/patience.h"
#include "testsupport/threads.h"

namespace vantorel::live {
namespace {

using std::chrono::milliseconds;

FightPtr NewFight(int64_t start, double ally_damage = 0) {
  auto e = std::make_shared<models::Encounter>();
  e->StartTime = core::Time::FromUnix(start);
  if (ally_damage > 0) {
    models::CombatantStats c = models::NewCombatantStats("YOU", true);
    c.Damage = ally_damage;
    e->Combatants.emplace("YOU", c);
  }
  return e;
}

// Source stands in for the tracker: the fight it hands out is the open one.
struct Source {
  std::mutex mu;
  FightPtr open;
  void Set(FightPtr f) {
    std::lock_guard lock(mu);
    open = std::move(f);
  }
  FightPtr Get() {
    std::lock_guard lock(mu);
    return open;
  }
};

struct Seen {
  uint64_t seq;
  int64_t start;
  bool active;
};

// Recorder is a subscriber that keeps what it was given.
struct Recorder {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<Seen> seen;

  Feed::Subscriber Fn() {
    return [this](const Update& u) {
      {
        std::lock_guard lock(mu);
        seen.push_back({u.Seq, u.Encounter->StartTime.Unix(), u.Active});
      }
      cv.notify_all();
    };
  }
  std::vector<Seen> All() {
    std::lock_guard lock(mu);
    return seen;
  }
  // WaitFor waits until n updates in all have arrived.
  bool WaitFor(size_t n) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, testsupport::Patience(), [&] { return seen.size() >= n; });
  }
};

TEST(FeedUpdate, NewUpdateAndList) {
  const Update u = NewUpdate(NewFight(10, 500), true);
  EXPECT_EQ(u.Seq, 0u);
  EXPECT_TRUE(u.Active);
  ASSERT_EQ(u.Lists.size(), 4u);
  for (std::string_view part : ListParts) EXPECT_TRUE(u.Lists.contains(part)) << part;
  ASSERT_EQ(u.List("dps").Rows.size(), 1u);
  EXPECT_EQ(u.List("dps").Rows[0].Name, "YOU");

  // A part without an entry gives that part's empty list.
  const List combo = u.List("dps+hps");
  EXPECT_EQ(combo.Part, "dps+hps");
  EXPECT_TRUE(combo.Rate);
  EXPECT_TRUE(combo.Rows.empty());
  const List cures = Update{}.List("cures");
  EXPECT_EQ(cures.Part, "cures");
  EXPECT_FALSE(cures.Rate);
  EXPECT_TRUE(cures.Rows.empty());
  EXPECT_EQ(cures.Total, 0);
}

TEST(Feed, NumbersUpdatesAndEndsFights) {
  Source src;
  Feed feed([&] { return src.Get(); });
  Recorder rec;
  feed.Subscribe(rec.Fn());

  // Nothing open: nothing sent, nothing numbered.
  feed.Tick();
  EXPECT_TRUE(rec.All().empty());
  EXPECT_EQ(feed.Last().Seq, 0u);
  EXPECT_EQ(feed.Last().Encounter, nullptr);
  feed.Ended(nullptr);
  EXPECT_TRUE(rec.All().empty());

  // A fight without ally damage still gets progress updates, empty lists.
  FightPtr a = NewFight(100);
  src.Set(a);
  feed.Tick();
  EXPECT_TRUE(feed.Last().List("dps").Rows.empty());
  src.Set(NewFight(100, 700));  // a later summary of the same fight
  feed.Tick();
  FightPtr aFinal = NewFight(100, 900);
  feed.Ended(aFinal);
  // The tracker still hands out the old summary: the late beat is dropped.
  feed.Tick();
  src.Set(nullptr);
  feed.Tick();

  Update last = feed.Last();
  EXPECT_EQ(last.Seq, 3u);
  EXPECT_FALSE(last.Active);
  EXPECT_EQ(last.Encounter, aFinal);
  EXPECT_EQ(last.List("dps").Total, 900);

  // The next fight continues the numbering.
  src.Set(NewFight(200, 1));
  feed.Tick();

  const std::vector<Seen> seen = rec.All();
  ASSERT_EQ(seen.size(), 4u);
  const std::vector<std::tuple<uint64_t, int64_t, bool>> want = {
      {1, 100, true}, {2, 100, true}, {3, 100, false}, {4, 200, true}};
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(std::make_tuple(seen[i].seq, seen[i].start, seen[i].active), want[i]) << i;
  }
  EXPECT_EQ(feed.Last().Seq, 4u);
  EXPECT_TRUE(feed.Last().Active);
}

TEST(Feed, BeatsOverTheTrackersReadingFace) {
  core::ManualClock clock;
  std::unique_ptr<engine::EncounterTracker> tracker = engine::NewEncounterTracker(clock);
  Feed feed(*tracker);
  Recorder rec;
  feed.Subscribe(rec.Fn());
  feed.Tick();  // no fight open
  EXPECT_TRUE(rec.All().empty());

  models::CombatEvent hit;
  hit.Type = models::EventType::Damage;
  hit.Timestamp = core::Time::FromUnix(100);
  hit.UnixTime = 100;
  hit.Source = "YOU";
  hit.Target = "a rat";
  hit.Ability = "Slash";
  hit.Amount = 50;
  tracker->ProcessEvent(hit);
  feed.Tick();
  const Update u = feed.Last();
  ASSERT_NE(u.Encounter, nullptr);
  EXPECT_TRUE(u.Active);
  EXPECT_EQ(u.Encounter->Events.Len(), 0);  // the summary, without the ledger
  EXPECT_EQ(u.List("dps").Total, 50);
}

TEST(Feed, FightEndingDuringABeatGetsNoLaterProgress) {
  FightPtr fight = NewFight(100, 10);
  std::unique_ptr<Feed> feed;
  // The fight ends after the beat took its snapshot, before it is offered.
  feed = std::make_unique<Feed>([&] {
    feed->Ended(fight);
    return fight;
  });
  Recorder rec;
  feed->Subscribe(rec.Fn());
  feed->Tick();
  const std::vector<Seen> seen = rec.All();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].seq, 1u);
  EXPECT_FALSE(seen[0].active);
}

TEST(Feed, WithoutSnapshotSendsOnlyFinalUpdates) {
  Feed feed(nullptr);
  Recorder rec;
  feed.Subscribe(rec.Fn());
  feed.Tick();
  EXPECT_TRUE(rec.All().empty());
  feed.Ended(NewFight(5));
  ASSERT_EQ(rec.All().size(), 1u);
  EXPECT_FALSE(rec.All()[0].active);
  EXPECT_EQ(rec.All()[0].seq, 1u);
}

TEST(Feed, SubscribersMayUseTheFeed) {
  Source src;
  src.Set(NewFight(1));
  Feed feed([&] { return src.Get(); });
  Recorder late;
  int calls = 0;
  feed.Subscribe([&](const Update& u) {
    ++calls;
    EXPECT_EQ(feed.Last().Seq, u.Seq);
    feed.SetInterval(feed.Interval() + milliseconds(1));
    // Added during a delivery: sees only later updates.
    if (u.Seq == 1) feed.Subscribe(late.Fn());
  });
  feed.Tick();
  feed.Tick();
  EXPECT_EQ(calls, 2);
  const std::vector<Seen> seen = late.All();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].seq, 2u);
}

TEST(Feed, Interval) {
  Feed feed(nullptr);
  EXPECT_EQ(feed.Interval(), milliseconds(500));
  const std::vector<std::pair<milliseconds, milliseconds>> cases = {
      {milliseconds(5), milliseconds(20)},    {milliseconds(0), milliseconds(20)},
      {milliseconds(-7), milliseconds(20)},   {milliseconds(20), milliseconds(20)},
      {milliseconds(125), milliseconds(125)},
  };
  for (const auto& [in, want] : cases) {
    feed.SetInterval(in);
    EXPECT_EQ(feed.Interval(), want) << in.count();
  }
}

// The loop itself, briefly: it beats at the interval set before Start,
// survives a re-arm, ignores a second Start and ends on its stop signal.
TEST(Feed, LoopBeatsUntilStopped) {
  Source src;
  src.Set(NewFight(1));
  // The threads that beat: each beat asks for the open fight on one.
  std::mutex mu;
  std::set<pid_t> beating;
  Feed feed([&] {
    {
      std::lock_guard lock(mu);
      beating.insert(testsupport::ThreadID());
    }
    return src.Get();
  });
  Recorder rec;
  feed.Subscribe(rec.Fn());
  feed.SetInterval(milliseconds(40));
  feed.SetInterval(milliseconds(20));  // two pending resets make one

  std::stop_source first, second;
  feed.Start(first.get_token());
  feed.Start(second.get_token());  // does nothing
  ASSERT_TRUE(rec.WaitFor(3));

  feed.SetInterval(milliseconds(25));
  second.request_stop();  // not the loop's signal
  ASSERT_TRUE(rec.WaitFor(6));

  first.request_stop();
  // A beat already under way may still land; after that, silence: every
  // thread that beat has ended, while the feed lives on.
  EXPECT_TRUE(testsupport::WaitUntil([&] {
    std::lock_guard lock(mu);
    return std::all_of(beating.begin(), beating.end(), [](pid_t id) { return testsupport::Ended(id); });
  }));
  std::lock_guard lock(mu);
  EXPECT_FALSE(beating.empty());
}

// Beats, fight ends and readers from several threads at once: numbers rise
// by one without gaps and no fight has progress after its final update.
TEST(FeedConcurrency, ProgressNeverFollowsTheEnd) {
  Source src;
  Feed feed([&] { return src.Get(); });

  std::mutex mu;
  uint64_t last_seq = 0;
  std::set<int64_t> ended;
  int faults = 0;
  int progress = 0;
  feed.Subscribe([&](const Update& u) {
    std::lock_guard lock(mu);
    if (u.Seq != last_seq + 1) ++faults;
    last_seq = u.Seq;
    const int64_t start = u.Encounter->StartTime.Unix();
    if (ended.contains(start)) ++faults;
    if (u.Active) ++progress;
    if (!u.Active) ended.insert(start);
  });

  constexpr int kFights = 300;
  std::atomic<bool> done = false;
  feed.SetInterval(milliseconds(20));
  feed.Start();  // the real loop beats alongside the hand-driven ones

  std::vector<std::jthread> threads;
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&] {
      while (!done) feed.Tick();
    });
  }
  threads.emplace_back([&] {
    int i = 0;
    while (!done) {
      feed.Last();
      feed.Interval();
      if (++i % 64 == 0) feed.SetInterval(milliseconds(20 + i % 7));
      if (i % 512 == 0) feed.Subscribe([](const Update&) {});
      std::this_thread::yield();
    }
  });

  // The fight-ending thread: open a fight, let beats see it, end it.
  for (int f = 1; f <= kFights; ++f) {
    FightPtr fight = NewFight(f, f);
    src.Set(fight);
    for (int k = 0; k < 50; ++k) std::this_thread::yield();
    src.Set(nullptr);
    feed.Ended(fight);
  }
  done = true;
  threads.clear();

  std::lock_guard lock(mu);
  EXPECT_EQ(faults, 0);
  EXPECT_GT(progress, 0);
  EXPECT_EQ(ended.size(), static_cast<size_t>(kFights));
  EXPECT_EQ(feed.Last().Seq, last_seq);
}

}  // namespace
}  // namespace vantorel::live
