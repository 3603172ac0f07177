/*
 * Keeps the shared record of log folders, current log and main characters, and builds on it the
 * search for a first log and the follower that picks the next one. Setters and getters copy under
 * one mutex, so the long-running Wait and FollowEach take fresh copies each round and see changes
 * made by other threads. TailErrors links the tail to the follower: its timed wait is also the
 * pause between checks, so a tail that ends wakes the follower at once.
 */
#include "app/logs.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include <fmt/format.h>

#include "engine/report.h"
#include "reader/logfinder.h"
#include "reader/logswitch.h"
#include "reader/reader.h"

namespace vantorel::app {

namespace {

constexpr auto kFollowPeriod = std::chrono::seconds(2);

// fileSize is the size of the file at path, or nothing when it cannot be
// read.
std::optional<int64_t> fileSize(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<int64_t>(st.st_size);
}

}  // namespace

// --- TailErrors ---

void TailErrors::Put(core::Status result) {
  {
    std::lock_guard lock(mu_);
    if (result_) return;
    result_ = std::move(result);
  }
  // Notified after the lock is released, so a woken waiter need not block on it. A result put
  // before anyone waits is not lost, as the waits test result_ first.
  cv_.notify_all();
}

// Gives nothing once the deadline has passed. The result is copied out and stays stored, so a
// later wait gets it again.
std::optional<core::Status> TailErrors::WaitUntil(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mu_);
  cv_.wait_until(lock, deadline, [&] { return result_.has_value(); });
  return result_;
}

std::optional<core::Status> TailErrors::Wait(std::stop_token stop) {
  std::unique_lock lock(mu_);
  cv_.wait(lock, stop, [&] { return result_.has_value(); });
  return result_;
}

// --- LogState ---

LogState::LogState(std::string dir, std::vector<std::string> more, const core::Clock& clock)
    : clock_(clock), dir_(std::move(dir)), more_(std::move(more)) {}

LogStatus LogState::Status() const {
  std::lock_guard lock(mu_);
  return LogStatus{dir_, more_, file_, waiting_};
}

std::vector<std::string> LogState::Dirs() const {
  // Works from one snapshot, so the main folder and the others come from the same SetDirs call.
  const LogStatus st = Status();
  std::vector<std::string> out;
  if (!st.Dir.empty()) out.push_back(st.Dir);
  out.insert(out.end(), st.More.begin(), st.More.end());
  return out;
}

std::string LogState::Folder() const { return Status().Dir; }

std::pair<std::string, std::string> LogState::Log() const {
  std::lock_guard lock(mu_);
  return {file_, player_};
}

void LogState::SetLog(std::string path, std::string player) {
  std::lock_guard lock(mu_);
  file_ = std::move(path);
  player_ = std::move(player);
  waiting_ = false;
}

void LogState::SetWaiting() {
  std::lock_guard lock(mu_);
  waiting_ = true;
}

void LogState::SetDirs(std::string dir, std::vector<std::string> more) {
  std::lock_guard lock(mu_);
  dir_ = std::move(dir);
  more_ = std::move(more);
}

void LogState::SetMains(std::map<std::string, std::string> mains, int64_t idle_seconds) {
  std::lock_guard lock(mu_);
  mains_ = std::move(mains);
  // An idle time of 45 is kept as 45 s, while 0 or -5 becomes 30 s.
  mainIdle_ = idle_seconds > 0 ? core::Duration(std::chrono::seconds(idle_seconds)) : std::chrono::seconds(30);
}

std::pair<std::map<std::string, std::string>, core::Duration> LogState::GetMains() const {
  std::lock_guard lock(mu_);
  return {mains_, mainIdle_};
}

std::string LogState::Wait(core::Duration pause, std::stop_token stop) const {
  // Nobody notifies this local pair; it only makes a pause that the stop signal can cut short.
  std::mutex mu;
  std::condition_variable_any cv;
  for (;;) {
    // Searches before the first pause and before looking at stop, so a log that is already there
    // is returned at once, even if stop has fired.
    if (auto found = reader::FindNewestLog(Dirs())) return *found;
    std::unique_lock lock(mu);
    if (cv.wait_for(lock, stop, pause, [] { return false; }) || stop.stop_requested()) return "";
  }
}

