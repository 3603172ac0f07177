/*
 * Tries each folder of the list in order and returns the first match.
 */
#include "plat/program.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace vantorel::plat {

std::optional<std::string> FindProgram(std::string_view name, std::string_view path) {
  size_t at = 0;
  // The end itself counts as a start: "/bin:" has length 5, and at 5 yields a last empty entry.
  while (at <= path.size()) {
    size_t end = path.find(':', at);
    if (end == std::string_view::npos) end = path.size();
    // An empty folder in a PATH is the working folder.
    const std::filesystem::path dir(end == at ? std::string_view(".") : path.substr(at, end - at));
    const std::string file = (dir / name).string();
    struct stat st {};
    // S_ISREG keeps out folders, which can also pass X_OK.
    if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(file.c_str(), X_OK) == 0) return file;
    at = end + 1;
  }
  return std::nullopt;
}

}  // namespace vantorel::plat
