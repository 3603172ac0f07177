#include "testsupport/scratch_dir.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <utility>

#include "atomicfile/atomicfile.h"

namespace vantorel::testsupport {
namespace {

// The hook a test set, read by whichever thread renames.
std::mutex& HookMu() {
  static std::mutex mu;
  return mu;
}
std::function<int(const char*, const char*)>& Hook() {
  static std::function<int(const char*, const char*)> fn;
  return fn;
}

void SetHook(std::function<int(const char*, const char*)> fn) {
  std::lock_guard lock(HookMu());
  Hook() = std::move(fn);
}

// renameThroughHook calls the test's hook outside the lock, so that a hook
// that saves again does not wait on itself.
int renameThroughHook(const char* from, const char* to) {
  std::function<int(const char*, const char*)> h;
  {
    std::lock_guard lock(HookMu());
    h = Hook();
  }
  return h ? h(from, to) : std::rename(from, to);
}

}  // namespace

StoreTest::StoreTest()
    : saved_rename_(atomicfile::internal::rename_hook),
      saved_retry_(atomicfile::internal::rename_retry_for.load()) {
  atomicfile::internal::rename_retry_for = core::Duration::zero();
}

StoreTest::~StoreTest() {
  atomicfile::internal::rename_hook = saved_rename_;
  atomicfile::internal::rename_retry_for = saved_retry_;
  SetHook(nullptr);
}

void StoreTest::SetRenameHook(std::function<int(const char*, const char*)> fn) {
  SetHook(std::move(fn));
  atomicfile::internal::rename_hook = renameThroughHook;
}

void StoreTest::RunDuringRename(std::function<void()> fn) {
  auto once = std::make_shared<std::function<void()>>(std::move(fn));
  SetRenameHook([once](const char* from, const char* to) {
    if (auto hook = std::exchange(*once, nullptr)) hook();
    return std::rename(from, to);
  });
}

}  // namespace vantorel::testsupport
