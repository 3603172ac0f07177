// Speed of the guide checker beside the guide reader: the 500 timeline
// matches of match_bench written as guides, ten blocks a guide, each block
// a "##" section with its timeline fence, as a player keeps them. The
// trigger engine reads and checks every guide at each reload; the checker
// parses the guide once more and adds a pass for its line map and the
// tokenizing its checks need, so it should take at most three times the
// reading.
//
//   build/bench/lint_bench [benchmark flags]
//
// items_per_second is guides per second; compare BM_Lint with
// BM_ParseGuide.

#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "match_set.h"
#include "timeline/guide.h"
#include "timeline/lint.h"

namespace vantorel {
namespace {

// guides cuts the match set at its timeline lines into guides of ten
// blocks.
const std::vector<std::string>& guides() {
  static const std::vector<std::string> out = [] {
    std::vector<std::string> texts;
    const std::string set = bench::MatchSet();
    std::string guide;
    int blocks = 0;
    std::string_view rest = set;
    bool open = false;
    auto closeBlock = [&] {
      if (open) guide += "```\n\n";
      open = false;
    };
    while (!rest.empty()) {
      const size_t lf = rest.find('\n');
      const std::string_view line = rest.substr(0, lf);
      rest.remove_prefix(lf == std::string_view::npos ? rest.size() : lf + 1);
      if (line.starts_with("timeline \"")) {
        closeBlock();
        if (blocks == 10) {
          texts.push_back(std::move(guide));
          guide.clear();
          blocks = 0;
        }
        if (blocks == 0) guide = fmt::format("# Set {}\n\n", texts.size());
        ++blocks;
        const std::string_view name = line.substr(10, line.size() - 11);
        guide += fmt::format("## {}\n```timeline\n", name);
        open = true;
        continue;
      }
      guide += line;
      guide += '\n';
    }
    closeBlock();
    if (!guide.empty()) texts.push_back(std::move(guide));
    return texts;
  }();
  return out;
}

void BM_ParseGuide(benchmark::State& state) {
  for (const std::string& g : guides()) {
    if (auto parsed = timeline::ParseGuide(g); !parsed) {
      state.SkipWithError(parsed.error().String().c_str());
      return;
    }
  }
  for (auto _ : state) {
    for (const std::string& g : guides()) benchmark::DoNotOptimize(timeline::ParseGuide(g));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(guides().size()));
}
BENCHMARK(BM_ParseGuide)->Unit(benchmark::kMillisecond);

void BM_Lint(benchmark::State& state) {
  size_t findings = 0;
  for (auto _ : state) {
    findings = 0;
    for (const std::string& g : guides()) findings += timeline::Lint("general/set.md", g).size();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(guides().size()));
  state.counters["findings"] = static_cast<double>(findings);
}
BENCHMARK(BM_Lint)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vantorel

BENCHMARK_MAIN();
