#include "app/updater.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testsupport/files.h"
#include "testsupport/scratch_dir.h"
#include "web/testing/client.h"

namespace vantorel::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using UpdaterWiringTest = testsupport::ScratchDir;

// The old copy of an update still holds the single instance for a moment
// after the new one started: the new one waits for it instead of handing
// over to it and ending.
TEST_F(UpdaterWiringTest, TheNewCopyWaitsForTheOldOneToLetGo) {
  const std::string dir = root_.string();
  const std::string lock = dir + "/vantorel.lock";
  const std::string sock = dir + "/vantorel.sock";
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t old = ::fork();
  if (old == 0) {
    // Only calls that are safe after fork: hold the claim as a running
    // copy does (the lock, and a socket that takes the hand-over
    // request), say so, and end 300 ms later.
    const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT, 0600);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, sock.c_str(), sock.size());
    ::unlink(sock.c_str());
    if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(s, 8) != 0) ::_exit(1);
    (void)::write(ready[1], "1", 1);
    const timespec wait{0, 300'000'000};
    ::nanosleep(&wait, nullptr);
    ::_exit(0);
  }
  ::close(ready[1]);
  char got = 0;
  ASSERT_EQ(::read(ready[0], &got, 1), 1);
  ::close(ready[0]);

  auto plain = ClaimSingleInstance(dir);
  ASSERT_TRUE(plain.has_value()) << plain.error().message();
  EXPECT_EQ(*plain, nullptr) << "without the update a second copy hands over";

  auto claim = ClaimAfterUpdate(old, dir);
  ASSERT_TRUE(claim.has_value()) << claim.error().message();
  EXPECT_NE(*claim, nullptr);
  int status = 0;
  EXPECT_EQ(::waitpid(old, &status, WNOHANG), old) << "the old copy had ended";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  // A copy that is not the old one is handed over to, as always.
  auto again = ClaimAfterUpdate(old, dir);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, nullptr);
}

TEST_F(UpdaterWiringTest, ProgressReachesThePagesAtMostFourTimesASecond) {
  core::ManualClock clock;
  UpdateWiring wiring(clock);
  EXPECT_FALSE(wiring.InCombat()) << "no feed yet";
  auto hub = std::make_shared<web::Hub>();
  hub->Start();
  web::testing::Tab tab;
  hub->Register(tab.c);
  wiring.Changed(update::State{});  // no hub yet: nothing
  wiring.SetHub(hub);

  update::State installing;
  installing.Installing = true;
  wiring.Changed(update::State{});
  wiring.Changed(update::State{});  // outside an install every change goes out
  wiring.Changed(installing);
  clock.Advance(249ms);
  wiring.Changed(installing);
  clock.Advance(1ms);
  wiring.Changed(installing);
  wiring.Changed(installing);
  EXPECT_THAT(tab.Drain(*hub), ::testing::ElementsAre(R"({"action":"update","data":null})",
                                                       R"({"action":"update","data":null})",
                                                       R"({"action":"update","data":null})"));
  hub->Unregister(tab.c);
}

TEST_F(UpdaterWiringTest, TheNewProgramStartsInItsFolderWithNothingInherited) {
  // A stand-in program that writes where it runs, what it was given, its
  // blocked signals and whether a file of ours reached it.
  const int inherited = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY);  // not close-on-exec
  ASSERT_GE(inherited, 3);
  const std::string exe = Mkdir("program") + "/vantorel";
  testsupport::WriteAll(exe, fmt::format("#!/bin/sh\n"
                                         "{{ pwd; echo \"$@\"; grep SigBlk /proc/self/status;\n"
                                         "  [ -e /proc/self/fd/{} ] && echo inherited; }} > started.txt\n",
                                         inherited));
  ::chmod(exe.c_str(), 0755);
  auto pid = SpawnProgram(exe, {"-live", "-after-update=12"});
  ASSERT_TRUE(pid.has_value()) << pid.error().message();
  int status = 0;
  ASSERT_EQ(::waitpid(*pid, &status, 0), *pid);
  ::close(inherited);
  const std::string out = testsupport::ReadAll(Path("program/started.txt"));
  EXPECT_EQ(out, fmt::format("{}\n-live -after-update=12\nSigBlk:\t0000000000000000\n",
                             fs::canonical(Path("program")).string()));

  auto missing = SpawnProgram(Path("nothing/vantorel"), {});
  EXPECT_FALSE(missing.has_value());
}

}  // namespace
}  // namespace vantorel::app
