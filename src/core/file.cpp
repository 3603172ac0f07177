/*
 * Owns POSIX file descriptors and turns failed calls into errors that name the operation and the
 * path. A negative fd_ means closed, and reading, seeking or asking for the size then gives EBADF
 * without a system call. Moving a file leaves -1 behind, so one object alone closes the
 * descriptor. The helpers at the end make folder chains and read whole files through the same
 * class.
 */
#include "core/file.h"

#include <cerrno>
#include <filesystem>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantorel::core {

File::File(File&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), name_(std::move(other.name_)) {}

File& File::operator=(File&& other) noexcept {
  // Without this test a self-move would close the descriptor it is meant to keep.
  if (this != &other) {
    (void)Close();
    fd_ = std::exchange(other.fd_, -1);
    name_ = std::move(other.name_);
  }
  return *this;
}

File::~File() { (void)Close(); }

Result<File> File::Open(std::string_view path) {
  std::string p(path);
  int fd;
  do {
    fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Fail(OSError("open", p, errno));
  return File(fd, std::move(p));
}

Result<size_t> File::Read(char* buf, size_t n) {
  if (fd_ < 0) return Fail(OSError("read", name_, EBADF));
  for (;;) {
    ssize_t r = ::read(fd_, buf, n);
    if (r >= 0) return static_cast<size_t>(r);
    if (errno != EINTR) return Fail(OSError("read", name_, errno));
  }
}

// pread may return fewer bytes than asked before the end of the file, so the loop goes on until n
// bytes are in or a read gives 0. On an error the bytes already read are not reported.
Result<size_t> File::ReadAt(char* buf, size_t n, int64_t offset) {
  if (fd_ < 0) return Fail(OSError("read", name_, EBADF));
  size_t done = 0;
  while (done < n) {
    ssize_t r = ::pread(fd_, buf + done, n - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (r < 0) {
      if (errno == EINTR) continue;
      return Fail(OSError("read", name_, errno));
    }
    if (r == 0) break;
    done += static_cast<size_t>(r);
  }
  return done;
}

Result<int64_t> File::Seek(int64_t offset, int whence) {
  if (fd_ < 0) return Fail(OSError("seek", name_, EBADF));
  off_t r = ::lseek(fd_, static_cast<off_t>(offset), whence);
  if (r < 0) return Fail(OSError("seek", name_, errno));
  return static_cast<int64_t>(r);
}

Result<int64_t> File::Size() const {
  if (fd_ < 0) return Fail(OSError("stat", name_, EBADF));
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return Fail(OSError("stat", name_, errno));
  return static_cast<int64_t>(st.st_size);
}

Status File::Close() {
  if (fd_ < 0) return {};
  // Cleared before close(), so that the destructor cannot close the same number again after it may
  // have been given to another file.
  int fd = std::exchange(fd_, -1);
  // The descriptor is gone after close() whatever it returns; EINTR must not
  // be retried on Linux.
  if (::close(fd) != 0 && errno != EINTR) return Fail(OSError("close", name_, errno));
  return {};
}

Status MakeDirs(std::string_view path) {
  if (path.empty()) return {};
  std::string p;
  const std::filesystem::path whole(path);
  // "a/b" makes "a" and then "a/b". The root and the empty part left by a trailing slash have
  // nothing to make.
  for (const auto& part : whole) {
    p = p.empty() ? part.string() : (std::filesystem::path(p) / part).string();
    if (part == "/" || part.empty()) continue;
    if (::mkdir(p.c_str(), 0755) == 0) continue;
    // Saved at once, because the stat call below may overwrite errno.
    const int e = errno;
    struct stat st {};
    // stat follows links, so a link to a folder counts as one. Anything else in the way is
    // reported as ENOTDIR.
    if (e == EEXIST && ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    return Fail(OSError("mkdir", p, e == EEXIST ? ENOTDIR : e));
  }
  return {};
}

Result<std::string> ReadFile(std::string_view path) {
  auto file = File::Open(path);
  if (!file) return Fail(file.error());
  std::string text;
  char buf[16384];
  for (;;) {
    auto n = file->Read(buf, sizeof buf);
    if (!n) return Fail(n.error());
    // Only a read of 0 bytes marks the end; a short read just means another round.
    if (*n == 0) return text;
    text.append(buf, *n);
  }
}

}  // namespace vantorel::core
