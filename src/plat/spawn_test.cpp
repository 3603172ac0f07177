#include "plat/spawn.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "testsupport/files.h"
#include "testsupport/temp_dir.h"

namespace vantorel::plat {
namespace {

int reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// The started program gets its folder, the descriptors it is given and no
// others, and no blocked signal, whatever the caller holds.
TEST(SpawnTest, FolderStreamsDescriptorsAndSignals) {
  testsupport::TempDir dir;
  const std::string out = (dir.path() / "out").string();
  const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  // A descriptor without close-on-exec that only CloseOthers keeps back.
  const int leaked = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 0);
  sigset_t term, old;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &term, &old);
  const std::string script = "pwd; read x || echo eof; test -e /proc/self/fd/" + std::to_string(leaked) +
                             " && echo leaked; grep SigBlk /proc/self/status";
  auto pid = Spawn("/bin/sh", {"sh", "-c", script},
                   {.Stdin = SpawnOptions::kNull, .Stdout = fd, .Dir = dir.path().string(), .CloseOthers = true});
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  ::close(fd);
  ::close(leaked);
  ASSERT_TRUE(pid) << pid.error().message();
  const int status = reap(*pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(testsupport::ReadAll(out), dir.path().string() + "\neof\nSigBlk:\t0000000000000000\n");
}

// A program that is not there fails with the OS's reason; SearchPath finds
// a bare name in PATH.
TEST(SpawnTest, MissingProgramsAndThePath) {
  auto missing = Spawn("/nowhere/none", {"none"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "start /nowhere/none: No such file or directory");
  EXPECT_TRUE(missing.error().Is(std::errc::no_such_file_or_directory));
  auto found = Spawn("true", {"true"}, {.SearchPath = true});
  ASSERT_TRUE(found) << found.error().message();
  EXPECT_EQ(reap(*found), 0);
}

}  // namespace
}  // namespace vantorel::plat
