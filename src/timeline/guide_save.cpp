#include "timeline/guide_save.h"

#include <cerrno>
#include <filesystem>
#include <string>

#include <fmt/format.h>
#include <sys/stat.h>

#include "atomicfile/atomicfile.h"
#include "core/file.h"
#include "core/strings.h"
#include "timeline/guide.h"

namespace vantorel::timeline {

namespace {

namespace fs = std::filesystem;

constexpr mode_t kFileMode = 0644;

// How many history names are tried before the search gives up: far more
// than saves of one file in one second.
constexpr int kMaxHistoryNames = 1000;

// historyFolder is "timelines-history" in the guides folder's parent; a
// trailing separator of the folder doesn't count.
fs::path historyFolder(std::string_view folder) {
  fs::path p = fs::path(folder).lexically_normal();
  if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
  return p.parent_path() / "timelines-history";
}

// freeHistoryName finds the first history name of rel that no file has.
// When the file system can't tell (an error other than a missing file)
// for every name tried, that error is returned.
core::Result<fs::path> freeHistoryName(const fs::path& history, std::string_view rel, std::string_view stamp) {
  const std::string_view ext = internal::extension(rel);
  const std::string_view base = rel.substr(0, rel.size() - ext.size());
  core::Error last(fmt::format("no free history name for {}", core::Quote(rel)));
  for (int k = 1; k <= kMaxHistoryNames; ++k) {
    const std::string number = k == 1 ? "" : fmt::format(" {}", k);
    const fs::path candidate = history / fmt::format("{} {}{}{}", base, stamp, number, ext);
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0) continue;
    if (errno == ENOENT) return candidate;
    last = core::OSError("stat", candidate.string(), errno);
  }
  return core::Fail(last);
}

}  // namespace

core::Status KeepHistory(std::string_view folder, std::string_view rel, const core::Clock& clock) {
  auto old = core::ReadFile((fs::path(folder) / rel).string());
  if (!old) return {};
  const std::string stamp = clock.Now().Format("%Y-%m-%d %H%M%S");
  auto copy = freeHistoryName(historyFolder(folder), rel, stamp);
  if (!copy) return core::Fail(copy.error());
  if (auto made = core::MakeDirs(copy->parent_path().string()); !made) return made;
  return atomicfile::WriteFile(copy->string(), *old, kFileMode);
}

core::Status SaveFile(std::string_view folder, std::string_view rel, std::string_view text,
                      const core::Clock& clock) {
  if (auto kept = KeepHistory(folder, rel, clock); !kept) return kept;
  return atomicfile::WriteFile((fs::path(folder) / rel).string(), text, kFileMode);
}

}  // namespace vantorel::timeline
