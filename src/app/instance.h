#ifndef VANTOREL_APP_INSTANCE_H_
#define VANTOREL_APP_INSTANCE_H_

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "core/error.h"

// One live copy of the program per user: a second start hands over to the
// running copy (which brings its window forward) and ends.
//
// The claim is an exclusive lock on "vantorel.lock" in a per-user runtime
// folder; the holder listens on the local socket "vantorel.sock" beside it
// for the hand-over request. The folder is $XDG_RUNTIME_DIR, or else
// /tmp/vantorel-<uid> made with mode 0700; either must be a real folder
// (not a symbolic link) owned by the user and closed to everyone else, so
// that no other user can take the lock or speak on the socket.
namespace vantorel::app {

// The one request the socket accepts; anything else is ignored.
inline constexpr std::string_view kHandOverRequest = "vantorel: show your window\n";

// RuntimeFolder gives the per-user runtime folder, creating
// /tmp/vantorel-<uid> when $XDG_RUNTIME_DIR is not set, and checks it.
// Errors name the folder and what is wrong with it.
core::Result<std::string> RuntimeFolder();

// Instance is this copy's claim. While it lives the lock is held and a
// task answers hand-over requests; it ends both when destroyed.
class Instance {
 public:
  ~Instance();
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  // SetOnShow sets what a hand-over request does (bring the window
  // forward). Called on the instance's own task, one request at a time.
  void SetOnShow(std::function<void()> fn);

 private:
  friend core::Result<std::unique_ptr<Instance>> ClaimSingleInstance(std::string_view folder,
                                                                     std::chrono::milliseconds pause);
  Instance(int lock_fd, int listen_fd, int wake_fd, std::string socket_path);
  void Serve(std::stop_token stop);
  void Answer(int conn);

  int lockFd_;
  int listenFd_;
  int wakeFd_;  // an eventfd that wakes the task at the end
  std::string socketPath_;
  std::mutex mu_;
  std::function<void()> onShow_;
  std::jthread task_;
};

// kHandOverPause is how long a second copy waits between its tries to
// reach the running one.
inline constexpr std::chrono::milliseconds kHandOverPause{100};

// ClaimSingleInstance claims the single instance in the folder (empty:
// RuntimeFolder()). It gives the claim when this copy is the first; when
// another copy holds it, it sends that copy the hand-over request (trying
// up to 30 times, `pause` apart, while it gets ready) and gives nullptr.
// An error means the claim could not be made at all (an unsafe folder, a
// lock or socket that cannot be made).
core::Result<std::unique_ptr<Instance>> ClaimSingleInstance(std::string_view folder = "",
                                                            std::chrono::milliseconds pause = kHandOverPause);

}  // namespace vantorel::app

#endif  // VANTOREL_APP_INSTANCE_H_
