#include "simulator/simulator.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "core/duration.h"
#include "core/file.h"
#include "core/strings.h"
#include "regex/header.h"
#include "regex/numbers.h"

namespace vantorel::simulator {

namespace {

constexpr size_t kReadBuffer = 64 << 10;
constexpr size_t kCopyBuffer = 4 << 10;

// waitOrStop waits on the steady clock; false when the stop signal fired.
bool waitOrStop(core::Duration d, std::stop_token stop) {
  std::mutex mu;
  std::condition_variable_any cv;
  std::unique_lock lock(mu);
  const auto until = std::chrono::steady_clock::now() + d;
  return !cv.wait_until(lock, stop, until, [] { return false; }) && !stop.stop_requested();
}

// roundTo rounds d to a multiple of m, halves away from zero.
core::Duration roundTo(core::Duration d, core::Duration m) {
  auto r = d % m;
  if (r < core::Duration::zero()) r = -r;
  const auto down = d < core::Duration::zero() ? d + r : d - r;
  if (r + r < m) return down;
  return d < core::Duration::zero() ? down - m : down + m;
}

// trimLineEnd removes every trailing carriage return and line feed.
std::string_view trimLineEnd(std::string_view s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// CopyFile is the replay's copy file, flushed and closed when it goes.
class CopyFile {
 public:
  ~CopyFile() { Close(); }
  std::FILE* get() const { return f_; }

  core::Status Open(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash != std::string::npos) {
      const std::string dir = path.substr(0, slash);
      if (!dir.empty() && dir != ".") (void)core::MakeDirs(dir);
    }
    int fd;
    do {
      fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      return core::Fail(core::WrapOS(fmt::format("failed to open simulation output file {}: ", core::Quote(path)),
                                   core::OSError("open", path, errno)));
    }
    f_ = ::fdopen(fd, "w");
    if (f_ == nullptr) {
      const int err = errno;
      ::close(fd);
      return core::Fail(core::WrapOS(fmt::format("failed to open simulation output file {}: ", core::Quote(path)),
                                   core::OSError("open", path, err)));
    }
    std::setvbuf(f_, buffer_, _IOFBF, sizeof buffer_);
    return {};
  }

  void Flush() {
    if (f_ != nullptr) std::fflush(f_);
  }

  void Close() {
    if (f_ != nullptr) std::fclose(f_);  // flushes
    f_ = nullptr;
  }

 private:
  std::FILE* f_ = nullptr;
  char buffer_[kCopyBuffer];
};

// LineReader hands out the stream's lines with their line feed, through a
// 64 KiB buffer; the last piece may have none. A line longer than
// reader::kMaxLineBytes is never held whole: it comes out empty, with
// `overlong` set, once its line feed (or the stream's end) is reached.
class LineReader {
 public:
  explicit LineReader(core::Reader& in) : in_(in), buf_(kReadBuffer, '\0') {}

  // Next gives the next line with its line feed, or at the end of the
  // stream what is left without one (possibly empty) with `end` set.
  core::Result<std::string> Next(bool& end, bool& overlong) {
    std::string line;
    overlong = false;
    // `text` is the piece without its line feed, the part that counts.
    const auto keep = [&](std::string_view piece, size_t text) {
      if (!overlong && line.size() + text > static_cast<size_t>(reader::kMaxLineBytes)) {
        overlong = true;
        line.clear();
        line.shrink_to_fit();
      }
      if (!overlong) line.append(piece);
    };
    for (;;) {
      const std::string_view avail(buf_.data() + pos_, len_ - pos_);
      const auto nl = avail.find('\n');
      if (nl != std::string_view::npos) {
        keep(avail.substr(0, nl + 1), nl);
        pos_ += nl + 1;
        end = false;
        return line;
      }
      keep(avail, avail.size());
      pos_ = len_ = 0;
      auto n = in_.Read(buf_.data(), buf_.size());
      if (!n) return core::Fail(n.error());
      if (*n == 0) {
        end = true;
        return line;
      }
      len_ = *n;
    }
  }

