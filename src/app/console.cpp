#include "app/console.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <streambuf>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantorel::app {

namespace {

namespace fs = std::filesystem;

// One output: its console (-1 when there is none) and the log file.
struct Tee {
  int console = -1;
  int file = -1;
};

void writeAll(int fd, const char* buf, size_t size) {
  while (fd >= 0 && size > 0) {
    const ssize_t n = ::write(fd, buf, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // a broken console or a full disk must not stop the program
    }
    buf += n;
    size -= static_cast<size_t>(n);
  }
}

ssize_t teeWrite(void* cookie, const char* buf, size_t size) {
  const auto* t = static_cast<const Tee*>(cookie);
  writeAll(t->console, buf, size);
  writeAll(t->file, buf, size);
  return static_cast<ssize_t>(size);
}

// Sends an iostream to a stdio stream, so that std::cout and std::cerr
// (used by some libraries) reach the log too.
class StdioBuf final : public std::streambuf {
 public:
  explicit StdioBuf(FILE* f) : f_(f) {}

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    return std::fputc(c, f_) == EOF ? traits_type::eof() : c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    return static_cast<std::streamsize>(std::fwrite(s, 1, static_cast<size_t>(n), f_));
  }
  int sync() override { return std::fflush(f_) == 0 ? 0 : -1; }

 private:
  FILE* f_;
};

bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// The tees and stream buffers live for the whole process.
Tee outTee;
Tee errTee;

FILE* teeStream(Tee* t, int mode) {
  cookie_io_functions_t io{};
  io.write = teeWrite;
  FILE* f = ::fopencookie(t, "w", io);
  if (f != nullptr) std::setvbuf(f, nullptr, mode, mode == _IONBF ? 0 : BUFSIZ);
  return f;
}

}  // namespace

core::Status InitConsole(std::string_view folder) {
  const fs::path dir(folder);
  const fs::path log = dir / kConsoleLog;
  std::error_code ec;
  const auto size = fs::file_size(log, ec);
  if (!ec && size > static_cast<uintmax_t>(kConsoleLogLimit)) {
    fs::rename(log, dir / kConsoleOldLog, ec);  // on failure the log goes on growing
  }
  // Which outputs have a console is asked before the file takes the
  // lowest free descriptor, which may be one of theirs.
  const bool out_console = isOpen(STDOUT_FILENO);
  const bool err_console = isOpen(STDERR_FILENO);
  const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return core::Fail(core::OSError("open", log.string(), errno));

  std::fflush(stdout);
  std::fflush(stderr);
  outTee = Tee{out_console ? STDOUT_FILENO : -1, fd};
  errTee = Tee{err_console ? STDERR_FILENO : -1, fd};
  // Whole lines reach the file in one write each; the error output is not
  // held back at all.
  FILE* out = teeStream(&outTee, _IOLBF);
  FILE* err = teeStream(&errTee, _IONBF);
  if (out == nullptr || err == nullptr) {
    const int e = errno;
    if (out != nullptr) std::fclose(out);
    if (err != nullptr) std::fclose(err);
    ::close(fd);
    return core::Fail(core::OSError("open", log.string(), e));
  }
  stdout = out;
  stderr = err;
  // Never destroyed: the standard streams flush through them until the
  // process has ended.
  static auto* const out_buf = new StdioBuf(out);
  static auto* const err_buf = new StdioBuf(err);
  std::cout.rdbuf(out_buf);
  std::cerr.rdbuf(err_buf);
  std::clog.rdbuf(err_buf);
  return {};
}

void FlushConsole() {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
}

namespace {

// The steps of AtExit; never destroyed, since Exit may run while static
// objects are being torn down.
std::mutex exitMu;
std::vector<std::function<void()>>* exitSteps = nullptr;

}  // namespace

void AtExit(std::function<void()> step) {
  std::lock_guard lock(exitMu);
  if (exitSteps == nullptr) exitSteps = new std::vector<std::function<void()>>;
  exitSteps->push_back(std::move(step));
}

void Exit(int code) {
  std::vector<std::function<void()>> steps;
  {
    std::lock_guard lock(exitMu);
    if (exitSteps != nullptr) steps.swap(*exitSteps);
  }
  for (auto& step : steps) step();
  FlushConsole();
  std::_Exit(code);
}

int PrintFatal(std::string_view message) {
  fmt::print(stderr, "Error: {}\n", message);
  return 1;
}

void Warning(std::string_view message) { fmt::print(stderr, "Warning: {}\n", message); }

}  // namespace vantorel::app
