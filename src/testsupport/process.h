#ifndef VANTOREL_TESTSUPPORT_PROCESS_H_
#define VANTOREL_TESTSUPPORT_PROCESS_H_

// Programs a test starts and waits for: the program itself, X tools, a
// session bus.

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "testsupport/files.h"
#include "testsupport/patience.h"

extern char** environ;

namespace vantorel::testsupport {

// Spawn starts a program (looked up on the PATH unless args[0] is a path)
// in folder, with the environment given (the test's own when env is null),
// reading nothing and writing its outputs into the file out ("/dev/null"
// for none). It gives the child's pid, or -1 when it did not start.
inline pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>* env, const std::string& out,
                   const std::string& folder) {
  std::vector<char*> argv, envp;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  if (env != nullptr) {
    for (const auto& e : *env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t pid = -1;
  const int rc =
      posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), env != nullptr ? envp.data() : environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// Spawn with only the environment given.
inline pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& out,
                   const std::string& folder) {
  return Spawn(args, &env, out, folder);
}

// ExitCode waits for a child started here to end, for as long as the tests'
// patience lasts: its exit status, or 128 plus the signal that ended it;
// nothing when it has not ended by then or is no child of this process.
inline std::optional<int> ExitCode(pid_t pid) {
  std::optional<int> code;
  WaitUntil([&] {
    int status = 0;
    const pid_t got = ::waitpid(pid, &status, WNOHANG);
    if (got == 0 || (got < 0 && errno == EINTR)) return false;
    if (got == pid) code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
  });
  return code;
}

// ReadyHome readies a folder for a copy of the program to run in: the
// program copied in from `program`, a private runtime folder "run", and a
// folder "bin" for the PATH whose xdg-open opens nothing, so that no
// browser opens.
inline void ReadyHome(const std::filesystem::path& home, const std::filesystem::path& program) {
  std::filesystem::copy_file(program, home / "vantorel");
  std::filesystem::create_directories(home / "run");
  ::chmod((home / "run").c_str(), 0700);
  WriteAll(home / "bin" / "xdg-open", "#!/bin/sh\nexit 0\n");
  ::chmod((home / "bin" / "xdg-open").c_str(), 0755);
}

}  // namespace vantorel::testsupport

#endif  // VANTOREL_TESTSUPPORT_PROCESS_H_
