#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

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
  e->SetTimers(timers);
  e->SetTimelinesDir(dir.string());
  std::atomic<bool> fight = false;
  e->SetCombatCheck([&] { return fight.load(); });
  e->SetOnTimelinesLoaded([&] { (void)e->TimelineFiles(); });
  e->SetOnFolderReload([&](const std::vector<std::string>&) { (void)e->TimelinesDir(); });
  e->AlsoOnBar([&](const BarMessage&) { (void)e->QuickTimers(); });
  e->ReloadTimelines();

  constexpr int kRounds = 200;
  std::vector<std::jthread> threads;
  threads.emplace_back([&] {
    const std::string line = "(1700000000)[Tue Nov 14 22:13:20 2023] Kaelis says, \"<Trigger x ~VL1~\"";
    const regex::Header h = regex::ParseHeader(line);
    for (int i = 0; i < kRounds; ++i) {
      e->ProcessEvent(std::make_shared<const models::CombatEvent>(), "Zone");
      e->ProcessLine(h, "Zone");
      if (i % 50 == 0) e->SetPlayer("Kaelis");
    }
  });
  threads.emplace_back([&] {
    for (int i = 0; i < kRounds; ++i) {
      const core::Time now = core::Time::FromUnix(1700000000 + i);
      e->TickTimelines(now);
      timers->Tick(now);
    }
  });
  threads.emplace_back([&] {
    for (int i = 0; i < kRounds / 10; ++i) {
      ASSERT_TRUE(e->SaveTimelineFile("a.md", "# A " + std::to_string(i) + "\n"));
      (void)e->NewTimelineFile("n" + std::to_string(i) + ".md", "# N\n");
    }
  });
  threads.emplace_back([&] {
    for (int i = 0; i < kRounds; ++i) {
      fight = i % 3 == 0;
      (void)e->CheckFolder();
    }
  });
  threads.emplace_back([&] {
    for (int i = 0; i < kRounds; ++i) {
      e->ShowBar(BarMessage{.Text = "x", .Seconds = 1});
      (void)e->TimelineFileText("a.md");
      e->TestTimer(Trigger{.ID = "t", .Name = "T", .TimerDuration = 5});
    }
  });
  threads.clear();
  EXPECT_GE(e->TimelineFiles().size(), 2u);
}

}  // namespace
}  // namespace vantorel::triggers
