#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace vantorel::testsupport {

// Xvfb is a private X server on a display it picks itself (1920x1080,
// 24 bits), gone with the object. Display is empty when it didn't start.
class Xvfb {
 public:
  // extra holds further server options, such as "-br" for a black root.
  explicit Xvfb(const std::vector<std::string>& extra = {}) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    // The server writes its display number on the pipe once it listens.
    std::vector<std::string> args = {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1920x1080x24"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), {"-nolisten", "tcp"});
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    while (pid_ > 0 && ::poll(&p, 1, 60000) > 0) {
      char c = 0;
      if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
      number += c;
    }
    ::close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~Xvfb() { Stop(); }

  // Stop ends the server now and waits for it: its clients lose their
  // connection.
  void Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  const std::string& Display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// XvfbTest is a suite whose tests share one private Xvfb, started before
// the first of them and named by DISPLAY for the code under test. No
// accessibility bus runs beside a private X server: GTK is told not to
// look for one. The setup script installs Xvfb: its absence fails each
// test at once.
class XvfbTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new Xvfb();
    if (!server_->Display().empty()) ::setenv("DISPLAY", server_->Display().c_str(), 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override { ASSERT_FALSE(server_->Display().empty()) << "Xvfb did not start; scripts/setup installs it"; }

  static const Xvfb& Server() { return *server_; }

 private:
  static inline Xvfb* server_ = nullptr;
};

}  // namespace vantorel::testsupport
