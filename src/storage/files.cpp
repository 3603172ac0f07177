/*
 * Maps sessions and fights to paths under a base folder, reads a session's index and info back,
 * and writes files through atomicfile. The path helpers only join names, so a session id has to be
 * checked before it reaches them; fileStem does that itself and then chooses between the archive
 * and the session's folder. Reading an index combines index.json with the journal beside it. The
 * writers create the parent folder first and stop if that fails.
 */
#include "storage/files.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <sys/stat.h>

#include "atomicfile/atomicfile.h"
#include "core/file.h"
#include "core/strings.h"

namespace vantorel::storage {

namespace fs = std::filesystem;
using core::Error;
using core::Errorf;
using core::Fail;
using core::Quote;
using core::Result;
using core::Status;

namespace internal {

Error invalidSession(std::string_view id) { return Errorf("invalid session id {}", Quote(id)); }

core::Time timeOfStat(const struct stat& st) {
  // Widened to 64 bits before the multiplication, as the nanoseconds since 1970 far exceed 32
  // bits.
  return core::Time::FromUnixNano(static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec);
}

std::optional<core::Time> modTime(const std::string& path) {
  struct stat st {};
  // stat follows a symbolic link, so the time is that of the link's target, unlike the lstat in
  // sessionFolderOK.
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return timeOfStat(st);
}

// The names of the folders in a folder (symbolic links not followed), in
// name order.
Result<std::vector<std::string>> listDirs(const std::string& path) {
  std::error_code ec;
  fs::directory_iterator it(path, ec);
  if (ec) return Fail(core::OSError("open", path, ec));
  std::vector<std::string> names;
  // A failing increment sets ec and turns the iterator into the end, so the loop simply stops. The
  // check after it is what keeps a half-read folder from passing as a complete list.
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    // A separate code, so an entry whose status can't be read is skipped without being taken for a
    // failure of the whole listing.
    std::error_code sec;
    if (it->symlink_status(sec).type() == fs::file_type::directory) names.push_back(it->path().filename().string());
  }
  if (ec) return Fail(core::OSError("readdir", path, ec));
  std::sort(names.begin(), names.end());
  return names;
}

Result<SessionInfo> readInfo(const std::string& dir) {
  auto text = core::ReadFile(internal::inDir(dir, "session.json"));
  if (!text) return Fail(text.error());
  return decodeInfo(*text);
}

core::Duration durationOf(double seconds) {
  const double ns = seconds * 1e9;
  // Only NaN differs from itself; it becomes a zero duration.
  if (!(ns == ns)) return core::Duration(0);
  // Converting a double outside the int64_t range is undefined, so values are clamped just inside
  // the limit of about 9.22e18. 1.5 seconds passes through as 1,500,000,000.
  if (ns >= 9.2e18) return core::Duration(std::numeric_limits<int64_t>::max());
  if (ns <= -9.2e18) return core::Duration(std::numeric_limits<int64_t>::min());
  return core::Duration(static_cast<int64_t>(ns));
}

// The end of a saved fight: its end, or its start plus its duration.
core::Time fightEnd(const Header& h) {
  if (!h.EndTime.IsZero()) return h.EndTime;
  return h.StartTime + durationOf(h.DurationSec);
}

// Three digits is a minimum width: 7 gives "enc_007" and 1234 gives "enc_1234", so past 999 name
// order no longer follows id order.
std::string sessionStem(int64_t id) { return fmt::format("enc_{:03d}", id); }

// All sessions share one archive folder, so the session id in the name keeps fight 7 of two
// sessions apart.
std::string archiveStem(std::string_view session, int64_t id) { return fmt::format("{}_enc_{:03d}", session, id); }

// The name must be relative: joining an absolute path with / would discard dir.
std::string inDir(const std::string& dir, std::string_view name) { return (fs::path(dir) / name).string(); }

std::string sessionsDir(const std::string& base) { return inDir(base, "sessions"); }

std::string sessionDir(const std::string& base, std::string_view session) {
  return inDir(sessionsDir(base), session);
}

std::string archiveDir(const std::string& base) { return inDir(base, "archive"); }

Status sessionFolderOK(const std::string& base, std::string_view session) {
  const std::string dir = sessionDir(base, session);
  struct stat st {};
  // lstat looks at the entry itself; stat would follow a symbolic link and report the folder
  // behind it.
  if (::lstat(dir.c_str(), &st) != 0) return {};
  if (S_ISDIR(st.st_mode)) return {};
  return Fail(Errorf("session {} is not a folder of its own", Quote(session)));
}

Result<std::string> fileStem(const std::string& base, const Header& h) {
  // Must come before any path is built from the id.
  if (!ValidSessionID(h.SessionID)) return Fail(invalidSession(h.SessionID));
  // An archived record's files lie outside the session's folder, so that folder's state doesn't
  // matter here.
  if (h.Archived) return inDir(archiveDir(base), archiveStem(h.SessionID, h.ID));
  if (auto ok = sessionFolderOK(base, h.SessionID); !ok) return Fail(ok.error());
  return inDir(sessionDir(base, h.SessionID), sessionStem(h.ID));
}

Result<std::vector<Header>> readIndexFolder(const std::string& dir) {
  auto journal = core::ReadFile(inDir(dir, kJournal));
  auto text = core::ReadFile(inDir(dir, "index.json"));
  std::vector<Header> records;
  // An index.json that doesn't decode fails the call even when a journal was read. Only a missing
  // index.json is excused, and only if the journal could be read.
  if (text) {
    auto got = decodeHeaders(*text);
    if (!got) return got;
    records = std::move(*got);
  } else if (!journal || !text.error().Is(std::errc::no_such_file_or_directory)) {
    // A killed run may leave a journal before its first index.json.
    return Fail(text.error());
  }
  // Folded in last, onto the records of index.json, or onto an empty list when the journal stands
  // alone.
  if (journal) foldJournal(*journal, &records);
  return records;
}

Status atomicWrite(const std::string& path, std::string_view content) {
  if (auto s = core::MakeDirs(fs::path(path).parent_path().string()); !s) return s;
  return atomicfile::WriteFile(path, content, kFileMode);
}

Status atomicWriteWith(const std::string& path, const std::function<void(const atomicfile::Sink&)>& fill) {
  // If the folder can't be made, fill is not called.
  if (auto s = core::MakeDirs(fs::path(path).parent_path().string()); !s) return s;
  return atomicfile::WriteFileWith(path, fill, kFileMode);
}

Status cacheWrite(const std::string& path, std::string_view content) {
  if (auto s = core::MakeDirs(fs::path(path).parent_path().string()); !s) return s;
  return atomicfile::WriteCacheFile(path, content, kFileMode);
}
}  // namespace internal

}  // namespace vantorel::storage
