/*
 * Finds the stretch of a game log that belongs to a fight and serves it over HTTP, whole or one
 * line at a time. For a whole fight, LogFinder picks a file whose first and last stamps enclose
 * the fight's start, logSpanOffsets turns start and end into byte offsets by bisection, and those
 * bytes are copied out; when that yields nothing, the saved lines are sent instead. A single line
 * comes from the running tracker or the store, not from the log file. The spans of files are
 * shared by all threads through one cache under spanMu.
 */
#include "web/fight_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <tuple>

#include "core/strings.h"
#include "reader/logfinder.h"
#include "regex/header.h"

namespace vantorel::web {

namespace {

constexpr int64_t kHead = 64 * 1024;  // where a file's first stamp is looked for
constexpr int64_t kTail = 16 * 1024;  // where its last stamp is
constexpr int64_t kWindow = 64 * 1024;  // the bisection stops at this window

// Size and change time are part of the key, so a log that has grown gets a new entry and its old
// span is no longer found.
struct SpanKey {
  std::string path;
  int64_t size = 0;
  int64_t mod = 0;
  auto operator<=>(const SpanKey&) const = default;
};

// The span cache: entries are never removed, and its lock is never held
// while a file is read.
std::mutex spanMu;
std::map<SpanKey, LogSpan>& spanCache() {
  static std::map<SpanKey, LogSpan> cache;
  return cache;
}

// stampedIn gives the first (or, from the back, the last) stamp among the
// line-feed-separated pieces of a block.
core::Time stampIn(std::string_view block, bool fromBack) {
  std::vector<std::string_view> pieces = core::Split(block, "\n");
  if (fromBack) std::reverse(pieces.begin(), pieces.end());
  for (std::string_view p : pieces) {
    if (auto t = lineEpoch(p)) return *t;
  }
  return {};
}

std::string readBlock(const LogFile& f, int64_t off, int64_t n) {
  std::string out(static_cast<size_t>(n), '\0');
  int64_t got = 0;
  // A read may return fewer bytes than asked for. The end of the file or an error stops the loop,
  // and the block is then cut to what arrived.
  while (got < n) {
    const int64_t k = f.ReadAt(off + got, out.data() + got, n - got);
    if (k <= 0) break;
    got += k;
  }
  out.resize(static_cast<size_t>(got));
  return out;
}

// stampOf is a piece's Unix second as the line-head reader takes it. Blocks
// are cut at line feeds alone and may start inside a line: the piece's
// blanks at either end go first.
std::optional<int64_t> stampOf(std::string_view line) {
  return regex::ParseHeader(core::TrimSpace(line)).Seconds;
}

}  // namespace

bool LogSpan::Holds(core::Time t) const {
  return !First.IsZero() && !Last.IsZero() && !t.Before(First) && !t.After(Last);
}

std::optional<core::Time> lineEpoch(std::string_view line) {
  const std::optional<int64_t> sec = stampOf(line);
  if (!sec) return std::nullopt;
  return core::Time::FromUnix(*sec);
}

LogSpan spanOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  const SpanKey key{path, static_cast<int64_t>(st.st_size),
                    static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
  {
    std::lock_guard lock(spanMu);
    auto& cache = spanCache();
    if (auto it = cache.find(key); it != cache.end()) return it->second;
  }
  auto f = LogFile::Open(path);
  if (!f) return {};
  LogSpan span;
  span.First = stampIn(readBlock(*f, 0, std::min(kHead, key.size)), false);
  // A file of 100,000 bytes is read from offset 83,616 on; one of 16 KiB or less is read whole.
  const int64_t tailFrom = key.size > kTail ? key.size - kTail : 0;
  span.Last = stampIn(readBlock(*f, tailFrom, key.size - tailFrom), true);
  // The lock was let go while the file was read, so two threads may have read the same one. Their
  // keys are equal, and the later result replaces the earlier.
  std::lock_guard lock(spanMu);
  spanCache().insert_or_assign(key, span);
  return span;
}

std::vector<std::string> logCandidates(const std::vector<std::string>& folders, std::string_view character) {
  // The closing dot keeps longer names out: the prefix "eq2log_ann." doesn't match
  // "eq2log_anna.txt". Both sides are lower-cased before they are compared.
  const std::string prefix = "eq2log_" + core::ToLowerText(character) + ".";
  std::vector<std::string> out;
  for (const auto& [path, size] : reader::LogSizes(folders)) {
    if (!character.empty()) {
      const std::string base = core::ToLowerText(std::filesystem::path(path).filename().string());
      if (!base.starts_with(prefix)) continue;
    }
    out.push_back(path);
  }
  return out;
}

std::string logWithin(const std::vector<std::string>& candidates, core::Time t) {
  if (t.IsZero()) return "";
  std::string best;
  core::Duration shortest{};
  for (const std::string& path : candidates) {
    const LogSpan span = spanOf(path);
    if (!span.Holds(t)) continue;
    const core::Duration length = span.Last - span.First;
    // Of a log that spans 30 days and one that spans 2 days around the same moment, the second
    // wins. On a tie the earlier candidate stays.
    if (best.empty() || length < shortest) {
      best = path;
      shortest = length;
    }
  }
  return best;
}

core::Result<LogFile> LogFile::Open(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return core::Fail(core::OSError("open", path, errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return core::Fail(core::OSError("stat", path, err));
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    return core::Fail(core::OSError("read", path, EISDIR));
  }
  return LogFile(fd, static_cast<int64_t>(st.st_size));
}

// The source is left with -1, so its destructor doesn't close the descriptor that has moved here.
LogFile::LogFile(LogFile&& o) noexcept : fd_(std::exchange(o.fd_, -1)), size_(o.size_), read_(o.read_) {}

LogFile& LogFile::operator=(LogFile&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(o.fd_, -1);
    size_ = o.size_;
    read_ = o.read_;
  }
  return *this;
}

LogFile::~LogFile() {
  if (fd_ >= 0) ::close(fd_);
}

int64_t LogFile::ReadAt(int64_t off, char* buf, int64_t n) const {
  for (;;) {
    const ssize_t k = ::pread(fd_, buf, static_cast<size_t>(n), off);
    if (k < 0 && errno == EINTR) continue;
    if (k > 0) read_ += k;
    return k;
  }
}

// The file is held by reference and must outlive the reader. A range may start inside a line,
// whose rest then counts as the first line.
LineReader::LineReader(const LogFile& f, int64_t from, int64_t to) : f_(f), pos_(from), to_(to) {
  buf_.reserve(static_cast<size_t>(kBuffer));
}

// Moves the unread bytes to the front and tops up the buffer: with 16,000 of 16,384 bytes
// consumed, 384 move down and up to 16,000 are read. False means that the buffer is full, the
// range is done or the read gave nothing. The value of offset() stays the same throughout.
bool LineReader::fill() {
  if (head_ > 0) {
    buf_.erase(0, head_);
    head_ = 0;
  }
  const int64_t room = std::min(kBuffer - static_cast<int64_t>(buf_.size()), to_ - pos_);
  if (room <= 0) return false;
  const size_t at = buf_.size();
  buf_.resize(at + static_cast<size_t>(room));
  const int64_t k = f_.ReadAt(pos_, buf_.data() + at, room);
  if (k <= 0) {
    // Takes back the enlargement; otherwise offset() would count bytes that were never read.
    buf_.resize(at);
    return false;
  }
  buf_.resize(at + static_cast<size_t>(k));
  pos_ += k;
  return true;
}

// Searches the unread bytes for a line feed and refills until one turns up. The line is copied
// into long_, so the view handed out holds only until the next call.
bool LineReader::next(int64_t* start, std::string_view* line) {
  *start = offset();
  bool skipping = false;  // a line longer than the buffer: only its head counts
  for (;;) {
    const size_t avail = buf_.size() - head_;
    const void* nl = avail > 0 ? std::memchr(buf_.data() + head_, '\n', avail) : nullptr;
    if (nl != nullptr) {
      const size_t len = static_cast<const char*>(nl) - (buf_.data() + head_);
      if (!skipping) {
        std::string_view l(buf_.data() + head_, len);
        if (l.ends_with('\r')) l.remove_suffix(1);
        long_.assign(l);
      }
      head_ += len + 1;
      *line = long_;
      return true;
    }
    // A full buffer without a line feed would leave fill() no room, so it is emptied here. Of a
    // line of 40,000 bytes the first 16,384 are kept, the next 16,384 dropped, and the last 7,232
    // passed over once their line feed is found.
    if (static_cast<int64_t>(avail) >= kBuffer) {
      if (!skipping) long_.assign(buf_.data() + head_, avail);
      skipping = true;
      head_ = buf_.size();
    }
    if (!fill()) {
      const size_t rest = buf_.size() - head_;
      // A long line that stops exactly where the buffer was emptied has no rest, but must still be
      // returned.
      if (rest == 0 && !skipping) return false;
      if (!skipping) long_.assign(buf_.data() + head_, rest);
      head_ = buf_.size();
      *line = long_;
      return true;
    }
  }
}

// The start offset also moves over lines without a stamp, so it means something only when the
// result is true.
bool LineReader::nextStamped(int64_t* start, int64_t* second) {
  std::string_view line;
  while (next(start, &line)) {
    if (auto sec = stampOf(line)) {
      *second = *sec;
      return true;
    }
  }
  return false;
}

// Relies on stamps that never go down through the file. The lower bound is 0 or the start of a
// line stamped before the wanted second. Each step at least halves the gap, so a file of 1 GiB
// needs at most 14 steps to get down to 64 KiB.
int64_t firstLineAt(const LogFile& f, int64_t second) {
  const int64_t size = f.Size();
  int64_t lo = 0;
  int64_t hi = size;
  while (hi - lo > kWindow) {
    const int64_t mid = lo + (hi - lo) / 2;
    LineReader r(f, mid, hi);
    int64_t at = 0;
    std::string_view skipped;
    // The middle usually falls inside a line, so the piece up to the next line feed is thrown away
    // before a stamp is looked for.
    if (!r.next(&at, &skipped)) {
      hi = mid;
      continue;
    }
    int64_t sec = 0;
    if (r.nextStamped(&at, &sec) && sec < second) {
      lo = at;
    } else {
      hi = mid;
    }
  }
  // The scan runs to the file's end and not to hi, because hi is also lowered when the wanted line
  // begins just after mid, or when no stamp was found between mid and hi.
  LineReader r(f, lo, size);
  int64_t at = 0;
  int64_t sec = 0;
  while (r.nextStamped(&at, &sec)) {
    if (sec >= second) return at;
  }
  return size;
}

core::Result<std::pair<int64_t, int64_t>> logSpanOffsets(const std::string& path, core::Time start,
                                                         core::Time end) {
  auto f = LogFile::Open(path);
  if (!f) return core::Fail(f.error());
  const int64_t from = firstLineAt(*f, start.Unix());
  // Asks for the second after the end, so that the lines of the end's own second are included: for
  // an end of 1030 the range stops at the first line stamped 1031 or later. Unstamped lines before
  // that one are included too.
  const int64_t to = firstLineAt(*f, end.Unix() + 1);
  return std::pair{from, to};
}

}  // namespace vantorel::web

