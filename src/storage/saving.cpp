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
using core::Error;
using core::Errorf;
using core::Fail;
using core::Quote;
using core::Result;
using core::Status;

using internal::inDir;
using internal::invalidSession;
using internal::encodeInfo;

namespace {

// The fields a replaced record keeps from the one it replaces.
void carryOver(const Header& from, Header& onto) {
  onto.ID = from.ID;
  onto.File = from.File;
  onto.Zone = from.Zone;
  onto.ZoneEntered = from.ZoneEntered;
  onto.Note = from.Note;
  onto.Archived = from.Archived;
  onto.ArchiveTag = from.ArchiveTag;
  onto.ArchiveNotes = from.ArchiveNotes;
  onto.Kept = from.Kept;
}

// A fight estimated at least this large (EstimatedBytes) has its side file
// made beside its lines (see Work).
constexpr size_t kSideBesideFrom = 1 << 20;

}  // namespace

// --- Saving ---

HeaderRef Manager::Save(std::shared_ptr<const models::Encounter> fight, std::string_view player,
                        core::Duration timeout, std::shared_ptr<const totals::Fight> sums) {
  if (!fight) return nullptr;
  auto hdr =
      std::make_shared<const storage::Header>(internal::newHeader(*fight, player, timeout, sessionID_, &sharing_));
  const size_t bytes = fight->EstimatedBytes();
  SaveJob job{0, hdr, std::move(fight), bytes, nullptr};
  job.sums = std::move(sums);
  {
    std::unique_lock lock(mu_);
    if (closed_) return nullptr;
    job.serial = nextSerial_++;
    entries_.push_back(Entry{job.serial, hdr, false});
    ++pending_;
  }
  // Waits while the queue is full; it is closed only after pending drops
  // to 0, so the job always goes in.
  Enqueue(std::move(job));
  return hdr;
}

Result<HeaderRef> Manager::Replace(std::string_view session, int64_t id,
                                   std::shared_ptr<const models::Encounter> fight, std::string_view player,
                                   core::Duration timeout) {
  if (!fight) return Fail("nothing to save");
  storage::Header next = internal::newHeader(*fight, player, timeout, session, &sharing_);
  if (IsRunning(session)) {
    const size_t bytes = fight->EstimatedBytes();
    SaveJob job;
    {
      std::unique_lock lock(mu_);
      auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.hdr->ID == id; });
      if (it == entries_.end() || closed_) return Fail(Errorf("encounter {} not found", id));
      carryOver(*it->hdr, next);
      auto ref = std::make_shared<const storage::Header>(std::move(next));
      job = SaveJob{it->serial, ref, std::move(fight), bytes, it->hdr};
      it->hdr = std::move(ref);
      ++pending_;
    }
    HeaderRef out = job.hdr;
    Enqueue(std::move(job));
    return out;
  }
  const totals::Fight sums = totals::Of(*fight);
  const std::string path = inDir(internal::sessionDir(baseDir_, session), internal::sessionStem(id) + ".log.gz");
  auto st = UpdateIndex(session, id, [&](storage::Header& rec) -> Status {
    carryOver(rec, next);
    if (auto s = internal::writeLines(path, fight->RawLines); !s) return s;
    rec = next;
    return {};
  });
  if (!st) return Fail(st.error());
  auto out = std::make_shared<const storage::Header>(std::move(next));
  WriteSide(*out, SideBytes(sums));
  return out;
}

Status Manager::UpdateIndex(std::string_view session, int64_t id, const FailingEdit& edit) {
  if (!ValidSessionID(session)) return Fail(invalidSession(session));
  auto index = index_.Lock();
  if (auto s = SettleJournal(session); !s) return Fail(core::Wrap(fmt::format("session {}: ", Quote(session)), s.error()));
  auto records = ReadIndex(session);
  if (!records) return Fail(core::Wrap(fmt::format("session {}: ", Quote(session)), records.error()));
  auto it = std::find_if(records->begin(), records->end(), [&](const storage::Header& h) { return h.ID == id; });
  if (it == records->end()) return Fail(Errorf("encounter {} not found in session {}", id, Quote(session)));
  if (auto s = edit(*it); !s) return s;
  return internal::atomicWrite(inDir(internal::sessionDir(baseDir_, session), "index.json"),
                               internal::encodeHeaders(*records));
}

