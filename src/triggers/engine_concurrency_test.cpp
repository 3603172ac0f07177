/*
 * Runs the engine's entry points from several threads at once, to bring out deadlocks and data
 * races between its parts. Each test sets up listeners that call back into the engine, loads a
 * guide, starts its threads and joins them by clearing the vector. The closing checks are lower
 * bounds, since the interleaving differs from run to run; the main result is that the threads
 * finish.
 */
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "regex/header.h"
#include "testsupport/files.h"
#include "testsupport/temp_dir.h"
#include "triggers/engine.h"

namespace vantorel::triggers {
namespace {

// Lines, ticks, saves, folder polls and dashboard reads, each on a thread
// of its own as the program runs them, with listeners that call back into
// the engine: none may deadlock, and the sanitizer sees no race.
TEST(EngineConcurrency, LinesTicksSavesAndPollsTogether) {
  testsupport::TempDir tmp;
  const std::filesystem::path dir = tmp.path() / "timelines";
  testsupport::WriteAll(dir / "a.md", "# A\n");
  auto e = NewEngine("", nullptr);
  auto timers = std::make_shared<timers::Manager>();
  e->Timelines().SetTimers(timers);
  e->Guides().SetTimelinesDir(dir.string());
  // Atomic because the poll thread writes it while the combat check may read it from another
  // thread.
  std::atomic<bool> fight = false;
  e->SetCombatCheck([&] { return fight.load(); });
  // This listener and the ones below take a part's lock again, so calling them with that lock
  // still held would hang the test.
  e->Guides().SetOnTimelinesLoaded([&] { (void)e->Guides().TimelineFiles(); });
  e->Guides().SetOnFolderReload([&](const std::vector<std::string>&) { (void)e->Guides().TimelinesDir(); });
  e->Timelines().AlsoOnBar([&](const BarMessage&) { (void)e->Timelines().QuickTimers(); });
  e->Guides().ReloadTimelines();

  constexpr int kRounds = 200;
  std::vector<std::jthread> threads;
  threads.emplace_back([&] {
    const std::string line = "(1700000000)[Tue Nov 14 22:13:20 2023] Kaelis says, \"<Trigger x ~VL1~\"";
    const regex::Header h = regex::ParseHeader(line);
    const models::CombatEvent event;
    for (int i = 0; i < kRounds; ++i) {
      e->ProcessEvent(event, "Zone");
      e->ProcessLine(h, "Zone");
      if (i % 50 == 0) e->SetPlayer("Kaelis");
    }
  });
  threads.emplace_back([&] {
    for (int i = 0; i < kRounds; ++i) {
      const core::Time now = core::Time::FromUnix(1700000000 + i);
      e->Timelines().TickTimelines(now);
      timers->Tick(now);
    }
  });
  threads.emplace_back([&] {
    // A tenth of the rounds, as each one writes two files: a.md again and a new one, n0.md to
    // n19.md.
    for (int i = 0; i < kRounds / 10; ++i) {
      ASSERT_TRUE(e->Guides().SaveTimelineFile("a.md", "# A " + std::to_string(i) + "\n"));
      (void)e->Guides().NewTimelineFile("n" + std::to_string(i) + ".md", "# N\n");
    }
  });
  threads.emplace_back([&] {
    for (int i = 0; i < kRounds; ++i) {
      // A fight is on in one round of three, so the folder polls meet both states.
      fight = i % 3 == 0;
      (void)e->Guides().CheckFolder();
    }
  });
  threads.emplace_back([&] {
    for (int i = 0; i < kRounds; ++i) {
      e->ShowBar(BarMessage{.Text = "x", .Seconds = 1});
      (void)e->Guides().TimelineFileText("a.md");
      e->Timelines().TestTimer(Trigger{.ID = "t", .Name = "T", .TimerDuration = 5});
    }
  });
  // Destroying the jthreads joins them, so the check below sees the finished work and the locals
  // they refer to are still alive.
  threads.clear();
  // a.md and at least one of the new files.
  EXPECT_GE(e->Guides().TimelineFiles().size(), 2u);
}

// Running timelines: lines with events and ticks feed the runner while
// reloads replace it and the dashboard sets and reads the class and the
// status; alerts, bars and strip rows go out with no lock held.
TEST(EngineConcurrency, TimelinesRunWhileReloadedAndRead) {
  testsupport::TempDir tmp;
  const std::filesystem::path dir = tmp.path() / "timelines";
  // The guide gives both feeders something to do: the cycle from 0:02 moves with time, and the
  // trigger on "hits" answers to the lines sent below.
  testsupport::WriteAll(dir / "a.md", "## A\n```timeline\nstart always\n0:02 \"X\"\ncycle every 3\n  0:01 \"Y\"\n"
                                      "alert at \"Y\" tts \"Y\" bar \"Y\" color red\n"
                                      "trigger line /hits/ tts \"Hit\" timer \"T\"\ntimer \"T\" 4\n```\n");
  auto e = NewEngine("", nullptr);
  auto timers = std::make_shared<timers::Manager>();
  e->Timelines().SetTimers(timers);
  e->Guides().SetTimelinesDir(dir.string());
  std::atomic<int> heard = 0;
  // Counts alerts from whichever thread raises them, hence the atomic, and reads the class back to
  // show that no timeline lock is held here.
  e->Timelines().SetOnFire([&](const AlertEvent&) { (void)e->Timelines().YourClass(), ++heard; });
  e->Timelines().AlsoOnBar([&](const BarMessage&) { (void)e->Guides().TimelineFiles(); });
  e->Timelines().SetOnClass([&](const std::string&, const std::string&, const ClassSource&) { (void)e->Guides().TimelinesDir(); });
  timers->OnChange([&] { (void)timers->Active(core::Time::FromUnix(1700000000)); });
  e->Guides().ReloadTimelines();

  constexpr int kRounds = 300;
  std::vector<std::jthread> threads;
  threads.emplace_back([&] {
    const models::CombatEvent event;
    for (int i = 0; i < kRounds; ++i) {
      // Each line is one second later than the last and contains "hits", so it matches the guide's
      // trigger while time moves on.
      const std::string line = fmt::format("({})[d] Bob hits a rat.", 1700000000 + i);
      e->ProcessEvent(event, "Zone");
      e->ProcessLine(regex::ParseHeader(line), "Zone");
      // Rounds 0 and 200 set Bob and round 100 sets Ann, so the player changes while timelines
      // run.
      if (i % 100 == 0) e->SetPlayer(i % 200 == 0 ? "Bob" : "Ann");
    }
  });
  threads.emplace_back([&] {
    for (int i = 0; i < kRounds; ++i) e->Timelines().TickTimelines(core::Time::FromUnix(1700000000 + i));
  });
  threads.emplace_back([&] {
    // Ten reloads, each replacing the running timelines under the other threads.
    for (int i = 0; i < kRounds / 30; ++i) e->Guides().ReloadTimelines();
  });
  threads.emplace_back([&] {
    for (int i = 0; i < kRounds; ++i) {
      // Alternates between a class and an empty one, so that the value keeps changing.
      ASSERT_TRUE(e->Timelines().SetYourClass("Bob", i % 2 ? "Templar" : "", "you"));
      (void)e->Timelines().TimelineStatus("Zone");
    }
  });
  threads.clear();
  // Without at least one alert the listeners would never have run and the test would show little.
  // No exact count is possible, as reloads fall at different points.
  EXPECT_GT(heard.load(), 0);
}

}  // namespace
}  // namespace vantorel::triggers
