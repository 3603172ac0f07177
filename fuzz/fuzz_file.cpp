/*
 * Puts fuzz input on disk for readers that take a path, aborting if the folder or file can't be
 * made, so that no reader runs without its input.
 */
#include "fuzz/fuzz_file.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace vantorel::fuzz {
namespace {

// Scratch is the process's scratch folder.
class Scratch {
 public:
  Scratch() {
    std::error_code ec;
    std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
    if (ec) tmp = "/tmp";
    std::string pattern = (tmp / "vantorel-fuzz-XXXXXX").string();
    // mkdtemp fills in the X's in place, so pattern must be writable and afterwards holds the real
    // folder name.
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    dir_ = pattern;
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  const std::filesystem::path& Dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
};

}  // namespace

std::string InputFile(const uint8_t* data, size_t size, const std::string& name) {
  static Scratch scratch;
  std::string path = (scratch.Dir() / name).string();
  // Mode wb empties an existing file, so a short input keeps no tail of a longer one before it.
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    std::perror(path.c_str());
    std::abort();
  }
  if (size > 0 && std::fwrite(data, 1, size, f) != size) {
    std::perror(path.c_str());
    std::abort();
  }
  std::fclose(f);
  return path;
}

}  // namespace vantorel::fuzz
