/*
 * Follows a growing log on two threads: a tail task feeds new lines to the parser while the thread
 * in Run blocks in the follower. When that names another log, Run stops and joins the tail, then
 * SwitchTo closes the file, ends the encounter and calls Open. The file and the read counters have
 * no lock, so the tail must be joined before they are touched.
 */
#include "app/live_reader.h"

#include <cstdio>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "core/sync.h"
#include "reader/logfinder.h"
#include "reader/logswitch.h"
#include "reader/reader.h"

namespace vantorel::app {

namespace {

constexpr auto kWaitEvery = std::chrono::seconds(3);

core::Error cantRead(const core::Error& cause) { return core::Wrap("Could not read the log file: ", cause); }

core::Error stoppedReading(const core::Error& cause) {
  return core::Wrap("Stopped reading the log file: ", cause);
}

}  // namespace

void LiveReader::ForgetPeople() {
  parser->ForgetPeople();
}

core::Status LiveReader::Open(const std::string& to, int64_t offset, int whence) {
  const LogInfo info = DescribeLog(to, playerFlag);
  if (!info.player.empty()) parser->SetPlayerName(info.player);

  const std::string server = reader::ServerFromPath(to);
  if (server != parser->Fights().GetServer()) {
    // path still names the previous log here, as it is assigned further down; on a first open it
    // is empty and nothing is forgotten.
    if (!path.empty()) ForgetPeople();
    parser->SetServer(server);
  }
  parser->SetCurrentZoneEntered(info.zone, info.entered);

  auto f = core::File::Open(to);
  if (!f) return core::Fail(core::WrapOS(fmt::format("Could not open the log file {}: ", to), f.error()));
  if (auto pos = f->Seek(offset, whence); !pos) {
    (void)f->Close();
    return core::Fail(cantRead(pos.error()));
  }
  file = std::move(*f);
  path = to;
  logs->SetLog(to, info.player);
  if (opened) opened(info.zone);
  return {};
}

core::Status LiveReader::SwitchTo(const std::string& to, int64_t offset) {
  (void)file.Close();
  file = core::File();
  parser->Tracker().EndEncounter();
  fmt::print("Switching to {}\n", to);
  std::fflush(stdout);
  return Open(to, offset, SEEK_SET);
}

core::Status LiveReader::Run(std::stop_token stop) {
  // Declared before the tail task, so on return it closes the file after that task has been
  // joined.
  struct Cleanup {
    LiveReader& r;
    ~Cleanup() { (void)r.file.Close(); }
  } at_end{*this};

  if (file.is_open()) {
    if (auto pos = file.Seek(0, SEEK_END); !pos) return core::Fail(cantRead(pos.error()));
  } else {
    if (waiting) waiting();
    const std::string first = logs->Wait(waitEvery > core::Duration::zero() ? waitEvery : kWaitEvery, stop);
    if (first.empty()) return {};  // stopped while waiting
    if (auto st = Open(first, 0, SEEK_END); !st) return st;
  }
  fmt::print("Watching log file for new events...\n");
  std::fflush(stdout);

  engine::Parser* p = parser;
  const reader::LineHandler handler = [p](std::string_view line) { p->ProcessLine(line); };
  for (;;) {
    TailErrors errors;
    // The thread's own stop signal asks the tail to end; joining it is the
    // done signal.
    std::jthread tail_task([this, &handler, &errors](std::stop_token tail_stop) {
      errors.Put(reader::TailFileUntil(file, handler, tail_stop, &read));
    });
    // If stop has already fired, the callback runs at once, inside this constructor.
    std::stop_callback relay(stop, [&tail_task] { tail_task.request_stop(); });

    if (!next) {
      // The empty token never fires, so a value is certain here; a stop arrives through relay,
      // which ends the tail and makes it Put its result.
      std::optional<core::Status> result = errors.Wait({});
      tail_task.join();
      if (!*result) return core::Fail(stoppedReading(result->error()));
      return {};
    }
    core::Result<NextLog> to = next(path, errors);
    tail_task.request_stop();
    tail_task.join();
    // Tested before the error: a stopped tail makes LogState::Follow fail with "reader stopped",
    // which is no error when a stop was asked for.
    if (stop.stop_requested()) return {};
    if (!to) return core::Fail(stoppedReading(to.error()));
    if (auto st = SwitchTo(to->path, to->offset); !st) return st;
  }
}

}  // namespace vantorel::app
