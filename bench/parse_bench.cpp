// Speed of the line parser over a synthetic raid log, on one core.
//
//   build/bench/parse_bench
//
// items_per_second is lines per second.

#include <benchmark/benchmark.h>

#include "loggen.h"
#include "regex/parser.h"

namespace vantorel {
namespace {

void BM_Parse(benchmark::State& state) {
  const auto lines = bench::GenerateRaidLog(200'000);
  auto parser = regex::NewLineParser("Aeralyn");
  size_t events = 0;
  for (auto _ : state) {
    for (const std::string& line : lines) events += parser.Parse(line).size();
  }
  benchmark::DoNotOptimize(events);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * lines.size()));
  state.counters["events_per_line"] =
      static_cast<double>(events) / static_cast<double>(state.iterations() * lines.size());
}
BENCHMARK(BM_Parse)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vantorel

BENCHMARK_MAIN();
