#ifndef VANTOREL_APP_LIVE_READER_H_
#define VANTOREL_APP_LIVE_READER_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "app/logs.h"
#include "core/error.h"
#include "core/file.h"
#include "core/time.h"
#include "engine/dispatcher.h"
#include "reader/reader.h"

// Live mode: following the game's log as the game appends to it.
namespace vantorel::app {

// LiveReader owns the open log in live mode. It reads only what is
// appended after it starts, hands each new line to the dispatcher from one
// tail task (the run's idle-fight check ends idle fights), and switches
// to another character's log when the follower says so: the tail task has
// ended before the open fight is ended and the next log opened, so lines of
// two logs never mix and exactly one thread feeds the dispatcher. Set the
// fields, then call Run on one thread (the main thread).
class LiveReader {
 public:
  // The program's dispatcher; must outlive the reader.
  engine::Parser* parser = nullptr;
  std::shared_ptr<LogState> logs;
  // The player option; empty when not given.
  std::string playerFlag;
  // The log being read (empty while waiting for a first log) and its file.
  std::string path;
  core::File file;
  // The log follower; absent when a log file was named, so that no
  // switching happens.
  Follower next;
  // Called once when the reader starts without a log.
  std::function<void()> waiting;
  // Called with the zone each time a log has been opened.
  std::function<void(const std::string& zone)> opened;
  // Pause between searches for a first log; 0 means 3 s.
  core::Duration waitEvery{};
  // What the tail tasks read, summed over every log followed; read it once
  // Run has returned.
  reader::ReadStats read;

  // Run follows the logs until an error, which it returns (the caller ends
  // the process with it). With a stop signal that fires it ends without
  // error once the tail task has ended. With no file open it first waits
  // for a first log and reads it from its end. Errors: "Could not read the
  // log file: <cause>", "Could not open the log file <path>: <cause>",
  // "Stopped reading the log file: <cause>".
  core::Status Run(std::stop_token stop = {});
  // Open announces the log (DescribeLog), gives its player, server and
  // zone to the engine (forgetting the people of another server when a log
  // was open before), opens it at offset from `whence` (SEEK_SET or
  // SEEK_END), records it in the log state and calls `opened`.
  core::Status Open(const std::string& to, int64_t offset, int whence);

 private:
  // SwitchTo closes the current log, ends the open fight (its end
  // listeners run on this thread), prints "Switching to <path>" and opens
  // the path at the offset from its start.
  core::Status SwitchTo(const std::string& to, int64_t offset);
  // ForgetPeople clears what names of one server taught: allies and
  // proofs, curse state, class guesses and name masks.
  void ForgetPeople();
};

}  // namespace vantorel::app

#endif  // VANTOREL_APP_LIVE_READER_H_
