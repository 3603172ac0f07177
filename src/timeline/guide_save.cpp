#include "timeline/guide_save.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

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

bool digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A history copy of one file, ordered by its stamp, then its number.
struct Copy {
  std::string stamp;
  int64_t number = 1;
  fs::path path;
  int64_t size = 0;
};

// copyOf reads a file name of the history folder as a copy of the file
// named base + ext: the base, a blank, the stamp "YYYY-MM-DD HHMMSS", an
// optional blank and number, the extension. Anything else is no copy of
// it (another guide's, say, whose name only begins the same).
std::optional<Copy> copyOf(std::string_view name, std::string_view base, std::string_view ext) {
  if (!name.starts_with(base) || !name.ends_with(ext) || name.size() < base.size() + ext.size()) return std::nullopt;
  std::string_view mid = name.substr(base.size(), name.size() - base.size() - ext.size());
  if (!mid.starts_with(' ')) return std::nullopt;
  mid.remove_prefix(1);
  constexpr size_t kStamp = 17;  // "2026-12-13 210507"
  if (mid.size() < kStamp) return std::nullopt;
  const std::string_view stamp = mid.substr(0, kStamp);
  if (!digits(stamp.substr(0, 4)) || stamp[4] != '-' || !digits(stamp.substr(5, 2)) || stamp[7] != '-' ||
      !digits(stamp.substr(8, 2)) || stamp[10] != ' ' || !digits(stamp.substr(11, 6))) {
    return std::nullopt;
  }
  Copy c;
  c.stamp = std::string(stamp);
  mid.remove_prefix(kStamp);
  if (!mid.empty()) {
    if (!mid.starts_with(' ') || !digits(mid.substr(1)) || mid.size() > 10) return std::nullopt;
    c.number = std::stoll(std::string(mid.substr(1)));
  }
  return c;
}

// pruneHistory removes the oldest copies of rel past the bounds. It is
// tidying: what it can't list or remove stays, and no save fails for it.
void pruneHistory(const fs::path& history, std::string_view rel) {
  const std::string_view ext = internal::extension(rel);
  const fs::path relBase(std::string(rel.substr(0, rel.size() - ext.size())));
  const std::string base = relBase.filename().string();
  const fs::path folder = (history / relBase).parent_path();
  std::vector<Copy> copies;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    if (!it->is_regular_file(kind)) continue;
    auto c = copyOf(it->path().filename().string(), base, ext);
    if (!c) continue;
    c->path = it->path();
    c->size = static_cast<int64_t>(it->file_size(kind));
    if (kind) continue;
    copies.push_back(std::move(*c));
  }
  std::sort(copies.begin(), copies.end(), [](const Copy& a, const Copy& b) {
    return a.stamp != b.stamp ? a.stamp > b.stamp : a.number > b.number;
  });
  int64_t bytes = 0;
  for (size_t i = 0; i < copies.size(); ++i) {
    bytes += copies[i].size;
    if (i == 0 || (static_cast<int>(i) < kHistoryCopies && bytes <= kHistoryBytes)) continue;
    fs::remove(copies[i].path, ec);
  }
}

}  // namespace

core::Status KeepHistory(std::string_view folder, std::string_view rel, const core::Clock& clock) {
  auto old = core::ReadFile((fs::path(folder) / rel).string());
  if (!old) return {};
  const std::string stamp = clock.Now().Format("%Y-%m-%d %H%M%S");
  auto copy = freeHistoryName(historyFolder(folder), rel, stamp);
  if (!copy) return core::Fail(copy.error());
  if (auto made = core::MakeDirs(copy->parent_path().string()); !made) return made;
  if (auto written = atomicfile::WriteFile(copy->string(), *old, kFileMode); !written) return written;
  pruneHistory(historyFolder(folder), rel);
  return {};
}

core::Status SaveFile(std::string_view folder, std::string_view rel, std::string_view text,
                      const core::Clock& clock) {
  if (auto kept = KeepHistory(folder, rel, clock); !kept) return kept;
  return atomicfile::WriteFile((fs::path(folder) / rel).string(), text, kFileMode);
}

}  // namespace vantorel::timeline
