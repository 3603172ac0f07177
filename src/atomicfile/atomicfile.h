#ifndef VANTOREL_ATOMICFILE_ATOMICFILE_H_
#define VANTOREL_ATOMICFILE_ATOMICFILE_H_

#include <atomic>
#include <chrono>
#include <functional>
#include <string_view>
#include <sys/types.h>

#include "core/error.h"
#include "core/time.h"

namespace vantorel::atomicfile {

// How long WriteFile keeps retrying a failing rename.
inline constexpr core::Duration kRenameRetryFor = std::chrono::seconds(2);

// WriteFile replaces the whole content of the file at `path` so that a
// reader, or the program after a crash, sees either the old file or the new
// one. It writes "<base>.<digits>.tmp" in the same folder, syncs it, sets
// `mode`, and renames it over the target, retrying a failing rename every
// 50 ms for up to kRenameRetryFor. On any failure the target is unchanged,
// no temporary file is left, and the operating system's error is returned
// as it is. Holds no lock: of two concurrent writers the later rename wins.
core::Status WriteFile(std::string_view path, std::string_view data, mode_t mode);

// WriteCacheFile is WriteFile without the sync, for files that are made
// again when they are found missing or damaged: a crash of the program
// still leaves the old file or the new one, but after a power cut the new
// one may be empty or cut short.
core::Status WriteCacheFile(std::string_view path, std::string_view data, mode_t mode);

// Sink takes the next bytes of a file being written.
using Sink = std::function<void(std::string_view)>;

// WriteFileWith is WriteFile of the bytes `fill` hands to the sink it is
// given, in as many pieces as it likes, for content too large to build as
// one text first. After a failed write the rest is dropped and the error
// returned.
core::Status WriteFileWith(std::string_view path, const std::function<void(const Sink&)>& fill, mode_t mode);

// IsTempName tells whether a file name has the form of WriteFile's
// temporary files, "<base>.<digits>.tmp" with a non-empty base: what an
// interrupted write leaves behind.
bool IsTempName(std::string_view name);

namespace internal {
// The rename step, replaceable by tests to stand in for a target that
// another program holds open.
extern int (*rename_hook)(const char* from, const char* to);
// How long a failing rename is retried (kRenameRetryFor unless a test that
// stands in for a held target shortens it, so as not to wait it out).
extern std::atomic<core::Duration> rename_retry_for;
}  // namespace internal

}  // namespace vantorel::atomicfile

#endif  // VANTOREL_ATOMICFILE_ATOMICFILE_H_
