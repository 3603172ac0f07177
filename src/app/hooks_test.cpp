/*
 * Checks that the save routine runs once even when a second caller arrives midway, that settings
 * are handed out by value, and that the signal watcher both ends the process on a signal and stops
 * quietly without one. The concurrent case is steered by a latch and by watching the second thread
 * fall asleep, not by fixed delays.
 */
#include "app/hooks.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <latch>
#include <thread>

#include <gtest/gtest.h>
#include <unistd.h>

#include "testsupport/patience.h"
#include "testsupport/threads.h"

namespace vantorel::app {
namespace {

using namespace std::chrono_literals;

TEST(HooksTest, SaveAndExitRunsOnceAndLaterCallersWait) {
  std::atomic<int> runs{0};
  std::atomic<bool> done{false};
  // The first run holds on until the second caller waits for it (asleep
  // in the kernel), so that the second comes while the steps are under way.
  std::latch running(1);
  std::atomic<pid_t> second_id{0};
  std::atomic<bool> second_returned{false};
  SaveAndExit routine([&] {
    ++runs;
    running.count_down();
    EXPECT_TRUE(testsupport::WaitUntil([&] {
      const pid_t id = second_id.load();
      // Also accepts an early return of the second caller, so that a broken Run fails through
      // saw_done at once instead of using up the wait.
      return second_returned.load() || (id != 0 && testsupport::Asleep(id));
    }, std::chrono::milliseconds(1)));
    done = true;
  });
  std::atomic<bool> saw_done{false};
  {
    std::jthread first([&] { routine.Run(); });
    running.wait();
    std::jthread second([&] {
      second_id = testsupport::ThreadID();
      routine.Run();
      saw_done = done.load();  // returns only once the first run finished
      second_returned = true;
    });
  }
  // Both threads have been joined by now, so this is a late call and must not raise the count.
  routine.Run();
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(saw_done);
}

TEST(HooksTest, SettingHandsOutCopies) {
  ParseOptionsSetting opts(regex::Options{});
  regex::Options o = opts.Get();
  o.IncludeInterceptFocus = true;
  EXPECT_FALSE(opts.Get().IncludeInterceptFocus);
  opts.Set(o);
  EXPECT_TRUE(opts.Get().IncludeInterceptFocus);

  AutoCopySetting copy;
  EXPECT_FALSE(copy.Get().Enabled);
  copy.Set(config::AutoCopyConfig{.Enabled = true, .MinSeconds = 10});
  EXPECT_EQ(copy.Get().MinSeconds, 10);
}

TEST(HooksTest, ASignalSavesAndExitsOnce) {
  // The block runs in a child process and only its stderr is matched, so the notice on stdout does
  // not count. Two signals must give one "saved"; code 7 means the watcher never ended the child.
  EXPECT_EXIT(
      {
        BlockExitSignals();
        SaveAndExit routine([] { std::fputs("saved\n", stderr); });
        SignalWatcher watcher(routine);
        ::kill(::getpid(), SIGINT);
        ::kill(::getpid(), SIGTERM);
        std::this_thread::sleep_for(10s);
        std::_Exit(7);
      },
      ::testing::ExitedWithCode(0), "^saved\n$");
}

TEST(HooksTest, WatcherStopsWhenDestroyed) {
  std::atomic<int> runs{0};
  SaveAndExit routine([&] { ++runs; });
  { SignalWatcher watcher(routine); }  // joins without a signal
  EXPECT_EQ(runs, 0);
}

}  // namespace
}  // namespace vantorel::app
