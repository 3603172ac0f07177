/*
 * Builds the store, claims a session folder for it, and answers the calls that list fights or read
 * their lines. Construction clears up after killed runs, reserves the session id, and only then
 * starts the save workers. The running session is listed from entries_ under mu_ and other
 * sessions from their index on disk; both lists pass through Shown, which adds archive marks and
 * judged titles without altering stored records. AllSaved joins folders, running session and
 * archive, and AllHeaders, Sessions and StatFights flatten, filter or sort its result.
 */
#include "storage/storage.h"

#include "storage/files.h"
#include "storage/lines_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>

#include <fmt/format.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>
#include <libdeflate.h>
#include <zlib.h>

#include "atomicfile/atomicfile.h"
#include "core/file.h"
#include "core/json_record.h"
#include "core/rfc3339.h"
#include "core/strings.h"


namespace vantorel::storage {

namespace fs = std::filesystem;
using core::Errorf;
using core::Fail;
using core::Quote;
using core::Result;
using core::Status;

using internal::inDir;
using internal::invalidSession;
using internal::listDirs;
using internal::modTime;
using internal::readInfo;

namespace {

// The cores this process may run on.
int usableCores() {
  // The affinity mask comes first because it can allow fewer cores than the machine has. If that
  // call fails, hardware_concurrency is asked, which may itself give 0, hence the floor of 1.
  int cores = 0;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) cores = CPU_COUNT(&set);
  if (cores <= 0) cores = static_cast<int>(std::thread::hardware_concurrency());
  return std::max(1, cores);
}

// How many workers save side by side: as asked, else one per core this
// process may run on less the one that reads the log, at least one and at
// most three. Three keep up with a log read at once on any machine (the
// helpers below take the last long fights); more only held more fights'
// buffers at once, for a higher peak and no shorter run.
int saveWorkers(int asked) {
  if (asked > 0) return asked;
  // One or two cores give 1 worker, three give 2, four or more give 3.
  return std::clamp(usableCores() - 1, 1, 3);
}

}  // namespace

// --- Construction ---

Manager::Manager(std::string_view base, std::string_view prefix, std::optional<SessionInfo> info,
                 const core::Clock& clock, SaveLimits limits, core::Log log)
    : clock_(&clock),
      limits_(limits),
      log_(std::move(log)),
      baseDir_(base.empty() ? "data" : base),
      info_(std::move(info)),
      index_(limits.IndexEvery),
      queue_(limits.Queued, limits.QueuedBytes) {
  // Journals are settled here without the index lock, which is allowed only while no worker runs.
  // The session id must be fixed before the workers start, as IsRunning reads it without a lock.
  RemoveLeftovers();
  ReserveSessionID(prefix);
  const int n = saveWorkers(limits_.Workers);
  // The last fights of a run are saved by one or two workers while the
  // others idle and the run waits: each may take up to three more cores
  // for its compression.
  helpers_ = std::clamp(usableCores() - 2, 0, 3);
  workers_.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) workers_.emplace_back([this](std::stop_token stop) { Work(stop); });
}

std::unique_ptr<Manager> NewManager(std::string_view base, const core::Clock& clock, SaveLimits limits,
                                    core::Log log) {
  // The constructor is private and open to this friend only, so std::make_unique could not call
  // it.
  return std::unique_ptr<Manager>(new Manager(base, "session", std::nullopt, clock, limits, std::move(log)));
}

std::unique_ptr<Manager> NewImport(std::string_view base, SessionInfo info, const core::Clock& clock,
                                   SaveLimits limits, core::Log log) {
  info.Imported = true;
  if (info.ImportedAt.IsZero()) info.ImportedAt = clock.Now();
  return std::unique_ptr<Manager>(new Manager(base, "import", std::move(info), clock, limits, std::move(log)));
}

// Closing here lets queued saves finish while every member the workers use still exists.
Manager::~Manager() { Close(); }

// An interrupted atomic write leaves its temporary file behind: remove
// those, and only those, from the session folders and the archive.
void Manager::RemoveLeftovers() {
  std::vector<std::string> dirs;
  const std::string sessions = internal::sessionsDir(baseDir_);
  if (auto names = listDirs(sessions)) {
    for (const auto& name : *names) {
      if (ValidSessionID(name)) dirs.push_back(inDir(sessions, name));
    }
  }
  for (const auto& name : dirs) {
    const std::string session = fs::path(name).filename().string();
    // A failed fold is logged and start-up goes on: the journal is still there, and readers fold
    // it in themselves.
    if (auto s = SettleJournal(session); !s) {
      log_.Info(fmt::format("[Storage] could not fold the journal of session {} into its index: {}", session,
                            s.error()));
    }
  }
  // Added after the journal loop because the archive keeps no journal, only files to clean.
  dirs.push_back(internal::archiveDir(baseDir_));
  for (const auto& dir : dirs) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    // A folder that is missing or stops being readable sets ec, which ends its walk without
    // throwing, and the next folder follows. Errors on a single entry go to sec, so they do not
    // end the walk.
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
      std::error_code sec;
      // symlink_status does not follow links, so a link with a temporary file's name is left
      // alone.
      if (it->symlink_status(sec).type() != fs::file_type::regular) continue;
      if (!atomicfile::IsTempName(it->path().filename().string())) continue;
      fs::remove(it->path(), sec);
    }
  }
}

