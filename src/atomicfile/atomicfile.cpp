/*
 * Replaces a file by filling a temporary one beside it and then giving that the final name in one
 * step, so a reader finds the old content or the new, never a part. The other write functions only
 * shape their arguments and end in WriteWith. A failure reported after the temporary file was
 * created removes it and leaves the target as it was. IsTempName recognises the names WriteWith
 * makes up.
 */
#include "atomicfile/atomicfile.h"

#include <algorithm>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "atomicfile/rename_step.h"

namespace vantorel::atomicfile {

namespace internal {
// Being weak, this and the next function give way to an ordinary definition linked into the same
// program.
[[gnu::weak]] int renameStep(const char* from, const char* to) { return std::rename(from, to); }
[[gnu::weak]] core::Duration renameRetryFor() { return kRenameRetryFor; }
}  // namespace internal

using core::OSError;

bool IsTempName(std::string_view name) {
  constexpr std::string_view kSuffix = ".tmp";
  if (!name.ends_with(kSuffix)) return false;
  name.remove_suffix(kSuffix.size());
  const size_t dot = name.rfind('.');
  // "a.txt.42.tmp" passes, with 42 after the last dot. ".42.tmp" fails for want of a base name,
  // and "a.txt..tmp" fails here because all_of would accept an empty run of digits.
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return false;
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(dot) + 1, name.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

core::Status Write(std::string_view path, std::string_view data, const Options& options) {
  return WriteWith(path, [data](const Sink& write) { write(data); }, options);
}

core::Status WriteFile(std::string_view path, std::string_view data, mode_t mode) {
  return Write(path, data, Options{.Mode = mode});
}

core::Status WriteCacheFile(std::string_view path, std::string_view data, mode_t mode) {
  // Without the sync a reader still never sees a partial file, but a power loss soon after may
  // cost the content.
  return Write(path, data, Options{.Mode = mode, .Sync = false});
}

core::Status WriteFileWith(std::string_view path, const std::function<void(const Sink&)>& fill, mode_t mode) {
  return WriteWith(path, fill, Options{.Mode = mode});
}

core::Status WriteWith(std::string_view path, const std::function<void(const Sink&)>& fill, const Options& options) {
  std::string p(path);
  std::string dir = ".";
  std::string base = p;
  // The temporary file must share the target's directory, since neither rename nor link crosses
  // file systems. For "/a.txt" the slash is at 0 and substr would give an empty directory, hence
  // the special case.
  if (size_t slash = p.rfind('/'); slash != std::string::npos) {
    dir = slash == 0 ? "/" : p.substr(0, slash);
    base = p.substr(slash + 1);
  }

  // Create the temporary file under a fresh random name.
  thread_local std::mt19937_64 rng{std::random_device{}()};
  std::string tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 10000; ++attempt) {
    tmp = dir + "/" + base + "." + std::to_string(rng() % 10'000'000'000ULL) + ".tmp";
    // O_EXCL refuses a name already in use, and only that error draws another number. Mode 0600
    // keeps the content private until the chmod below.
    fd = ::open(tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) break;
  }
  if (fd < 0) return core::Fail(OSError("open", tmp, errno));

  // The error number is passed by value because close and unlink may overwrite errno.
  auto fail = [&](std::string_view op, int err, bool close_it) {
    if (close_it) ::close(fd);
    ::unlink(tmp.c_str());
    return core::Fail(OSError(op, tmp, err));
  };

  int write_error = 0;
  // Short writes continue from where they stopped and EINTR is retried. After any other error
  // further data is dropped, so fill runs to its end and the error is reported afterwards.
  fill([&](std::string_view data) {
    const char* at = data.data();
    size_t left = data.size();
    while (left > 0 && write_error == 0) {
      ssize_t n = ::write(fd, at, left);
      if (n < 0) {
        if (errno != EINTR) write_error = errno;
        continue;
      }
      at += n;
      left -= static_cast<size_t>(n);
    }
  });
  if (write_error != 0) return fail("write", write_error, true);
  // The sync comes before the rename, so that after a crash the final name does not stand for
  // content that never reached the disk.
  if (options.Sync && ::fsync(fd) != 0) return fail("sync", errno, true);
  if (::close(fd) != 0) return fail("close", errno, false);
  // Unlike the mode given to open, this one is not cut down by the umask.
  if (::chmod(tmp.c_str(), options.Mode) != 0) return fail("chmod", errno, false);

  if (options.NoReplace) {
    // A link is made only where nothing is; the temporary name then goes.
    if (::link(tmp.c_str(), p.c_str()) != 0) return fail("link", errno, false);
    ::unlink(tmp.c_str());
    return {};
  }
  const auto deadline =
      std::chrono::steady_clock::now() + options.RenameRetryFor.value_or(internal::renameRetryFor());
  for (;;) {
    const int renamed =
        options.Rename ? options.Rename(tmp.c_str(), p.c_str()) : internal::renameStep(tmp.c_str(), p.c_str());
    if (renamed == 0) return {};
    const int err = errno;
    // Checked only after a failed attempt, so even a zero limit gets one try. With 120 ms, tries
    // fall at about 0, 50, 100 and 150 ms, and the last failure is returned.
    if (std::chrono::steady_clock::now() >= deadline) {
      ::unlink(tmp.c_str());
      return core::Fail(OSError("rename", tmp + " " + p, err));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace vantorel::atomicfile
