#ifndef VANTOREL_PLAT_SPAWN_H_
#define VANTOREL_PLAT_SPAWN_H_

#include <sys/types.h>

#include <string>
#include <vector>

#include "core/error.h"

// Starting another program: directly, with a fixed argument vector, never
// through a shell.
namespace vantorel::plat {

// SpawnOptions says what the started program gets besides its arguments.
struct SpawnOptions {
  // kInherit leaves a standard stream as ours; kNull puts /dev/null there.
  static constexpr int kInherit = -1;
  static constexpr int kNull = -2;
  // The program's standard input, output and error: one of ours (it is
  // duplicated there), kInherit or kNull.
  int Stdin = kInherit;
  int Stdout = kInherit;
  int Stderr = kInherit;
  // Dir is the folder it starts in (empty: ours).
  std::string Dir;
  // CloseOthers keeps every descriptor past the standard three from it,
  // even those without close-on-exec.
  bool CloseOthers = false;
  // SearchPath looks a name without a slash up in PATH.
  bool SearchPath = false;
};

// Spawn starts exe with args (args[0] included) and gives its process id;
// the caller waits for it. The program starts with no signal blocked and
// SIGPIPE's default action, whatever the calling thread blocks. The error
// carries the OS error code, worded as "start <exe>: <reason>".
core::Result<pid_t> Spawn(const std::string& exe, const std::vector<std::string>& args,
                          const SpawnOptions& options = {});

}  // namespace vantorel::plat

#endif  // VANTOREL_PLAT_SPAWN_H_
