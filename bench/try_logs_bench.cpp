// Speed of trying a trigger's pattern on the player's logs (🔎 beside the
// builder's pattern): searchLogs over one character's current and
// archived logs, read from disk, on one core. The budget of a search is
// 4 s, so at the goal of 100 MB/s a search covers the newest 400 MB.
//
//   build/bench/try_logs_bench FOLDER [benchmark flags]
//
// FOLDER holds eq2log_<name>.txt and archived eq2log_<name>.<date>.txt
// logs, about 1 GB in all, made outside the tree with
//   python3 genlog.py --lines 1000000 --seed N --player Kaelin --eol lf
// (one file per seed). bytes_per_second is the figure; the budget is set
// far away, so the whole folder is read.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "triggers/line_matcher.h"
#include "web/try_logs.h"

namespace vantorel {
namespace {

// A raid call the player wants a trigger for: its required text is rare,
// as most trigger patterns' are.
constexpr const char* kPattern = R"re(says to the raid party, "run out with the (\w+)")re";

std::string g_folder;

void BM_SearchLogs(benchmark::State& state) {
  std::vector<web::TryLogFile> files;
  int64_t bytes = 0;
  for (const auto& e : std::filesystem::directory_iterator(g_folder)) {
    if (e.path().filename().string().starts_with("eq2log_")) {
      files = web::tryLogFiles(e.path().string());
      break;
    }
  }
  for (const web::TryLogFile& f : files) bytes += static_cast<int64_t>(std::filesystem::file_size(f.path));
  if (files.empty()) {
    state.SkipWithError("no eq2log_ files in the folder");
    return;
  }
  triggers::Trigger t{.Pattern = kPattern};
  auto m = triggers::NewLineMatcher(t, "Kaelin");
  if (!m) {
    state.SkipWithError(m.error().message().c_str());
    return;
  }
  int64_t matches = 0;
  for (auto _ : state) {
    web::TryLogsView v;
    const bool all = web::searchLogs(files, *m, v, std::chrono::steady_clock::now() + std::chrono::hours(1));
    benchmark::DoNotOptimize(all);
    matches = v.Matches;
  }
  state.counters["files"] = static_cast<double>(files.size());
  state.counters["matches"] = static_cast<double>(matches);
  state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_SearchLogs)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vantorel

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: try_logs_bench FOLDER [benchmark flags]\n");
    return 2;
  }
  vantorel::g_folder = argv[1];
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
