// Speed of the first-start move on one core: ConvertTriggersFile over a
// generated triggers.json of 1,000 triggers in 40 zones and 5 categories,
// a third with timers (some sharing a name), one in ten on a named mob,
// some imported from two sources and some shared, into an empty guides
// folder. Each run starts from a fresh program folder; making it is not
// timed.
//
//   build/bench/convert_bench [benchmark flags]
//
// The goal is under 2 s a move: it runs at start, before the dashboard
// answers.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/json_record.h"
#include "testsupport/files.h"
#include "testsupport/temp_dir.h"
#include "triggers/engine.h"

namespace vantorel {
namespace {

namespace fs = std::filesystem;

const std::string& oldFile() {
  static const std::string text = [] {
    std::vector<triggers::Trigger> list;
    for (int i = 0; i < 1000; ++i) {
      triggers::Trigger t;
      t.ID = fmt::format("trg_{}", i);
      t.Name = fmt::format("Trigger {}", i);
      t.Pattern = fmt::format(R"((\w+) (?:casts|begins to cast) Spell {} on (\w+)\.)", i);
      t.TTS = fmt::format("Spell {} on $2", i);
      t.Sound = i % 4 == 0 ? "chime" : "none";
      t.Enabled = i % 9 != 0;
      if (i % 6 == 5) {
        t.Category = fmt::format("Category {}", i % 5);
      } else {
        t.Category = fmt::format("Zone {} [{}]", i % 40, i % 3 == 0 ? "Heroic" : "Raid");
        t.ZoneRestricted = true;
      }
      if (i % 3 == 0) {
        t.TimerName = fmt::format("Timer {}", i % 50);
        t.TimerDuration = 10 + i % 7;
        t.TimerWarning = 3;
        t.TimerWarningTTS = "soon";
      }
      if (i % 10 == 0) {
        t.Mob = fmt::format("Boss {}", i % 40);
        t.MobState = i % 20 == 0 ? "alive" : "";
      }
      if (i % 25 == 0) t.Source = i % 50 == 0 ? "raid pack" : "guild pack";
      if (i % 33 == 0) t.SharedBy = "Alice";
      list.push_back(std::move(t));
    }
    return core::ToJSON(list, core::JSONStyle::Indent("  "));
  }();
  return text;
}

void BM_FirstStartMove(benchmark::State& state) {
  size_t written = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto folder = std::make_unique<testsupport::TempDir>("vantorel_convert_bench");
    const fs::path old = folder->path() / "triggers.json";
    testsupport::WriteAll(old, oldFile());
    auto engine = triggers::NewEngine(old.string());
    engine->Guides().SetTimelinesDir((folder->path() / "timelines").string());
    engine->Guides().ReloadTimelines();
    state.ResumeTiming();

    auto [moved, done] = engine->Imports().ConvertTriggersFile(old.string());
    if (!done) {
      state.SkipWithError(done.error().message().c_str());
      return;
    }
    written = moved.Written.size();

    state.PauseTiming();
    engine.reset();
    folder.reset();
    state.ResumeTiming();
  }
  state.counters["files"] = static_cast<double>(written);
}
BENCHMARK(BM_FirstStartMove)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace vantorel

BENCHMARK_MAIN();
