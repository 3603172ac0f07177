#include "reader/reader.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <sys/resource.h>
#include <gtest/gtest.h>

#include "testsupport/patience.h"
#include "testsupport/scratch_dir.h"
#include "testsupport/text_reader.h"
#include "testsupport/threads.h"

namespace vantorel::reader {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testsupport::ScratchDir;
using testsupport::TextReader;

constexpr size_t kMiB = 1 << 20;

// RepeatReader serves `count` copies of a byte, then a tail text, without
// holding the copies in memory.
class RepeatReader : public core::Reader {
 public:
  RepeatReader(char c, size_t count, std::string tail) : c_(c), left_(count), tail_(std::move(tail)) {}
  core::Result<size_t> Read(char* buf, size_t n) override {
    if (left_ > 0) {
      size_t k = std::min(n, left_);
      std::fill_n(buf, k, c_);
      left_ -= k;
      return k;
    }
    size_t k = std::min(n, tail_.size() - pos_);
    std::copy_n(tail_.data() + pos_, k, buf);
    pos_ += k;
    return k;
  }

 private:
  char c_;
  size_t left_;
  std::string tail_;
  size_t pos_ = 0;
};

std::vector<std::string> Collect(core::Reader& r, core::Result<ReadStats>* result,
                                 std::stop_token stop = {}) {
  std::vector<std::string> lines;
  *result = ParseReader(r, [&](std::string_view l) { lines.emplace_back(l); }, stop);
  return lines;
}

TEST(ReaderParse, LinesOfAStream) {
  const std::string big(2 * kMiB, 'x');
  const std::string longest(kMiB, 'y');
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> want;
    int64_t skipped;
  } cases[] = {
      {"empty stream", "", {}, 0},
      {"one empty line", "\n", {""}, 0},
      {"CRLF", "a\r\nb\r\n", {"a", "b"}, 0},
      {"every CR at the end goes, others stay", "a\r\r\nb\rc\n\r", {"a", "b\rc", ""}, 0},
      {"last line without line feed", "a\nlast", {"a", "last"}, 0},
      {"blank lines kept", "a\n\n\nb\n", {"a", "", "", "b"}, 0},
      {"overlong line skipped, the rest read", "before\n" + big + "\r\nafter\n", {"before", "after"}, 1},
      {"overlong last line without line feed", "before\n" + big, {"before"}, 1},
      {"two overlong lines in a row", big + "\n" + big + "\nend", {"end"}, 2},
      {"the longest line accepted", longest + "\nz", {longest, "z"}, 0},
      {"one byte more is overlong", longest + "y\nz", {"z"}, 1},
  };
  for (const auto& c : cases) {
    // Whole, and in odd small pieces that cut lines and CRLF pairs apart.
    for (size_t piece : {size_t{1} << 30, size_t{7}, size_t{4096 + 3}}) {
      if (piece == 7 && c.text.size() > 64 * 1024) continue;  // too slow, nothing new
      TextReader r(c.text, piece);
      core::Result<ReadStats> res;
      auto got = Collect(r, &res);
      ASSERT_TRUE(res) << c.name << ": " << res.error().message();
      EXPECT_EQ(got, c.want) << c.name << " piece " << piece;
      EXPECT_EQ(res->Lines, static_cast<int64_t>(c.want.size())) << c.name;
      EXPECT_EQ(res->Skipped, c.skipped) << c.name;
    }
  }
}

long PeakKiB() {
  struct rusage ru {};
  ::getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

TEST(ReaderParse, HugeLineIsNeverHeldWhole) {
  // 256 MiB of one line: a reader that kept it would need that much memory.
  const long before = PeakKiB();
  RepeatReader r('x', 256 * kMiB, "\nok\n");
  core::Result<ReadStats> res;
  auto got = Collect(r, &res);
  ASSERT_TRUE(res);
  EXPECT_THAT(got, ElementsAre("ok"));
  EXPECT_EQ(res->Skipped, 1);
  EXPECT_LT(PeakKiB() - before, 64 * 1024) << "peak memory grew by more than 64 MiB";
}

TEST(ReaderParse, ReadFailureAfterTheLinesBeforeIt) {
  TextReader r("a\nb\npartial", 1 << 30, "read x: Input/output error");
  core::Result<ReadStats> res;
  auto got = Collect(r, &res);
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().message(), "error reading file: read x: Input/output error");
  EXPECT_FALSE(IsStopped(res.error()));
  EXPECT_THAT(got, ElementsAre("a", "b"));
}

