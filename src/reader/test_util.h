#ifndef VANTOREL_READER_TEST_UTIL_H_
#define VANTOREL_READER_TEST_UTIL_H_

// Helpers shared by the reader package's tests: a scratch folder per test
// and files with a chosen modification time.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <unistd.h>

#include "testsupport/temp_dir.h"

namespace vantorel::reader::testing {

namespace fs = std::filesystem;

// ScratchDir is an empty folder under the system's temporary folder,
// removed with everything in it when the test ends.
class ScratchDir : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = tmp_.path();
    fs::create_directories(root_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // Write creates the file (and its folders) with the content; with
  // unix_seconds > 0 its modification time is set to that second.
  std::string Write(const fs::path& rel, std::string_view content, int64_t unix_seconds = 0) {
    const fs::path p = root_ / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc).write(content.data(),
                                                               static_cast<std::streamsize>(content.size()));
    if (unix_seconds > 0) Touch(p, unix_seconds);
    return p.string();
  }

  static void Touch(const fs::path& p, int64_t unix_seconds) {
    const auto sys = std::chrono::system_clock::time_point(std::chrono::seconds(unix_seconds));
    fs::last_write_time(p, std::chrono::file_clock::from_sys(sys));
  }

  std::string Mkdir(const fs::path& rel) {
    fs::create_directories(root_ / rel);
    return (root_ / rel).string();
  }

  std::string Path(const fs::path& rel) const { return (root_ / rel).string(); }

  testsupport::TempDir tmp_{"vantorel_reader"};

  fs::path root_;
};

}  // namespace vantorel::reader::testing

#endif  // VANTOREL_READER_TEST_UTIL_H_
