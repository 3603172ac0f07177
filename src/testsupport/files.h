#ifndef VANTOREL_TESTSUPPORT_FILES_H_
#define VANTOREL_TESTSUPPORT_FILES_H_

// Whole-file reads and writes for tests, and the path of a bundled test
// fixture. They skip the error handling of the program's own file code: a
// test that cannot read what it wrote fails on the content anyway.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace vantorel::testsupport {

// ReadAll is the whole content of the file, or "" when it cannot be read.
inline std::string ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// WriteAll replaces the file's content, making its folders first.
inline void WriteAll(const std::filesystem::path& p, std::string_view content) {
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc)
      .write(content.data(), static_cast<std::streamsize>(content.size()));
}

// Append adds the text to the end of the file.
inline void Append(const std::filesystem::path& p, std::string_view text) {
  std::ofstream(p, std::ios::binary | std::ios::app) << text;
}

// Touch sets the file's modification time to the second.
inline void Touch(const std::filesystem::path& p, int64_t unix_seconds) {
  const auto sys = std::chrono::system_clock::time_point(std::chrono::seconds(unix_seconds));
  std::filesystem::last_write_time(p, std::chrono::file_clock::from_sys(sys));
}

// The test executables are built with VANTOREL_TESTDATA naming the
// repository's testdata folder.
#ifdef VANTOREL_TESTDATA
// TestData is the path of a fixture under testdata/, e.g. "sides/mobs.json".
inline std::filesystem::path TestData(std::string_view rel) { return std::filesystem::path(VANTOREL_TESTDATA) / rel; }
#endif

}  // namespace vantorel::testsupport

#endif  // VANTOREL_TESTSUPPORT_FILES_H_
