// The Triggers page's guide tree: 300 generated guides (3,000 sections,
// 10,000 triggers) are written to a scratch guides folder and loaded by a
// real trigger engine; then the tree's JSON (GET /triggers/guides/data) is
// built several times, as the page does on every zone, fight and class
// change. It prints each build's time (wall and CPU) and the answer's size:
// the first build, which makes every guide's card, apart from the rest, and
// the status answers asked before any log line.
//
//   build/bench/guides_bench [rounds]
//
// The goal is under 50 ms a build on one core. Measure a Release build
// without sanitizers.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/json_record.h"
#include "regex/header.h"
#include "triggers/engine.h"
#include "web/triggers_guides.h"

namespace vantorel {
namespace {

constexpr int kGuides = 300;
constexpr int kSections = 10;         // per guide
constexpr int kTriggers = 10'000;     // in all

// guideText is one zone guide: a boss block and triggers in each section.
std::string guideText(int g, int& triggersLeft, int guidesLeft) {
  std::string out = fmt::format("---\nzone: Zone {}\n---\n# Zone {} guide\n\nNotes for the zone.\n", g, g);
  for (int s = 0; s < kSections; ++s) {
    out += fmt::format("\n## Boss {} of {} [Heroic]\n- a bullet about the pull\n\n```timeline\n", s, g);
    out += fmt::format("start engage \"Boss {} {}\"\nstop death boss\nstop idle 30\n", g, s);
    out += "0:30 \"Slam\" sync hit \"Big Slam\" by boss ~4s\ncycle every 60\n  0:45 \"Adds\" seen engage \"a grub\"\n";
    out += "alert before \"Slam\" 5 tts \"Slam soon\"\n```\n";
    // Spread what is left evenly over the sections still to write.
    const int sectionsLeft = guidesLeft * kSections - s;
    const int here = (triggersLeft + sectionsLeft - 1) / sectionsLeft;
    for (int t = 0; t < here; ++t) {
      out += fmt::format("\n### Trigger {} {} {}\n", g, s, t);
      if (t % 4 == 0) {
        out += fmt::format("```timeline\ntimer \"Cd {} {} {}\" 30 warn 5 tts \"soon\"\n", g, s, t);
        out += fmt::format("trigger emote /boss {} {} {} flows/ timer \"Cd {} {} {}\"\n```\n", g, s, t, g, s, t);
      } else {
        out += fmt::format("```timeline\ntrigger line /(?<YOU>\\w+) is marked {} {} {}/ tts \"Run\" bar \"Marked!\"\n```\n",
                           g, s, t);
      }
    }
    triggersLeft -= here;
  }
  return out;
}

int run(int rounds) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "vantorel_guides_bench" / "timelines";
  std::filesystem::remove_all(dir.parent_path());
  std::filesystem::create_directories(dir / "zones");
  int triggersLeft = kTriggers;
  for (int g = 0; g < kGuides; ++g) {
    std::ofstream(dir / "zones" / fmt::format("zone{:03d}.md", g)) << guideText(g, triggersLeft, kGuides - g);
  }
  auto engine = triggers::NewEngine((dir.parent_path() / "triggers.json").string());
  engine->Guides().SetTimelinesDir(dir.string());
  const auto loadStart = std::chrono::steady_clock::now();
  const std::vector<triggers::TimelineFile> files = engine->Guides().ReloadTimelines();
  const auto loaded = std::chrono::steady_clock::now() - loadStart;
  int broken = 0;
  for (const auto& f : files) broken += f.Err.empty() ? 0 : 1;
  fmt::print("loaded {} guides ({} broken) in {} ms\n", files.size(), broken,
             std::chrono::duration_cast<std::chrono::milliseconds>(loaded).count());

  // Before any line each status answer reads a runner of the engine's own
  // for the zone.
  for (int i = 0; i < 3; ++i) {
    const auto start = std::chrono::steady_clock::now();
    (void)engine->Guides().TimelineStatus("Zone 7 [Heroic]");
    fmt::print("statuses before the first line, ask {}: {:.1f} ms\n", i + 1,
               std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  // A line makes the engine's running timeline runner, as in a live run.
  const std::string line = "(1700000000)[Tue Nov 14 22:13:20 2023] You have entered Zone 7 [Heroic].";
  engine->ProcessLine(regex::ParseHeader(line), "Zone 7 [Heroic]");

  web::GuideSource src{.Triggers = engine.get(), .Zone = [] { return std::string("Zone 7 [Heroic]"); }};
  using Clock = std::chrono::steady_clock;
  auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
  // cpuMs is this thread's CPU time, steadier than the wall on a busy
  // machine.
  auto cpuMs = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
  };

  // The first build makes every guide's card; the ones after it, as the
  // page asks again on a zone, fight or class change, reuse them.
  std::vector<double> times, cpus;
  size_t bytes = 0;
  for (int i = 0; i <= rounds; ++i) {
    const double cpu0 = cpuMs();
    const auto start = Clock::now();
    const std::string json = web::guidesTreeJSON(src);
    const double took = ms(Clock::now() - start);
    const double cpu = cpuMs() - cpu0;
    bytes = json.size();
    if (i == 0) {
      fmt::print("first build (cards made): {:.1f} ms, {:.1f} ms CPU, {} bytes\n", took, cpu, bytes);
      // The answer is the one the views give, row for row.
      if (json != core::ToJSON(web::guideNodes(web::guidesView(src)))) {
        fmt::print(stderr, "the tree's JSON differs from the views'\n");
        return 1;
      }
      continue;
    }
    times.push_back(took);
    cpus.push_back(cpu);
    fmt::print("build {}: {:.1f} ms, {:.1f} ms CPU\n", i, took, cpu);
  }
  std::sort(times.begin(), times.end());
  std::sort(cpus.begin(), cpus.end());
  fmt::print("median {:.1f} ms ({:.1f} ms CPU), best {:.1f} ms ({:.1f} ms CPU), {} bytes\n", times[times.size() / 2],
             cpus[cpus.size() / 2], times.front(), cpus.front(), bytes);
  std::filesystem::remove_all(dir.parent_path());
  return 0;
}

}  // namespace
}  // namespace vantorel

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  return vantorel::run(rounds);
}