// The id is the prefix and the local time; a taken one gets "-2", "-3" and
// so on. Only a folder this call made itself is ever used: when none can
// be made, the store keeps the last id tried for its listing and every save
// fails with the reason.
void Manager::ReserveSessionID(std::string_view prefix) {
  const std::string base = fmt::format("{}-{}", prefix, clock_->Now().Format("%Y%m%d-%H%M%S"));
  const std::string dir = internal::sessionsDir(baseDir_);
  (void)core::MakeDirs(dir);
  std::string candidate = base;
  for (int counter = 2;; ++counter) {
    const std::string path = inDir(dir, candidate);
    // mkdir tests and claims the name in one step, so two programs starting in the same second
    // cannot both take it. Looking first and creating later would leave a gap between them.
    if (::mkdir(path.c_str(), 0755) == 0) {
      sessionID_ = candidate;
      return;
    }
    const int e = errno;
    // Any reason but a taken name, such as a read-only disk, would most likely meet the next id
    // too, so the search stops here.
    if (e != EEXIST) {
      sessionID_ = candidate;
      reserveErr_ = core::OSError("mkdir", path, e);
      return;
    }
    // The first pass tries the bare id, and a pass with counter n tries the suffix n-1. The pass
    // with 1000 has tried "-999" and gives up.
    if (counter > 999) break;
    candidate = fmt::format("{}-{}", base, counter);
  }
  sessionID_ = candidate;
  reserveErr_ = Errorf("no free session folder for {}", Quote(base));
}

// --- Reading ---

Result<std::vector<storage::Header>> Manager::ReadIndex(std::string_view session) const {
  if (!internal::sessionFolderOK(baseDir_, session)) return Fail("not a folder of its own");
  auto records = internal::readIndexFolder(internal::sessionDir(baseDir_, session));
  if (!records) return records;
  // The folder names the session, whatever a damaged or foreign record says.
  for (auto& h : *records) h.SessionID = session;
  return records;
}

namespace {
std::vector<HeaderRef> refsOf(std::vector<Header>&& records) {
  std::vector<HeaderRef> out;
  out.reserve(records.size());
  for (auto& h : records) out.push_back(std::make_shared<const Header>(std::move(h)));
  return out;
}
}  // namespace

std::vector<HeaderRef> Manager::Shown(std::vector<HeaderRef> list) const {
  list = WithOldMarks(std::move(list));
  if (!Judge) return list;
  for (auto& slot : list) {
    // FightKind's answer is both what Judge is given and what its verdict is compared with, not
    // the stored Kind field.
    const std::string kind = slot->FightKind();
    sides::FightTitle got = Judge(slot->Zone, slot->Title, kind, slot->Enemies.Get());
    if (got.Title != slot->Title || got.Kind != kind) {
      // The record is shared with entries_ or with lists handed out earlier, which other threads
      // may be reading. A change therefore goes into a fresh copy, and only this list's slot
      // points to it; an unchanged record stays shared.
      auto copy = std::make_shared<storage::Header>(*slot);
      copy->Title = std::move(got.Title);
      copy->Kind = std::move(got.Kind);
      slot = std::move(copy);
    }
  }
  return list;
}

Result<std::vector<HeaderRef>> Manager::Headers(std::string_view session) const {
  if (session.empty() || IsRunning(session)) {
    std::vector<HeaderRef> copy;
    {
      // Only pointers are copied under the lock. Shown runs after it is released, so its work does
      // not hold up a save.
      std::shared_lock lock(mu_);
      copy.reserve(entries_.size());
      for (const auto& e : entries_) copy.push_back(e.hdr);
    }
    return Shown(std::move(copy));
  }
  // Checked before the id becomes part of a path. The empty id never gets here, as it stands for
  // the running session.
  if (!ValidSessionID(session)) return Fail(invalidSession(session));
  auto records = ReadIndex(session);
  if (!records) return Fail(core::Wrap(fmt::format("session {}: ", Quote(session)), records.error()));
  return Shown(refsOf(std::move(*records)));
}

Result<HeaderRef> Manager::Header(std::string_view session, int64_t id) const {
  auto list = Headers(session);
  if (!list) return Fail(list.error());
  for (const auto& h : *list) {
    if (h->ID == id) return h;
  }
  return Fail(Errorf("encounter {} not found in session {}", id, Quote(session)));
}

