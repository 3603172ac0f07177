// Speed of reading a large ACT export on one core: ParseACT over a
// generated export of 5,000 triggers and 2,000 timers (about 1.3 MB), the
// size of a raid guild's whole collection. A third of the triggers name a
// timer; the timers no trigger names become ability triggers.
//
//   build/bench/exchange_bench [benchmark flags]
//
// The goal is under 500 ms a reading: one pattern compile per element and
// no second pass over the text per element.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>

#include "triggers/act_xml.h"

namespace vantorel {
namespace {

const std::string& bigExport() {
  static const std::string text = [] {
    std::string out = "<?xml version=\"1.0\"?>\n<Config>\n<CustomTriggers>\n";
    for (int i = 0; i < 5000; ++i) {
      fmt::format_to(
          std::back_inserter(out),
          "<Trigger Active=\"{}\" Regex=\"(\\w+) (?:casts|begins to cast) Spell {} on (\\w+)(?: &amp; others)?\\.\" "
          "SoundData=\"Spell {} on $2\" SoundType=\"3\" CategoryRestrict=\"{}\" Category=\"Zone {} [Heroic]\" "
          "Timer=\"{}\" TimerName=\"Timer {}\" Tabbed=\"False\" />\n",
          i % 7 == 0 ? "False" : "True", i, i, i % 2 == 0 ? "True" : "False", i % 40, i % 3 == 0 ? "True" : "False",
          i % 2000);
    }
    out += "</CustomTriggers>\n<SpellTimers>\n";
    for (int j = 0; j < 2000; ++j) {
      fmt::format_to(
          std::back_inserter(out),
          "<Spell Name=\"Timer {}\" Checked=\"True\" Timer=\"{}\" WarningValue=\"5\" WarningWav=\"tts Timer {} soon\" "
          "StartWav=\"\" FillColor=\"-16776961\" RemoveValue=\"-3\" Category=\"Zone {} [Heroic]\" "
          "Absolute=\"False\" Restrict=\"{}\" RestrictCategory=\"False\" />\n",
          j, 10 + j % 50, j, j % 40, j % 5 == 0 ? "True" : "False");
    }
    out += "</SpellTimers>\n</Config>\n";
    return out;
  }();
  return text;
}

void BM_ParseACT(benchmark::State& state) {
  const std::string& text = bigExport();
  size_t triggers = 0;
  for (auto _ : state) {
    auto r = triggers::ParseACT(text);
    if (!r) {
      state.SkipWithError(r.error().message().c_str());
      return;
    }
    triggers = r->Triggers.size();
    benchmark::DoNotOptimize(r);
  }
  state.counters["triggers"] = static_cast<double>(triggers);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseACT)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vantorel

BENCHMARK_MAIN();