TEST(ReaderParse, StopSignal) {
  std::stop_source stopped;
  stopped.request_stop();
  {
    TextReader r("a\nb\n");
    core::Result<ReadStats> res;
    auto got = Collect(r, &res, stopped.get_token());
    ASSERT_FALSE(res);
    EXPECT_TRUE(IsStopped(res.error()));
    EXPECT_EQ(res.error().message(), "stopped");
    EXPECT_TRUE(got.empty());
  }
  {
    TextReader r("");
    core::Result<ReadStats> res;
    Collect(r, &res, stopped.get_token());
    EXPECT_TRUE(res);
  }
  {
    // Stopped at the 5000th line, the last of a block: seen before the
    // next block is read.
    std::string text;
    for (int i = 0; i < 10000; ++i) text += "line\n";
    TextReader r(text, 1000);
    std::stop_source stop;
    int handed = 0;
    auto res = ParseReader(
        r,
        [&](std::string_view) {
          if (++handed == 5000) stop.request_stop();
        },
        stop.get_token());
    ASSERT_FALSE(res);
    EXPECT_TRUE(IsStopped(res.error()));
    EXPECT_EQ(handed, 5000);
  }
}

TEST(ReaderParse, StopInsideOneBlock) {
  {
    // Stopped in the 5000th line of one block: seen before the 8193rd.
    std::string text;
    for (int i = 0; i < 10000; ++i) text += "line\n";
    TextReader r(text, 1 << 30);
    std::stop_source stop;
    int handed = 0;
    auto res = ParseReader(
        r,
        [&](std::string_view) {
          if (++handed == 5000) stop.request_stop();
        },
        stop.get_token());
    ASSERT_FALSE(res);
    EXPECT_TRUE(IsStopped(res.error()));
    EXPECT_EQ(handed, 8192);
  }
}

// StopAfterReads stops a stream's reading once it has served a number of
// blocks.
class StopAfterReads : public core::Reader {
 public:
  StopAfterReads(core::Reader& in, int reads, std::stop_source stop) : in_(in), left_(reads), stop_(stop) {}
  core::Result<size_t> Read(char* buf, size_t n) override {
    ++served;
    if (--left_ == 0) stop_.request_stop();
    return in_.Read(buf, n);
  }
  int served = 0;

 private:
  core::Reader& in_;
  int left_;
  std::stop_source stop_;
};

// A stream with no line end anywhere (as /dev/zero is) stops when asked,
// at the end of the block being read, with nothing of it kept.
TEST(ReaderParse, AStreamWithoutLineEndsStops) {
  const long before = PeakKiB();
  RepeatReader zeros('\0', SIZE_MAX, "");
  std::stop_source stop;
  StopAfterReads r(zeros, 400, stop);
  core::Result<ReadStats> res;
  auto got = Collect(r, &res, stop.get_token());
  ASSERT_FALSE(res);
  EXPECT_TRUE(IsStopped(res.error()));
  EXPECT_EQ(r.served, 400);
  EXPECT_TRUE(got.empty());
  EXPECT_LT(PeakKiB() - before, 64 * 1024) << "peak memory grew by more than 64 MiB";
}

class ReaderFile : public ScratchDir {};

TEST_F(ReaderFile, ParseFileReadsAnOpenFile) {
  auto f = core::File::Open(Write("eq2log_A.txt", "one\r\ntwo\r\n"));
  ASSERT_TRUE(f);
  std::vector<std::string> got;
  auto res = ParseFile(*f, [&](std::string_view l) { got.emplace_back(l); });
  ASSERT_TRUE(res);
  EXPECT_THAT(got, ElementsAre("one", "two"));

  auto dir = core::File::Open(root_.string());
  ASSERT_TRUE(dir);
  res = ParseFile(*dir, [](std::string_view) {});
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().message(), "error reading file: read " + root_.string() + ": Is a directory");
}

