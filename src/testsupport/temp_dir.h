#ifndef VANTOREL_TESTSUPPORT_TEMP_DIR_H_
#define VANTOREL_TESTSUPPORT_TEMP_DIR_H_

#include <filesystem>
#include <string_view>

namespace vantorel::testsupport {

// TempDir is a new, empty folder of its own under the system's temporary
// folder (made with mkdtemp, so its name cannot be taken over), removed with
// everything in it when the object goes. Tests build their files in one.
class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "vantorel");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace vantorel::testsupport

#endif  // VANTOREL_TESTSUPPORT_TEMP_DIR_H_
