// Speed of the whole road of a line on one core: the dispatcher, the log
// clock, the line parser, the tracker and the fight's event ledger, over a
// synthetic raid log.
//
//   build/bench/road_bench
//
// items_per_second is lines per second; the goal is at least 1.5 million
// in a Release build.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/dispatcher.h"
#include "loggen.h"

namespace vantorel {
namespace {

void BM_Road(benchmark::State& state) {
  const auto lines = bench::GenerateRaidLog(200'000);
  int64_t fights = 0;
  for (auto _ : state) {
    std::unique_ptr<engine::Parser> road = engine::New();
    road->SetPlayerName("Aeralyn");
    for (const std::string& line : lines) road->ProcessLine(line);
    road->Finish();
    fights += static_cast<int64_t>(road->GetEncounters().size());
    // Letting go of the fights is not part of reading the log.
    state.PauseTiming();
    road.reset();
    state.ResumeTiming();
  }
  benchmark::DoNotOptimize(fights);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * lines.size()));
  state.counters["fights"] = static_cast<double>(fights) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Road)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vantorel

BENCHMARK_MAIN();