// ---- The routes: a fight's raw lines and one of its lines ----

#include "engine/fight_reader.h"
#include "storage/storage.h"
#include "web/download_name.h"
#include "web/fight_actions.h"
#include "web/fight_log_family.h"
#include "web/fights.h"
#include "web/guard.h"
#include "web/routes.h"
#include "web/set_cache.h"

namespace vantorel::web {

namespace {

constexpr std::string_view kNoLog = "The log with this fight in it wasn't found.";
constexpr std::string_view kLineNotFound = "log line not found";

void plainText(Response& w) {
  w.headers.Set("Content-Type", "text/plain; charset=utf-8");
  w.headers.Set("Cache-Control", "no-store");
}

}  // namespace

std::string LogFinder::logWith(core::Time t, std::string_view character) const {
  if (!status_ || t.IsZero()) return "";
  const LogStatus st = status_();
  std::vector<std::string> folders;
  if (!st.Dir.empty()) folders.push_back(st.Dir);
  folders.insert(folders.end(), st.More.begin(), st.More.end());
  return logWithin(logCandidates(folders, character), t);
}

std::string LogFinder::fightLogFile(core::Time start, std::string_view character) const {
  if (start.IsZero()) return "";
  std::vector<std::string> tries = {named_};
  if (status_) tries.push_back(status_().File);
  // The named log and then the followed one win as soon as they hold the start, whatever the
  // character and however long their span. The folders are searched only after both fail.
  for (const std::string& path : tries) {
    if (!path.empty() && spanOf(path).Holds(start)) return path;
  }
  return logWith(start, character);
}

core::Result<std::string> FightLogFamily::fightLine(std::string_view session, int64_t id, int64_t line) const {
  const bool running = session == "live" || (store_ != nullptr && session == store_->SessionID());
  if (running && tracker_ != nullptr) {
    if (auto text = tracker_->LineText(id, line)) return *text;
  }
  // Reached when the tracker didn't have the line. "live" is not looked up in the store, but the
  // store's own session id is, after a flush.
  if (store_ == nullptr || session == "live") return core::Fail(std::string(kLineNotFound));
  if (auto ok = checkSession(session); !ok) return core::Fail(ok.error());
  if (running) store_->Flush();
  storage::HeaderRef record;
  if (auto h = store_->Header(session, id)) {
    record = *h;
  } else if (auto a = store_->ArchivedHeader(session, id)) {
    record = *a;
  } else {
    return core::Fail("saved fight not found");
  }
  std::vector<std::string> lines;
  if (auto st = store_->Lines(*record, &lines); !st) {
    return core::Fail("could not read the saved fight: " + st.error().message());
  }
  if (line < 0 || line >= static_cast<int64_t>(lines.size())) return core::Fail(std::string(kLineNotFound));
  return std::move(lines[static_cast<size_t>(line)]);
}

void FightLogFamily::Register(RouteTable& table) const {
  table.Add("GET", "/encounters/{session}/{id}/line", "handleLogLine", this, &FightLogFamily::handleLogLine);
  // A fight's log runs to megabytes of text that shrinks several times.
  table.Add("GET", "/encounters/{session}/{id}/log", "handleFightLog",
            gzipped(memberHandler(this, &FightLogFamily::handleFightLog)));
}

void FightLogFamily::handleFightLog(const Request& r, Response& w) const {
  // The raw log holds chat and tells: only this PC reads it.
  if (!isLocalRequest(r)) return Error(w, 403, kOnlyThisPC);
  const std::string session = r.PathValue("session");
  const std::string ref = r.PathValue("id");
  core::Time start;
  core::Time end;
  std::string title;
  std::string character;
  bool picked = false;
  std::vector<storage::HeaderRef> records;
  engine::FightPtr fight;
  if (isZoneRef(ref)) {
    auto run = sets_.zoneRunFor(session, ref);
    if (!run) return Error(w, 404, run.error().message());
    start = run->Start;
    end = run->End;
    title = run->Zone;
    picked = run->Picked;
    records = run->Headers;
    if (!records.empty()) character = records.front()->Player;
  } else {
    auto loaded = fights_.loadRef(session, ref);
    if (!loaded) return Error(w, 404, loaded.error().message());
    fight = loaded->Fight;
    start = fight->StartTime;
    end = fight->SpanEnd();
    title = fight->Title;
    if (loaded->Record) {
      records.push_back(loaded->Record);
      character = loaded->Record->Player;
    }
  }
  plainText(w);
  if (r.Query("save") == "1") {
    w.headers.Set("Content-Disposition",
                  attachmentHeader(logFileName(title.empty() ? "Unknown Encounter" : title, start)));
  }
  // A picked set goes straight to the saved lines: the range copied from a log is one unbroken
  // stretch and would take in whatever was logged between the picked fights.
  if (!picked) {
    const std::string path = logs_.fightLogFile(start, character);
    if (!path.empty()) {
      auto range = logSpanOffsets(path, start, end);
      auto f = LogFile::Open(path);
      if (range && range->first < range->second && f) {
        const int64_t n = range->second - range->first;
        w.body.resize(static_cast<size_t>(n));
        int64_t got = 0;
        while (got < n) {
          const int64_t k = f->ReadAt(range->first + got, w.body.data() + got, n - got);
          if (k <= 0) break;
          got += k;
        }
        w.body.resize(static_cast<size_t>(got));
        if (got > 0) {
          w.headers.Set("X-Log-Source", "log");
          return;
        }
      }
    }
  }
  w.body.clear();
  const auto write = [&w](std::string_view line) {
    w.body.append(line);
    w.body.append("\r\n");
  };
  for (const storage::HeaderRef& h : records) {
    std::vector<std::string> lines;
    if (store_ == nullptr || !store_->Lines(*h, &lines)) continue;
    for (const std::string& line : lines) write(line);
  }
  // For a zone run the fight is null, so only a single fight can fall back on the lines it holds
  // in memory.
  if (w.body.empty() && fight != nullptr) {
    for (std::string_view line : fight->RawLines) write(line);
  }
  if (w.body.empty()) {
    // This header was set before it was known whether there are any lines. Left in place, it would
    // have the browser save the error text as a file.
    w.headers.Del("Content-Disposition");
    return Error(w, 404, kNoLog);
  }
  w.headers.Set("X-Log-Source", "saved");
}

void FightLogFamily::handleLogLine(const Request& r, Response& w) const {
  if (!isLocalRequest(r)) return Error(w, 403, kOnlyThisPC);
  const std::string e = r.Query("e");
  uint64_t n = 0;
  // At most ten digits keep stoull from overflowing. 5000000000 gets through here and is then
  // refused by the 32-bit limit.
  const bool digits = !e.empty() && e.size() <= 10 && e.find_first_not_of("0123456789") == std::string::npos;
  if (digits) n = std::stoull(e);
  if (!digits || n == 0 || n > 0xFFFFFFFFull) return Error(w, 400, "bad request");
  const std::string session = r.PathValue("session");
  auto loaded = fights_.loadRef(session, r.PathValue("id"));
  if (!loaded) return Error(w, 404, loaded.error().message());
  const models::Encounter& fight = *loaded->Fight;
  // The request counts events from 1, so n equal to the length is the last event, at index n - 1.
  if (n > static_cast<uint64_t>(fight.Events.Len())) return Error(w, 404, "event not found");
  const std::optional<int64_t> lineNo = fight.Events.LineNo(static_cast<int64_t>(n - 1));
  if (!lineNo) return Error(w, 404, kLineNotFound);
  auto line = fightLine(session, fight.ID, *lineNo);
  if (!line) return Error(w, 404, line.error().message());
  plainText(w);
  w.body = std::move(*line);
}

}  // namespace vantorel::web
