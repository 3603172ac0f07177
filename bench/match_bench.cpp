// Speed of matching log lines against loaded timelines on one core: 500
// matches (about 300 always-on line, emote and chat triggers, about 150
// entries synced by hit and use, the rest in blocks of another zone) run
// over the synthetic raid night. The lines' heads and events are parsed
// before the timing; what is timed is what the runner does with a line:
// learning the world from it, working out which live matches may fit, and
// testing those.
//
//   build/bench/match_bench [benchmark flags]
//
// items_per_second is lines per second; with the road at 1.5 million and
// the goal of 1 million for both, this needs about 3 million.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "loggen.h"
#include "match_set.h"
#include "regex/header.h"
#include "regex/parser.h"
#include "timeline/parser.h"
#include "timeline/runner.h"
#include "timeline/runs.h"

namespace vantorel {
namespace {

struct Line {
  core::Time at;
  std::string msg;
  std::vector<models::CombatEvent> events;
  std::vector<const models::CombatEvent*> ptrs;
};

std::vector<Line> night() {
  auto parser = regex::NewLineParser("Aeralyn");
  std::vector<Line> out;
  for (const std::string& raw : bench::GenerateRaidLog(200'000)) {
    const regex::Header head = regex::ParseHeader(raw);
    Line l{core::Time::FromUnix(head.Epoch), std::string(head.Message), parser.Parse(head), {}};
    out.push_back(std::move(l));
  }
  for (Line& l : out) {
    for (const auto& e : l.events) l.ptrs.push_back(&e);
  }
  return out;
}

size_t countMatches(const timeline::Timelines& tls) {
  size_t n = 0;
  for (const auto& tl : tls) {
    n += tl->Start ? 1 : 0;
    for (const auto& e : tl->Entries) n += e.Sync ? 1 : 0;
    for (const auto& a : tl->Alerts) n += a.On ? 1 : 0;
  }
  return n;
}

// matchSet gives the parsed matcher set, or null after failing the
// benchmark with the parse error.
const timeline::Timelines* matchSet(benchmark::State& state) {
  static const auto parsed = timeline::Parse(bench::MatchSet());
  if (!parsed) {
    state.SkipWithError(parsed.error().String().c_str());
    return nullptr;
  }
  return &*parsed;
}

void BM_Match(benchmark::State& state) {
  static const std::vector<Line> lines = night();
  const timeline::Timelines* parsed = matchSet(state);
  if (parsed == nullptr) return;
  const std::string zone = "Halls of Vorgath [Raid]";
  size_t fits = 0;
  size_t tried = 0;
  // One runner reads the night again and again, as the trigger engine's
  // runner reads one long log.
  timeline::internal::Runs r(*parsed, "Aeralyn");
  r.Assume(zone);
  // The index and the matching are the runner's parts: asked of them.
  timeline::internal::LineMatcher& in = r.matcher();
  for (auto _ : state) {
    for (const Line& l : lines) {
      r.scene().observe(l.at, in.line(l.msg), l.ptrs);
      for (uint32_t id : in.candidates(l.msg, l.ptrs)) {
        ++tried;
        fits += in.matches(*r.runs()[in.runOf(id)]->view->block, in.matchOf(id), nullptr, l.msg, l.ptrs).size();
      }
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * lines.size()));
  const double perLine = static_cast<double>(state.iterations() * lines.size());
  state.counters["matches"] = static_cast<double>(countMatches(*parsed));
  state.counters["tried_per_line"] = static_cast<double>(tried) / perLine;
  state.counters["fits_per_line"] = static_cast<double>(fits) / perLine;
}
BENCHMARK(BM_Match)->Unit(benchmark::kMillisecond);

// Feeding the night through the runner as the trigger engine does: every
// line through Feed into an output list kept from line to line, with a
// tick of time after it. The 500 matches are as
// above; the always-on sections and the boss blocks have one clock at most.
// Counted too: allocations per line (every operator new in the loop), and
// what the runner reported.

std::atomic<int64_t> allocations{0};

// Fed is what feeding a night gave: outputs, and the lines that gave none
// with what they allocated.
struct Fed {
  size_t outputs = 0;
  size_t quietLines = 0;
  int64_t quietAllocs = 0;
};

// feedNight feeds every line and ticks once after each; kept out of line
// so that a profiler can count the instructions of this alone.
[[gnu::noinline]] void feedNight(timeline::Runner& r, const std::vector<timeline::Input>& inputs, Fed& fed) {
  std::vector<timeline::Output> outputs;
  for (const timeline::Input& in : inputs) {
    const int64_t before = allocations.load(std::memory_order_relaxed);
    r.Feed(in, outputs);
    size_t n = outputs.size();
    n += r.Advance(in.At + std::chrono::milliseconds(100)).size();
    fed.outputs += n;
    if (n == 0) {
      ++fed.quietLines;
      fed.quietAllocs += allocations.load(std::memory_order_relaxed) - before;
    }
  }
}

void BM_Feed(benchmark::State& state) {
  static const std::vector<Line> lines = night();
  const timeline::Timelines* parsed = matchSet(state);
  if (parsed == nullptr) return;
  const std::string zone = "Halls of Vorgath [Raid]";
  std::vector<timeline::Input> inputs;
  for (const Line& l : lines) inputs.push_back(timeline::Input{l.at, l.msg, l.ptrs, zone});
  // The night's times run on from one pass to the next, as one long log.
  const core::Duration pass = lines.back().at - lines.front().at + std::chrono::seconds(60);

  auto r = timeline::NewRunner(*parsed, "Aeralyn");
  // One pass first, untimed and uncounted: buffers grow to the night's
  // longest line and the built-in tables are read once.
  Fed warm;
  feedNight(*r, inputs, warm);
  for (timeline::Input& in : inputs) in.At = in.At + pass;
  Fed fed;
  int64_t allocs = 0;
  for (auto _ : state) {
    const int64_t before = allocations.load(std::memory_order_relaxed);
    feedNight(*r, inputs, fed);
    allocs += allocations.load(std::memory_order_relaxed) - before;
    state.PauseTiming();
    for (timeline::Input& in : inputs) in.At = in.At + pass;
    state.ResumeTiming();
  }
  const double perLine = static_cast<double>(state.iterations() * lines.size());
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * lines.size()));
  state.counters["allocs_per_line"] = static_cast<double>(allocs) / perLine;
  state.counters["outputs_per_line"] = static_cast<double>(fed.outputs) / perLine;
  // Lines that fit nothing: what the runner costs every line and tick.
  state.counters["quiet_lines"] = static_cast<double>(fed.quietLines) / perLine;
  state.counters["allocs_per_quiet_line"] =
      static_cast<double>(fed.quietAllocs) / static_cast<double>(std::max<size_t>(fed.quietLines, 1));
}
BENCHMARK(BM_Feed)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vantorel

// Counts every allocation of the program; only BM_Feed reads the count.
// The pair hands memory from malloc to free, which the compiler can't see.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  vantorel::allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
// The no-throw form too (stable_sort's buffer takes it), or its memory
// would come from another allocator than the delete below hands it to.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  vantorel::allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(n == 0 ? 1 : n);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
#pragma GCC diagnostic pop

BENCHMARK_MAIN();
