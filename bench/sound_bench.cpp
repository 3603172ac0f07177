// Speed of a volume change of the alert player on one core: SetVolume
// rebuilds all four tones (about 30,900 samples) at the new volume.
//
//   build/bench/sound_bench [benchmark flags]
//
// The goal is under 10 ms a change: the tones are built once per volume
// change, never per play, and a change comes from the settings form.

#include <benchmark/benchmark.h>

#include <memory>

#include "plat/headless.h"
#include "sound/player.h"

namespace vantorel {
namespace {

void BM_VolumeChange(benchmark::State& state) {
  auto player = sound::NewPlayer({.Audio = plat::NewHeadlessAudio()});
  int64_t volume = 1;
  for (auto _ : state) {
    player->SetVolume(volume);
    volume = volume % 100 + 1;
  }
}
BENCHMARK(BM_VolumeChange)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vantorel

BENCHMARK_MAIN();
