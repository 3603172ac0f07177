#ifndef VANTOREL_STORAGE_INDEX_FILES_H_
#define VANTOREL_STORAGE_INDEX_FILES_H_

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "atomicfile/journal.h"
#include "core/error.h"
#include "core/time.h"
#include "storage/records.h"

namespace vantorel::storage::internal {

// IndexFiles guards the store's index files (every session's index.json
// and journal, and the archive's index) with one lock, and keeps the
// running session's journal: its open file between lines, whether
// index.json lags the records, and when it was last written whole. Its lock
// is taken before the store's record lock (see Manager).
class IndexFiles {
 public:
  // every: SaveLimits::IndexEvery.
  explicit IndexFiles(core::Duration every) : every_(every) {}
  IndexFiles(const IndexFiles&) = delete;
  IndexFiles& operator=(const IndexFiles&) = delete;

  // Held holds the lock while it lives; the running session's index (in
  // the folder dir) is written through it.
  class Held {
   public:
    // Due tells whether index.json is to be written whole now (forced, at
    // the first record, or IndexEvery after the last time) rather than a
    // line added to the journal.
    bool Due(bool force) const;
    // Append adds one record's line to the journal, opening it at the
    // first; the index then lags.
    core::Status Append(const std::string& dir, const Header& record);
    // WriteWhole writes index.json of the records and, once it holds them,
    // empties the journal.
    core::Status WriteWhole(const std::string& dir, const std::vector<HeaderRef>& records);
    // Lags tells whether the journal (or an unwritten change) holds more
    // than index.json.
    bool Lags() const { return f_->lags_; }
    // CloseJournal closes the journal; remove: its file goes too.
    void CloseJournal(bool remove);

   private:
    friend class IndexFiles;
    explicit Held(IndexFiles& f) : lock_(f.mu_), f_(&f) {}
    std::unique_lock<std::mutex> lock_;
    IndexFiles* f_;
  };
  Held Lock() { return Held(*this); }

 private:
  const core::Duration every_;
  std::mutex mu_;
  atomicfile::Journal journal_;                   // guarded by mu_
  bool lags_ = false;                             // guarded by mu_
  std::chrono::steady_clock::time_point written_{};  // guarded by mu_
};

}  // namespace vantorel::storage::internal

#endif  // VANTOREL_STORAGE_INDEX_FILES_H_
