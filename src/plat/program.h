#ifndef VANTOREL_PLAT_PROGRAM_H_
#define VANTOREL_PLAT_PROGRAM_H_

#include <unistd.h>

#include <optional>
#include <string>
#include <string_view>

// Finding the system's helper programs, which the program runs but never
// links.
namespace vantorel::plat {

// FindProgram gives the path of an executable file of that name in the
// folders of a PATH-style list (an empty entry is the working folder), or
// nothing.
std::optional<std::string> FindProgram(std::string_view name, std::string_view path);

// Fd closes a file descriptor when it goes; the pipes to those programs
// are held in them.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { Close(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

}  // namespace vantorel::plat

#endif  // VANTOREL_PLAT_PROGRAM_H_
