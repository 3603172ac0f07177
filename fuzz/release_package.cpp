// Fuzzes the unpacking of a release archive into the program's folder.
// The folder holds the running program and its own files; whatever the
// archive, nothing may be written but the new program and the staging
// folder, the program's own files stay as they were, the files left to
// move beside the program never bear the name of one of them, and no more
// than the bound is unpacked.
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <system_error>

#include "fuzz/fuzz_file.h"
#include "update/service.h"

namespace {

namespace fs = std::filesystem;

constexpr uint64_t kLimit = 1 << 20;

// The program's own files in its folder, with what they hold.
const std::map<std::string, std::string>& ownFiles() {
  static const std::map<std::string, std::string> files = {
      {"vantorel", "the running program"},
      {"config.json", "{\"web_port\":7182}"},
      {"vantorel.log", "console"},
      {"vantorel.old.log", "older console"},
      {"vantorel.old", "the program to go back to"},
      {"data/players.json", "{}"},
      {"data/sessions/s/index.json", "[]"},
      {"timelines/zones/a.md", "# A"},
      {"triggers.json", "[]"},
  };
  return files;
}

// The names a file moved beside the program may never have.
bool ownName(std::string_view name) {
  static constexpr std::string_view kOwn[] = {
      "vantorel",     "config.json", "vantorel.log",  "vantorel.old.log", "vantorel.old",  "vantorel.new",
      "vantorel.swap", "vantorel.new.zip", "vantorel.update", "data",   "timelines", "triggers.json",
  };
  for (std::string_view own : kOwn) {
    if (name.size() != own.size()) continue;
    bool same = true;
    for (size_t i = 0; i < name.size() && same; ++i) {
      same = std::tolower(static_cast<unsigned char>(name[i])) == own[i];
    }
    if (same) return true;
  }
  return false;
}

[[noreturn]] void fail(const char* what, std::string_view detail) {
  std::fprintf(stderr, "%s: %.300s\n", what, std::string(detail).c_str());
  std::abort();
}

std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Scratch is the process's own folder: the program's folder inside it,
// and a file beside that folder that nothing may touch.
struct Scratch {
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "vantorel-package-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) fail("mkdtemp", pattern);
    root = pattern;
    program = root / "program";
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  fs::path root, program;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Scratch scratch;
  const fs::path& dir = scratch.program;
  std::error_code ec;
  fs::remove_all(scratch.root, ec);
  fs::create_directories(dir);
  for (const auto& [name, text] : ownFiles()) write(dir / name, text);
  write(scratch.root / "outside.txt", "outside");

  const std::string archive = vantorel::fuzz::InputFile(data, size, "release.zip");
  const int fd = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail("open", archive);
  const fs::path fresh = dir / "vantorel.new", staging = dir / "vantorel.update";
  auto got = vantorel::update::internal::Unpack(fd, fresh.string(), staging.string(), kLimit);
  ::close(fd);

  // Nothing written outside the new program and the staging folder.
  uint64_t unpacked = 0;
  for (auto it = fs::recursive_directory_iterator(scratch.root); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path p = it->path();
    if (it->is_symlink()) fail("a link was made", p.string());
    if (!it->is_regular_file()) continue;
    const fs::path rel = p.lexically_relative(dir);
    const std::string r = rel.generic_string();
    if (p == fs::path(archive)) continue;
    if (p == scratch.root / "outside.txt") {
      if (readAll(p) != "outside") fail("a file outside the folder changed", p.string());
      continue;
    }
    if (auto own = ownFiles().find(r); own != ownFiles().end()) {
      if (readAll(p) != own->second) fail("one of the program's own files changed", r);
      continue;
    }
    if (p == fresh || r.starts_with("vantorel.update/")) {
      unpacked += fs::file_size(p);
      continue;
    }
    fail("a file landed where it may not", p.string());
  }
  if (unpacked > kLimit) fail("more than the bound was unpacked", std::to_string(unpacked));

  if (!got) return 0;
  if (!fs::is_regular_file(fresh)) fail("an accepted archive gave no program", "");
  for (const std::string& name : got->Others) {
    if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos) {
      fail("a file to move is no plain name", name);
    }
    if (ownName(name)) fail("a file to move would replace the program's own", name);
    if (!fs::is_regular_file(staging / name)) fail("a file to move is not in the staging folder", name);
  }
  return 0;
}
