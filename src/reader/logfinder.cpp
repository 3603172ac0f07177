/*
 * Searches log folders for the newest log and measures the size of character logs. Both jobs use
 * one recursive walk that passes files to a callback, which filters them by name.
 * FindMostRecentLogFile chooses one file within a folder, and FindNewestLog compares those choices
 * across folders by modification time. Files whose time or size cannot be read are passed over
 * rather than failing the search.
 */
#include "reader/logfinder.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <system_error>

#include "core/strings.h"

namespace vantorel::reader {
namespace {

namespace fs = std::filesystem;

// walk visits every file under root (not the folders themselves), in name
// order, depth first. Links to folders are not followed; folders that
// cannot be listed are skipped.
void walk(const fs::path& dir, const std::function<void(const fs::path&)>& visit) {
  std::error_code ec;
  fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
  if (ec) return;
  std::vector<fs::directory_entry> entries;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    entries.push_back(*it);
  }
  // Directory iteration has no defined order. Sorting makes the visits repeatable, and so also
  // which file wins when two have equal times.
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
  for (const auto& e : entries) {
    std::error_code tec;
    // symlink_status looks at the link itself, so a linked folder is not entered and a cycle of
    // links cannot recurse forever. The link goes to visit like a file.
    if (e.symlink_status(tec).type() == fs::file_type::directory) {
      walk(e.path(), visit);
    } else if (!tec) {
      visit(e.path());
    }
  }
}

bool isTextFile(const fs::path& p) {
  return core::HasSuffix(core::ToLowerText(p.filename().string()), ".txt");
}

}  // namespace

namespace internal {

core::Result<int64_t> modTime(const std::string& path) {
  std::error_code ec;
  fs::file_time_type t = fs::last_write_time(path, ec);
  if (ec) return core::Fail(core::OSError("stat", path, ec));
  // The epoch of file_clock is up to the implementation, so the time is converted to the system
  // clock, which counts from the Unix epoch.
  auto sys = std::chrono::file_clock::to_sys(t);
  return std::chrono::duration_cast<std::chrono::nanoseconds>(sys.time_since_epoch()).count();
}

}  // namespace internal

core::Result<std::string> FindMostRecentLogFile(std::string_view folder) {
  const std::string dir(folder);
  std::error_code ec;
  fs::file_status st = fs::status(dir, ec);
  if (ec) {
    return core::Fail(core::Wrap(fmt::format("cannot access log directory {}: ", core::Quote(dir)),
                                 core::OSError("stat", dir, ec)));
  }
  if (!fs::is_directory(st)) {
    return core::Fail(fmt::format("log directory path {} is not a directory", core::Quote(dir)));
  }

  // One walk tracks two winners: the newest .txt file of all, and the newest character log that is
  // not archived. The second is preferred even when older: a live log at time 100 beats a
  // notes.txt at 200.
  std::string newest_text, newest_live;
  int64_t text_at = 0, live_at = 0;
  walk(dir, [&](const fs::path& p) {
    if (!isTextFile(p)) return;
    std::string path = p.string();
    auto at = internal::modTime(path);
    if (!at) return;
    // The empty check lets the first file win whatever its time; after that a tie keeps the
    // earlier one in walk order.
    if (newest_text.empty() || *at > text_at) {
      newest_text = path;
      text_at = *at;
    }
    if (IsCharacterLog(path) && !IsArchivedLog(path) && (newest_live.empty() || *at > live_at)) {
      newest_live = path;
      live_at = *at;
    }
  });
  if (!newest_live.empty()) return newest_live;
  if (!newest_text.empty()) return newest_text;
  return core::Fail(fmt::format("no .txt log files found in directory {}", core::Quote(dir)));
}

core::Result<std::string> FindNewestLog(const std::vector<std::string>& folders) {
  std::string best;
  int64_t best_at = 0;
  std::optional<core::Error> first_err;
  for (const auto& folder : folders) {
    auto found = FindMostRecentLogFile(folder);
    if (!found) {
      // Only the first error is kept, and it is returned only if no folder yields a log.
      if (!first_err) first_err = found.error();
      continue;
    }
    auto at = internal::modTime(*found);
    if (at && (best.empty() || *at > best_at)) {
      best = *found;
      best_at = *at;
    }
  }
  if (!best.empty()) return best;
  if (first_err) return core::Fail(*first_err);
  return core::Fail("no logs folder set");
}

// Archived character logs are counted too. Sizes are keyed by path, so a file reached twice under
// the same path has one entry, and a folder that cannot be listed adds nothing.
Sizes LogSizes(const std::vector<std::string>& folders) {
  Sizes sizes;
  for (const auto& folder : folders) {
    if (folder.empty()) continue;
    walk(folder, [&](const fs::path& p) {
      std::string path = p.string();
      if (!IsCharacterLog(path)) return;
      std::error_code ec;
      auto n = fs::file_size(path, ec);
      if (ec) return;
      sizes[path] = static_cast<int64_t>(n);
    });
  }
  return sizes;
}

}  // namespace vantorel::reader
