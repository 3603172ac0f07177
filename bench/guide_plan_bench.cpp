// What looking at a guide offer from another player costs at the bounds a
// share may reach: a guide of 200 sections and 1,000 trigger lines, all
// reacting to the same line, planned against a guides folder of 20 guides
// of 20 sections each (GuideOfferPlan: the inbox page plans every offer
// it shows). The log reader never pays this: it only hands the finished
// share over.
//
//   build/bench/guide_plan_bench [benchmark flags]
//
// The goal is under a second a plan on one core.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <memory>
#include <string>

#include "testsupport/files.h"
#include "testsupport/temp_dir.h"
#include "triggers/engine.h"
#include "triggers/guide_plan.h"
#include "triggers/guide_share.h"

namespace vantorel {
namespace {

std::string sectionText(std::string_view name, int triggers) {
  std::string out = fmt::format("## {}\n\n```timeline\nstart always\n", name);
  for (int t = 0; t < triggers; ++t) out += "trigger line /the boss roars/ tts \"Roar\"\n";
  return out + "```\n\n";
}

void BM_PlanSharedGuide(benchmark::State& state) {
  testsupport::TempDir tmp("plan-bench");
  const auto dir = tmp.path() / "timelines";
  for (int g = 0; g < 20; ++g) {
    std::string text = fmt::format("---\nzone: Zone {}\n---\n\n# Zone {}\n\n", g, g);
    for (int s = 0; s < 20; ++s) text += sectionText(fmt::format("Boss {}", s), 2);
    testsupport::WriteAll(dir / fmt::format("zones/Zone {}.md", g), text);
  }
  auto engine = triggers::NewEngine((tmp.path() / "triggers.json").string());
  engine->Guides().SetTimelinesDir(dir.string());
  engine->Guides().ReloadTimelines();

  const int sections = static_cast<int>(triggers::internal::kMaxShareSections);
  const int each = static_cast<int>(triggers::internal::kMaxShareTriggers) / sections;
  std::string text = "---\nzone: Zone 3\n---\n\n# Flood\n<!-- vl id=0badcafe -->\n\n";
  for (int s = 0; s < sections; ++s) text += sectionText("Boss", each);
  const auto events = engine->Shares().HandleGuideShare(triggers::GuideShare{
      .From = "Mallory", .Channel = "raid", .At = core::Time::FromUnix(1741205000), .ID = "AAAAAAAA",
      .Text = text, .Damaged = ""});
  if (events.size() != 1 || events[0].OfferID.empty()) {
    state.SkipWithError("the offer wasn't queued");
    return;
  }
  for (auto _ : state) {
    auto plan = engine->Shares().GuideOfferPlan(events[0].OfferID);
    if (!plan) {
      state.SkipWithError(plan.error().message().c_str());
      return;
    }
    benchmark::DoNotOptimize(plan);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_PlanSharedGuide)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vantorel

BENCHMARK_MAIN();
