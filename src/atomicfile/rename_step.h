#ifndef VANTOREL_ATOMICFILE_RENAME_STEP_H_
#define VANTOREL_ATOMICFILE_RENAME_STEP_H_

#include "core/time.h"

// The rename step of writes whose options leave it to the process: every
// store's writes at once. The program uses the definitions of
// atomicfile.cpp, which are weak; a test-only library may link its own
// over them (testsupport's StoreTest, to play a target held open in any
// store, and not to wait out the retries).
namespace vantorel::atomicfile::internal {

// renameStep puts a written file in place, as rename(2).
int renameStep(const char* from, const char* to);
// renameRetryFor is how long a failing rename is retried.
core::Duration renameRetryFor();

}  // namespace vantorel::atomicfile::internal

#endif  // VANTOREL_ATOMICFILE_RENAME_STEP_H_