Status Manager::Change(std::string_view session, int64_t id, const Edit& edit) {
  if (!IsRunning(session)) {
    return UpdateIndex(session, id, [&](storage::Header& h) -> Status {
      edit(h);
      return {};
    });
  }
  uint64_t serial = 0;
  {
    std::unique_lock lock(mu_);
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.hdr->ID == id; });
    if (it == entries_.end()) return Fail(Errorf("encounter {} not found", id));
    auto copy = std::make_shared<storage::Header>(*it->hdr);
    edit(*copy);
    it->hdr = std::move(copy);
    serial = it->serial;
  }
  Flush();
  return Record(serial);
}

Status Manager::Record(uint64_t serial, bool force) {
  if (reserveErr_) return Fail(*reserveErr_);
  auto index = index_.Lock();
  HeaderRef hdr;
  {
    std::shared_lock lock(mu_);
    const Entry* e = EntryLocked(serial);
    if (e == nullptr || !e->saved) return {};
    hdr = e->hdr;
  }
  if (index.Due(force)) return WriteIndexLocked(index);
  // One write of the whole line: a kill -9 after it returns loses nothing
  // (the line is the kernel's to keep).
  if (auto s = index.Append(internal::sessionDir(baseDir_, sessionID_), *hdr); !s) return s;
  std::unique_lock lock(mu_);
  indexed_.insert(serial);
  return {};
}

Status Manager::WriteIndexLocked(internal::IndexFiles::Held& index) {
  if (reserveErr_) return Fail(*reserveErr_);
  std::vector<uint64_t> serials;
  std::vector<HeaderRef> records;
  {
    std::shared_lock lock(mu_);
    for (const auto& e : entries_) {
      if (!e.saved) continue;
      serials.push_back(e.serial);
      records.push_back(e.hdr);
    }
  }
  // The records are encoded outside the lock as they are written.
  Status written = index.WriteWhole(internal::sessionDir(baseDir_, sessionID_), records);
  if (written) {
    std::unique_lock lock(mu_);
    indexed_.clear();
    for (const uint64_t serial : serials) indexed_.insert(serial);
  }
  return written;
}

Status Manager::SettleJournal(std::string_view session) {
  const std::string dir = internal::sessionDir(baseDir_, session);
  const std::string journal = inDir(dir, internal::kJournal);
  struct stat st {};
  if (::lstat(journal.c_str(), &st) != 0) return {};
  if (auto ok = internal::sessionFolderOK(baseDir_, session); !ok) return ok;
  auto records = internal::readIndexFolder(dir);
  if (!records) return Fail(records.error());
  if (auto s = internal::atomicWrite(inDir(dir, "index.json"), internal::encodeHeaders(*records)); !s) return s;
  if (::unlink(journal.c_str()) != 0 && errno != ENOENT) return Fail(core::OSError("remove", journal, errno));
  return {};
}

// entries_ stays in serial order: records are appended with rising serials
// and only ever erased.
Manager::Entry* Manager::EntryLocked(uint64_t serial) {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), serial,
                             [](const Entry& e, uint64_t s) { return e.serial < s; });
  if (it == entries_.end() || it->serial != serial) return nullptr;
  return &*it;
}

void Manager::Enqueue(SaveJob job) {
  const std::vector<SaveJob> dropped = queue_.Push(std::move(job), waiting_);
  if (dropped.empty()) return;
  std::string reason;
  {
    std::shared_lock read(mu_);
    reason = retryError_;
  }
  for (const SaveJob& j : dropped) GiveUp(j, "for room in the save queue", reason);
}