// Zone lines as the game writes them.
std::string Zone(int64_t epoch, const std::string& zone) {
  return "(" + std::to_string(epoch) + ")[Tue Nov 14 22:13:20 2023] You have entered " + zone + ".";
}
std::string Say(int64_t epoch, const std::string& text) {
  return "(" + std::to_string(epoch) + ")[Tue Nov 14 22:13:20 2023] You say, \"" + text + "\"";
}

class ReaderZone : public ScratchDir {};

TEST_F(ReaderZone, FindsTheLastZoneEntered) {
  std::string filler;  // 100 KiB of other lines: more than one block
  while (filler.size() < 100 * 1024) filler += Say(1, "filler") + "\r\n";
  const std::string huge(3 * kMiB, 'h');

  struct Case {
    const char* name;
    std::string text;
    const char* zone;
    int64_t at;
  } cases[] = {
      {"empty file", "", "Unknown Zone", 0},
      {"no zone line", Say(1, "hi") + "\n" + Say(2, "there") + "\n", "Unknown Zone", 0},
      {"the last of several", Zone(10, "Antonica") + "\n" + Zone(20, "The Commonlands") + "\n" + Say(30, "x") + "\n",
       "The Commonlands", 20},
      {"only the first line, file larger than a block", Zone(10, "Antonica") + "\r\n" + filler, "Antonica", 10},
      {"first line without anything after it", Zone(10, "Antonica"), "Antonica", 10},
      {"last line without line feed, CRLF", filler + Zone(11, ":tag:Qeynos") + "\r", "Qeynos", 11},
      {"entering combat is no zone", Zone(10, "Antonica") + "\nYou have entered combat by x.\n", "Antonica", 10},
      {"overlong lines before and after", huge + "\n" + Zone(12, "Kunark") + "\n" + huge + "\n" + huge,
       "Kunark", 12},
      {"zone line only at the start, then an overlong line", Zone(13, "Odus") + "\n" + huge, "Odus", 13},
      {"inside a block, blocks without one on both sides", filler + Zone(14, "Halas") + "\n" + filler, "Halas", 14},
      {"carriage returns alone", Zone(10, "Antonica") + "\r" + Zone(20, "Qeynos") + "\r" + Say(30, "x.") + "\r",
       "Qeynos", 20},
      {"carriage returns alone, over blocks", Zone(15, "Freeport") + "\r" + filler + "\r", "Freeport", 15},
  };
  for (const auto& c : cases) {
    auto got = FindLastZoneEntry(Write("eq2log_A.txt", c.text));
    ASSERT_TRUE(got) << c.name << ": " << got.error().message();
    EXPECT_EQ(got->Zone, c.zone) << c.name;
    EXPECT_EQ(got->At.Unix(), c.at) << c.name;
    EXPECT_EQ(got->At.IsZero(), c.at == 0) << c.name;
  }
}

TEST_F(ReaderZone, ZoneLineAcrossABlockBoundary) {
  // Put the zone line so that the last 64 KiB block starts in its middle.
  const std::string zone = Zone(42, "Everfrost");
  std::string after;
  while (after.size() < 64 * 1024 - zone.size() / 2 - 1) after += "x";
  after.resize(64 * 1024 - zone.size() / 2 - 1);
  const std::string text = Say(1, "a") + "\n" + zone + "\n" + after;
  auto got = FindLastZoneEntry(Write("eq2log_A.txt", text));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->Zone, "Everfrost");
  EXPECT_EQ(got->At.Unix(), 42);
}

TEST_F(ReaderZone, MissingFile) {
  const std::string p = Path("nope.txt");
  auto got = FindLastZoneEntry(p);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(),
            "failed to open file \"" + p + "\": No such file or directory");
}

