// Memory of a fight's event store: bytes per stored event for a
// one-million-event raid fight with a realistic mix of names.
//
//   build/bench/ledger_bench --benchmark_counters_tabular=true

#include <malloc.h>

#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "models/ledger.h"

namespace vantorel {
namespace {

// The name pools the events draw from. They are small beside the number of events, so each name
// comes back many times, as it does in a raid.
struct Mix {
  std::vector<std::string> players, mobs, abilities, kinds;
};

Mix MakeMix() {
  Mix m;
  for (int i = 0; i < 24; ++i) m.players.push_back("Player" + std::to_string(i));
  for (int i = 0; i < 24; ++i) m.players.push_back("Player" + std::to_string(i) + "'s pet");
  for (int i = 0; i < 8; ++i) m.mobs.push_back("a cursed sentinel " + std::to_string(i));
  m.mobs.push_back("Cthurath the Unbound");
  for (int i = 0; i < 300; ++i) m.abilities.push_back("Ability of Power " + std::to_string(i));
  m.kinds = {"crushing", "slashing", "piercing", "heat", "cold", "magic", "mental", "divine",
             "disease", "poison"};
  return m;
}

// Makes ten draws from rng for each event, in a fixed order, so a seed settles the whole fight. A
// draw added, dropped or moved changes every event after it.
models::CombatEvent MakeEvent(const Mix& m, std::mt19937& rng, int64_t second) {
  models::CombatEvent e;
  e.Timestamp = core::Time::FromUnix(1700000000 + second);
  e.UnixTime = 1700000000 + second;
  // Three events in four go from a player or pet to a mob, the rest the other way.
  const bool outgoing = rng() % 4 != 0;
  const std::string& p = m.players[rng() % m.players.size()];
  const std::string& mob = m.mobs[rng() % m.mobs.size()];
  e.Source = outgoing ? p : mob;
  e.Target = outgoing ? mob : p;
  e.Ability = m.abilities[rng() % m.abilities.size()];
  e.DamageType = m.kinds[rng() % m.kinds.size()];
  // One draw settles both the type and the swing, so the two agree: 0 to 2 is auto-attack damage,
  // 3 to 6 ability damage, 7 to 9 a heal.
  const unsigned kind = rng() % 10;
  e.Type = kind < 7 ? models::EventType::Damage : models::EventType::Heal;
  e.Swing = kind < 3 ? models::SwingType::AutoAttack
                     : (kind < 7 ? models::SwingType::Ability : models::SwingType::Heal);
  e.CriticalTier = static_cast<models::CriticalTier>(rng() % 3);
  e.IsMultiAttack = rng() % 8 == 0;
  e.Amount = static_cast<double>(rng() % 2000000);
  if (rng() % 50 == 0) e.Special = "Double Attack";
  return e;
}

void BM_LedgerBytesPerEvent(benchmark::State& state) {
  const int64_t n = state.range(0);
  const Mix mix = MakeMix();
  double per_event = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::mt19937 rng(7);
    std::vector<models::CombatEvent> events;
    events.reserve(4096);
    state.ResumeTiming();

    const size_t before = mallinfo2().uordblks;
    models::Ledger ledger;
    for (int64_t i = 0; i < n; ++i) {
      ledger.Append(MakeEvent(mix, rng, i / 2000), i);
    }
    // Read while the ledger is still alive, since its destructor would give the memory back. The
    // events themselves are temporaries, gone by now.
    const size_t after = mallinfo2().uordblks;
    per_event = static_cast<double>(after - before) / static_cast<double>(n);
    benchmark::DoNotOptimize(ledger.Len());
  }
  state.counters["bytes_per_event"] = per_event;
  state.counters["events"] = static_cast<double>(n);
}
BENCHMARK(BM_LedgerBytesPerEvent)->Arg(1'000'000)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_LedgerReadViews(benchmark::State& state) {
  const Mix mix = MakeMix();
  std::mt19937 rng(7);
  models::Ledger ledger;
  // Filled before the timed loop, so the figure covers reading alone. At 2,000 events a second,
  // the million spans 500 seconds of fight.
  for (int64_t i = 0; i < 1'000'000; ++i) ledger.Append(MakeEvent(mix, rng, i / 2000), i);
  for (auto _ : state) {
    double sum = 0;
    // The sum uses a number and a name of each view, and DoNotOptimize below keeps the compiler
    // from dropping the loop.
    for (const models::EventView& v : ledger.Views()) sum += v.Amount + static_cast<double>(v.Source.size());
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * ledger.Len());
}
BENCHMARK(BM_LedgerReadViews)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vantorel

BENCHMARK_MAIN();
