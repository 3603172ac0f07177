#ifndef VANTOREL_READER_READER_H_
#define VANTOREL_READER_READER_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string_view>

#include "core/error.h"
#include "core/file.h"
#include "core/time.h"
#include "regex/header.h"

namespace vantorel::reader {

// LineHandler gets one line of a log, without its line end. The text is
// only valid during the call.
using LineHandler = std::function<void(std::string_view line)>;

// kMaxLineBytes is the longest line accepted (its line feed not counted).
// A longer line is never held whole in memory.
inline constexpr int64_t kMaxLineBytes = 1 << 20;

// kReadErrorPrefix begins the error of a failed read in ParseReader and
// ParseFile, so that a caller with a wording of its own can say the cause
// once.
inline constexpr std::string_view kReadErrorPrefix = "error reading file: ";

// ErrStopped is what ParseReader returns when its stop signal fired;
// IsStopped tells it apart from other errors.
const core::Error& ErrStopped();
bool IsStopped(const core::Error& err);

struct ReadStats {
  int64_t Lines = 0;    // lines handed to the handler
  int64_t Skipped = 0;  // lines longer than kMaxLineBytes, dropped
};

// ParseReader reads the stream to its end and hands every line to the
// handler in order, with the carriage returns at its end removed; the last
// line needs no line feed. A line longer than kMaxLineBytes is skipped and
// counted, and reading goes on. The stop signal is looked at, without
// waiting, after every block read from the stream and before every
// 4096th line (the 1st, the 4097th, ...); when it fired the result is
// ErrStopped. A read failure gives "error reading file:
// <cause>" after the lines before it were handed on.
core::Result<ReadStats> ParseReader(core::Reader& stream, const LineHandler& handler,
                                    std::stop_token stop = {});

// ParseFile is ParseReader over an open file without a stop signal.
core::Result<ReadStats> ParseFile(core::File& file, const LineHandler& handler);

namespace internal {
// tail follows an open file from its current offset as it grows, handing
// each complete line to the handler (trailing carriage returns removed); a
// partial last line waits for its line feed. At the end of the file it
// waits `poll` or until the stop signal fires, which ends it without error
// (a partial line is dropped then); the signal is only seen there, so a
// file that keeps growing is read to its end first. When the open file has
// become shorter than what was read (the game truncated it) it is read
// again from its start. A file put in its place under the same name is not
// noticed: the open file goes on being read. A line longer than
// kMaxLineBytes reaches the handler as one empty text when its line feed
// arrives; none of it is kept, and it is counted in stats->Skipped when
// stats is given (stats->Lines counts the lines handed on). Errors: "error reading live stream: <cause>",
// "error rewinding truncated log: <cause>".
core::Status tail(core::File& file, const LineHandler& handler, std::stop_token stop,
                  core::Duration poll, ReadStats* stats = nullptr);
}  // namespace internal

// TailFileUntil is tail with the live poll interval of 100 ms.
core::Status TailFileUntil(core::File& file, const LineHandler& handler, std::stop_token stop,
                           ReadStats* stats = nullptr);

// FindLastZoneEntry finds the zone the log says the character entered last
// and when, reading 64 KiB blocks backwards from the end only as far as
// needed. A log without a zone-entry line (or an empty one) gives "Unknown
// Zone" and the zero time. Errors: "failed to open file %q: <cause>",
// "failed to stat file: <cause>", "error seeking in file: <cause>", "error
// reading file backwards: <cause>".
core::Result<regex::ZoneEntry> FindLastZoneEntry(std::string_view path);

}  // namespace vantorel::reader

#endif  // VANTOREL_READER_READER_H_
