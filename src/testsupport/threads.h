#ifndef VANTOREL_TESTSUPPORT_THREADS_H_
#define VANTOREL_TESTSUPPORT_THREADS_H_

// What the kernel shows of this process's threads and open files, so that
// a test can wait for another thread to reach a point (asleep in a wait,
// at the end of a file it reads, ended) instead of sleeping and hoping.

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace vantorel::testsupport {

// ThreadID is the kernel's id of the calling thread.
inline pid_t ThreadID() { return ::gettid(); }

// ThreadState is the state letter the kernel shows for a thread of this
// process: 'R' running or ready to, 'S' asleep in a wait (a lock, a
// condition, a poll), 'D' in a disk wait; 0 once the thread has ended.
inline char ThreadState(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return 0;
  // "tid (name) S ...": the name may hold spaces and parentheses.
  const size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return 0;
  return stat[close + 2];
}

// Asleep: the thread waits in the kernel for something to wake it.
inline bool Asleep(pid_t tid) { return ThreadState(tid) == 'S'; }

// Ended: the thread is gone.
inline bool Ended(pid_t tid) { return ThreadState(tid) == 0; }

// ReadOffset is the furthest offset at which this process holds the file
// at path open, or -1 when it holds it nowhere: how far a reader of the
// file has read.
inline int64_t ReadOffset(const std::filesystem::path& path) {
  std::error_code ec;
  const std::filesystem::path want = std::filesystem::canonical(path, ec);
  if (ec) return -1;
  int64_t best = -1;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    std::error_code link_ec;
    if (std::filesystem::read_symlink(e.path(), link_ec) != want || link_ec) continue;
    std::ifstream info("/proc/self/fdinfo/" + e.path().filename().string());
    std::string key;
    int64_t pos = -1;
    if (info >> key >> pos && key == "pos:" && pos > best) best = pos;
  }
  return best;
}

// ReadToEnd: a reader of this process holds the file at path open at its
// current end.
inline bool ReadToEnd(const std::filesystem::path& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  return !ec && ReadOffset(path) == static_cast<int64_t>(size);
}

}  // namespace vantorel::testsupport

#endif  // VANTOREL_TESTSUPPORT_THREADS_H_
