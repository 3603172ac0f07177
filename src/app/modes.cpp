// The four run modes, once start-up has built everything.

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "app/console.h"
#include "app/live_reader.h"
#include "app/startup.h"
#include "atomicfile/atomicfile.h"
#include "core/duration.h"
#include "core/strings.h"
#include "engine/read_ahead.h"
#include "engine/report.h"
#include "reader/reader.h"
#include "simulator/simulator.h"
#include "storage/files.h"

namespace vantorel::app {

namespace {

// readFailed prints the message of a mode's read error and gives the exit
// code; Shutdown then saves what was parsed so far (queued saves, the open
// fight, known players and boss marks).
int readFailed(const std::string& message) {
  fmt::print(stderr, "{}\n", message);
  return 1;
}

// printSaved names the folder the run's fights were saved in, once the
// saves are done; a run that saved none has no folder.
void printSaved(Program& p) {
  p.store->Flush();
  const auto saved = p.store->Headers("");
  if (!saved || saved->empty()) return;
  fmt::print("Fights saved in {}\n", storage::internal::sessionDir(p.store->BaseDir(), p.store->SessionID()));
}

// printSkipped says once, at the end of a run, how many overlong lines its
// reading left out.
void printSkipped(int64_t skipped) {
  if (skipped > 0) fmt::print("Skipped {} line(s) longer than 1 MiB.\n", skipped);
}

}  // namespace

int RunBatch(Program& p) {
  fmt::print("Parsing log file...\n");
  const auto began = std::chrono::steady_clock::now();
  engine::Parser& parser = *p.parser;
  // The lines are read and matched a little ahead, on a thread of their own.
  auto read = engine::ReadAhead(p.log.file, parser);
  if (!read) {
    // The reader's error says it was reading already: its cause is said once.
    std::string_view cause = read.error().message();
    if (cause.starts_with(reader::kReadErrorPrefix)) cause.remove_prefix(reader::kReadErrorPrefix.size());
    return readFailed(fmt::format("Error reading file: {}", cause));
  }
  // From here the run only waits for what is still to save: the long
  // fights among it are compressed by helpers at once.
  p.store->Hurry();
  parser.Tracker().EndEncounter();
  // Every fight of the log is saved or queued and in the report once the
  // worker is through.
  p.fightWork->Drain();
  const auto took = std::chrono::round<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
  const engine::ReportBook& report = p.report;
  fmt::print("\nParsing finished in {}. Total encounters detected: {}\n", core::DurationText(took), report.Count());
  printSkipped(read->Skipped);
  // The report goes to its file a piece at a time, so that writing it does
  // not add to the run's peak, while the last fights are still being saved.
  const std::string path = p.opts.Out.empty() ? std::string("encounters.txt") : p.opts.Out;
  // The writer is joined before its result is read, and at the latest
  // when the run leaves this function.
  core::Status written;
  std::jthread writer;
  if (report.Count() > 0) {
    writer = std::jthread([&report, &path, &written] {
      bool whole = true;
      written = atomicfile::WriteFileWith(
          path, [&](const atomicfile::Sink& write) { whole = report.WriteAll(write); }, 0644);
      if (written && !whole) {
        written = core::Fail("the report's kept blocks could not be read back; the file is cut short");
      }
    });
  }
  printSaved(p);
  int code = 0;
  if (report.Count() > 0) {
    fmt::print("{}", report.Index());
    writer.join();
    if (!written) {
      fmt::print(stderr, "Error writing encounters file {}: {}\n", core::Quote(path), written.error().message());
      code = 1;
    } else {
      fmt::print("\nFull encounter report successfully saved to {}\n", core::Quote(path));
    }
  }
  RemainOnline(p, "\nParsing complete. Dashboard remains online for review. Press Ctrl+C to exit.");
  return code;
}

int RunSimulation(Program& p) {
  const Options& o = p.opts;
  fmt::print("Starting log simulation from {} (Speed: {:.1f}x, Max Idle: {})...\n", core::Quote(p.log.path), o.Speed,
             core::DurationText(o.MaxIdle));
  if (!o.SimOut.empty()) fmt::print("Writing simulated stream to {}\n", core::Quote(o.SimOut));
  engine::Parser& parser = *p.parser;

  // Idle fights end on the wall clock, scaled by the speed (the engine was
  // made with it): the idle-fight check (StartIdleFights).
  engine::EncounterTracker* tracker = &parser.Tracker();

  simulator::Config sc;
  sc.Speed = o.Speed;
  sc.MaxIdleSilence = o.MaxIdle;
  sc.OutputFile = o.SimOut;
  auto sim = simulator::New(sc, [&parser](std::string_view line) { parser.ProcessLine(line); });
  const core::Status run = sim->Run(p.log.file);
  printSkipped(sim->Skipped());
  if (!run) return readFailed(fmt::format("Simulation error: {}", run.error().message()));
  tracker->EndEncounter();
  printSaved(p);
  RemainOnline(p, "\nSimulation complete. Dashboard remains online for review. Press Ctrl+C to exit.");
  return 0;
}

core::Status RunLive(Program& p, std::stop_token stop) {
  LiveReader r;
  r.parser = p.parser.get();
  r.logs = p.log.logs;
  r.playerFlag = p.opts.Player;
  r.path = p.log.path;
  r.file = std::move(p.log.file);
  r.opened = p.log.opened;
  r.waiting = p.log.waiting;
  if (p.opts.File.empty()) {
    std::shared_ptr<LogState> logs = p.log.logs;
    r.next = [logs](const std::string& current, TailErrors& errors) { return logs->Follow(current, errors); };
  }
  core::Status run = r.Run(stop);
  printSkipped(r.read.Skipped);
  return run;
}

std::string ReviewSession(const storage::Manager& store, std::string_view session) {
  if (session != "latest") return std::string(session);
  for (const storage::Session& s : store.Sessions()) {
    if (s.ID != store.SessionID() && s.Encounters > 0) return s.ID;
  }
  return "";
}

int RunReview(Program& p) {
  const std::string& asked = p.opts.Session;
  const std::string id = ReviewSession(*p.store, asked);
  if (id.empty() || !storage::ValidSessionID(id)) {
    Warning("no saved session {} to review", core::Quote(asked));
    return 0;
  }
  auto headers = p.store->Headers(id);
  if (!headers) {
    Warning("could not open session {}: {}", core::Quote(id), headers.error().message());
    return 0;
  }
  fmt::print("Reviewing session {} ({} encounters).\n", core::Quote(id), headers->size());
  return 0;
}

}  // namespace vantorel::app
