// Speed of the timeline draft page and the cycles page over 20 saved pulls
// of one boss, cut from a night written by the shared generator:
//
//   python3 ../shared/bench/genlog.py --lines 1000000 --seed 1 --player Kaelin
//       --eol lf --truth /tmp/night.json > /tmp/night.txt
//   build/bench/draft_page_bench --log=/tmp/night.txt --truth=/tmp/night.json
//       [--player=Kaelin] [--dump=FILE] [benchmark flags]
//
// The first 20 boss fights of the night are saved into a session store
// of a scratch folder, each fight's main mob renamed to one boss.
// BM_DraftPage times the page's whole work on one core: choosing the
// pulls, reading and joining their saved lines, drafting, and replaying
// the draft over them (goal: under 2 s). BM_Cycles times the cycles page's
// finder over the same pulls, with its own parallel reading (goal: under
// 15 s). --dump writes the page's draft text and entry figures to FILE
// first, so that a change's outputs can be compared with the old ones.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/strings.h"
#include "storage/storage.h"
#include "testsupport/fights.h"
#include "testsupport/temp_dir.h"
#include "timeline/cycle_finder.h"
#include "web/timeline_draft.h"

namespace vantorel {
namespace {

constexpr size_t kPulls = 20;
constexpr std::string_view kBoss = "Lord Benchmark";

std::string player = "Kaelin";
std::unique_ptr<testsupport::TempDir> folder;
std::unique_ptr<storage::Manager> store;
storage::HeaderRef newest;

int64_t epochOf(std::string_view line) { return std::strtoll(line.data() + 1, nullptr, 10); }

// SaveNight saves the first boss fights of the night into a new store.
bool SaveNight(const std::string& logPath, const std::string& truthPath) {
  std::ifstream truthIn(truthPath);
  if (!truthIn) return false;
  const nlohmann::json truth = nlohmann::json::parse(truthIn, nullptr, false);
  if (truth.is_discarded()) return false;
  std::vector<std::string> night;
  std::ifstream in(logPath);
  if (!in) return false;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    night.push_back(std::move(line));
  }
  folder = std::make_unique<testsupport::TempDir>("draft-bench");
  const core::SystemClock& clock = core::SystemClock::Get();
  auto saver = storage::NewManager((folder->path() / "data").string(), clock);
  size_t at = 0;
  int64_t id = 0;
  for (const nlohmann::json& f : truth.at("fights")) {
    if (!f.value("boss", false) || id == static_cast<int64_t>(kPulls)) continue;
    const int64_t start = f.at("start").get<int64_t>();
    const int64_t end = f.at("end").get<int64_t>();
    const std::string mob = f.at("mob").get<std::string>();
    testsupport::FightSpec s;
    s.id = ++id;
    s.title = std::string(kBoss);
    s.zone = f.value("zone", std::string());
    s.start = core::Time::FromUnix(start);
    s.seconds = static_cast<int>(end - start);
    s.lines.clear();
    while (at < night.size() && (night[at].empty() || night[at][0] != '(' || epochOf(night[at]) < start)) ++at;
    for (; at < night.size(); ++at) {
      if (!night[at].empty() && night[at][0] == '(' && epochOf(night[at]) > end) break;
      s.lines.push_back(core::ReplaceAll(night[at], mob, kBoss));
    }
    s.enemies = {std::string(kBoss)};
    s.allies = {{player, 100}};
    s.proven = {player};
    if (!saver->Save(testsupport::MakeFight(s), player, std::chrono::seconds(30))) return false;
  }
  saver->Close();
  saver.reset();
  store = storage::NewManager((folder->path() / "data").string(), clock);
  for (const storage::HeaderRef& h : store->AllHeaders()) {
    if (newest == nullptr || newest->StartTime < h->StartTime) newest = h;
  }
  return id == static_cast<int64_t>(kPulls) && newest != nullptr;
}

// Dump writes the draft page's outputs for the newest pull.
bool Dump(const std::string& path) {
  const web::TimelineDraftFamily page({.Store = store.get()});
  const web::TimelineDraftView d = page.buildDraft(*newest, newest->SessionID, std::to_string(newest->ID));
  std::ofstream out(path, std::ios::binary);
  out << "error: " << d.Error << "\n";
  for (const web::DraftPullView& p : d.Pulls) {
    out << "pull: " << p.When << " " << p.Length << " " << p.Kill << " " << p.Current << "\n";
  }
  for (const timeline::EntryStat& s : d.Stats) {
    out << "entry: " << s.Timeline << " / " << s.Entry << " " << s.Matched << " " << s.Ignored << " "
        << fmt::format("{} {}", s.AvgDrift, s.MaxDrift) << "\n";
  }
  out << d.Text;
  return static_cast<bool>(out);
}

void BM_DraftPage(benchmark::State& state) {
  const web::TimelineDraftFamily page({.Store = store.get()});
  size_t pulls = 0;
  for (auto _ : state) {
    const web::TimelineDraftView d = page.buildDraft(*newest, newest->SessionID, std::to_string(newest->ID));
    if (!d.Error.empty()) {
      state.SkipWithError(d.Error.c_str());
      return;
    }
    pulls = d.Pulls.size();
    benchmark::DoNotOptimize(d.Stats.size());
  }
  state.counters["pulls"] = static_cast<double>(pulls);
}
BENCHMARK(BM_DraftPage)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

void BM_Cycles(benchmark::State& state) {
  std::vector<timeline::SavedPull> saved;
  for (const storage::HeaderRef& h : web::draftPulls(*store, *newest)) {
    timeline::SavedPull p;
    if (!store->Lines(*h, &p.Lines)) continue;
    p.Boss = std::string(kBoss);
    p.Zone = h->Zone;
    p.Me = h->Player;
    p.Start = h->StartTime;
    p.End = h->EndTime;
    saved.push_back(std::move(p));
  }
  for (auto _ : state) {
    auto found = timeline::FindCycles(saved, kBoss);
    if (!found) {
      state.SkipWithError(found.error().message().c_str());
      return;
    }
    benchmark::DoNotOptimize(found->Fits);
  }
  state.counters["pulls"] = static_cast<double>(saved.size());
}
BENCHMARK(BM_Cycles)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vantorel

int main(int argc, char** argv) {
  std::string log;
  std::string truth;
  std::string dump;
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    if (arg.starts_with("--log=")) {
      log = arg.substr(6);
    } else if (arg.starts_with("--truth=")) {
      truth = arg.substr(8);
    } else if (arg.starts_with("--dump=")) {
      dump = arg.substr(7);
    } else if (arg.starts_with("--player=")) {
      vantorel::player = arg.substr(9);
    } else {
      rest.push_back(argv[i]);
    }
  }
  if (log.empty() || truth.empty() || !vantorel::SaveNight(log, truth)) {
    std::fprintf(stderr, "draft_page_bench: needs --log= and --truth= of a night of 20 or more boss fights\n");
    return 1;
  }
  if (!dump.empty() && !vantorel::Dump(dump)) {
    std::fprintf(stderr, "draft_page_bench: could not write %s\n", dump.c_str());
    return 1;
  }
  int n = static_cast<int>(rest.size());
  benchmark::Initialize(&n, rest.data());
  if (benchmark::ReportUnrecognizedArguments(n, rest.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  vantorel::store.reset();
  vantorel::folder.reset();
  return 0;
}
