#include "testsupport/scratch_dir.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <utility>

#include "atomicfile/atomicfile.h"
#include "atomicfile/rename_step.h"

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

std::atomic<int>& RetryOff() {
  static std::atomic<int> n{0};
  return n;
}

}  // namespace

NoRenameRetry::NoRenameRetry() { ++RetryOff(); }
NoRenameRetry::~NoRenameRetry() { --RetryOff(); }

StoreTest::StoreTest() = default;

StoreTest::~StoreTest() { SetHook(nullptr); }

void StoreTest::SetRenameHook(std::function<int(const char*, const char*)> fn) { SetHook(std::move(fn)); }

void StoreTest::RunDuringRename(std::function<void()> fn) {
  auto once = std::make_shared<std::function<void()>>(std::move(fn));
  SetRenameHook([once](const char* from, const char* to) {
    if (auto hook = std::exchange(*once, nullptr)) hook();
    return std::rename(from, to);
  });
}

}  // namespace vantorel::testsupport

// The rename step of the atomic writes of every store, linked over the
// program's own wherever a test uses the fixtures above.
namespace vantorel::atomicfile::internal {

int renameStep(const char* from, const char* to) { return testsupport::renameThroughHook(from, to); }

core::Duration renameRetryFor() {
  return testsupport::RetryOff() > 0 ? core::Duration::zero() : kRenameRetryFor;
}

}  // namespace vantorel::atomicfile::internal
