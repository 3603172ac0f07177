#ifndef VANTOREL_STORAGE_STORAGE_H_
#define VANTOREL_STORAGE_STORAGE_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/chunked.h"
#include "core/error.h"
#include "core/log.h"
#include "core/sync.h"
#include "core/time.h"
#include "models/encounter.h"
#include "models/naming.h"
#include "sides/mobs.h"
#include "storage/index_files.h"
#include "storage/records.h"
#include "storage/save_queue.h"
#include "storage/side.h"
#include "totals/totals.h"

// The session store: every finished fight kept on disk, listed, read back,
// marked, noted, deleted and cleaned up.
//
// Layout under the base folder ("data" unless given):
//   sessions/<session id>/index.json      the session's records (Header list)
//   sessions/<session id>/index.journal   records saved or changed since
//                                         index.json was last written, one
//                                         compact record a line (see below)
//   sessions/<session id>/session.json    SessionInfo of an imported session
//   sessions/<session id>/enc_NNN.log.gz  a fight's raw lines, gzip
//   sessions/<session id>/enc_NNN.side.zip  its cached totals (see side.h)
//   archive/index.json                    records of fights archived by
//                                         older versions
//   archive/<session id>_enc_NNN.log.gz   (and .side.zip) their files
// NNN is the fight id in decimal, zero-padded to at least three digits.
//
// Paths are never taken from the fields of a stored record: a fight's files
// are named from the folder being worked on (a validated session id, or the
// archive) and the fight's id. Every file is written whole through the
// atomic file write (mode 0644; folders 0755), but the journal; side files,
// a cache, are not synced to disk.
//
// The journal spares the running session a rewrite of its whole index
// after every fight, whose cost grows with the square of the fights: each
// saved or changed record is appended to it instead, and index.json is
// written whole at most every SaveLimits::IndexEvery and at closing, which
// then removes the journal. A record is appended only once its lines file
// is written, and every change of a record is appended before any rewrite
// of index.json holds it, so the last line of a fight in the journal is
// never older than its record in index.json. Readers fold the journal into
// index.json: a journal record replaces the one of the same fight id, a new
// one goes in id order; an unfinished or damaged line is skipped. Opening
// the store folds the journals of other sessions into their index.json
// (what a killed run left), as does every change of another session's
// index before it is made.

namespace vantorel::storage {

namespace internal {
class LinesWriter;
}  // namespace internal

class Manager;
// NewManager makes the store of the program's own session ("session-"
// plus the local date and time) under base ("data" when empty) and starts
// its save workers. Nothing fails here: a folder that cannot be made shows
// as failed saves. The store tells what went wrong beside its callers (a
// failed save, an old session it could not clean up) to log.
std::unique_ptr<Manager> NewManager(std::string_view base,
                                    const core::Clock& clock = core::SystemClock::Get(),
                                    SaveLimits limits = {}, core::Log log = {});
// NewImport makes the store of one log import ("import-..."): info is
// written as session.json before its first fight, marked Imported, with
// ImportedAt the current time when it is zero.
std::unique_ptr<Manager> NewImport(std::string_view base, SessionInfo info,
                                   const core::Clock& clock = core::SystemClock::Get(),
                                   SaveLimits limits = {}, core::Log log = {});

// Manager is the store. Any thread may call it. Lock order: the index
// files' lock (index_), then mu_, then oldMu_; the Judge hook runs under mu_
// (it takes the boss marks' lock). The queue's lock, infoMu and the sharers' locks are taken alone.
// Closing waits for queued saves; the destructor closes.
class Manager {
 public:
  // Judge gives the title and kind to show for a fight's zone, title, kind
  // and enemies (the boss marks' Fight). Made gives the side-file stamp's
  // version and options. Both may be empty; set them before the store is
  // used. Judge runs under the store's lock and must not call back into it.
  using JudgeFunc = std::function<sides::FightTitle(std::string_view zone, std::string_view title,
                                                    std::string_view kind,
                                                    const std::vector<std::string>& enemies)>;
  using MadeFunc = std::function<MadeWith()>;
  JudgeFunc Judge;
  MadeFunc Made;
  // OnSaveState, when set (before the store is used), is called on a save
  // worker whenever SaveFailures' waiting fights change: one failed, was
  // saved after all, or was given up. It runs outside the store's locks.
  std::function<void()> OnSaveState;

  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;
  ~Manager();

