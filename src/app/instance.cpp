/*
 * Decides through a file lock which copy of the program is the running one, and lets later copies
 * reach it over a local socket. A claim checks the folder, tries the lock, and then either sends
 * the hand-over request or replaces the socket file and starts a task that serves it. That task
 * polls the listening socket together with an eventfd, which the destructor writes to end any
 * wait. The socket may only be replaced or removed while the lock is held, so the lock is taken
 * first and given up last.
 */
#include "app/instance.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <fmt/format.h>

#include "app/console.h"
#include "core/strings.h"

namespace vantorel::app {

namespace {

constexpr int kConnectTries = 30;
// How long one connection may take to say its request.
constexpr int kRequestTimeoutMs = 1000;

core::Status checkFolder(const std::string& dir) {
  struct stat st {};
  // With lstat a symbolic link is judged as itself and fails the folder test below, whatever it
  // points to.
  if (::lstat(dir.c_str(), &st) != 0) return core::Fail(core::OSError("lstat", dir, errno));
  if (!S_ISDIR(st.st_mode)) return core::Fail(core::Errorf("runtime folder {} is not a folder", core::Quote(dir)));
  if (st.st_uid != ::geteuid()) {
    return core::Fail(core::Errorf("runtime folder {} belongs to another user", core::Quote(dir)));
  }
  // The mask covers group and others: 0700 passes, while 0755 leaves 055 and is refused.
  if ((st.st_mode & 077) != 0) {
    return core::Fail(core::Errorf("runtime folder {} is open to other users (mode {:04o})", core::Quote(dir),
                                   st.st_mode & 07777));
  }
  return {};
}

bool sockAddr(const std::string& path, sockaddr_un* addr) {
  *addr = sockaddr_un{};
  addr->sun_family = AF_UNIX;
  // The path needs room for its final zero, which the cleared struct supplies: with the 108 bytes
  // Linux has here, 107 fit and 108 are refused.
  if (path.size() >= sizeof(addr->sun_path)) return false;
  std::memcpy(addr->sun_path, path.data(), path.size());
  return true;
}

// Sends the hand-over request to the running copy; false when no copy
// answered.
bool handOver(const std::string& socket_path, std::chrono::milliseconds pause) {
  sockaddr_un addr{};
  if (!sockAddr(socket_path, &addr)) return false;
  // The holder takes the lock before it listens, so the first tries may find no socket yet. At the
  // default pause of 100 ms, 30 tries have 29 pauses, about 2.9 seconds. Each try uses a new
  // socket, as one whose connect failed cannot portably be used again.
  for (int i = 0; i < kConnectTries; ++i) {
    if (i > 0) std::this_thread::sleep_for(pause);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0) {
      // MSG_NOSIGNAL makes a vanished peer an error instead of a SIGPIPE. The shutdown after it
      // marks the end of the request, which Answer waits for.
      const bool sent = ::send(fd, kHandOverRequest.data(), kHandOverRequest.size(), MSG_NOSIGNAL) ==
                        static_cast<ssize_t>(kHandOverRequest.size());
      ::shutdown(fd, SHUT_WR);
      ::close(fd);
      return sent;
    }
    ::close(fd);
  }
  return false;
}

}  // namespace

core::Result<std::string> RuntimeFolder() {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  std::string dir;
  if (xdg != nullptr && xdg[0] == '/') {
    dir = xdg;
  } else {
    dir = fmt::format("/tmp/vantorel-{}", ::geteuid());
    // An existing entry is accepted here because checkFolder then judges its type, owner and mode.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
      return core::Fail(core::OSError("mkdir", dir, errno));
    }
  }
  if (auto st = checkFolder(dir); !st) return core::Fail(st.error());
  return dir;
}

