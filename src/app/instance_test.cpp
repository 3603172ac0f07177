/*
 * Runs the single-instance claim against real files and sockets in a scratch folder. Several
 * claims are made within one process, and a small counter with a condition variable shows when the
 * instance's task has handled a request. The cases cover the hand-over, requests that differ
 * slightly from the right one, a leftover socket file, folders that must be refused, and the
 * choice of the runtime folder.
 */
#include "app/instance.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>

#include <gtest/gtest.h>

#include "testsupport/patience.h"
#include "testsupport/scratch_dir.h"

namespace vantorel::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class InstanceTest : public testsupport::ScratchDir {
 protected:

  // Counts hand-over requests as the running copy sees them.
  struct Shows {
    std::mutex mu;
    std::condition_variable cv;
    int n = 0;
    void Add() {
      std::lock_guard lock(mu);
      ++n;
      cv.notify_all();
    }
    bool WaitFor(int want) {
      std::unique_lock lock(mu);
      // The condition is tested before waiting, so a request counted before this call is not
      // missed.
      return cv.wait_for(lock, testsupport::Patience(), [&] { return n >= want; });
    }
    int Count() {
      std::lock_guard lock(mu);
      return n;
    }
  };

  // Says text on the instance's socket, as a stranger would.
  void Say(const std::string& text) {
    const std::string path = (dir_ / "vantorel.sock").string();
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The struct was zeroed, so the copied path ends in a zero byte without copying one.
    std::memcpy(addr.sun_path, path.c_str(), path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ASSERT_EQ(::send(fd, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
  }

  fs::path dir_ = root_;
};

TEST_F(InstanceTest, SecondCopyHandsOverAndEnds) {
  auto first = ClaimSingleInstance(dir_.string());
  ASSERT_TRUE(first) << first.error().message();
  ASSERT_NE(*first, nullptr);
  Shows shows;
  (*first)->SetOnShow([&] { shows.Add(); });

  // An flock belongs to the opened file, not to the process, so this second open meets the lock
  // just as another process would.
  auto second = ClaimSingleInstance(dir_.string());
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_EQ(*second, nullptr);
  EXPECT_TRUE(shows.WaitFor(1));

  // Once the first copy ends, the next one holds the claim, even with a
  // socket file left behind.
  first->reset();
  // Only the socket goes with the claim. The lock file stays, and its presence alone must not stop
  // the third claim.
  ASSERT_TRUE(fs::exists(dir_ / "vantorel.lock"));
  EXPECT_FALSE(fs::exists(dir_ / "vantorel.sock"));
  auto third = ClaimSingleInstance(dir_.string());
  ASSERT_TRUE(third);
  EXPECT_NE(*third, nullptr);
}

TEST_F(InstanceTest, OnlyTheExactRequestIsAnswered) {
  auto first = ClaimSingleInstance(dir_.string());
  ASSERT_TRUE(first && *first);
  Shows shows;
  (*first)->SetOnShow([&] { shows.Add(); });
  const std::string req(kHandOverRequest);
  Say("GET / HTTP/1.0\r\n\r\n");
  // Near misses around the 27-byte request: one byte more, one byte less, the request twice (54
  // bytes), and nothing at all.
  Say(req + "x");
  Say(req.substr(0, req.size() - 1));
  Say(req + req);
  Say("");
  Say(req);  // served in order, so the ones before it are done when it counts
  ASSERT_TRUE(shows.WaitFor(1));
  // Leaves time for a wrongly accepted request to be counted, since WaitFor is already content
  // with the first.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(shows.Count(), 1);
}

TEST_F(InstanceTest, StaleSocketIsReplaced) {
  {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = (dir_ / "vantorel.sock").string();
    std::memcpy(addr.sun_path, path.c_str(), path.size());
    // Binding creates the file and closing the descriptor does not remove it. A claim that did not
    // unlink it first would fail to bind to the same path.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ::close(fd);  // a copy that died: the file stays, nobody listens
  }
  auto first = ClaimSingleInstance(dir_.string());
  ASSERT_TRUE(first && *first) << (first ? "" : first.error().message());
  Shows shows;
  (*first)->SetOnShow([&] { shows.Add(); });
  Say(std::string(kHandOverRequest));
  EXPECT_TRUE(shows.WaitFor(1));
}

TEST_F(InstanceTest, UnsafeFoldersAreRefused) {
  const fs::path open = dir_ / "open";
  fs::create_directory(open);
  ::chmod(open.c_str(), 0755);
  auto r = ClaimSingleInstance(open.string());
  ASSERT_FALSE(r);
  // The claim must leave the mode as it is and name it in the error, not tighten the folder
  // itself.
  EXPECT_EQ(r.error().message(), "runtime folder \"" + open.string() + "\" is open to other users (mode 0755)");

  const fs::path link = dir_ / "link";
  // The link leads to a folder that would pass by itself, so the refusal can only come from the
  // link. The last check shows that no lock file was made through it.
  fs::create_directory_symlink(dir_, link);
  r = ClaimSingleInstance(link.string());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "runtime folder \"" + link.string() + "\" is not a folder");
  EXPECT_FALSE(fs::exists(dir_ / "vantorel.lock"));
}

TEST_F(InstanceTest, RuntimeFolderIsTheUsersOwn) {
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  // Copied because setenv may invalidate the pointer from getenv; afterwards that pointer only
  // tells whether the variable was set.
  const std::string keep = saved ? saved : "";
  ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
  auto d = RuntimeFolder();
  ASSERT_TRUE(d) << d.error().message();
  EXPECT_EQ(*d, dir_.string());

  ::unsetenv("XDG_RUNTIME_DIR");
  d = RuntimeFolder();
  ASSERT_TRUE(d) << d.error().message();
  // This folder lies outside the scratch folder and is not removed, so a later run may find it
  // there and rely on the check of an existing one.
  EXPECT_EQ(*d, "/tmp/vantorel-" + std::to_string(::geteuid()));
  struct stat st {};
  ASSERT_EQ(::lstat(d->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  if (saved) ::setenv("XDG_RUNTIME_DIR", keep.c_str(), 1);
}

}  // namespace
}  // namespace vantorel::app
