// Run these under ThreadSanitizer (-DSANITIZE=thread) as well.

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "timers/manager.h"

namespace vantorel::timers {
namespace {

using namespace std::chrono_literals;

const core::Time kT0 = core::Time::FromUnix(1800000000);

// Would deadlock if callbacks ran with the mutex held. Starting "first" calls OnChange, which
// starts "again" and so calls OnChange a second time: two changes, and the inner call sees both
// rows.
TEST(ManagerConcurrencyTest, CallbacksMayCallTheManagerAgain) {
  Manager m;
  int changes = 0;
  size_t shown = 0;
  bool restarted = false;
  m.OnChange([&] {
    ++changes;
    shown = m.Active(kT0).size();
    if (!restarted) {
      // Set before the nested Start, or each change would start another without end.
      restarted = true;
      m.Start("again", "Again", Spec{.Duration = 5s}, "", kT0);
    }
  });
  m.OnEnd([&](const Timer& t) { m.Dismiss(t.Key); });
  ASSERT_TRUE(m.Start("first", "First", Spec{.Duration = 1s, .Linger = 10s, .EndTTS = "e"}, "", kT0));
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(shown, 2u);
  m.Tick(kT0 + 1s);  // the end callback dismisses the lingering row
  EXPECT_EQ(changes, 3);
  EXPECT_EQ(m.Active(kT0 + 1s).size(), 1u);
}

TEST(ManagerConcurrencyTest, StartsAndDismissesWhileTicking) {
  Manager m;
  std::atomic<int> warnings{0};
  std::atomic<int> changes{0};
  m.OnWarning([&](const Timer&) { ++warnings; });
  m.OnChange([&] {
    ++changes;
    (void)m.Active(kT0);
  });
  std::atomic<bool> done{false};
  std::thread ticker([&] {
    for (int i = 0; !done.load(); ++i) {
      // The time runs from 0 to 49 ms and jumps back, while rows last 1 to 40 ms, so ticks both
      // cue and remove.
      const core::Time now = kT0 + std::chrono::milliseconds(i % 50);
      m.Tick(now);
      (void)m.Active(now);
      (void)m.Version();
    }
  });
  std::vector<std::thread> workers;
  for (int w = 0; w < 3; ++w) {
    workers.emplace_back([&m, w] {
      for (int i = 0; i < 500; ++i) {
        const std::string id = fmt::format("t{}", i % 7);
        const Spec spec{.Duration = std::chrono::milliseconds(1 + i % 40), .Warning = 5ms, .WarningTTS = "w",
                        .PerTarget = i % 2 == 0};
        // "Bob" and "bob" give the same key, so the threads fight over the same per-target rows.
        m.Start(id, "T", spec, w == 0 ? "Bob" : "bob", kT0);
        // Dismiss takes a key, so with a bare id it misses the per-target rows; Cancel removes
        // both kinds.
        if (i % 3 == w) m.Dismiss(id);
        if (i % 11 == 0) m.Cancel(id);
        if (i % 97 == 0) m.SetStatic("s", fmt::format("S{}", w), "", kT0);
      }
    });
  }
  for (std::thread& t : workers) t.join();
  done = true;
  ticker.join();
  m.Clear();
  EXPECT_TRUE(m.Active(kT0).empty());
  EXPECT_GT(changes.load(), 0);
  // The threads are joined and Clear has returned, so no callback is still pending and each
  // version step must have had its one call.
  EXPECT_EQ(static_cast<uint64_t>(changes.load()), m.Version());
}

}  // namespace
}  // namespace vantorel::timers
