// Speed of replaying a saved log through the timelines: the 500 matches of
// match_bench over a synthetic raid night of 200,000 lines, read from
// memory. What is timed is a whole replay: reading the lines, parsing
// their heads and events, and the runner's work with each.
//
//   build/bench/replay_bench [benchmark flags]
//
// items_per_second is lines per second.

#include <sstream>
#include <string>

#include <benchmark/benchmark.h>

#include "loggen.h"
#include "match_set.h"
#include "timeline/parser.h"
#include "timeline/replay.h"

namespace vantorel {
namespace {

constexpr size_t kLines = 200'000;

void BM_Replay(benchmark::State& state) {
  static const auto parsed = timeline::Parse(bench::MatchSet());
  if (!parsed) {
    state.SkipWithError(parsed.error().String().c_str());
    return;
  }
  std::string log;
  for (const std::string& line : bench::GenerateRaidLog(kLines)) {
    log += line;
    log += '\n';
  }
  size_t outputs = 0;
  for (auto _ : state) {
    std::istringstream in(log);
    const timeline::Replayed r = timeline::Replay(*parsed, "Aeralyn", in);
    if (r.Err) state.SkipWithError(r.Err->message().c_str());
    outputs = r.Outputs.size();
    benchmark::DoNotOptimize(outputs);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kLines));
  state.counters["outputs"] = static_cast<double>(outputs);
}
BENCHMARK(BM_Replay)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vantorel

BENCHMARK_MAIN();
