#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/strings.h"
#include "core/sync.h"
#include "engine/tracker.h"
#include "engine/testing/tracker_feed.h"

namespace vantorel::engine {
namespace {

using namespace testsupport;  // NOLINT: the tracker's test helpers

// The reading thread feeds fights while dashboard-like readers copy the
// open fight and the held ones, a ticker ends idle fights, and the end
// listener passes finished fights to a worker thread. Run it under
// ThreadSanitizer (-DSANITIZE=thread) to check the sharing rules.
TEST(TrackerConcurrency, ReadersCopyWhileTheReadingThreadFeeds) {
  ManualClock clock;
  std::unique_ptr<EncounterTracker> t = NewEncounterTracker(
      clock, {.ReleaseLines = true,
              .KeepExtra = [](const regex::Header& line) { return core::Contains(line.Line, "says"); }});

  core::BoundedQueue<FightPtr> saved(1000);
  std::atomic<int64_t> saved_lines{0};
  std::jthread saver([&](std::stop_token stop) {
    while (std::optional<FightPtr> f = saved.Pop(stop)) {
      // A finished fight keeps its lines for whoever was handed it.
      int64_t n = 0;
      for (std::string_view line : (*f)->RawLines) n += line.empty() ? 0 : 1;
      for (const models::EventView& e : (*f)->Events.Views()) n += e.Source.empty() ? 0 : 1;
      saved_lines += n;
    }
  });
  std::atomic<int64_t> ends{0};
  t->OnFightEnd([&](const FightPtr& f) {
    ++ends;
    saved.Push(f);
  });
  std::atomic<int64_t> batches{0};
  t->OnFightLines([&](const FightLines& b) { batches += b.Lines.empty() ? 0 : 1; });

  std::atomic<bool> done{false};
  std::vector<std::jthread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&, r] {
      while (!done.load()) {
        if (FightPtr s = t->GetCurrentSummary()) {
          double sum = 0;
          for (const auto& [name, c] : s->Combatants) sum += c.Damage;
          EXPECT_LE(sum, s->TotalDamage + 1e-6);
        }
        if (FightPtr s = t->GetCurrentSnapshot()) {
          int64_t n = 0;
          for (const models::Event& e : s->Events.All()) n += e.Amount > 0 ? 1 : 0;
          for (std::string_view line : s->RawLines) n += line.empty() ? 0 : 1;
          EXPECT_GE(n, 0);
        }
        for (const FightPtr& f : t->GetEncounters()) EXPECT_GT(f->TotalDamage, 0);
        (void)t->LineText(r + 1, 0);
        (void)t->ActiveEncounterInfo();
        (void)t->InCombatAt(At(0));
        (void)t->IsAlly("Bob");
      }
    });
  }
  std::jthread ticker([&] {
    while (!done.load()) {
      (void)t->CheckTimeout();
      clock.Advance(std::chrono::milliseconds(5));
      std::this_thread::yield();
    }
  });

  Feed feed(*t);
  constexpr int kFights = 60;
  constexpr int kSeconds = 20;
  for (int f = 0; f < kFights; ++f) {
    const double base = f * 100.0;
    feed.Line(Head(base - 1, "Vex says come closer"));
    for (int s = 0; s < kSeconds; ++s) {
      const double at = base + s;
      feed.Line(Head(at, "hits"), {Hit(at, "YOU", "a rat", 10), Hit(at, "Bob", "a rat", 5)});
      feed.Line(Head(at, "ward"), {Ward(at, "Cid", "YOU", 3)});
      feed.Line(Head(at, "rat"), {Hit(at, "a rat", "YOU", 7)});
    }
    if (f % 2 == 0) t->EndEncounter();
  }
  t->EndEncounter();
  done = true;
  ticker.join();
  readers.clear();
  saved.Close();
  saver.join();

  // Every fight ended once, by the idle ticker, the next fight or on request.
  EXPECT_GE(ends.load(), kFights);
  EXPECT_EQ(t->EncounterCount(), ends.load());
  EXPECT_GT(saved_lines.load(), 0);
  EXPECT_GT(batches.load(), 0);
  EXPECT_EQ(t->GetEncounters().size(), 20u);
}

}  // namespace
}  // namespace vantorel::engine