// Following a file.

// Lines collects what a tail hands on and lets the test wait for it.
class Lines {
 public:
  LineHandler Handler() {
    return [this](std::string_view l) {
      std::lock_guard lock(mu_);
      lines_.emplace_back(l);
      cv_.notify_all();
    };
  }
  // WaitFor waits until n lines arrived (the tests' patience at most,
  // never reached when things work) and returns them.
  std::vector<std::string> WaitFor(size_t n) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, testsupport::Patience(), [&] { return lines_.size() >= n; });
    return lines_;
  }
  std::vector<std::string> Now() {
    std::lock_guard lock(mu_);
    return lines_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;
};

class ReaderTail : public ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    path_ = Write("logs/Halls/eq2log_Bob.txt", "old line, already there\n");
    writer_ = std::fopen(path_.c_str(), "ab");
    ASSERT_NE(writer_, nullptr);
    auto f = core::File::Open(path_);
    ASSERT_TRUE(f);
    file_ = std::move(*f);
    ASSERT_TRUE(file_.Seek(0, SEEK_END));  // live mode starts at the end
  }
  void TearDown() override {
    Stop();
    if (writer_) std::fclose(writer_);
    ScratchDir::TearDown();
  }

  void Start(core::Duration poll = 1ms) {
    task_ = std::jthread([this, poll](std::stop_token stop) {
      tailID_ = testsupport::ThreadID();
      result_ = internal::tail(file_, lines_.Handler(), stop, poll, &stats_);
    });
  }
  // CaughtUp waits until the tail has read the open file to its end and
  // waits (asleep) for more: what it read is handed on by then.
  bool CaughtUp() {
    return testsupport::WaitUntil([&] {
      const auto at = file_.Seek(0, SEEK_CUR);
      const auto size = file_.Size();
      const pid_t id = tailID_.load();
      return at && size && *at == *size && id != 0 && testsupport::Asleep(id);
    }, 1ms);
  }
  core::Status Stop() {
    if (task_.joinable()) {
      task_.request_stop();
      task_.join();
    }
    return result_;
  }
  void Append(std::string_view s) {
    std::fwrite(s.data(), 1, s.size(), writer_);
    std::fflush(writer_);
  }

  std::string path_;
  std::FILE* writer_ = nullptr;
  core::File file_;
  Lines lines_;
  std::jthread task_;
  core::Status result_;
  std::atomic<pid_t> tailID_{0};
  ReadStats stats_;  // read only once the task has ended
};

TEST_F(ReaderTail, FollowsAFileThatAThreadAppendsTo) {
  Start();
  std::vector<std::string> want;
  for (int i = 0; i < 2000; ++i) want.push_back("line " + std::to_string(i) + std::string(i % 50, '.'));
  {
    // Another thread writes the lines in uneven pieces, CRLF ends split.
    std::jthread writer([&] {
      std::string all;
      for (const auto& l : want) all += l + "\r\n";
      for (size_t at = 0, step = 1; at < all.size(); at += step, step = step % 997 + 13) {
        Append(std::string_view(all).substr(at, step));
      }
    });
  }
  EXPECT_EQ(lines_.WaitFor(want.size()), want);
  EXPECT_TRUE(Stop());
  EXPECT_EQ(lines_.Now().size(), want.size());
}

TEST_F(ReaderTail, PartialLineWaitsForItsEnd) {
  Start();
  Append("(1)[d] You hit ");
  ASSERT_TRUE(CaughtUp());  // the tail has the start of the line
  EXPECT_TRUE(lines_.Now().empty());
  Append("a gnoll.\r\nnext");
  EXPECT_THAT(lines_.WaitFor(1), ElementsAre("(1)[d] You hit a gnoll."));
  // Stopping drops the partial "next".
  EXPECT_TRUE(Stop());
  EXPECT_THAT(lines_.Now(), ElementsAre("(1)[d] You hit a gnoll."));
}