  const std::string& BaseDir() const { return baseDir_; }
  const std::string& SessionID() const { return sessionID_; }
  models::ZonePart ZoneParts(std::string_view zone) const { return models::ZoneParts(zone); }

  // --- Reading (the running session from memory, others from disk) ---

  // Headers gives a session's display records: "" or the running session's
  // id give the in-memory list (queued saves included). Errors:
  // "invalid session id %q", "session %q: <read or parse error>".
  core::Result<std::vector<HeaderRef>> Headers(std::string_view session) const;
  // Header gives the first display record with the fight id, or
  // "encounter %d not found in session %q". The archive is not searched.
  core::Result<HeaderRef> Header(std::string_view session, int64_t id) const;
  // Lines reads a fight's raw lines into *lines. For the running session it
  // waits for queued saves first. On a read error after some lines, the
  // complete lines read so far stay in *lines beside the error.
  core::Status Lines(const storage::Header& h, std::vector<std::string>* lines) const;
  // AllSaved lists every session: the folders in name order, then the
  // running session, then Gone groups of archived fights. What cannot be
  // read is left out.
  std::vector<Saved> AllSaved() const;
  // AllHeaders is every record of AllSaved, session by session.
  std::vector<HeaderRef> AllHeaders() const;
  // Sessions is AllSaved without Gone groups: the running session first,
  // then later sessions first (by Start, or ModTime without fights), then
  // the greater id.
  std::vector<Session> Sessions() const;
  // StatFights is the records of AllHeaders with OwnerStats, newest start
  // first.
  std::vector<HeaderRef> StatFights() const;

  // --- Saving ---

  // Save lists a finished fight's record at once and queues its files for
  // the workers; the caller never touches the disk, nor sums the fight's
  // totals. It waits while the queue is full (SaveLimits), the long fight
  // being written meanwhile compressed by helpers as for a Flush. None for no
  // fight or a closed store. A save that fails is logged ("[Storage] could
  // not save encounter %d: %v"), stays listed and queued, and is tried
  // again (SaveLimits) until it lands, which is logged too; meanwhile
  // SaveFailures counts it as waiting. A fight given up (for room in the
  // queue, or when the store closes) is logged by its id, counted as failed
  // and its record taken off the list. The index is rewritten
  // once a fight's files are written, in id order, and only ever names
  // fights whose files were written: with several workers a fight may be
  // listed before an earlier one that is still being written. The index
  // here is index.json with its journal folded in (see above). The fight's
  // totals, when the caller has them (to share them with its report), go
  // to the side file instead of being summed again.
  HeaderRef Save(std::shared_ptr<const models::Encounter> fight, std::string_view player,
                 core::Duration timeout, std::shared_ptr<const totals::Fight> sums = nullptr);
  // Replace stores a re-parsed fight in place of a saved one, keeping its
  // id, file, zone, zone entry, note, kept and archive fields. Errors:
  // "nothing to save"; "encounter %d not found" (running session); those
  // of updating another session's index or writing its lines.
  core::Result<HeaderRef> Replace(std::string_view session, int64_t id,
                                  std::shared_ptr<const models::Encounter> fight, std::string_view player,
                                  core::Duration timeout);
  // Flush waits until every save queued so far was tried (and written,
  // unless it failed and waits to be tried again).
  void Flush() const;
  // Hurry says that the caller waits for every save from now on (a batch
  // run that read its whole log): long fights are compressed by helpers
  // from now on, as they are while a Flush waits.
  void Hurry();
  // Close waits for queued saves, tries each waiting one once more, logs
  // those it still could not save ("[Storage] could not save encounter %d
  // before closing: %v"), stops the workers, and removes the session's
  // folder when it saved nothing and is empty. Later calls return at once;
  // afterwards Save does nothing.
  void Close();
  // SaveFailures is exact once the saves are flushed or the store closed.
  SaveStatus SaveFailures() const;

  // --- Marks, notes, deletes and the archive (marks.cpp) ---

