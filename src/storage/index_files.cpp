#include "storage/index_files.h"

#include <cerrno>

#include <unistd.h>

#include "storage/files.h"

namespace vantorel::storage::internal {

namespace {

// The journal's room on the disk grows in steps of this size (a few
// hundred fights' lines).
constexpr off_t kJournalRoom = 256 * 1024;

}  // namespace

bool IndexFiles::Held::Due(bool force) const {
  return force || f_->every_ <= core::Duration::zero() || f_->written_ == std::chrono::steady_clock::time_point{} ||
         std::chrono::steady_clock::now() - f_->written_ >= f_->every_;
}

core::Status IndexFiles::Held::Append(const std::string& dir, const Header& record) {
  if (!f_->journal_.IsOpen()) {
    // Each line is synced: it then outlasts a power cut, as the lines file
    // it names does.
    auto opened = atomicfile::Journal::Open(inDir(dir, kJournal),
                                            {.Mode = kFileMode, .Sync = true, .RoomStep = kJournalRoom});
    if (!opened) return core::Fail(opened.error());
    f_->journal_ = std::move(*opened);
  }
  if (auto s = f_->journal_.Append(journalLine(record)); !s) return s;
  f_->lags_ = true;
  return {};
}

core::Status IndexFiles::Held::WriteWhole(const std::string& dir, const std::vector<HeaderRef>& records) {
  // The records are encoded as they are written, so that neither their
  // texts nor the whole file are held: both grew with every fight of a long
  // night, and the index is written whole only now and then (the journal
  // takes the fights between).
  core::Status written = atomicWriteWith(
      inDir(dir, "index.json"), [&records](const atomicfile::Sink& write) { writeRecords(records, write); });
  if (!written) return written;
  // index.json now holds every record the journal holds, each as new as
  // its last line there or newer: the journal may start again empty. A
  // journal left whole by a kill meanwhile folds to the same records.
  f_->journal_.Clear();
  f_->lags_ = false;
  f_->written_ = std::chrono::steady_clock::now();
  return {};
}

void IndexFiles::Held::CloseJournal(bool remove) {
  if (!f_->journal_.IsOpen()) return;
  const std::string path = f_->journal_.Path();
  f_->journal_ = atomicfile::Journal();
  if (remove) (void)::unlink(path.c_str());
}

}  // namespace vantorel::storage::internal
