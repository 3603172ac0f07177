#ifndef VANTOREL_WEB_FIGHT_LOG_H_
#define VANTOREL_WEB_FIGHT_LOG_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/time.h"

// Finding a moment in the game's log files: each file's first and last
// time stamps (cached), the file that holds a time, and the byte range of
// a fight found by bisection over the file's stamped lines. A stamp is the
// line head "(" + Unix seconds + ")" followed by the bracketed date.
namespace vantorel::web {

// LogStatus is the shared log state of a live run: the log folder, the
// further folders, the log being followed, and whether no log was found
// yet.
struct LogStatus {
  std::string Dir;
  std::vector<std::string> More;
  std::string File;
  bool Waiting = false;
};

// LogFinder finds the game log that holds a moment: the log named with
// -file, the one followed now, else the log of the run's folders (of a
// character's logs when named) whose stamps span it. It reads the named
// log and the log state at each call (start-up sets them before serving).
class LogFinder {
 public:
  LogFinder(const std::string& named, const std::function<LogStatus()>& status) : named_(named), status_(status) {}

  // logWith gives the log file of the folders that holds a time, or "".
  std::string logWith(core::Time t, std::string_view character) const;
  // fightLogFile gives the one that holds a fight's start, or "".
  std::string fightLogFile(core::Time start, std::string_view character) const;

 private:
  const std::string& named_;
  const std::function<LogStatus()>& status_;
};

// LogSpan is a log file's first and last time stamps; either is zero when
// none was found.
struct LogSpan {
  core::Time First;
  core::Time Last;

  // Holds: both stamps are known and the time lies between them.
  bool Holds(core::Time t) const;
};

// lineEpoch gives a line's time stamp (regex::Header::At of the line with
// its blanks trimmed), or nothing when the line has none.
std::optional<core::Time> lineEpoch(std::string_view line);

// spanOf gives a file's span: the first stamp among the lines of its
// first 64 KiB, the last among the lines of its last 16 KiB. Spans are
// cached by path, size and time of change for the whole process; a file
// that can't be examined or opened has the zero span, not cached.
LogSpan spanOf(const std::string& path);

// logCandidates lists the log files under the folders that may hold a
// character's fights: with a name only "eq2log_<name>." files (the
// character's own current and archived logs), else every log.
std::vector<std::string> logCandidates(const std::vector<std::string>& folders, std::string_view character);

// logWithin gives, of the candidates whose span holds the time, the one
// with the shortest span; "" when none does.
std::string logWithin(const std::vector<std::string>& candidates, core::Time t);

// LogFile is an open log file read by offset; it counts the bytes it
// read. Not for concurrent use.
class LogFile {
 public:
  // Open opens a file for reading. Error: the system's.
  static core::Result<LogFile> Open(const std::string& path);
  LogFile(LogFile&& o) noexcept;
  LogFile& operator=(LogFile&& o) noexcept;
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;
  ~LogFile();

  int64_t Size() const { return size_; }
  // ReadAt reads up to n bytes at an offset into buf; 0 at the end, -1 on
  // an error.
  int64_t ReadAt(int64_t off, char* buf, int64_t n) const;
  // BytesRead counts every byte ReadAt gave so far.
  int64_t BytesRead() const { return read_; }

 private:
  LogFile(int fd, int64_t size) : fd_(fd), size_(size) {}
  int fd_ = -1;
  int64_t size_ = 0;
  mutable int64_t read_ = 0;
};

// LineReader reads the lines of a byte range of a file through a 16 KiB
// buffer. A line longer than the buffer is passed over whole, only its
// first 16 KiB looked at; the range's last line counts without a line
// feed.
class LineReader {
 public:
  static constexpr int64_t kBuffer = 16 * 1024;

  LineReader(const LogFile& f, int64_t from, int64_t to);
  // next gives the next line's start offset and its bytes (without the
  // line end, at most kBuffer); false at the end or on a read error.
  bool next(int64_t* start, std::string_view* line);
  // nextStamped gives the next line with a time stamp: its start offset
  // and its Unix second; false at the end.
  bool nextStamped(int64_t* start, int64_t* second);

 private:
  bool fill();
  int64_t offset() const { return pos_ - static_cast<int64_t>(buf_.size() - head_); }

  const LogFile& f_;
  int64_t pos_;  // the file offset just past the buffered bytes
  int64_t to_;
  std::string buf_;
  size_t head_ = 0;  // the next unread byte in buf_
  std::string long_;
};

// firstLineAt gives the offset of the first line stamped at or after the
// Unix second, or the file's size when there is none. It bisects over
// the file down to a 64 KiB window and then reads that window's lines.
int64_t firstLineAt(const LogFile& f, int64_t second);

// logSpanOffsets gives the byte range [from, to) from the first line
// stamped in the start's second to the last line stamped in the end's
// second. Errors: opening the file.
core::Result<std::pair<int64_t, int64_t>> logSpanOffsets(const std::string& path, core::Time start, core::Time end);


}  // namespace vantorel::web

#endif  // VANTOREL_WEB_FIGHT_LOG_H_
