// Speed of the whole road of a line on one core: the dispatcher, the log
// clock, the line parser, the tracker and the fight's event ledger, over a
// raid night with many fights.
//
//   build/bench/road_bench [--log=FILE] [--player=NAME] [benchmark flags]
//
// The night is FILE when given (for instance one written by the shared
// generator, whose log owner is given with --player), else 200,000 lines of
// our own generator (log owner Aeralyn). items_per_second is lines per
// second; the goal is at least 1.5 million in a Release build, the road
// with the trigger engine and no guide within a few percent of it, the road
// with the loot reader within 3 percent of it, and the
// road with the benchmarks' 500 timeline matches loaded as guides at least
// 1 million.

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "engine/dispatcher.h"
#include "loot/engine.h"
#include "loot/reader.h"
#include "loggen.h"
#include "match_set.h"
#include "story/lines.h"
#include "testsupport/files.h"
#include "testsupport/temp_dir.h"
#include "timers/manager.h"
#include "triggers/engine.h"

namespace vantorel {
namespace {

std::vector<std::string> night;
std::string player = "Aeralyn";

// runRoad reads the night once an iteration through a new dispatcher with
// the parts that make gives.
void runRoad(benchmark::State& state, const std::function<engine::ParserParts()>& make) {
  int64_t fights = 0;
  for (auto _ : state) {
    std::unique_ptr<engine::Parser> road = engine::New({.Tracker = {.KeepExtra = story::Keep}}, make());
    road->SetPlayerName(player);
    for (const std::string& line : night) road->ProcessLine(line);
    road->Finish();
    fights += road->Tracker().EncounterCount();
    // Letting go of the fights is not part of reading the log.
    state.PauseTiming();
    road.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * night.size()));
  state.counters["fights"] = benchmark::Counter(static_cast<double>(fights), benchmark::Counter::kAvgIterations);
}

void runRoad(benchmark::State& state, const engine::ParserParts& parts) {
  runRoad(state, [&parts] { return parts; });
}

void BM_Road(benchmark::State& state) { runRoad(state, engine::ParserParts{}); }
BENCHMARK(BM_Road)->Unit(benchmark::kMillisecond);

// The same road with the loot reader, as every run has it: every line
// meets its quick filter first, and each loot line of the night becomes a
// new row of a new engine (no ledger, the built-in item table).
void BM_RoadWithLoot(benchmark::State& state) {
  std::unique_ptr<loot::Engine> rows;
  runRoad(state, [&rows] {
    rows = loot::NewEngine(nullptr);
    return engine::ParserParts{.Loot = loot::NewReader(*rows, false)};
  });
}
BENCHMARK(BM_RoadWithLoot)->Unit(benchmark::kMillisecond);

// The same road with the trigger engine beside it over an empty guides
// folder, as a live run without guides: each line and event also reaches
// the engine, which then costs one lock and a few substring tests a line.
void BM_RoadWithTriggers(benchmark::State& state) {
  testsupport::TempDir guides("road-guides");
  std::shared_ptr<triggers::Engine> alerting = triggers::NewEngine("");
  alerting->Timelines().SetTimers(std::make_shared<timers::Manager>());
  alerting->Guides().SetTimelinesDir(guides.path().string());
  alerting->Guides().ReloadTimelines();
  runRoad(state, {.TriggerEngine = alerting});
}
BENCHMARK(BM_RoadWithTriggers)->Unit(benchmark::kMillisecond);

// The same road with the benchmarks' 500 timeline matches loaded from a
// guides folder, split into files as a player keeps them: every line and
// event now also runs through the timelines and the strip.
void BM_RoadWithGuides(benchmark::State& state) {
  testsupport::TempDir guides("road-guides");
  const std::string set = bench::MatchSet();
  int file = 0;
  for (size_t at = 0; at < set.size();) {
    // Ten blocks a file.
    size_t end = at;
    for (int blocks = 0; blocks < 10 && end != std::string::npos; ++blocks) end = set.find("timeline \"", end + 1);
    testsupport::WriteAll(guides.path() / fmt::format("set{}.timeline", file++),
                          std::string_view(set).substr(at, end == std::string::npos ? std::string::npos : end - at));
    at = end == std::string::npos ? set.size() : end;
  }
  std::shared_ptr<triggers::Engine> alerting = triggers::NewEngine("");
  alerting->Timelines().SetTimers(std::make_shared<timers::Manager>());
  alerting->Guides().SetTimelinesDir(guides.path().string());
  for (const triggers::TimelineFile& f : alerting->Guides().ReloadTimelines()) {
    if (!f.Err.empty()) state.SkipWithError(f.Err.c_str());
  }
  runRoad(state, {.TriggerEngine = alerting});
}
BENCHMARK(BM_RoadWithGuides)->Unit(benchmark::kMillisecond);

// The lines of a log file without their line ends; false when it cannot be
// read.
bool ReadNight(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    night.push_back(line);
  }
  return true;
}

}  // namespace
}  // namespace vantorel

int main(int argc, char** argv) {
  std::string log;
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    if (arg.starts_with("--log=")) {
      log = arg.substr(6);
    } else if (arg.starts_with("--player=")) {
      vantorel::player = arg.substr(9);
    } else {
      rest.push_back(argv[i]);
    }
  }
  if (log.empty()) {
    vantorel::night = vantorel::bench::GenerateRaidLog(200'000);
  } else if (!vantorel::ReadNight(log)) {
    std::perror(log.c_str());
    return 1;
  }
  int n = static_cast<int>(rest.size());
  benchmark::Initialize(&n, rest.data());
  if (benchmark::ReportUnrecognizedArguments(n, rest.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