  // SetMark keeps or unkeeps a fight with a tag and a note, in its session
  // and in its archive record. Unkeeping removes only the archive's copy.
  // Errors: "invalid session id %q", those of editing the session record,
  // "this fight is only in the archive: delete it instead".
  core::Status SetMark(std::string_view session, int64_t id, bool keep, std::string_view tag,
                       std::string_view note);
  // SetNote sets a fight's own note.
  core::Status SetNote(std::string_view session, int64_t id, std::string_view note);
  // DeleteFight removes a fight's files and records from its session and
  // the archive. Errors: "invalid session id %q", "can't delete a fight of
  // the session in progress", "encounter %d not found in session %q", and
  // those of rewriting the session.
  core::Status DeleteFight(std::string_view session, int64_t id);
  // DeleteSession removes a session's folder. Errors: "invalid session id
  // %q", "can't delete the session in progress", "session %q not found".
  core::Status DeleteSession(std::string_view session);
  // Archived gives the archive's display records, later starts first,
  // filtered by zone and by tag (ignoring letter case) when given. No
  // archive gives an empty list; a damaged one its error.
  core::Result<std::vector<HeaderRef>> Archived(std::string_view zone, std::string_view tag) const;
  // ArchivedHeader: "archived encounter %s/%d not found" when absent.
  core::Result<HeaderRef> ArchivedHeader(std::string_view session, int64_t id) const;

  // --- Side files (side.cpp) ---

  // Totals gives the fight's cached totals when its side file exists and
  // was made with the current stamp; none on any failure.
  std::shared_ptr<const totals::Fight> Totals(const storage::Header& h) const;
  // SaveTotals writes the fight's side file with the current stamp.
  core::Status SaveTotals(const storage::Header& h, const totals::Fight& totals) const;

  // --- Retention ---

  // Cleanup removes the fights of the program's own earlier sessions that
  // are not kept and both ended (in log time) and were saved more than
  // `days` days ago, and old empty session folders, naming each session
  // it cleans in the log. Imported sessions, the running one and the
  // archive are never touched. Errors only when "sessions" exists and
  // cannot be read.
  core::Status Cleanup(int days);
  // RemoveEmptySessions removes the session folders (real folders with a
  // valid id, not the running session's) that hold no fight and no index,
  // as a run killed before its first fight leaves them, and gives their
  // paths. Called at start-up, before anything else uses the store.
  std::vector<std::string> RemoveEmptySessions();
  // FightSpans gives one Span per record of the listed sessions.
  std::vector<Span> FightSpans() const;

 private:
  friend std::unique_ptr<Manager> NewManager(std::string_view, const core::Clock&, SaveLimits, core::Log);
  friend std::unique_ptr<Manager> NewImport(std::string_view, SessionInfo, const core::Clock&, SaveLimits, core::Log);

  // One record of the running session. saved: its files were written, so
  // the index may name it. serial identifies it to its queued jobs.
  struct Entry {
    uint64_t serial = 0;
    HeaderRef hdr;
    bool saved = false;
  };
  using SaveJob = internal::SaveJob;
  // (session id, fight id)
  using FightKey = std::pair<std::string, int64_t>;
  using OldMap = std::map<FightKey, storage::Header>;
  using Edit = std::function<void(storage::Header&)>;
  using FailingEdit = std::function<core::Status(storage::Header&)>;

  // Makes the store, reserves its session id and starts the workers.
  Manager(std::string_view base, std::string_view prefix, std::optional<SessionInfo> info,
          const core::Clock& clock, SaveLimits limits, core::Log log);

  void RemoveLeftovers();
  void ReserveSessionID(std::string_view prefix);
  bool IsRunning(std::string_view session) const { return session == sessionID_; }