Status Manager::Lines(const storage::Header& h, std::vector<std::string>* lines) const {
  lines->clear();
  auto stem = internal::fileStem(baseDir_, h);
  if (!stem) return Fail(stem.error());
  // A fight is listed before its files are written, so its lines may still be in the queue. The
  // path is worked out first so that a bad record fails without this wait.
  if (IsRunning(h.SessionID)) Flush();
  return internal::readLines(*stem + ".log.gz", lines);
}

std::vector<Saved> Manager::AllSaved() const {
  std::vector<Saved> out;
  std::set<std::string, std::less<>> listed;
  const std::string dir = internal::sessionsDir(baseDir_);
  if (auto names = listDirs(dir)) {
    for (const auto& name : *names) {
      // The running session is added below from memory, which may be ahead of its folder.
      if (!ValidSessionID(name) || IsRunning(name)) continue;
      auto records = ReadIndex(name);
      if (!records) continue;
      Saved s;
      s.ID = name;
      s.Headers = Shown(refsOf(std::move(*records)));
      const std::string folder = inDir(dir, name);
      s.ModTime = modTime(folder).value_or(core::Time());
      if (auto info = readInfo(folder)) {
        s.Imported = info->Imported;
        s.Source = info->Source;
        s.Server = info->Server;
      }
      // Archived fights of a listed session are skipped further down. A session passed over above
      // is not listed, so its archived fights appear as a Gone group.
      listed.insert(name);
      out.push_back(std::move(s));
    }
  }
  {
    // Unlike in Headers, Shown runs here with mu_ still held, so a Judge hook that called back
    // into the store could deadlock.
    std::shared_lock lock(mu_);
    Saved s;
    s.ID = sessionID_;
    s.ModTime = clock_->Now();
    std::vector<HeaderRef> copy;
    copy.reserve(entries_.size());
    for (const auto& e : entries_) copy.push_back(e.hdr);
    s.Headers = Shown(std::move(copy));
    listed.insert(sessionID_);
    out.push_back(std::move(s));
  }
  if (auto archived = Archived("", "")) {
    // Maps a session id to its index in out rather than to a pointer, because push_back may move
    // the elements.
    std::map<std::string, size_t, std::less<>> gone;
    for (const auto& h : *archived) {
      if (listed.contains(h->SessionID)) continue;
      auto it = gone.find(h->SessionID);
      if (it == gone.end()) {
        Saved s;
        s.ID = h->SessionID;
        s.Gone = true;
        it = gone.emplace(h->SessionID, out.size()).first;
        out.push_back(std::move(s));
      }
      // Archived already gives display records, so they do not go through Shown again.
      out[it->second].Headers.push_back(h);
    }
  }
  for (auto& s : out) {
    s.Encounters = static_cast<int64_t>(s.Headers.size());
    for (const auto& h : s.Headers) {
      // A zero Start means none was taken yet, so the first fight sets it; after that the earlier
      // one wins. Starts of 10:05, 10:02 and 10:09 leave 10:02.
      if (s.Start.IsZero() || !s.Start.Before(h->StartTime)) s.Start = h->StartTime;
      if (h->EndTime.After(s.End)) s.End = h->EndTime;
      // The linear search keeps the zones in the order they first appear, which a set would lose.
      if (!h->Zone.empty() && std::find(s.Zones.begin(), s.Zones.end(), h->Zone) == s.Zones.end()) {
        s.Zones.push_back(h->Zone);
      }
    }
  }
  return out;
}

std::vector<HeaderRef> Manager::AllHeaders() const {
  std::vector<HeaderRef> out;
  for (auto& s : AllSaved()) out.insert(out.end(), s.Headers.begin(), s.Headers.end());
  return out;
}

std::vector<Session> Manager::Sessions() const {
  std::vector<Session> out;
  for (auto& s : AllSaved()) {
    // Moves out only the Session part; the Headers stay behind and go with the temporary list.
    if (!s.Gone) out.push_back(static_cast<Session&&>(s));
  }
  const auto time_of = [](const Session& s) { return s.Start.IsZero() ? s.ModTime : s.Start; };
  // Without fights the folder's time stands in for a start. At equal times the greater id goes
  // first, so "session-20240301-100000-2" precedes "session-20240301-100000".
  std::stable_sort(out.begin(), out.end(), [&](const Session& a, const Session& b) {
    const bool ar = IsRunning(a.ID);
    const bool br = IsRunning(b.ID);
    if (ar != br) return ar;
    const core::Time ta = time_of(a);
    const core::Time tb = time_of(b);
    if (ta != tb) return ta.After(tb);
    return a.ID > b.ID;
  });
  return out;
}

std::vector<HeaderRef> Manager::StatFights() const {
  std::vector<HeaderRef> out;
  for (auto& h : AllHeaders()) {
    if (h->OwnerStats()) out.push_back(std::move(h));
  }
  // The stable sort keeps fights with the same start in the order AllHeaders gave them.
  std::stable_sort(out.begin(), out.end(),
                   [](const HeaderRef& a, const HeaderRef& b) { return a->StartTime.After(b->StartTime); });
  return out;
}

}  // namespace vantorel::storage