core::Result<std::unique_ptr<Instance>> ClaimSingleInstance(std::string_view folder,
                                                            std::chrono::milliseconds pause) {
  std::string dir(folder);
  if (dir.empty()) {
    auto d = RuntimeFolder();
    if (!d) return core::Fail(d.error());
    dir = *d;
  } else if (auto st = checkFolder(dir); !st) {
    return core::Fail(st.error());
  }
  const std::string lock_path = dir + "/vantorel.lock";
  const std::string socket_path = dir + "/vantorel.sock";

  // The file itself means nothing, only the lock on it does, and the kernel drops that when the
  // holder dies. O_CLOEXEC keeps programs started from here from inheriting the lock and holding
  // it on.
  const int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd < 0) return core::Fail(core::OSError("open", lock_path, errno));
  if (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
    // Kept before close, which may overwrite errno. Only EWOULDBLOCK means that another copy holds
    // the lock.
    const int e = errno;
    ::close(lock_fd);
    if (e != EWOULDBLOCK) return core::Fail(core::OSError("lock", lock_path, e));
    handOver(socket_path, pause);
    return nullptr;
  }

  // The lock is ours: a socket file left by a copy that died is stale.
  auto fail = [&](const char* op, int e, int listen_fd) -> core::Result<std::unique_ptr<Instance>> {
    // A descriptor of -1 means that no socket was made yet. The error arrives by value, so these
    // calls cannot change what is reported.
    if (listen_fd >= 0) {
      ::close(listen_fd);
      ::unlink(socket_path.c_str());
    }
    ::close(lock_fd);
    return core::Fail(core::OSError(op, socket_path, e));
  };
  sockaddr_un addr{};
  if (!sockAddr(socket_path, &addr)) return fail("bind", ENAMETOOLONG, -1);
  ::unlink(socket_path.c_str());
  // Non-blocking, so that accept4 cannot hang the task when a caller is gone again between poll
  // and accept.
  const int listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listen_fd < 0) return fail("socket", errno, -1);
  if (::bind(listen_fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0) {
    return fail("bind", errno, listen_fd);
  }
  if (::listen(listen_fd, 8) != 0) return fail("listen", errno, listen_fd);
  const int wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_fd < 0) return fail("eventfd", errno, listen_fd);
  return std::unique_ptr<Instance>(new Instance(lock_fd, listen_fd, wake_fd, socket_path));
}

namespace {

// The socket of the claim this process holds, for Exit to remove: a
// process that ends through Exit never destroys its claim. Empty once the
// claim is let go, when the socket may be the next holder's.
std::mutex heldMu;
std::string* heldSocket = nullptr;  // never destroyed: Exit may run at any time

}  // namespace

Instance::Instance(int lock_fd, int listen_fd, int wake_fd, std::string socket_path)
    : lockFd_(lock_fd), listenFd_(listen_fd), wakeFd_(wake_fd), socketPath_(std::move(socket_path)) {
  {
    std::lock_guard lock(heldMu);
    if (heldSocket == nullptr) {
      heldSocket = new std::string;
      // Registered once for the process. The handler reads the string when it runs, so a later
      // claim only has to replace the path, and an empty one leaves the file alone.
      AtExit([] {
        std::lock_guard held(heldMu);
        if (!heldSocket->empty()) ::unlink(heldSocket->c_str());
      });
    }
    *heldSocket = socketPath_;
  }
  // Started last, once all the task uses is in place. A request that comes before SetOnShow finds
  // no function and does nothing.
  task_ = std::jthread([this](std::stop_token stop) { Serve(stop); });
}

Instance::~Instance() {
  task_.request_stop();
  const uint64_t one = 1;
  // The counter is never read back, so it stays readable and ends the poll in Serve as well as one
  // under way in Answer. The join still waits for a show function that is already running.
  [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof(one));
  if (task_.joinable()) task_.join();
  // The socket goes before the lock, so that the next holder never finds
  // a live socket of ours.
  {
    std::lock_guard lock(heldMu);
    // Compared first, since a later claim in this process may have put its own path here.
    if (heldSocket != nullptr && *heldSocket == socketPath_) heldSocket->clear();
  }
  ::unlink(socketPath_.c_str());
  ::close(listenFd_);
  ::close(wakeFd_);
  ::close(lockFd_);
}

void Instance::SetOnShow(std::function<void()> fn) {
  std::lock_guard lock(mu_);
  onShow_ = std::move(fn);
}

void Instance::Serve(std::stop_token stop) {
  while (!stop.stop_requested()) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    const int conn = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn < 0) continue;
    Answer(conn);
    ::close(conn);
  }
}

// Reads one request (until the peer stops writing, more bytes than the
// request has, or the time is up) and acts only on the exact request.
void Instance::Answer(int conn) {
  std::string got;
  char buf[64];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRequestTimeoutMs);
  // The request has 27 bytes. The loop goes on at exactly 27, to learn whether the peer says more,
  // and stops at 28 or above, which can no longer match.
  while (got.size() <= kHandOverRequest.size()) {
    // The deadline covers the whole request, so a peer that sends byte by byte gains no time. Less
    // than a millisecond left rounds down to 0 and ends the wait.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    pollfd fds[2] = {{conn, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    const int r = ::poll(fds, 2, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0 || fds[1].revents != 0) return;
    const ssize_t n = ::recv(conn, buf, sizeof(buf), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return;
    if (n == 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  if (got != kHandOverRequest) return;
  std::function<void()> fn;
  {
    std::lock_guard lock(mu_);
    // Copied so that it runs without the lock and may call SetOnShow itself.
    fn = onShow_;
  }
  if (fn) fn();
}

}  // namespace vantorel::app
