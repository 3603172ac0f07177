#ifndef VANTOREL_ATOMICFILE_ATOMICFILE_H_
#define VANTOREL_ATOMICFILE_ATOMICFILE_H_

#include <chrono>
#include <functional>
#include <optional>
#include <string_view>
#include <sys/types.h>

#include "core/error.h"
#include "core/time.h"

// The two ways this program writes a file: whole, through WriteFile and
// its kin, or by whole records appended at the end of a journal
// (journal.h).
namespace vantorel::atomicfile {

// How long WriteFile keeps retrying a failing rename.
inline constexpr core::Duration kRenameRetryFor = std::chrono::seconds(2);

// Sink takes the next bytes of a file being written.
using Sink = std::function<void(std::string_view)>;

// Options of one whole-file write.
struct Options {
  mode_t Mode = 0644;
  // Sync the new file to disk before it takes the target's place. Without
  // it (for files made again when they are found missing or damaged) a
  // crash of the program still leaves the old file or the new one, but
  // after a power cut the new one may be empty or cut short.
  bool Sync = true;
  // Never replace a file that is there: the write then fails with EEXIST
  // and leaves it as it is.
  bool NoReplace = false;
  // The step that puts the new file in place (rename(2) when empty); a test
  // stands in for it to play a target that another program holds open.
  std::function<int(const char* from, const char* to)> Rename;
  // How long a failing rename is retried (kRenameRetryFor when empty).
  std::optional<core::Duration> RenameRetryFor;
};

// Write replaces the whole content of the file at `path` so that a reader,
// or the program after a crash, sees either the old file or the new one. It
// writes "<base>.<digits>.tmp" in the same folder, syncs it, sets the mode,
// and renames it over the target, retrying a failing rename every 50 ms for
// up to the retry time. On any failure the target is unchanged, no
// temporary file is left, and the operating system's error is returned as
// it is. Holds no lock: of two concurrent writers the later rename wins.
core::Status Write(std::string_view path, std::string_view data, const Options& options);
// WriteWith is Write of the bytes `fill` hands to the sink it is given, in
// as many pieces as it likes, for content too large to build as one text
// first. After a failed write the rest is dropped and the error returned.
core::Status WriteWith(std::string_view path, const std::function<void(const Sink&)>& fill,
                       const Options& options);

// WriteFile is Write with the mode and the other options as they come.
core::Status WriteFile(std::string_view path, std::string_view data, mode_t mode);
// WriteCacheFile is WriteFile without the sync.
core::Status WriteCacheFile(std::string_view path, std::string_view data, mode_t mode);
// WriteFileWith is WriteWith with the mode and the other options as they
// come.
core::Status WriteFileWith(std::string_view path, const std::function<void(const Sink&)>& fill, mode_t mode);

// IsTempName tells whether a file name has the form of WriteFile's
// temporary files, "<base>.<digits>.tmp" with a non-empty base: what an
// interrupted write leaves behind.
bool IsTempName(std::string_view name);

}  // namespace vantorel::atomicfile

#endif  // VANTOREL_ATOMICFILE_ATOMICFILE_H_