 private:
  core::Reader& in_;
  std::string buf_;
  size_t pos_ = 0;
  size_t len_ = 0;
};

}  // namespace

std::unique_ptr<Simulator> New(Config config, reader::LineHandler handler) {
  if (config.Speed <= 0) config.Speed = 1;
  if (config.MaxIdleSilence <= core::Duration::zero()) config.MaxIdleSilence = std::chrono::seconds(8);
  if (config.ProgressInterval <= core::Duration::zero()) config.ProgressInterval = std::chrono::seconds(3);
  std::unique_ptr<Simulator> s(new Simulator());
  s->Config = std::move(config);
  s->Handler = std::move(handler);
  s->Wait = waitOrStop;
  return s;
}

void Simulator::DispatchLine(std::string_view line, std::FILE* copy) {
  linesSent_.fetch_add(1);
  if (copy != nullptr) {
    std::fwrite(line.data(), 1, line.size(), copy);
    std::fputc('\n', copy);
    std::fflush(copy);
  }
  if (Handler) Handler(line);
}

core::Status Simulator::Run(core::Reader& in) {
  CopyFile copy;
  if (!Config.OutputFile.empty()) {
    if (auto st = copy.Open(Config.OutputFile); !st) return st;
  }
  const std::stop_token stop = stop_.get_token();
  const WaitFn wait = Wait ? Wait : WaitFn(waitOrStop);

  LineReader lines(in);
  const core::Time start = Clock->Now();
  core::Time window = start;
  int64_t first = 0, last = 0, previous = 0;
  const auto in_log = [&] { return core::DurationText(std::chrono::seconds(last - first)); };

  for (;;) {
    if (stop.stop_requested()) return {};
    bool end = false, overlong = false;
    auto raw = lines.Next(end, overlong);
    if (!raw) return core::Fail(core::Wrap("error reading simulation file: ", raw.error()));
    if (overlong) skipped_.fetch_add(1);
    const std::string_view line = trimLineEnd(*raw);
    if (end) {
      // A last piece without a line end is still a line; it waits for nothing.
      if (!line.empty()) DispatchLine(line, copy.get());
      break;
    }
    if (line.empty()) continue;

    const regex::Header head = regex::ParseHeader(line);
    if (!head.Err && head.Epoch > 0) {
      if (first == 0) first = last = previous = head.Epoch;
      if (head.Epoch > previous) {
        core::Duration gap = std::chrono::seconds(head.Epoch - previous);
        if (Config.MaxIdleSilence < gap) gap = Config.MaxIdleSilence;
        if (Config.Speed > 0) {
          const auto scaled = core::Duration(static_cast<int64_t>(static_cast<double>(gap.count()) / Config.Speed));
          if (!wait(scaled, stop)) return {};
        }
        previous = last = head.Epoch;
      } else {
        // The same second or an earlier one: no wait, and a step back
        // never makes the next line wait for time already waited.
        last = head.Epoch;
      }
    }
    DispatchLine(line, copy.get());

    const core::Time now = Clock->Now();
    if (now - window >= Config.ProgressInterval) {
      Log.Info(fmt::format("[Simulation] {} lines replayed (Real: {}, In-Log: {}) | Speed: {:.1f}x",
                           regex::FormatWithCommas(LinesSent()),
                           core::DurationText(roundTo(now - start, std::chrono::seconds(1))), in_log(),
                           Config.Speed));
      window = now;
    }
  }
  copy.Flush();
  Log.Info(fmt::format("[Simulation Complete] Replayed {} lines in {} (Simulated {} of in-game time).",
                       regex::FormatWithCommas(LinesSent()),
                       core::DurationText(roundTo(Clock->Now() - start, std::chrono::milliseconds(1))), in_log()));
  return {};
}

}  // namespace vantorel::simulator
