// The overlay pictures, as the strip window redraws them every 100 ms
// while timers run: the strip as rings in a row, the strip as a grid, the
// meter's timer view and the info bar (goal: each under 5 ms on one core),
// the bar window's premultiplying blit and the meter's whole paint (goal:
// under 4 ms each).
// Every drawing opens its own faces, as the windows will, so a face's
// opening is part of each figure.
//
//   build/bench/hud_bench

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "gui/manager.h"
#include "gui/overlay.h"
#include "hud/hud.h"
#include "infobar/infobar.h"
#include "live/feed.h"
#include "plat/testing/fakes.h"
#include "plat/headless.h"
#include "testsupport/fights.h"

namespace vantorel {
namespace {

const core::Time kNow = core::Time::FromUnix(1800000000);

core::Duration secs(double s) {
  return std::chrono::duration_cast<core::Duration>(std::chrono::duration<double>(s));
}

std::vector<timers::Timer> sampleTimers(int n) {
  const char* names[] = {"Breath", "Adds", "Curse", "Gaze", "Enrage", "Tail swipe", "Fear", "Knockback"};
  const char* colors[] = {"", "#3fa7ff", "#ffd83e", "#39a746", "", "#ff8c2e", "", "#a77bff"};
  std::vector<timers::Timer> out;
  for (int i = 0; i < n; ++i) {
    timers::Timer t;
    t.Key = names[i % 8];
    t.Name = names[i % 8];
    if (i == 3) t.Target = "Kiroth";
    t.Color = colors[i % 8];
    t.End = kNow + secs(2.5 + 7.3 * i);
    t.Start = t.End + secs(-60);
    t.Warning = secs(5);
    out.push_back(t);
  }
  return out;
}

void BM_StripRings(benchmark::State& state) {
  const auto timers = sampleTimers(8);
  for (auto _ : state) benchmark::DoNotOptimize(hud::RenderStrip(1200, 34, timers, kNow, false, "rings"));
}
BENCHMARK(BM_StripRings)->Unit(benchmark::kMillisecond);

void BM_StripGrid(benchmark::State& state) {
  const auto timers = sampleTimers(7);
  for (auto _ : state) benchmark::DoNotOptimize(hud::RenderStrip(400, 120, timers, kNow, false, "bars"));
}
BENCHMARK(BM_StripGrid)->Unit(benchmark::kMillisecond);

void BM_MeterTimers(benchmark::State& state) {
  const auto timers = sampleTimers(8);
  for (auto _ : state) benchmark::DoNotOptimize(hud::RenderTimers(340, 260, timers, kNow));
}
BENCHMARK(BM_MeterTimers)->Unit(benchmark::kMillisecond);

// The meter's whole paint in "both": a fight of 20 allies over 5 timers,
// 340 x 260, as the window repaints ten times a second. Goal: under 4 ms.
void BM_MeterPaintBoth(benchmark::State& state) {
  auto ui = std::make_shared<plat::FakeUi>();
  config::Config cfg;
  cfg.OverlayMode = "both";
  gui::StartOptions o;
  o.Ui = ui;
  auto ended = std::make_shared<std::promise<void>>();
  o.EndProcess = [ended](int) { ended->set_value(); };
  o.NewTicker = [](core::Ticker::Clock::duration, std::function<void()>) { return std::unique_ptr<core::Ticker>(); };
  auto made = gui::GUIManager::Start(&cfg, "", 0, o);
  if (!made) {
    state.SkipWithError(made.error().message().c_str());
    return;
  }
  gui::GUIManager& m = **made;
  testsupport::FightBuilder b("Gorak the Unbroken", "Hall", testsupport::kStartUnix, 95);
  for (int i = 0; i < 20; ++i) b.Combatant("Ally" + std::to_string(i), true).Damage = 1000.0 * (i + 1);
  m.Meter().Window()->UpdateLive(live::NewUpdate(b.Done(), true));
  m.UpdateInfo("Ally3", "", "", "", "");
  auto timers = std::make_shared<timers::Manager>();
  for (const auto& t : sampleTimers(5)) {
    timers::Spec spec;
    spec.Duration = t.End - t.Start;
    spec.Color = t.Color;
    timers->Start(t.Key, t.Name, spec, "", core::Time::Now());
  }
  m.SetTimers(timers);
  // The meter is hidden: only this thread paints it.
  gui::OverlayWindow* overlay = m.Meter().Window();
  image::Image surface(340, 260);
  for (auto _ : state) {
    overlay->OnPaint(overlay->Id(), surface);
    benchmark::DoNotOptimize(surface.Pix().data());
  }
  ui->Quit(0);
  ended->get_future().wait();
}
BENCHMARK(BM_MeterPaintBoth)->Unit(benchmark::kMillisecond);

void BM_InfoBar(benchmark::State& state) {
  const infobar::Message m{"Adds incoming — stack on the tank and burn the caster first", secs(5),
                           {255, 216, 62, 255}, {0x30, 0x10, 0x10, 255}};
  for (auto _ : state) benchmark::DoNotOptimize(infobar::Render(1200, 44, m, 2, false));
}
BENCHMARK(BM_InfoBar)->Unit(benchmark::kMillisecond);

// The bar window's blit of a drawn 1200 x 44 picture: premultiplying it
// and the per-pixel-alpha update (of the in-memory backend, which keeps
// the picture). Goal: under 4 ms on one core.
void BM_BarBlit(benchmark::State& state) {
  const infobar::Message m{"Adds incoming — stack on the tank and burn the caster first", secs(5),
                           {255, 216, 62, 255}, {0x30, 0x10, 0x10, 255}};
  const image::Image picture = infobar::Render(1200, 44, m, 2, true);
  const auto ui = plat::NewHeadlessUi();
  const auto bar = ui->Create(plat::WindowSpec{.Class = "VantorelInfoBar", .Bounds = {360, 756, 1200, 44},
                                               .Layered = true, .Visible = true},
                              nullptr);
  for (auto _ : state) ui->UpdateLayered(*bar, plat::Point{360, 756}, plat::Premultiply(picture));
}
BENCHMARK(BM_BarBlit)->Unit(benchmark::kMillisecond);

// The premultiplying alone, without any backend's keeping of the picture.
void BM_BarPremultiply(benchmark::State& state) {
  const infobar::Message m{"Adds incoming — stack on the tank and burn the caster first", secs(5),
                           {255, 216, 62, 255}, {0x30, 0x10, 0x10, 255}};
  const image::Image picture = infobar::Render(1200, 44, m, 2, true);
  for (auto _ : state) benchmark::DoNotOptimize(plat::Premultiply(picture));
}
BENCHMARK(BM_BarPremultiply)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vantorel

BENCHMARK_MAIN();
