// Speed of finding a boss's cycles: 20 saved pulls of about 5 minutes
// each, cut from a synthetic raid night of 24 players, every fight made
// the boss's. What is timed is a whole finding: reading every pull
// (every line through the line parser), two drafts, writing them and the
// replay that scores them. The argument is how many pulls are read at a
// time (the gate's slots): compare 1 with 2.
//
//   build/bench/drafter_bench [benchmark flags]
//
// items_per_second is lines read per second; pull_secs the average length
// of a pull.

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/strings.h"
#include "loggen.h"
#include "timeline/cycle_finder.h"

namespace vantorel {
namespace {

constexpr size_t kPulls = 20;
constexpr size_t kLinesPerPull = 5'600;  // about 5 minutes of a fight and the quiet after it
constexpr std::string_view kBoss = "Cthurath the Unbound";
// The generator's other mobs: made the boss, so that every fight counts.
constexpr std::string_view kOtherMobs[] = {"a cursed sentinel", "a void lasher", "an abyssal spawn",
                                           "Vorgath's Shade"};

int64_t epochOf(std::string_view line) { return std::strtoll(line.data() + 1, nullptr, 10); }

std::vector<timeline::SavedPull> savedPulls() {
  const std::vector<std::string> night = bench::GenerateRaidLog(kPulls * kLinesPerPull);
  std::vector<timeline::SavedPull> pulls(kPulls);
  for (size_t i = 0; i < kPulls; ++i) {
    timeline::SavedPull& p = pulls[i];
    p.Boss = std::string(kBoss);
    p.Me = "Aeralyn";
    for (size_t j = i * kLinesPerPull; j < (i + 1) * kLinesPerPull; ++j) {
      std::string line = night[j];
      for (std::string_view mob : kOtherMobs) line = core::ReplaceAll(line, mob, kBoss);
      p.Lines.push_back(std::move(line));
    }
    p.Start = core::Time::FromUnix(epochOf(p.Lines.front()));
    p.End = core::Time::FromUnix(epochOf(p.Lines.back()));
  }
  return pulls;
}

void BM_FindCycles(benchmark::State& state) {
  static const std::vector<timeline::SavedPull> pulls = savedPulls();
  const auto slots = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    core::Result<timeline::CycleFind> found = timeline::internal::findCycles(pulls, kBoss, slots);
    if (!found) {
      state.SkipWithError(found.error().message().c_str());
      return;
    }
    benchmark::DoNotOptimize(found->Fits);
  }
  double secs = 0;
  for (const timeline::SavedPull& p : pulls) secs += core::Seconds(p.End - p.Start);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kPulls * kLinesPerPull));
  state.counters["pull_secs"] = secs / kPulls;
}
BENCHMARK(BM_FindCycles)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

}  // namespace
}  // namespace vantorel

BENCHMARK_MAIN();
