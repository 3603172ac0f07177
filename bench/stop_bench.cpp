// How soon a wait ends once what it waits for has happened:
//
//   build/bench/stop_bench [benchmark flags]
//
// - a replay stopped while it waits out a long gap between log lines
//   returns from Run: the goal is well under 4 s (a stop in the dashboard
//   or a Ctrl+C must not hang on the replay's pace);
// - the updater's wait for the old program to go returns, for a process
//   that has ended already and for one that ends while it waits: the goal
//   is well under 10 s (the swap waits on it before it starts the new
//   program).
//
// Each iteration is timed by hand from the stop (or the exit) to the
// return.

#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "core/log.h"
#include "simulator/simulator.h"
#include "testsupport/text_reader.h"
#include "testsupport/threads.h"
#include "update/service.h"

namespace vantorel {
namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// waitAsleep spins until the thread sleeps in the kernel.
void waitAsleep(const std::atomic<pid_t>& id) {
  while (id.load() == 0 || !testsupport::Asleep(id.load())) std::this_thread::yield();
}

void BM_ReplayStoppedInAWait(benchmark::State& state) {
  for (auto _ : state) {
    auto sim = simulator::New({.MaxIdleSilence = std::chrono::hours(1)}, nullptr);
    sim->Log = core::Log([](core::LogLevel, std::string_view) {});
    testsupport::TextReader in("(100)[Sat Jan 01 00:00:00 2000] a\n(100000)[Sat Jan 01 00:00:00 2000] b\n");
    std::atomic<pid_t> replay{0};
    auto run = std::async(std::launch::async, [&] {
      replay = testsupport::ThreadID();
      return sim->Run(in);
    });
    while (sim->LinesSent() < 1) std::this_thread::yield();
    waitAsleep(replay);
    const auto start = Clock::now();
    sim->Stop();
    const bool ok = static_cast<bool>(run.get());
    state.SetIterationTime(secondsSince(start));
    if (!ok) state.SkipWithError("the replay failed");
  }
}
BENCHMARK(BM_ReplayStoppedInAWait)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_WaitForAnEndedProcess(benchmark::State& state) {
  for (auto _ : state) {
    const pid_t ended = ::fork();
    if (ended == 0) ::_exit(0);
    ::waitpid(ended, nullptr, 0);
    const auto start = Clock::now();
    const bool gone = update::WaitForExit(ended, std::chrono::seconds(30));
    state.SetIterationTime(secondsSince(start));
    if (!gone) state.SkipWithError("the wait ran out");
  }
}
// A fork is slow beside the wait measured: a set count keeps the run short.
BENCHMARK(BM_WaitForAnEndedProcess)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);

void BM_WaitForAProcessThatEnds(benchmark::State& state) {
  for (auto _ : state) {
    int gate[2];
    if (::pipe(gate) != 0) {
      state.SkipWithError("no pipe");
      break;
    }
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(gate[1]);
      char c = 0;
      while (::read(gate[0], &c, 1) < 0 && errno == EINTR) {
      }
      ::_exit(0);
    }
    ::close(gate[0]);
    // The child is told to end once this thread waits for it; the time runs
    // from that moment.
    std::atomic<pid_t> waiter{testsupport::ThreadID()};
    Clock::time_point start;
    std::thread closer([&] {
      waitAsleep(waiter);
      start = Clock::now();
      ::close(gate[1]);
    });
    const bool gone = update::WaitForExit(child, std::chrono::seconds(30));
    const auto end = Clock::now();
    closer.join();
    ::waitpid(child, nullptr, 0);
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    if (!gone) state.SkipWithError("the wait ran out");
  }
}
BENCHMARK(BM_WaitForAProcessThatEnds)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vantorel

BENCHMARK_MAIN();
