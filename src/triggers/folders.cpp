// Making folders in the guides folder, renaming and deleting guides. Every
// name comes from the browser, so each must stay inside the guides folder,
// links resolved.

#include <filesystem>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "core/strings.h"
#include "timeline/guide.h"
#include "timeline/guide_save.h"
#include "triggers/engine.h"
#include "triggers/guide_names.h"

namespace vantorel::triggers {
namespace fs = std::filesystem;

namespace {

// makeFolders makes a folder with its missing parents; one there already
// is no error.
core::Status makeFolders(const fs::path& folder) {
  std::error_code ec;
  if (folder.empty() || fs::is_directory(folder, ec)) return {};
  fs::create_directories(folder, ec);
  if (ec) return core::Fail(core::OSError("mkdir", folder.string(), ec));
  return {};
}

}  // namespace

bool sameFile(std::string_view a, std::string_view b) {
  std::error_code ec;
  const bool same = fs::equivalent(fs::path(a), fs::path(b), ec);
  return !ec && same;
}

core::Result<Engine::FolderPath> Engine::folderPath(std::string_view name) {
  const auto notAName = [name] {
    return core::Fail(fmt::format("not a name in the timelines folder: {}", core::Quote(name)));
  };
  const std::optional<std::string> rel = localGuideName(name);
  if (!rel) return notAName();
  std::string dir;
  {
    std::lock_guard lock(tl_.mu);
    dir = tl_.dir;
  }
  if (dir.empty()) return core::Fail("no timelines folder");
  // A link inside the folder must not lead the name out of it.
  if (!insideFolder(dir, *rel)) return notAName();
  return FolderPath{dir, (fs::path(dir) / fs::path(*rel)).lexically_normal().string()};
}

core::Status Engine::NewTimelineFolder(std::string_view name) {
  auto path = folderPath(name);
  if (!path) return std::unexpected(path.error());
  std::lock_guard write(tl_.write);
  std::error_code ec;
  const fs::file_status st = fs::status(path->full, ec);
  if (fs::exists(st) && !fs::is_directory(st)) return core::Fail(fmt::format("{} is a file", name));
  return makeFolders(path->full);
}

core::Status Engine::RenameTimelineFile(std::string_view oldName, std::string_view newName) {
  auto from = timelinePath(oldName);
  if (!from) return std::unexpected(from.error());
  if (!timeline::IsTimelineFile(newName)) {
    return core::Fail(fmt::format("not a guide's name: {} (it ends in .md)", core::Quote(newName)));
  }
  auto to = folderPath(newName);
  if (!to) return std::unexpected(to.error());
  std::lock_guard write(tl_.write);
  std::error_code ec;
  // The same file under another name (another case on a file system that
  // ignores case) is no other guide.
  if (fs::symlink_status(to->full, ec).type() != fs::file_type::not_found && !ec && !sameFile(*from, to->full)) {
    return core::Fail(fmt::format("{} is there already", newName));
  }
  if (auto st = makeFolders(fs::path(to->full).parent_path()); !st) return st;
  fs::rename(*from, to->full, ec);
  if (ec) return core::Fail(core::OSError("rename", *from, ec));
  ReloadTimelines();
  return {};
}

core::Status Engine::DeleteTimelineFile(std::string_view name) {
  auto path = timelinePath(name);
  if (!path) return std::unexpected(path.error());
  std::lock_guard write(tl_.write);
  std::string dir;
  {
    std::lock_guard lock(tl_.mu);
    dir = tl_.dir;
  }
  if (auto st = timeline::KeepHistory(dir, name, wall_); !st) return st;
  std::error_code ec;
  fs::remove(*path, ec);
  if (ec) return core::Fail(core::OSError("remove", *path, ec));
  ReloadTimelines();
  return {};
}

}  // namespace vantorel::triggers
