#ifndef VANTOREL_APP_LOGS_H_
#define VANTOREL_APP_LOGS_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/time.h"
#include "engine/log_clock.h"

// Which log folders are searched, which log is read and whose it is, shared
// by the start-up code, the live reader, the dashboard's log settings and
// the desktop shell's info line; and the follower that moves live mode to
// another character's log when the player logs in with that character.
namespace vantorel::app {

// LogStatus is what the dashboard shows of the log state: the main logs
// folder, the further folders, the log being read and whether live mode
// still waits for a first log.
struct LogStatus {
  std::string Dir;
  std::vector<std::string> More;
  std::string File;
  bool Waiting = false;
};

// TailErrors carries the one result of a tail task (an error, or none when
// it stopped) to whoever waits for it. The first result put is kept.
class TailErrors {
 public:
  void Put(core::Status result);
  // WaitUntil waits for the result until the steady-clock deadline.
  std::optional<core::Status> WaitUntil(std::chrono::steady_clock::time_point deadline);
  // Wait waits for the result; nothing when the stop signal fires first.
  std::optional<core::Status> Wait(std::stop_token stop);

 private:
  std::mutex mu_;
  std::condition_variable_any cv_;
  std::optional<core::Status> result_;
};

// NextLog is the follower's decision: read `path` from byte `offset`.
struct NextLog {
  std::string path;
  int64_t offset = 0;
};

// Follower is given the current log and the tail's result channel and
// blocks until another log should be read, or fails with the tail's error.
using Follower = std::function<core::Result<NextLog>(const std::string& current, TailErrors& errors)>;

// LogState is the shared log record. Every method takes the one mutex only
// while it copies, and calls no other part while holding it.
class LogState {
 public:
  // The clock gives "now" to the follower's switch rules; it must outlive
  // this object.
  explicit LogState(std::string dir = "", std::vector<std::string> more = {},
                    const core::Clock& clock = core::SystemClock::Get());
  LogState(const LogState&) = delete;
  LogState& operator=(const LogState&) = delete;

  LogStatus Status() const;
  // Dirs gives the folders to search: dir first when set, then the others.
  std::vector<std::string> Dirs() const;
  // Folder gives the main logs folder.
  std::string Folder() const;
  // Log gives the path of the log being read and its player (both may be
  // empty).
  std::pair<std::string, std::string> Log() const;
  // SetLog names the log being read; it ends the waiting state.
  void SetLog(std::string path, std::string player);
  // SetWaiting marks that live mode waits for a first log.
  void SetWaiting();
  void SetDirs(std::string dir, std::vector<std::string> more);
  // SetMains sets the main character of each server and how long a main's
  // log must be quiet before it is left (idle seconds of 0 or below: 30 s).
  void SetMains(std::map<std::string, std::string> mains, int64_t idle_seconds);
  std::pair<std::map<std::string, std::string>, core::Duration> GetMains() const;

  // Wait searches the folders for the newest log every `pause` until one
  // is found, and gives its path. It never gives up; only a stop signal
  // that fires ends it early, with an empty path.
  std::string Wait(core::Duration pause, std::stop_token stop = {}) const;

  // Follow is FollowEach every 2 s: the live reader's follower.
  core::Result<NextLog> Follow(const std::string& current, TailErrors& errors) const;
  // FollowEach checks the logs every period, from one period after it
  // starts, until the switch rules name another character's log (read from
  // the offset they chose), or until the log folders were changed and their
  // newest log is another one (read from its end). A result of the tail
  // ends it with the tail's error, or "reader stopped" when there was none.
  core::Result<NextLog> FollowEach(core::Duration period, const std::string& current, TailErrors& errors) const;

 private:
  const core::Clock& clock_;
  mutable std::mutex mu_;
  std::string dir_;
  std::vector<std::string> more_;
  std::string file_;
  std::string player_;
  bool waiting_ = false;
  std::map<std::string, std::string> mains_;
  core::Duration mainIdle_ = std::chrono::seconds(30);
};

// LogInfo is what DescribeLog found out about a log.
struct LogInfo {
  std::string player;
  std::string zone;
  core::Time entered;  // zero when unknown
};

// DescribeLog announces a log on the standard output ("Selected log
// file", "Operator Player", "Current Zone") and gives its player (the
// option, else the one the file name gives), its current zone and when it
// was entered. It never fails: an unreadable zone is "Unknown Zone", with a
// warning. An empty path gives the option and "Unknown Zone" silently.
LogInfo DescribeLog(std::string_view path, std::string_view player_option);

// WindowInfo puts the log and the fight state on the desktop shell's
// controller window.
struct WindowInfo {
  // The controller window's info lines: player, zone, log file name,
  // status, Discord state. Absent without the desktop shell.
  using InfoTarget = std::function<void(const std::string& player, const std::string& zone,
                                        const std::string& file, const std::string& status,
                                        const std::string& discord)>;
  InfoTarget window;
  std::shared_ptr<const LogState> logs;
  std::string discord;  // the Discord state text, fixed at start-up

  // Show gives the window the current log's player and file base name with
  // the zone, the status and the Discord state. Any thread may call it.
  void Show(const std::string& zone, const std::string& status) const;
};

// InCombatStatus is the window's line for a running fight: its title and
// how long it has run, counted on the log's clock like the fight's own
// times. In a replay or a review the wall clock is months or years past
// the log, and counting on it would show a fight of a million minutes.
std::string InCombatStatus(std::string_view title, core::Time start, const engine::LogClock& clock);

}  // namespace vantorel::app

#endif  // VANTOREL_APP_LOGS_H_