void Manager::Work(std::stop_token stop) {
  internal::LinesWriter lines;
  while (auto job = queue_.Next(stop)) {
    bool listed = false;
    {
      std::shared_lock lock(mu_);
      listed = EntryLocked(job->serial) != nullptr;
    }
    // A long fight's side file is made beside the compression of its
    // lines: for the last fights of a run, which the run waits for, the two
    // then take the time of the longer instead of their sum. A short one's
    // is made after them, where handing it over would cost more than it
    // saves.
    const auto makeSide = [this, fight = job->fight, sums = job->sums] {
      if (sums != nullptr) return SideBytes(*sums);
      return SideBytes(totals::Of(*fight));
    };
    const bool beside = listed && job->bytes >= kSideBesideFrom;
    Result<std::string> besideBytes;
    std::jthread besideMaker;  // after the bytes it fills: joined before they go
    if (beside) besideMaker = std::jthread([&] { besideBytes = makeSide(); });
    // A job whose record is gone (its fight was given up) writes nothing.
    const Status written = listed ? Write(*job, lines) : Fail(Errorf("encounter {} not found", job->hdr->ID));
    const Status saved = Finish(*job, written);
    // The side file is a cache that a missing one only makes slower to
    // open, so it comes after the index: a run killed meanwhile still
    // finds the fight listed.
    if (beside) {
      besideMaker.join();
      if (saved) WriteSide(*job->hdr, besideBytes);
    } else if (saved) {
      WriteSide(*job->hdr, makeSide());
    }
    const bool counted = job->counted;
    const uint64_t serial = job->serial;
    const size_t bytes = job->bytes;
    if (!saved && listed) Retry(std::move(*job), saved.error());
    if (counted) {
      std::unique_lock lock(mu_);
      if (--pending_ == 0) idle_.notify_all();
    }
    // The fight goes before its room does.
    job.reset();
    queue_.Done(serial, bytes);
  }
}

// Write writes a job's lines file (and the session's info before the
// first fight).
Status Manager::Write(const SaveJob& job, internal::LinesWriter& lines) {
  if (reserveErr_) return Fail(*reserveErr_);
  const std::string dir = internal::sessionDir(baseDir_, sessionID_);
  if (info_) {
    // Before the first fight's files; the workers that come meanwhile wait.
    std::lock_guard lock(infoMu_);
    if (!infoSaved_) {
      if (auto s = internal::atomicWrite(inDir(dir, "session.json"), encodeInfo(*info_)); !s) return s;
      infoSaved_ = true;
    }
  }
  return lines.Write(inDir(dir, internal::sessionStem(job.hdr->ID) + ".log.gz"), job.fight->RawLines,
                     [this] { return waiting_.load() > 0 || hurried_.load() ? helpers_ : 0; });
}

// Finish settles a job once its lines file is written or failed: a written
// fight may now be named by the index, which is rewritten after every
// written fight, so a run killed at any moment leaves listed every fight
// whose lines file is whole, but those whose workers were still writing
// the index. A fight counts as saved once an index names it; until then
// its job is tried again.
Status Manager::Finish(const SaveJob& job, const Status& written) {
  bool wasWaiting = false;
  {
    std::unique_lock lock(mu_);
    Entry* e = EntryLocked(job.serial);
    if (written && e != nullptr) e->saved = true;
    lastID_ = job.hdr->ID;
  }
  if (!written) return written;
  if (auto s = Record(job.serial); !s) return s;
  {
    std::unique_lock lock(mu_);
    wasWaiting = retrying_.erase(job.serial) > 0;
  }
  if (wasWaiting) {
    log_.Info(fmt::format("[Storage] saved encounter {} after all", job.hdr->ID));
    if (OnSaveState) OnSaveState();
  }
  return {};
}

void Manager::Retry(SaveJob job, const core::Error& err) {
  const int64_t id = job.hdr->ID;
  const std::string reason = err.message();
  if (job.tries == 0) log_.Info(fmt::format("[Storage] could not save encounter {}: {}", id, err));
  ++job.tries;
  core::Duration delay = limits_.RetryDelay;
  for (int i = 1; i < job.tries && delay < limits_.RetryMax; ++i) delay *= 2;
  delay = std::min(delay, limits_.RetryMax);
  job.due = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::nanoseconds>(delay);
  job.counted = false;
  const auto again = queue_.TryAgain(job);
  if (again == internal::SaveQueue::Again::kClosed) return GiveUp(job, "before closing", reason);
  {
    std::unique_lock lock(mu_);
    retrying_.insert(job.serial);
    retryError_ = reason;
  }
  if (OnSaveState) OnSaveState();
}