TEST_F(ReaderTail, StopWakesALongWait) {
  Append("x\n");
  Start(1h);
  // Read, then the hour's wait at the end.
  EXPECT_THAT(lines_.WaitFor(1), ElementsAre("x"));
  ASSERT_TRUE(CaughtUp());
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(Stop());
  EXPECT_LT(std::chrono::steady_clock::now() - t0, testsupport::Patience());
}

TEST_F(ReaderTail, TruncatedLogIsReadAgainFromItsStart) {
  Start();
  Append("first line of the old log\nsecond line of the old log\n");
  lines_.WaitFor(2);
  // The game empties the log and writes on (shorter than what was read).
  std::fclose(writer_);
  writer_ = std::fopen(path_.c_str(), "wb");
  ASSERT_NE(writer_, nullptr);
  Append("fresh\n");
  EXPECT_THAT(lines_.WaitFor(3), ElementsAre("first line of the old log", "second line of the old log", "fresh"));
  Append("more\n");
  EXPECT_THAT(lines_.WaitFor(4).back(), "more");
  EXPECT_TRUE(Stop());
  EXPECT_EQ(lines_.Now().size(), 4u);
  EXPECT_EQ(stats_.Skipped, 0);
}

TEST_F(ReaderTail, TruncatedWhileALineWasHalfWritten) {
  Start();
  Append("done\nhalf of a line that is never fin");
  lines_.WaitFor(1);
  ASSERT_TRUE(CaughtUp());  // the tail holds the half line
  ASSERT_EQ(::truncate(path_.c_str(), 0), 0);
  std::fclose(writer_);
  writer_ = std::fopen(path_.c_str(), "ab");
  Append("new\n");
  EXPECT_THAT(lines_.WaitFor(2), ElementsAre("done", "new"));
}

TEST_F(ReaderTail, ReplacedFileIsNotNoticed) {
  Start();
  Append("one\n");
  lines_.WaitFor(1);
  // A new file takes the log's name; the open file goes on being read.
  const std::string fresh = Write("logs/Halls/new.txt", "");
  fs::rename(fresh, path_);
  std::FILE* other = std::fopen(path_.c_str(), "ab");
  ASSERT_NE(other, nullptr);
  std::fputs("in the new file\n", other);
  std::fclose(other);
  Append("two\n");  // still written to the file that is open
  EXPECT_THAT(lines_.WaitFor(2), ElementsAre("one", "two"));
  ASSERT_TRUE(CaughtUp());  // at the end of the open file, not the new one
  EXPECT_TRUE(Stop());
  EXPECT_THAT(lines_.Now(), ElementsAre("one", "two"));
}

TEST_F(ReaderTail, OverlongLinesKeepTheirPlaceAsEmptyLines) {
  Start();
  // Written at once.
  Append(std::string(2 * kMiB, 'a') + "\r\nafter one\n");
  EXPECT_THAT(lines_.WaitFor(2), ElementsAre("", "after one"));
  // Written in pieces: the rest of the line is dropped up to its end, never
  // handed on as a line of its own.
  for (int i = 0; i < 3; ++i) {
    Append(std::string(600 * 1024, 'b'));
    ASSERT_TRUE(CaughtUp());  // each piece read on its own
  }
  Append("tail of the long line\nafter two\n");
  EXPECT_THAT(lines_.WaitFor(4), ElementsAre("", "after one", "", "after two"));
  EXPECT_TRUE(Stop());
  EXPECT_EQ(lines_.Now().size(), 4u);
  EXPECT_EQ(stats_.Lines, 4);
  EXPECT_EQ(stats_.Skipped, 2);
}

TEST_F(ReaderTail, ReadFailure) {
  auto dir = core::File::Open(root_.string());
  ASSERT_TRUE(dir);
  auto r = TailFileUntil(*dir, [](std::string_view) {}, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "error reading live stream: read " + root_.string() + ": Is a directory");

  core::File closed;
  r = TailFileUntil(closed, [](std::string_view) {}, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message().rfind("error reading live stream: seek", 0), 0u);
}

}  // namespace
}  // namespace vantorel::reader
