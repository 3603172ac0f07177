// Finding, loading, saving and creating guide files, and the folder watch.

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <shared_mutex>
#include <system_error>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "core/file.h"
#include "core/strings.h"
#include "timeline/guide.h"
#include "timeline/guide_save.h"
#include "timeline/lint.h"
#include "timeline/same_triggers.h"
#include "triggers/engine.h"
#include "triggers/guide_names.h"

namespace vantorel::triggers {
namespace fs = std::filesystem;

namespace {

// relativeName is a path under root as a slash name inside it.
std::string relativeName(std::string_view root, std::string_view path) {
  // The root is cut off as plain text and then any leading slashes, so root "/g" and path
  // "/g/z/b.md" give "z/b.md", with or without a slash at the root's end.
  std::string_view rest = path;
  if (rest.starts_with(root)) rest.remove_prefix(root.size());
  while (rest.starts_with('/')) rest.remove_prefix(1);
  return std::string(rest);
}

// timelines holds the blocks of all files in file order; they are the same objects that each
// file's Blocks points to. A file that failed to load has an entry in files but adds nothing to
// timelines.
struct Loaded {
  std::vector<TimelineFile> files;
  timeline::Timelines timelines;
};

// loadTimelines reads, parses and checks every guide file of dir, holding
// no lock.
Loaded loadTimelines(const std::string& dir) {
  Loaded out;
  // Without a folder nothing is read or created.
  if (dir.empty()) return out;
  std::error_code ec;
  fs::create_directories(dir, ec);  // a folder that can't be made loads nothing
  std::vector<timeline::TriggerRef> refs;
  // The paths come sorted, so the order of files and blocks, and with it the indexes used by
  // blockIds, is the same for the same folder.
  for (const std::string& path : guidePaths(dir)) {
    TimelineFile f;
    f.Name = relativeName(dir, path);
    auto text = core::ReadFile(path);
    if (!text) {
      // A file that can't be read or parsed stays in the list with only its name and error, so
      // that it can still be shown, read and saved by name.
      f.Err = text.error().message();
    } else if (auto read = timeline::ReadFile(path, *text); !read) {
      f.Err = read.error().String();
    } else {
      f.Guide = read->Guide;
      f.Lint = timeline::Lint(f.Name, *text);
      for (const auto& block : read->Timelines) f.Timelines.push_back(block->Name);
      f.Blocks = read->Timelines;
      out.timelines.insert(out.timelines.end(), f.Blocks.begin(), f.Blocks.end());
      std::vector<timeline::TriggerRef> mine = timeline::TriggerRefs(f.Name, f.Guide.get(), f.Blocks);
      refs.insert(refs.end(), std::make_move_iterator(mine.begin()), std::make_move_iterator(mine.end()));
    }
    out.files.push_back(std::move(f));
  }
  // Pairs are looked for only after every file is read, since a trigger may repeat one in a later
  // file. Each pair then moves to the file it names in File.
  for (timeline::Same& pair : timeline::SameTriggers(refs)) {
    auto owner = std::find_if(out.files.begin(), out.files.end(),
                              [&pair](const TimelineFile& f) { return f.Name == pair.File; });
    if (owner != out.files.end()) owner->Same.push_back(std::move(pair));
  }
  return out;
}

// blockIds names each block's timer ids: its name, unless another loaded
// block has the same name.
BlockIds blockIds(const timeline::Timelines& blocks) {
  // Names are counted in a first pass so that the first of several equal blocks gets a suffix too:
  // blocks A, B, A get the ids "A\n0", "B" and "A\n2". The result is keyed by block address, so it
  // is of use only with these very blocks.
  std::unordered_map<std::string_view, int> uses;
  for (const auto& block : blocks) ++uses[block->Name];
  BlockIds out;
  for (size_t i = 0; i < blocks.size(); ++i) {
    const std::string& name = blocks[i]->Name;
    out.emplace(blocks[i].get(), uses[name] > 1 ? fmt::format("{}\n{}", name, i) : name);
  }
  return out;
}

}  // namespace

std::vector<std::string> guidePaths(std::string_view root,
                                    const std::function<void(const std::string&, const Stamp&)>& visit) {
  std::vector<std::string> out;
  std::error_code ec;
  // A root that can't be opened sets ec, and the loop below never runs. An error in a later step
  // ends the walk with the paths found so far.
  fs::recursive_directory_iterator it(fs::path(root), fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::directory_entry& entry = *it;
    const std::string name = entry.path().filename().string();
    std::error_code kind;
    if (entry.is_directory(kind)) {
      // Stops the walk from entering this folder, which leaves out everything below it at any
      // depth. The root itself is never an entry, so its own name doesn't matter.
      if (name.starts_with('.')) it.disable_recursion_pending();
      continue;
    }
    if (name.empty() || name.front() == '.' || name.front() == '#' || name.front() == '~') continue;
    const std::string path = entry.path().string();
    if (!timeline::IsTimelineFile(path)) continue;
    out.push_back(path);
    // visit runs in the order of the walk, before the sort. A file whose stat fails is listed but
    // not visited.
    if (visit) {
      struct stat st{};
      if (::stat(path.c_str(), &st) == 0) {
        // Seconds are widened to 64 bits before they are scaled: 1600000000 s and 5 ns give
        // 1600000000000000005.
        visit(path, Stamp{static_cast<int64_t>(st.st_size),
                          static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec});
      }
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

Stamps folderStamps(std::string_view dir) {
  Stamps out;
  if (dir.empty()) return out;
  const std::string root(dir);
  // The walk and relativeName get the same root string, which is what lets the prefix match and
  // makes these names equal those in the loaded list.
  guidePaths(root, [&](const std::string& path, const Stamp& s) { out[relativeName(root, path)] = s; });
  return out;
}

std::vector<std::string> changedNames(const Stamps& then, const Stamps& now) {
  std::vector<std::string> out;
  // With then {a:1, b:1} and now {a:2, c:1}, this loop gives a and c, the next one gives b, and
  // the sort makes it a, b, c.
  for (const auto& [name, stamp] : now) {
    auto was = then.find(name);
    if (was == then.end() || was->second != stamp) out.push_back(name);
  }
  for (const auto& [name, stamp] : then) {
    if (!now.contains(name)) out.push_back(name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

void Engine::SetTimelinesDir(std::string_view dir) {
  // Only the path changes here; the files of the new folder are read at the next ReloadTimelines.
  std::lock_guard lock(tl_.mu);
  tl_.dir = std::string(dir);
}

std::string Engine::TimelinesDir() {
  std::lock_guard lock(tl_.mu);
  return tl_.dir;
}

void Engine::SetOnTimelinesLoaded(LoadedListener fn) {
  std::lock_guard lock(tl_.mu);
  tl_.onLoaded = std::move(fn);
}

void Engine::SetOnFolderReload(ReloadListener fn) {
  std::lock_guard lock(tl_.mu);
  tl_.onReload = std::move(fn);
}

std::vector<TimelineFile> Engine::TimelineFiles() {
  std::lock_guard lock(tl_.mu);
  return tl_.files;
}

void Engine::stopTimelines() {
  {
    std::lock_guard lock(tl_.mu);
    // The runner goes before its timers are cancelled, and the lock is released before the timer
    // manager is called.
    tl_.runner.reset();
    tl_.shown.clear();
    tl_.items.clear();
  }
  // Attached once before any task runs, so read without the engine's lock.
  if (timers_ != nullptr) timers_->CancelPrefix("tl:");
}

std::vector<TimelineFile> Engine::ReloadTimelines() {
  std::string dir;
  {
    std::lock_guard lock(tl_.mu);
    dir = tl_.dir;
  }
  // Stamps first, so that a change made while loading shows at the next
  // poll.
  Stamps stamps = folderStamps(dir);
  // Reading and parsing run without tl_.mu, so other callers still see the previous guides
  // meanwhile.
  Loaded loaded = loadTimelines(dir);
  auto ids = std::make_shared<const BlockIds>(blockIds(loaded.timelines));
  std::vector<size_t> showing;
  // showing holds indexes into loaded.timelines, which stay right after the list is moved into
  // tl_.loaded.
  for (size_t i = 0; i < loaded.timelines.size(); ++i) {
    const timeline::Timeline& block = *loaded.timelines[i];
    if (!block.Statics.empty() || !block.Tracks.empty()) showing.push_back(i);
  }
  stopTimelines();
  LoadedListener told;
  // Copied before loaded.files is moved away below.
  std::vector<TimelineFile> files = loaded.files;
  {
    std::lock_guard lock(tl_.mu);
    // The list, its ids and its indexes are replaced under one lock: ids go by block address and
    // showing by position, so neither fits another list.
    tl_.files = std::move(loaded.files);
    tl_.loaded = std::move(loaded.timelines);
    tl_.ids = std::move(ids);
    tl_.showing = std::move(showing);
    tl_.runner.reset();  // a line may have made one over the old timelines
    tl_.asked.reset();
    hasTimelines_.store(!tl_.loaded.empty(), std::memory_order_relaxed);
    // A save made by this program is followed by a reload, so its stamps land here and the next
    // poll sees no change.
    tl_.seen = std::move(stamps);
    tl_.polled.reset();
    // The listener is copied under the lock and called after it, so that it may itself call
    // methods that take tl_.mu.
    told = tl_.onLoaded;
  }
  if (told) told();
  return files;
}

core::Result<std::string> Engine::timelinePath(std::string_view name) {
  std::lock_guard lock(tl_.mu);
  for (const TimelineFile& f : tl_.files) {
    // Only an exact name from the last load gives a path, so a caller's name is never joined to
    // the folder unchecked.
    if (f.Name == name) return (fs::path(tl_.dir) / fs::path(f.Name)).string();
  }
  return core::Fail(fmt::format("no timelines file {}", core::Quote(name)));
}

core::Result<std::string> Engine::TimelineFileText(std::string_view name) {
  auto path = timelinePath(name);
  if (!path) return std::unexpected(path.error());
  // Read from disk at each call, so edits made since the last load are in the text.
  return core::ReadFile(*path);
}

core::Status Engine::SaveTimelineFile(std::string_view name, std::string_view text) {
  // Only checks that the file is loaded; this method never creates one.
  if (auto path = timelinePath(name); !path) return std::unexpected(path.error());
  std::lock_guard write(tl_.write);
  return saveGuideLocked(name, text);
}

// The caller holds tl_.write. tl_.mu is taken just to copy the folder, as ReloadTimelines takes it
// again. A failed save returns before the reload.
core::Status Engine::saveGuideLocked(std::string_view name, std::string_view text) {
  std::string dir;
  {
    std::lock_guard lock(tl_.mu);
    dir = tl_.dir;
  }
  if (auto st = timeline::SaveFile(dir, name, text, wall_); !st) return st;
  ReloadTimelines();
  return {};
}

core::Status Engine::NewTimelineFile(std::string_view name, std::string_view text) {
  const auto notAName = [name] { return core::Fail(fmt::format("not a guide's name: {}", core::Quote(name))); };
  const std::optional<std::string> rel = localGuideName(name);
  if (!rel || !timeline::IsTimelineFile(*rel)) return notAName();
  std::lock_guard write(tl_.write);
  std::string dir;
  {
    std::lock_guard lock(tl_.mu);
    dir = tl_.dir;
  }
  if (dir.empty()) return core::Fail("no timelines folder");
  // A link inside the folder must not lead a new file out of it.
  if (!insideFolder(dir, *rel)) return notAName();
  // The file is made under the cleaned name, while errors quote the name as the caller gave it.
  if (auto st = createExclusive(dir, *rel, text, name); !st) return st;
  ReloadTimelines();
  return {};
}

core::Status Engine::WriteTimelineFile(std::string_view name, std::string_view text, bool replace) {
  const auto notAName = [name] { return core::Fail(fmt::format("not a guide's name: {}", core::Quote(name))); };
  const std::optional<std::string> rel = localGuideName(name);
  if (!rel || !timeline::IsTimelineFile(*rel)) return notAName();
  std::lock_guard write(tl_.write);
  std::string dir;
  {
    std::lock_guard lock(tl_.mu);
    dir = tl_.dir;
  }
  if (dir.empty()) return core::Fail("no timelines folder");
  if (!insideFolder(dir, *rel)) return notAName();
  std::error_code ec;
  // symlink_status looks at the link itself, so a dangling link counts as something there.
  const bool there = fs::symlink_status(fs::path(dir) / fs::path(*rel), ec).type() != fs::file_type::not_found;
  // A missing file may be reported through ec and is fine here; other errors end the call before
  // anything is written.
  if (ec && ec != std::errc::no_such_file_or_directory) return core::Fail(ec.message());
  if (!there || !replace) {
    // Made exclusively, so that a file that came since the caller looked
    // is never written over.
    if (auto st = createExclusive(dir, *rel, text, name); !st) return st;
  } else if (auto st = timeline::SaveFile(dir, *rel, text, wall_); !st) {
    return st;
  }
  ReloadTimelines();
  return {};
}

std::vector<std::string> Engine::CheckFolder() {
  std::string dir;
  std::optional<Stamps> seen;
  std::optional<Stamps> polled;
  {
    std::lock_guard lock(tl_.mu);
    dir = tl_.dir;
    seen = tl_.seen;
    polled = tl_.polled;
  }
  // seen is empty until the first load, so there is nothing to compare with before it.
  if (dir.empty() || !seen) return {};
  Stamps now = folderStamps(dir);
  // The folder is back to what was loaded, so a change noted by an earlier poll is dropped.
  if (now == *seen) {
    std::lock_guard lock(tl_.mu);
    tl_.polled.reset();
    return {};
  }
  // Equal stamps in two polls mean that the writing has stopped. The combat check comes last and
  // is asked only when a change is ready to load.
  if (polled && now == *polled && !fighting()) {
    std::vector<std::string> names = changedNames(*seen, now);
    ReloadTimelines();
    ReloadListener told;
    {
      std::lock_guard lock(tl_.mu);
      told = tl_.onReload;
    }
    if (told) told(names);
    return names;
  }
  std::lock_guard lock(tl_.mu);
  // Also reached during a fight, which keeps the change noted: if the files stay as they are, the
  // first poll after the fight loads it.
  tl_.polled = std::move(now);
  return {};
}

}  // namespace vantorel::triggers
