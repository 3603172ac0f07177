// Speed of a "Test against my logs" search on one core: a trigger's line
// matcher over the lines of a generated raid night of 1 million lines,
// held in memory. The pattern's required text ("is teleporting") is rare
// in the night, so nearly every line is turned away by the literal test;
// the same pattern through the regular expression alone runs beside it for
// comparison.
//
//   build/bench/line_matcher_bench [benchmark flags]
//
// items_per_second is lines per second; the goal for the matcher is 5
// million.

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/re.h"
#include "loggen.h"
#include "triggers/line_matcher.h"

namespace vantorel {
namespace {

constexpr const char* kPattern = R"((\w+) is teleporting (?<YOU>\w+) to safety)";

const std::vector<std::string>& night() {
  static const std::vector<std::string> lines = bench::GenerateRaidLog(1'000'000);
  return lines;
}

void BM_LineMatcher(benchmark::State& state) {
  const std::vector<std::string>& lines = night();
  auto m = triggers::NewLineMatcher(triggers::Trigger{.Pattern = kPattern}, "Aeralyn");
  if (!m) {
    state.SkipWithError(m.error().message().c_str());
    return;
  }
  size_t hits = 0;
  for (auto _ : state) {
    for (const std::string& line : lines) hits += m->Match(line) ? 1 : 0;
  }
  benchmark::DoNotOptimize(hits);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * lines.size()));
}
BENCHMARK(BM_LineMatcher)->Unit(benchmark::kMillisecond);

void BM_RegexAlone(benchmark::State& state) {
  const std::vector<std::string>& lines = night();
  auto re = core::Regex::CompileUser(std::string("(?i)") + kPattern);
  if (!re) {
    state.SkipWithError(re.error().message().c_str());
    return;
  }
  size_t hits = 0;
  for (auto _ : state) {
    for (const std::string& line : lines) hits += re->Match(line) ? 1 : 0;
  }
  benchmark::DoNotOptimize(hits);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * lines.size()));
}
BENCHMARK(BM_RegexAlone)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vantorel

BENCHMARK_MAIN();