core::Result<NextLog> LogState::Follow(const std::string& current, TailErrors& errors) const {
  return FollowEach(kFollowPeriod, current, errors);
}

core::Result<NextLog> LogState::FollowEach(core::Duration period, const std::string& current,
                                           TailErrors& errors) const {
  std::vector<std::string> folders = Dirs();
  // The sizes taken now are the starting point handed to the switcher for its later checks.
  std::unique_ptr<reader::LogSwitcher> sw = reader::NewLogSwitcher(current, reader::LogSizes(folders), clock_.Now());

  // Ticks fall on whole periods from the start; a late check skips the
  // ticks it missed.
  auto tick = std::chrono::steady_clock::now();
  for (;;) {
    // With a 2 s period and a check due at 4 s that finishes at 7 s, tick goes to 6, is still in
    // the past and moves on to 8. Adding to tick rather than to now keeps the rhythm from
    // drifting.
    tick += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
    const auto now = std::chrono::steady_clock::now();
    while (tick < now) tick += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
    // A value means that the tail has ended, so following stops even without an error; an empty
    // result means that the tick was reached.
    if (auto result = errors.WaitUntil(tick)) {
      if (!*result) return core::Fail(result->error());
      return core::Fail("reader stopped");
    }

    std::vector<std::string> now_folders = Dirs();
    if (now_folders == folders) {
      // Read anew each round, so changed mains or idle time apply from the next check without
      // rebuilding the switcher.
      auto [mains, idle] = GetMains();
      sw->Mains = std::move(mains);
      sw->MainIdle = idle;
      const reader::SwitchDecision d = sw->Check(reader::LogSizes(folders), clock_.Now());
      if (d.Switch) return NextLog{d.Path, d.Offset};
      continue;
    }
    // The folders were changed in the dashboard: go to the newest log there.
    if (auto newest = reader::FindNewestLog(now_folders); newest && *newest != current) {
      if (auto size = fileSize(*newest)) return NextLog{*newest, *size};
    }
    // Reached when the newest log is the current one, or none was found, or its size could not be
    // read. The current log is kept, and a new switcher starts from the sizes in the new folders.
    folders = std::move(now_folders);
    sw = reader::NewLogSwitcher(current, reader::LogSizes(folders), clock_.Now());
  }
}

// --- DescribeLog and WindowInfo ---

LogInfo DescribeLog(std::string_view path, std::string_view player_option) {
  LogInfo info{std::string(player_option), "Unknown Zone", {}};
  if (path.empty()) return info;
  fmt::print("Selected log file: {}\n", path);
  // The player option wins; the file name is consulted only when the option is empty, and the
  // player may still be empty afterwards.
  if (info.player.empty()) info.player = reader::DerivePlayerNameFromFilename(path);
  if (info.player.empty()) {
    fmt::print("Operator Player: unknown (the file isn't named eq2log_<Character>.txt; use -player to set it)\n");
  } else {
    fmt::print("Operator Player: {}\n", info.player);
  }
  if (auto entry = reader::FindLastZoneEntry(path)) {
    info.zone = entry->Zone;
    info.entered = entry->At;
  } else {
    // Flushes the buffered output first, so that the warning on stderr appears after the lines
    // printed before it.
    std::fflush(stdout);
    fmt::print(stderr, "Warning: Could not determine current zone: {}\n", entry.error().message());
  }
  fmt::print("Current Zone: {}\n", info.zone);
  std::fflush(stdout);
  return info;
}

void WindowInfo::Show(const std::string& zone, const std::string& status) const {
  if (!window) return;
  std::string file, player;
  // Log returns copies and releases its lock, so the window callback below runs without holding
  // it.
  if (logs) std::tie(file, player) = logs->Log();
  // Only the last path component is shown: "logs/S/eq2log_Bob.txt" becomes "eq2log_Bob.txt".
  const std::string base = file.empty() ? "" : std::filesystem::path(file).filename().string();
  window(player, zone, base, status, discord);
}

std::string InCombatStatus(std::string_view title, core::Time start, const engine::LogClock& clock) {
  // Kept as fractional seconds: a start 90.5 s before the log clock's now gives 90.5.
  const double seconds = std::chrono::duration<double>(clock.Now() - start).count();
  return fmt::format("\u2694 In Combat: {} ({})", title, engine::FormatDuration(seconds));
}

}  // namespace vantorel::app
