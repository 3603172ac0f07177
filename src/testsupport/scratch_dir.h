#ifndef VANTOREL_TESTSUPPORT_SCRATCH_DIR_H_
#define VANTOREL_TESTSUPPORT_SCRATCH_DIR_H_

// Test fixtures that give each test an empty folder of its own, removed
// with everything in it when the test ends.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "core/time.h"
#include "testsupport/files.h"
#include "testsupport/temp_dir.h"

namespace vantorel::testsupport {

// ScratchDir gives each test the empty folder root_, with helpers that
// build files under it by relative path.
class ScratchDir : public ::testing::Test {
 protected:
  // Write creates the file (and its folders) with the content; with
  // unix_seconds > 0 its modification time is set to that second.
  std::string Write(const std::filesystem::path& rel, std::string_view content, int64_t unix_seconds = 0) {
    const std::filesystem::path p = root_ / rel;
    WriteAll(p, content);
    if (unix_seconds > 0) Touch(p, unix_seconds);
    return p.string();
  }

  // Append adds the text to the end of the file at `path`.
  static void Append(const std::string& path, std::string_view text) { testsupport::Append(path, text); }

  static void Touch(const std::filesystem::path& p, int64_t unix_seconds) { testsupport::Touch(p, unix_seconds); }

  std::string Mkdir(const std::filesystem::path& rel) {
    std::filesystem::create_directories(root_ / rel);
    return (root_ / rel).string();
  }

  std::string Path(const std::filesystem::path& rel) const { return (root_ / rel).string(); }

  TempDir tmp_{"vantorel_test"};
  std::filesystem::path root_ = tmp_.path();
};

// NoRenameRetry makes the atomic writer give up on a failing rename at
// once, instead of retrying it for the real two seconds, while it lives.
class NoRenameRetry {
 public:
  NoRenameRetry();
  ~NoRenameRetry();
  NoRenameRetry(const NoRenameRetry&) = delete;
  NoRenameRetry& operator=(const NoRenameRetry&) = delete;
};

// StoreTest is a ScratchDir for the tests of stores that save through the
// atomic writer: a test may stand in for the rename step, and the writer
// gives up on a failing rename at once. Both are restored when the test
// ends.
class StoreTest : public ScratchDir {
 protected:
  StoreTest();
  ~StoreTest() override;

  // SetRenameHook routes every rename of the atomic write through fn, which
  // must call std::rename itself to let it happen; nullptr routes them back.
  static void SetRenameHook(std::function<int(const char*, const char*)> fn);

  // RunDuringRename makes the next save call fn just before its rename.
  static void RunDuringRename(std::function<void()> fn);

 private:
  NoRenameRetry noRetry_;
};

}  // namespace vantorel::testsupport

#endif  // VANTOREL_TESTSUPPORT_SCRATCH_DIR_H_
