// Finding a fight in a large game log: a log of several hundred MB (one
// stamped line after another, ten a second, with chat and an occasional
// very long line) is written to a scratch file, then the byte range of
// fights spread over it is found as the raw-log route finds it. It prints
// each search's time and the bytes it read.
//
//   build/bench/fight_log_bench [megabytes] [fights]
//
// The goal is a few 64 KiB probes per search: well under 2 MiB read, and
// milliseconds, whatever the log's size. Measure a Release build without
// sanitizers.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "web/fight_log.h"

namespace vantorel {
namespace {

constexpr int64_t kFirst = 1700000000;
constexpr int kPerSecond = 10;

// writeLog writes about mb megabytes and gives the last second written.
int64_t writeLog(const std::string& path, int64_t mb) {
  std::ofstream out(path, std::ios::binary);
  const int64_t want = mb << 20;
  int64_t written = 0;
  int64_t sec = kFirst;
  std::string line;
  for (int64_t n = 0; written < want; ++n) {
    if (n % kPerSecond == 0 && n > 0) ++sec;
    if (n % 100'000 == 99'999) {
      line = fmt::format("({})[Tue Nov 14 22:13:20 2023] Bryn says, \"{}\"\r\n", sec, std::string(20'000, 'z'));
    } else if (n % 7 == 3) {
      line = fmt::format("({})[Tue Nov 14 22:13:20 2023] Aldar tells the raid, \"pull in {}\"\r\n", sec, n % 60);
    } else {
      line = fmt::format("({})[Tue Nov 14 22:13:20 2023] YOU hit a gnoll for {} crushing damage.\r\n", sec,
                         100 + n % 900);
    }
    out << line;
    written += static_cast<int64_t>(line.size());
  }
  return sec;
}

}  // namespace
}  // namespace vantorel

int main(int argc, char** argv) {
  using namespace vantorel;
  const int64_t mb = argc > 1 ? std::atoll(argv[1]) : 400;
  const int fights = argc > 2 ? std::atoi(argv[2]) : 8;
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "vantorel_fight_log_bench";
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "eq2log_Aldar.txt").string();
  const auto w0 = std::chrono::steady_clock::now();
  const int64_t last = writeLog(path, mb);
  fmt::print("wrote {} MB ({} s of log) in {:.1f} s\n", std::filesystem::file_size(path) >> 20, last - kFirst,
             std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count());

  int64_t worst = 0;
  for (int i = 0; i < fights; ++i) {
    // A two-minute fight somewhere in the log.
    const int64_t start = kFirst + (last - kFirst - 120) * (2 * i + 1) / (2 * fights);
    auto f = web::LogFile::Open(path);
    if (!f) {
      fmt::print(stderr, "{}\n", f.error().message());
      return 1;
    }
    const auto t0 = std::chrono::steady_clock::now();
    const int64_t from = web::firstLineAt(*f, start);
    const int64_t to = web::firstLineAt(*f, start + 120 + 1);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    worst = std::max(worst, f->BytesRead());
    fmt::print("fight at +{:>7} s: bytes {:>10}-{:>10} ({:>6} KiB of lines), {:6.2f} ms, read {:>5} KiB\n",
               start - kFirst, from, to, (to - from) >> 10, ms, f->BytesRead() >> 10);
  }
  fmt::print("most read in one search: {} KiB (goal: under 2048 KiB)\n", worst >> 10);
  std::filesystem::remove_all(dir);
  return 0;
}
