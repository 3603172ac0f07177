#include "atomicfile/journal.h"

#include <cerrno>
#include <limits>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantorel::atomicfile {

namespace {

// Once taking room failed it is not tried again.
constexpr off_t kNoRoom = std::numeric_limits<off_t>::max();

// writeAll writes the whole text at the file's end; gives errno or 0.
int writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

// mendCut ends a file whose last byte is there and not a line feed with one.
core::Status mendCut(int fd, const std::string& path) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return core::Fail(core::OSError("stat", path, errno));
  if (st.st_size == 0) return {};
  char last = 0;
  const ssize_t n = ::pread(fd, &last, 1, st.st_size - 1);
  if (n < 0) return core::Fail(core::OSError("read", path, errno));
  if (n != 1 || last == '\n') return {};
  if (const int err = writeAll(fd, "\n"); err != 0) return core::Fail(core::OSError("write", path, err));
  return {};
}

}  // namespace

core::Result<Journal> Journal::Open(std::string path, const JournalOptions& options) {
  int flags = (options.MendCut ? O_RDWR : O_WRONLY) | O_APPEND | O_CLOEXEC;
  if (options.Create) flags |= O_CREAT;
  if (options.Empty) flags |= O_TRUNC;
  int fd;
  do {
    fd = ::open(path.c_str(), flags, options.Mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return core::Fail(core::OSError("open", path, errno));
  Journal j;
  j.path_ = std::move(path);
  j.fd_ = fd;
  j.options_ = options;
  if (options.MendCut) {
    if (auto s = mendCut(fd, j.path_); !s) return core::Fail(s.error());
  }
  return j;
}

Journal::Journal(Journal&& other) noexcept
    : path_(std::move(other.path_)),
      fd_(std::exchange(other.fd_, -1)),
      options_(other.options_),
      room_(other.room_) {}

Journal& Journal::operator=(Journal&& other) noexcept {
  if (this != &other) {
    close();
    path_ = std::move(other.path_);
    fd_ = std::exchange(other.fd_, -1);
    options_ = other.options_;
    room_ = other.room_;
  }
  return *this;
}

Journal::~Journal() { close(); }

core::Status Journal::Close() {
  if (fd_ < 0) return {};
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) return core::Fail(core::OSError("close", path_, errno));
  return {};
}

void Journal::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

core::Status Journal::Append(std::string_view record) {
  if (fd_ < 0) return core::Fail(core::OSError("write", path_, EBADF));
  struct stat st {};
  const off_t before = ::fstat(fd_, &st) == 0 ? st.st_size : -1;
  const off_t size = static_cast<off_t>(record.size());
  if (options_.RoomStep > 0 && before >= 0 && before + size > room_) {
    // Grown a record at a time between other files, the journal would lie
    // in as many pieces as records, and where the disk is told of every
    // freed piece (mounted with discard) emptying it waits for each.
    const off_t want = (before + size) / options_.RoomStep * options_.RoomStep + options_.RoomStep;
    room_ = ::fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, want) == 0 ? want : kNoRoom;
  }
  int err = writeAll(fd_, record);
  if (err == 0 && options_.Sync && ::fdatasync(fd_) != 0) err = errno;
  if (err == 0) return {};
  if (before >= 0) {
    (void)::ftruncate(fd_, before);
    room_ = 0;
  }
  return core::Fail(core::OSError("write", path_, err));
}

void Journal::Clear() {
  if (fd_ < 0) return;
  (void)::ftruncate(fd_, 0);
  room_ = 0;  // the room ahead went with the records
}

}  // namespace vantorel::atomicfile
