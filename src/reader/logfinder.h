#ifndef VANTOREL_READER_LOGFINDER_H_
#define VANTOREL_READER_LOGFINDER_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "reader/logswitch.h"

namespace vantorel::reader {

// FindMostRecentLogFile returns the newest log anywhere under folder (the
// server subfolders included): the newest character log that is not
// archived, else the newest ".txt" file of any name. Of two files with the
// same modification time the first met in name order wins. Errors:
// "cannot access log directory %q: <cause>", "log directory path %q is not a
// directory", "no .txt log files found in directory %q".
core::Result<std::string> FindMostRecentLogFile(std::string_view folder);

// FindNewestLog returns the newest of the folders' most recent logs. With no
// log found it fails with the first folder's error, or "no logs folder set"
// for an empty list.
core::Result<std::string> FindNewestLog(const std::vector<std::string>& folders);

// LogSizes lists every character log (archived ones included) anywhere
// under the given folders with its size. Empty folder names are skipped;
// whatever cannot be read is left out.
Sizes LogSizes(const std::vector<std::string>& folders);

namespace internal {
// modTime is a file's modification time in Unix nanoseconds, from a fresh
// status query of the file itself (a link is followed).
core::Result<int64_t> modTime(const std::string& path);
}  // namespace internal

}  // namespace vantorel::reader

#endif  // VANTOREL_READER_LOGFINDER_H_