void Manager::GiveUp(const SaveJob& job, std::string_view why, const std::string& err) {
  const int64_t id = job.hdr->ID;
  const std::string text = fmt::format("could not save encounter {}: {}", id, err);
  log_.Info(fmt::format("[Storage] could not save encounter {} {}: {}", id, why, err));
  std::unique_lock lock(mu_);
  const bool wasWaiting = retrying_.erase(job.serial) > 0;
  Entry* e = EntryLocked(job.serial);
  if (e != nullptr) {
    if (e->saved) {
      // Its files were written before: a Replace gets its previous record
      // back, whose files are still there; a fight whose index write failed
      // stays listed, and counts as failed while the index misses it.
      if (job.prev) {
        auto back = std::make_shared<storage::Header>(*job.prev);
        carryOver(*e->hdr, *back);
        e->hdr = std::move(back);
      }
    } else {
      entries_.erase(entries_.begin() + (e - entries_.data()));
      lost_.insert(job.serial);
    }
  }
  // Workers save fights side by side: the failure told is that of the
  // latest fight, whichever worker finished first.
  if (id >= lastErrorID_) {
    lastErrorID_ = id;
    lastError_ = text;
  }
  lock.unlock();
  if (wasWaiting && OnSaveState) OnSaveState();
}

void Manager::Failed(int64_t id, uint64_t serial, const core::Error& err) {
  const std::string text = fmt::format("could not save encounter {}: {}", id, err);
  log_.Info("[Storage] " + text);
  std::unique_lock lock(mu_);
  if (serial != 0) lost_.insert(serial);
  if (id >= lastErrorID_) {
    lastErrorID_ = id;
    lastError_ = text;
  }
}

std::string SaveStatus::Unsaved() const {
  if (Waiting <= 0) return "";
  return fmt::format("{} {} not saved yet: {}", Waiting, Waiting == 1 ? "fight" : "fights", Reason);
}

SaveStatus Manager::SaveFailures() const {
  std::shared_lock lock(mu_);
  SaveStatus out{static_cast<int64_t>(lost_.size()), lastError_, static_cast<int64_t>(retrying_.size()),
                 retrying_.empty() ? std::string() : retryError_};
  for (const auto& e : entries_) {
    if (e.saved && !retrying_.contains(e.serial) &&
          !indexed_.contains(e.serial)) {
      ++out.Failed;
    }
  }
  return out;
}

void Manager::Hurry() { hurried_.store(true); }

void Manager::Flush() const {
  // While someone waits, a long fight's lines are compressed by helpers.
  waiting_.fetch_add(1);
  {
    std::unique_lock lock(mu_);
    idle_.wait(lock, [&] { return pending_ == 0; });
  }
  waiting_.fetch_sub(1);
}

void Manager::Close() {
  std::call_once(once_, [&] {
    {
      std::unique_lock lock(mu_);
      closed_ = true;
    }
    Flush();
    // Each fight that waits to be tried again gets one last try now; the
    // workers end once the queue is empty.
    queue_.Close();
    for (auto& w : workers_) {
      if (w.joinable()) w.join();
    }
    size_t n = 0;
    bool lags = false;
    int64_t last = 0;
    {
      std::shared_lock lock(mu_);
      n = entries_.size();
      last = lastID_;
    }
    {
      // index.json written whole at last, the journal is no longer needed;
      // when that write fails it stays, and the next start folds it in.
      auto index = index_.Lock();
      bool unindexed = false;
      {
        std::shared_lock lock(mu_);
        for (const auto& e : entries_) unindexed = unindexed || (e.saved && !indexed_.contains(e.serial));
      }
      lags = index.Lags() || unindexed;
      Status st;
      if (lags) {
        st = WriteIndexLocked(index);
        if (!st) Failed(last, 0, st.error());
      }
      index.CloseJournal(st.has_value());
    }
    // Only an empty folder of our own goes: a plain rmdir.
    if (n == 0 && !reserveErr_) (void)::rmdir(internal::sessionDir(baseDir_, sessionID_).c_str());
  });
}
}  // namespace vantorel::storage
