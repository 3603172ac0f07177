// The loot engine's start: UseLedger taking in 100,000 saved rows from 24
// month files, with a tags file and an item data cache. Goal: under 1 s on
// one core.
//
//   build/bench/loot_bench

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "census/client.h"
#include "core/json_record.h"
#include "loot/engine.h"
#include "loot/ledger.h"
#include "testsupport/files.h"
#include "testsupport/temp_dir.h"

namespace vantorel {
namespace {

constexpr int kRows = 100'000;
constexpr int kMonths = 24;
constexpr int kItems = 4'000;
constexpr int kTags = 2'000;
constexpr int64_t kFirstMonth = 1672531200;  // 2023-01-01T00:00:00Z
// Steps of 30 days, not calendar months: 24 of them make 720 days, from January 2023 into December
// 2024, which touches 24 calendar months.
constexpr int64_t kMonth = 30 * 86400;

// Fills dir with the saved rows, the tags and the cache file.
void Fill(const std::filesystem::path& dir) {
  std::mt19937 rng(7);
  std::vector<std::string> players, zones;
  for (int i = 0; i < 24; ++i) players.push_back("Player" + std::to_string(i));
  for (int i = 0; i < 40; ++i) zones.push_back("Zone of the Test " + std::to_string(i) + " [Heroic]");

  std::vector<census::CensusItem> cache;
  // Only even items go into the cache, so about half the rows name an item it lacks. The ids match
  // RawID1 below: item 6 is 100006 in both.
  for (int i = 0; i < kItems; i += 2) {
    cache.push_back({static_cast<uint32_t>(100000 + i), "Item " + std::to_string(i), "FABLED", "Armor", "Legs", 130,
                     false, 1700000000, false});
  }
  testsupport::WriteAll(dir / "census_cache.json", core::ToJSON(cache, core::JSONStyle::Indent("  ")));

  auto ledger = loot::OpenLedger((dir / "loot").string());
  loot::Tags tags;
  for (int i = 0; i < kRows; ++i) {
    loot::LootEntry e;
    // Spreads the rows evenly and in rising order over the steps: row 50,000 falls in step 12. The
    // product stays under 2.4 million, well within an int.
    const int month = i * kMonths / kRows;
    // The offset stays within the first 29 days of the step, so steps never overlap, but rows
    // inside a step are not in time order.
    e.Timestamp = core::Time::FromUnix(kFirstMonth + month * kMonth + static_cast<int64_t>(rng() % (kMonth - 86400)));
    e.Zone = zones[rng() % zones.size()];
    e.ZoneEntered = e.Timestamp.Add(-std::chrono::minutes(30));
    e.Player = players[rng() % players.size()];
    e.SeenBy = players[0];
    const int item = static_cast<int>(rng() % kItems);
    e.ItemName = "Item " + std::to_string(item);
    e.RawID1 = 100000 + item;
    e.RawID2 = -static_cast<int64_t>(rng() % 100000);
    e.Quantity = 1;
    e.Source = "a chest of the test";
    e.Action = loot::LootAction(loot::kLooted);
    if (i % 10 == 0) e.Adorns.push_back({200000 + i % 50, static_cast<uint32_t>(200000 + i % 50), {}, {}});
    if (i % 2 == 0) e.Loc = {100.5, -20.25, 3000.125};
    if (auto st = ledger->Append(e); !st) throw std::runtime_error(st.error().message());
    // Tags every 50th row. The key is taken once the fields above are set.
    if (i % (kRows / kTags) == 0) tags[e.Key()] = loot::Tag{1.5, "for the main"};
  }
  (void)ledger->Close();
  if (auto st = ledger->SaveTags(tags); !st) throw std::runtime_error(st.error().message());
}

// The filled folder, shared by the benchmarks and removed at exit.
const testsupport::TempDir& Filled() {
  // Filled on the first call only. If Fill throws, the static stays unset and the next call tries
  // again.
  static const auto dir = [] {
    auto d = std::make_unique<testsupport::TempDir>("loot_bench");
    Fill(d->path());
    return d;
  }();
  return *dir;
}

void BM_UseLedger(benchmark::State& state) {
  const testsupport::TempDir& dir = Filled();
  // Made once, outside the timing. The engines get a bare pointer to it, so it has to outlive
  // them.
  auto client = census::NewClient((dir.path() / "census_cache.json").string(), {});
  size_t rows = 0;
  for (auto _ : state) {
    auto engine = loot::NewEngine(client.get());
    auto used = engine->UseLedger(loot::OpenLedger((dir.path() / "loot").string()));
    if (!used) state.SkipWithError(used.error().message().c_str());
    // Counting the rows and tearing down the engine are kept out of the figure.
    state.PauseTiming();
    rows = engine->Entries().size();
    engine.reset();
    state.ResumeTiming();
  }
  state.counters["rows"] = static_cast<double>(rows);
}
// The CPU time is that of the whole process, so work on other threads counts too, while the wall
// clock gives the reported rate.
BENCHMARK(BM_UseLedger)->Unit(benchmark::kMillisecond)->Iterations(5)->MeasureProcessCPUTime()->UseRealTime();

// The part of it that reads the month files.
void BM_LedgerLoad(benchmark::State& state) {
  const testsupport::TempDir& dir = Filled();
  auto ledger = loot::OpenLedger((dir.path() / "loot").string());
  size_t rows = 0;
  for (auto _ : state) {
    loot::LoadedRows got = ledger->Load();
    rows = got.Entries.size();
    state.PauseTiming();
    // Frees the rows while the clock is stopped; otherwise the next assignment to got or its
    // destructor would add that to the loading time.
    got = {};
    state.ResumeTiming();
  }
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_LedgerLoad)->Unit(benchmark::kMillisecond)->Iterations(5)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace
}  // namespace vantorel

BENCHMARK_MAIN();