  // Saving.
  void Work(std::stop_token stop);
  // Enqueue queues a job, waiting for room; the fights dropped for it are
  // given up.
  void Enqueue(SaveJob job);
  // Finish settles a tried job: its record may be indexed once its files
  // are written; the record is journaled or the index written. Gives the
  // first failure.
  core::Status Finish(const SaveJob& job, const core::Status& written);
  // Retry queues a failed job again, or gives it up once the store closes.
  void Retry(SaveJob job, const core::Error& err);
  // GiveUp takes a fight that will not be saved off the list, with its
  // console line (why: "before closing", ...).
  void GiveUp(const SaveJob& job, std::string_view why, const std::string& err);
  core::Status Write(const SaveJob& job, internal::LinesWriter& lines);
  // Record makes a record of the running session known to the index: it
  // appends it to the journal, or rewrites index.json when that is due (or
  // forced). Nothing for a record whose files were not written.
  core::Status Record(uint64_t serial, bool force = false);
  // WriteIndexLocked writes index.json of the records whose files were
  // written and empties the journal.
  core::Status WriteIndexLocked(internal::IndexFiles::Held& index);
  // SettleJournal folds another session's journal into its index.json and
  // removes it; nothing when there is none. index_ held (or the store
  // still being made).
  core::Status SettleJournal(std::string_view session);
  // The records of another session's index.json, each with the folder's
  // session id.
  core::Result<std::vector<storage::Header>> ReadIndex(std::string_view session) const;
  core::Status UpdateIndex(std::string_view session, int64_t id, const FailingEdit& edit);
  core::Status Change(std::string_view session, int64_t id, const Edit& edit);
  // Failed logs a failure; serial names the job whose fight was not saved,
  // 0 for a failed index write.
  void Failed(int64_t id, uint64_t serial, const core::Error& err);
  Entry* EntryLocked(uint64_t serial);

  // Display step: archive marks, then Judge.
  std::vector<HeaderRef> Shown(std::vector<HeaderRef> list) const;

  // Archive (marks.cpp).
  struct ArchivePos {
    std::vector<storage::Header> records;
    ptrdiff_t pos = -1;
  };
  ArchivePos ArchivedAt(std::string_view session, int64_t id) const;
  bool ChangeArchived(std::string_view session, int64_t id, const Edit& edit);
  struct Removed {
    bool found = false;
    bool written = false;
  };
  Removed RemoveArchived(std::string_view session, int64_t id, bool session_copy);
  std::shared_ptr<const OldMap> OldMarks() const;
  void ArchiveChanged() const;
  std::vector<HeaderRef> WithOldMarks(std::vector<HeaderRef> list) const;
  core::Status WriteIndexOrRemove(std::string_view session, const std::vector<storage::Header>& records);

  // Side files (side.cpp): a fight's side file made in memory, and
  // written beside its lines (a failure is logged).
  core::Result<std::string> SideBytes(const totals::Fight& sums) const;
  void WriteSide(const storage::Header& h, const core::Result<std::string>& bytes) const;

  const core::Clock* clock_;
  const SaveLimits limits_;
  // Its messages are Info: they have always been on standard output.
  const core::Log log_;
  std::string baseDir_;
  std::string sessionID_;
  // Set when no folder of our own could be made: saves then fail with it.
  std::optional<core::Error> reserveErr_;
  std::optional<SessionInfo> info_;
  std::mutex infoMu_;       // infoSaved_
  bool infoSaved_ = false;
  // The shared parts of the records it makes.
  RecordSharing sharing_;

  // Guards entries_, nextSerial_, pending_, closed_, lost_, indexed_,
  // lastError_, lastErrorID_, lastID_, retrying_ and retryError_.
  mutable std::shared_mutex mu_;
  std::vector<Entry> entries_;
  uint64_t nextSerial_ = 1;
  int64_t pending_ = 0;
  bool closed_ = false;
  std::set<uint64_t> lost_;       // jobs whose files could not be written
  std::set<uint64_t> indexed_;  // the serials index.json and the journal name
  std::string lastError_;
  int64_t lastErrorID_ = INT64_MIN;  // the fight lastError_ is of
  int64_t lastID_ = 0;  // the fight id of the job finished last
  // The fights (by serial) whose save failed and waits to be tried again,
  // and the text of the latest failure among them.
  std::set<uint64_t> retrying_;
  std::string retryError_;
  mutable std::condition_variable_any idle_;
  std::once_flag once_;
  // Callers waiting in Flush or for room in the queue (or a Hurry), and
  // the helper threads a worker may start to compress a long fight while
  // they wait.
  mutable std::atomic<int> waiting_{0};
  std::atomic<bool> hurried_{false};
  int helpers_ = 0;

  // The index files, with their own lock.
  internal::IndexFiles index_;

  mutable std::mutex oldMu_;
  mutable std::shared_ptr<const OldMap> old_;
  mutable bool oldRead_ = false;

  // The save queue, with its own lock.
  internal::SaveQueue queue_;

  std::vector<std::jthread> workers_;  // last: started once everything above exists
};

}  // namespace vantorel::storage

#endif  // VANTOREL_STORAGE_STORAGE_H_
