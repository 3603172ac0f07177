#ifndef VANTOREL_SIDES_TEST_UTIL_H_
#define VANTOREL_SIDES_TEST_UTIL_H_

// Helpers shared by the sides package's store tests: a scratch folder per
// test, reading and writing whole files, and a rename that runs a hook while
// a store is in the middle of a save.

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>

#include <cstdio>
#include <gtest/gtest.h>
#include <unistd.h>

#include "testsupport/temp_dir.h"
#include "atomicfile/atomicfile.h"

namespace vantorel::sides::testing {

namespace fs = std::filesystem;

inline std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteAll(const fs::path& p, std::string_view content) {
  std::ofstream(p, std::ios::binary | std::ios::trunc)
      .write(content.data(), static_cast<std::streamsize>(content.size()));
}

inline std::string Fixture(std::string_view name) {
  return ReadAll(fs::path(VANTOREL_TESTDATA) / "sides" / name);
}

// StoreTest gives each test an empty folder, removed when it ends, and
// restores the atomic write's rename.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = tmp_.path();
    fs::create_directories(root_);
    saved_rename_ = atomicfile::internal::rename_hook;
  }
  void TearDown() override {
    atomicfile::internal::rename_hook = saved_rename_;
    DuringRename() = nullptr;
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  std::string Path(std::string_view name) const { return (root_ / name).string(); }

  // RunDuringRename makes the next saves call fn just before their rename.
  static void RunDuringRename(std::function<void()> fn) {
    DuringRename() = std::move(fn);
    atomicfile::internal::rename_hook = [](const char* from, const char* to) {
      if (auto hook = std::exchange(DuringRename(), nullptr)) hook();
      return std::rename(from, to);
    };
  }

  testsupport::TempDir tmp_{"vantorel_sides"};

  fs::path root_;

 private:
  int (*saved_rename_)(const char*, const char*) = nullptr;

  static std::function<void()>& DuringRename() {
    static std::function<void()> fn;
    return fn;
  }
};

}  // namespace vantorel::sides::testing

#endif  // VANTOREL_SIDES_TEST_UTIL_H_
