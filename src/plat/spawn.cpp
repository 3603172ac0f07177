/*
 * Turns SpawnOptions into posix_spawn file actions and signal attributes, then starts the program
 * with them and our environment. The new process carries the actions out in the order they were
 * added: standard streams, folder, closing of the rest.
 */
#include "plat/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>

extern char** environ;

namespace vantorel::plat {

namespace {

// Actions holds a spawn's file actions and attributes for one call.
class Actions {
 public:
  Actions() {
    posix_spawn_file_actions_init(&files_);
    posix_spawnattr_init(&attr_);
  }
  ~Actions() {
    posix_spawnattr_destroy(&attr_);
    posix_spawn_file_actions_destroy(&files_);
  }
  Actions(const Actions&) = delete;
  Actions& operator=(const Actions&) = delete;

  // kInherit adds no action. A descriptor copied by dup2 to another number loses close-on-exec
  // there, so ours may carry that flag.
  void Stream(int theirs, int ours, int flags) {
    if (ours == SpawnOptions::kNull) {
      posix_spawn_file_actions_addopen(&files_, theirs, "/dev/null", flags, 0);
    } else if (ours != SpawnOptions::kInherit) {
      posix_spawn_file_actions_adddup2(&files_, ours, theirs);
    }
  }

  posix_spawn_file_actions_t files_;
  posix_spawnattr_t attr_;
};

}  // namespace

core::Result<pid_t> Spawn(const std::string& exe, const std::vector<std::string>& args, const SpawnOptions& options) {
  std::vector<char*> argv;
  // The pointers borrow from args, which outlives the call.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  Actions a;
  a.Stream(0, options.Stdin, O_RDONLY);
  a.Stream(1, options.Stdout, O_WRONLY);
  a.Stream(2, options.Stderr, O_WRONLY);
  if (!options.Dir.empty()) posix_spawn_file_actions_addchdir_np(&a.files_, options.Dir.c_str());
  // Must come after the streams: a source such as descriptor 7 has to be open still when it is
  // duplicated.
  if (options.CloseOthers) posix_spawn_file_actions_addclosefrom_np(&a.files_, 3);
  sigset_t none, pipe;
  sigemptyset(&none);
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  posix_spawnattr_setsigmask(&a.attr_, &none);
  posix_spawnattr_setsigdefault(&a.attr_, &pipe);
  // Without these flags the mask and the default set stored above are ignored.
  posix_spawnattr_setflags(&a.attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  const int err = options.SearchPath ? ::posix_spawnp(&pid, exe.c_str(), &a.files_, &a.attr_, argv.data(), environ)
                                     : ::posix_spawn(&pid, exe.c_str(), &a.files_, &a.attr_, argv.data(), environ);
  // posix_spawn returns the error number itself; errno is not the place to look.
  if (err != 0) return core::Fail(core::OSError("start", exe, err));
  return pid;
}

}  // namespace vantorel::plat
