#ifndef VANTOREL_CORE_FILE_H_
#define VANTOREL_CORE_FILE_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "core/error.h"

namespace vantorel::core {

// Reader is a source of bytes read in order (a file, a counting wrapper, an
// in-memory text in tests).
class Reader {
 public:
  virtual ~Reader() = default;
  // Read reads up to n bytes into buf and returns how many it read; 0 means
  // the end of the stream (n > 0). A failure is returned as an error.
  virtual Result<size_t> Read(char* buf, size_t n) = 0;
};

// TextReader reads a text held in memory, which must outlive it.
class TextReader final : public Reader {
 public:
  explicit TextReader(std::string_view text) : rest_(text) {}
  Result<size_t> Read(char* buf, size_t n) override {
    const size_t k = std::min(n, rest_.size());
    std::memcpy(buf, rest_.data(), k);
    rest_.remove_prefix(k);
    return k;
  }

 private:
  std::string_view rest_;
};

// File is an open operating-system file, closed when the object goes. Errors
// name the operation and the path as the C library words them ("read
// /x/eq2log_A.txt: Is a directory"). Not safe for use by two threads at once.
class File final : public Reader {
 public:
  File() = default;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() override;

  // Open opens the file at path for reading.
  static Result<File> Open(std::string_view path);

  bool is_open() const { return fd_ >= 0; }
  const std::string& name() const { return name_; }

  // Read reads from the current offset and advances it.
  Result<size_t> Read(char* buf, size_t n) override;
  // ReadAt reads up to n bytes at the given offset without moving the
  // current offset; it stops short only at the end of the file.
  Result<size_t> ReadAt(char* buf, size_t n, int64_t offset);
  // Seek moves the current offset (whence: SEEK_SET, SEEK_CUR or SEEK_END)
  // and returns the new offset from the start.
  Result<int64_t> Seek(int64_t offset, int whence);
  // Size is the size of the open file itself, whatever its path names now.
  Result<int64_t> Size() const;
  // Close closes the file; closing a closed file does nothing.
  Status Close();

 private:
  File(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  int fd_ = -1;
  std::string name_;
};

// MakeDirs makes the folder at path with its parents (mode 0755); folders
// that exist already are fine, a file in the way is not.
Status MakeDirs(std::string_view path);

// ReadFile reads the whole file at path. The error of a missing file still
// answers Is(std::errc::no_such_file_or_directory).
Result<std::string> ReadFile(std::string_view path);

}  // namespace vantorel::core

#endif  // VANTOREL_CORE_FILE_H_
