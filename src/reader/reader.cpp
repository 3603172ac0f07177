#include "reader/reader.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "core/strings.h"

namespace vantorel::reader {
namespace {

using namespace std::chrono_literals;

constexpr size_t kParseChunk = 64 * 1024;
constexpr size_t kTailChunk = 4 * 1024;
constexpr int64_t kBackBlock = 64 * 1024;
constexpr int64_t kStopCheckEvery = 4096;
constexpr std::string_view kUnknownZone = "Unknown Zone";

std::string_view trimLineEnd(std::string_view s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

// LineSplitter cuts a stream that arrives in chunks into lines. It keeps at
// most kMaxLineBytes of a line that has not ended yet: once a line grows
// past that, its text is dropped and the rest of it, up to its line feed,
// is skipped as it arrives.
class LineSplitter {
 public:
  // Feed hands each line that ends in the chunk to on_line (without its line
  // feed) and reports each overlong line, when its line feed arrives, to
  // on_overlong. Either returns false to stop; Feed then returns false.
  template <typename OnLine, typename OnOverlong>
  bool Feed(std::string_view chunk, OnLine&& on_line, OnOverlong&& on_overlong) {
    while (!chunk.empty()) {
      const size_t nl = chunk.find('\n');
      const bool complete = nl != std::string_view::npos;
      const std::string_view piece = complete ? chunk.substr(0, nl) : chunk;
      chunk.remove_prefix(complete ? nl + 1 : chunk.size());

      if (!overlong_ && pending_.size() + piece.size() > static_cast<size_t>(kMaxLineBytes)) {
        overlong_ = true;
        pending_.clear();
      }
      if (!complete) {
        if (!overlong_) pending_.append(piece);
        continue;
      }
      bool go;
      if (overlong_) {
        overlong_ = false;
        go = on_overlong();
      } else if (pending_.empty()) {
        go = on_line(piece);
      } else {
        pending_.append(piece);
        go = on_line(std::string_view(pending_));
        pending_.clear();
      }
      if (!go) return false;
    }
    return true;
  }

  // The line begun but not ended yet, and whether it is an overlong one.
  const std::string& Pending() const { return pending_; }
  bool Overlong() const { return overlong_; }

  void Reset() {
    pending_.clear();
    overlong_ = false;
  }

 private:
  std::string pending_;
  bool overlong_ = false;
};

// waitOrStop waits `poll` or until stop fires; true when it fired.
bool waitOrStop(const std::stop_token& stop, core::Duration poll) {
  if (!stop.stop_possible()) {
    std::this_thread::sleep_for(poll);
    return false;
  }
  std::mutex mu;
  std::condition_variable_any cv;
  std::unique_lock lock(mu);
  cv.wait_for(lock, stop, poll, [] { return false; });
  return stop.stop_requested();
}

}  // namespace

const core::Error& ErrStopped() {
  static const core::Error err("stopped", std::make_error_code(std::errc::operation_canceled));
  return err;
}

bool IsStopped(const core::Error& err) {
  return err.code() == ErrStopped().code() && err.message() == ErrStopped().message();
}

core::Result<ReadStats> ParseReader(core::Reader& stream, const LineHandler& handler,
                                    std::stop_token stop) {
  ReadStats stats;
  bool stopped = false;
  auto on_line = [&](std::string_view line) {
    if (stats.Lines % kStopCheckEvery == 0 && stop.stop_requested()) {
      stopped = true;
      return false;
    }
    handler(trimLineEnd(line));
    ++stats.Lines;
    return true;
  };
  auto on_overlong = [&] {
    ++stats.Skipped;
    return true;
  };

  LineSplitter lines;
  std::vector<char> buf(kParseChunk);
  for (;;) {
    auto n = stream.Read(buf.data(), buf.size());
    if (!n) return core::Fail(core::Wrap(kReadErrorPrefix, n.error()));
    if (*n == 0) break;
    if (!lines.Feed(std::string_view(buf.data(), *n), on_line, on_overlong)) {
      if (stopped) return core::Fail(ErrStopped());
    }
    // Looked at between blocks too: a stream that never ends a line hands
    // no line on, and must still stop when asked.
    if (stop.stop_requested()) return core::Fail(ErrStopped());
  }
  if (lines.Overlong()) {
    ++stats.Skipped;
  } else if (!lines.Pending().empty()) {
    if (!on_line(lines.Pending())) return core::Fail(ErrStopped());
  }
  return stats;
}

core::Result<ReadStats> ParseFile(core::File& file, const LineHandler& handler) {
  return ParseReader(file, handler, {});
}

namespace internal {

core::Status tail(core::File& file, const LineHandler& handler, std::stop_token stop,
                  core::Duration poll, ReadStats* stats) {
  auto start = file.Seek(0, SEEK_CUR);
  if (!start) return core::Fail(core::Wrap("error reading live stream: ", start.error()));
  int64_t pos = *start;

  ReadStats unused;
  ReadStats& counts = stats != nullptr ? *stats : unused;
  auto on_line = [&](std::string_view line) {
    ++counts.Lines;
    handler(trimLineEnd(line));
    return true;
  };
  // An overlong line keeps its place in the log as an empty line.
  auto on_overlong = [&] {
    ++counts.Lines;
    ++counts.Skipped;
    handler(std::string_view());
    return true;
  };

  LineSplitter lines;
  std::vector<char> buf(kTailChunk);
  for (;;) {
    auto n = file.Read(buf.data(), buf.size());
    if (!n) return core::Fail(core::Wrap("error reading live stream: ", n.error()));
    if (*n > 0) {
      lines.Feed(std::string_view(buf.data(), *n), on_line, on_overlong);
      pos += static_cast<int64_t>(*n);
      continue;
    }
    // At the end of the file: the partial line, if any, waits for its end.
    if (waitOrStop(stop, poll)) return {};
    auto size = file.Size();
    if (size && *size < pos) {
      if (auto r = file.Seek(0, SEEK_SET); !r) {
        return core::Fail(core::Wrap("error rewinding truncated log: ", r.error()));
      }
      lines.Reset();
      pos = 0;
    }
  }
}

}  // namespace internal

core::Status TailFileUntil(core::File& file, const LineHandler& handler, std::stop_token stop,
                           ReadStats* stats) {
  return internal::tail(file, handler, std::move(stop), 100ms, stats);
}

core::Result<regex::ZoneEntry> FindLastZoneEntry(std::string_view path) {
  auto opened = core::File::Open(path);
  if (!opened) {
    return core::Fail(core::WrapOS(fmt::format("failed to open file {}: ", core::Quote(path)),
                                   opened.error()));
  }
  core::File& file = *opened;
  auto size = file.Size();
  if (!size) return core::Fail(core::Wrap("failed to stat file: ", size.error()));

  auto zone_of = [](std::string_view line) { return regex::ExtractZoneEntry(trimLineEnd(line)); };

  // carry is the start of a line whose beginning lies in an earlier block.
  // A line that grows past kMaxLineBytes cannot be a zone entry: its text is
  // dropped as soon as it is that long, so memory stays bounded.
  std::string carry;
  bool carry_overlong = false;
  std::vector<char> buf(kBackBlock);
  int64_t end = *size;
  while (end > 0) {
    const int64_t begin = end > kBackBlock ? end - kBackBlock : 0;
    const size_t want = static_cast<size_t>(end - begin);
    if (auto r = file.Seek(begin, SEEK_SET); !r) {
      return core::Fail(core::Wrap("error seeking in file: ", r.error()));
    }
    size_t got = 0;
    while (got < want) {
      auto n = file.Read(buf.data() + got, want - got);
      if (!n) return core::Fail(core::Wrap("error reading file backwards: ", n.error()));
      if (*n == 0) break;  // the file shrank: take what is there
      got += *n;
    }
    end = begin;
    std::string_view block(buf.data(), got);

    // A zone name ends at a carriage return as at a line feed: a log with
    // carriage returns alone is searched line by line too.
    const size_t last = block.find_last_of("\r\n");
    if (last == std::string_view::npos) {
      if (!carry_overlong) {
        carry.insert(0, block);
        if (carry.size() > static_cast<size_t>(kMaxLineBytes)) {
          carry.clear();
          carry_overlong = true;
        }
      }
      continue;
    }
    // The line that ends the block continues in the carried text.
    if (!carry_overlong) {
      std::string line(block.substr(last + 1));
      line += carry;
      if (auto z = zone_of(line)) return *z;
    }
    // The complete lines inside the block, from the last one back. Most
    // blocks hold no zone entry at all; one search for the words every
    // entry has skips them without looking at each line.
    std::string_view rest = block.substr(0, last);
    if (!core::Contains(rest, regex::kZoneEntryWords)) {
      rest = rest.substr(0, std::min(rest.find_first_of("\r\n"), rest.size()));
    }
    for (size_t nl = rest.find_last_of("\r\n"); nl != std::string_view::npos; nl = rest.find_last_of("\r\n")) {
      if (auto z = zone_of(rest.substr(nl + 1))) return *z;
      rest = rest.substr(0, nl);
    }
    carry.assign(rest);
    carry_overlong = false;
  }
  if (!carry_overlong && !carry.empty()) {
    if (auto z = zone_of(carry)) return *z;
  }
  return regex::ZoneEntry{std::string(kUnknownZone), core::Time()};
}

}  // namespace vantorel::reader
