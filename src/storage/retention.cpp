/*
 * Ages out saved fights, removes session folders that hold none, and lists saved fights as spans
 * for matching. Both removing methods list the folders first and then hold the index lock for the
 * whole walk, passing over the running session and names that are not valid ids. Trouble with one
 * session does not end the walk: that session is skipped and the next is tried. Cleanup judges
 * fight by fight and rewrites the index, while RemoveEmptySessions looks only at file names.
 */
#include "storage/storage.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/file.h"
#include "core/strings.h"

#include "storage/files.h"
#include "storage/lines_file.h"

namespace vantorel::storage {

namespace fs = std::filesystem;
using core::Fail;
using core::Status;

using internal::inDir;
using internal::listDirs;
using internal::modTime;
using internal::readInfo;
using internal::fightEnd;

// --- Retention ---

Status Manager::Cleanup(int days) {
  // Zero or fewer days turns the retention off.
  if (days <= 0) return {};
  const std::string dir = internal::sessionsDir(baseDir_);
  auto names = listDirs(dir);
  if (!names) {
    std::error_code ec;
    // A sessions folder that does not exist means there is nothing to clean; any other listing
    // failure is returned.
    if (!fs::exists(dir, ec) && !ec) return {};
    return Fail(names.error());
  }
  const core::Time now = clock_->Now();
  // Counts back in calendar days of local time, not in blocks of 24 hours. mktime normalises the
  // date: 3 March less 7 days is day -4, which becomes 24 February in a common year. With tm_isdst
  // at -1 it works out daylight saving for that day itself, so the time of day stays the same.
  std::tm tm = now.Local();
  tm.tm_mday -= days;
  tm.tm_isdst = -1;
  const std::time_t back = std::mktime(&tm);
  // mktime yields whole seconds, so the fraction of the current second is added back.
  const core::Time cutoff =
      core::Time::FromUnix(static_cast<int64_t>(back)) + core::Duration(now.UnixNano() % 1'000'000'000);
  // A fight is aged by the later of its end in log time and when it was
  // saved (its lines file's time), so that an old log replayed today keeps
  // its fights for the whole retention.
  const auto old = [&](const storage::Header& h, const std::string& folder) {
    const core::Time end = fightEnd(h);
    // Fights marked Kept and fights without an end time are never old, whatever their files say.
    if (h.Kept || end.IsZero() || !end.Before(cutoff)) return false;
    const std::optional<core::Time> saved = modTime(inDir(folder, internal::sessionStem(h.ID)) + ".log.gz");
    // Without a lines file there is no save time to go by, and the end in log time decides alone.
    return !saved || saved->Before(cutoff);
  };
  const auto fights = [](size_t n) { return fmt::format("{} {}", n, n == 1 ? "fight" : "fights"); };

  auto index = index_.Lock();
  for (const auto& name : *names) {
    if (IsRunning(name) || !ValidSessionID(name)) continue;
    const std::string folder = inDir(dir, name);
    auto info = readInfo(folder);
    // A missing session.json is normal and the session is handled as a recorded one. One that
    // cannot be read might belong to an imported session, which is exempt from aging, so the
    // folder is left alone.
    if (!info && !info.error().Is(std::errc::no_such_file_or_directory)) {
      log_.Info(fmt::format("[Storage] left old session {} alone, could not read its {}: {}", name, "session.json",
                          info.error()));
      continue;
    }
    if (info && info->Imported) continue;
    // The newest fights may stand only in the journal, so it is settled before the index is read
    // and judged.
    if (auto s = SettleJournal(name); !s) {
      log_.Info(fmt::format("[Storage] left old session {} alone, could not read its index: {}", name, s.error()));
      continue;
    }
    auto records = ReadIndex(name);
    if (!records && !records.error().Is(std::errc::no_such_file_or_directory)) {
      log_.Info(fmt::format("[Storage] left old session {} alone, could not read its index: {}", name,
                          records.error()));
      continue;
    }
    if (records && !records->empty()) {
      std::vector<bool> isOld;
      isOld.reserve(records->size());
      // Every record is judged before anything is moved or deleted, since the verdict needs both
      // the record and its file's time.
      for (const auto& h : *records) isOld.push_back(old(h, folder));
      const size_t gone = static_cast<size_t>(std::count(isOld.begin(), isOld.end(), true));
      if (gone == 0) continue;
      std::vector<storage::Header> keep;
      // The ids to keep are gathered in a pass of their own because a kept record may come after
      // an old one with the same id.
      std::set<int64_t> kept_ids;
      for (size_t i = 0; i < records->size(); ++i) {
        if (!isOld[i]) kept_ids.insert((*records)[i].ID);
      }
      for (size_t i = 0; i < records->size(); ++i) {
        storage::Header& h = (*records)[i];
        if (!isOld[i]) {
          keep.push_back(std::move(h));
        } else if (!kept_ids.contains(h.ID)) {
          // Files are named by the folder and the fight id alone; an id a
          // kept record shares keeps its files.
          const std::string stem = inDir(folder, internal::sessionStem(h.ID));
          std::error_code ec;
          fs::remove(stem + ".log.gz", ec);
          fs::remove(stem + ".side.zip", ec);
        }
      }
      // The files go first, then the index. Should this write fail, a record that stays listed has
      // lost its lines file and so counts as old again on the next run.
      if (auto s = WriteIndexOrRemove(name, keep); !s) {
        log_.Info(fmt::format("[Storage] could not clean up old session {}: {}", name, s.error()));
      } else if (keep.empty()) {
        log_.Info(fmt::format("[Storage] removed old session {} ({} older than {} days)", name, fights(gone), days));
      } else {
        log_.Info(fmt::format("[Storage] removed {} older than {} days from session {}, kept {}", fights(gone), days,
                              name, fights(keep.size())));
      }
      continue;
    }
    // Reached only when the index is missing or empty. The folder's own time then decides, and a
    // folder whose time cannot be read stays.
    auto mt = modTime(folder);
    if (mt && mt->Before(cutoff)) {
      std::error_code ec;
      fs::remove_all(folder, ec);
      if (ec) {
        log_.Info(
            fmt::format("[Storage] could not remove old session {}: {}", name, core::OSError("remove", folder, ec)));
      } else {
        log_.Info(fmt::format("[Storage] removed old session {} (no fights)", name));
      }
    }
  }
  return {};
}

// Returns the paths of the removed folders, not their ids. Age plays no part here, unlike in
// Cleanup.
std::vector<std::string> Manager::RemoveEmptySessions() {
  std::vector<std::string> removed;
  const std::string dir = internal::sessionsDir(baseDir_);
  auto names = listDirs(dir);
  if (!names) return removed;
  auto index = index_.Lock();
  for (const auto& name : *names) {
    if (IsRunning(name) || !ValidSessionID(name)) continue;
    const std::string folder = inDir(dir, name);
    bool holds = false;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (const fs::directory_iterator end; !ec && it != end && !holds; it.increment(ec)) {
      const std::string file = it->path().filename().string();
      // An index, a journal or any file named like a fight's is enough to keep the folder; the
      // contents are not read.
      holds = file == "index.json" || file == internal::kJournal || file.starts_with("enc_");
    }
    // A folder that could not be listed to the end is kept, since a fight's file may be among the
    // entries not seen.
    if (ec || holds) continue;
    fs::remove_all(folder, ec);
    if (ec) {
      log_.Info(fmt::format("[Storage] could not remove empty session {}: {}", name,
                            core::OSError("remove", folder, ec)));
      continue;
    }
    removed.push_back(folder);
  }
  return removed;
}

std::vector<Span> Manager::FightSpans() const {
  std::vector<Span> out;
  for (const auto& s : AllSaved()) {
    // These groups have no session folder left, so their archived fights yield no spans.
    if (s.Gone) continue;
    for (const auto& h : s.Headers) {
      // The values are matched to Span's fields by position, so a change in the order of its
      // members must be repeated here.
      out.push_back(Span{h->SessionID, h->ID, h->Title, h->Zone, h->Enemies, h->StartTime, h->EndTime,
                         h->OwnerStats(), h->Keeps, h->Player});
    }
  }
  return out;
}
}  // namespace vantorel::storage
