#ifndef VANTOREL_ATOMICFILE_JOURNAL_H_
#define VANTOREL_ATOMICFILE_JOURNAL_H_

#include <string>
#include <string_view>
#include <sys/types.h>

#include "core/error.h"

namespace vantorel::atomicfile {

struct JournalOptions {
  mode_t Mode = 0644;
  // Make the file when it is missing; otherwise opening a missing file
  // fails.
  bool Create = true;
  // Start the file empty.
  bool Empty = false;
  // On opening, a file whose last byte is not a line feed (a line cut
  // short by a crash) gets one first, so the next record starts a line.
  bool MendCut = false;
  // Each append reaches the disk before it returns (a failed sync counts as
  // a failed write).
  bool Sync = false;
  // Take room on the disk ahead in steps of this many bytes (0: never), in
  // one piece, rather than a record at a time between other files. The
  // file's size stays that of its records. Where the file system cannot,
  // the file just grows.
  off_t RoomStep = 0;
};

// Journal is a file that only grows, by whole records appended at its end
// (a line of an index's journal, a row of a ledger, a line of a log): for
// files that a rewrite at every record would cost too much. A record goes
// out in one write, so a kill after Append returns loses nothing, and a
// failed append cuts what it wrote of the record off again, as a part of
// one would spoil the next. One thread at a time.
class Journal {
 public:
  // Open opens (or makes) the file for appending. Errors: "open <path>: ..."
  // and, with MendCut, those of reading or mending its end.
  static core::Result<Journal> Open(std::string path, const JournalOptions& options = {});

  Journal() = default;
  Journal(Journal&& other) noexcept;
  Journal& operator=(Journal&& other) noexcept;
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;
  ~Journal();

  bool IsOpen() const { return fd_ >= 0; }
  const std::string& Path() const { return path_; }

  // Append writes the record whole at the end. Error: "write <path>: ...".
  core::Status Append(std::string_view record);
  // Clear empties the file (nothing on an error: the records stay).
  void Clear();
  // Close closes the file. Error: "close <path>: ...".
  core::Status Close();

 private:
  void close();

  std::string path_;
  int fd_ = -1;
  JournalOptions options_;
  off_t room_ = 0;  // the size the disk holds ready for records
};

}  // namespace vantorel::atomicfile

#endif  // VANTOREL_ATOMICFILE_JOURNAL_H_
