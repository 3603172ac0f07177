// Finding, loading, saving, creating, renaming and deleting guide files,
// the zone guides' boss sections, and the folder watch. Every name comes
// from the browser, so each must stay inside the guides folder, links
// resolved.

#include "triggers/guide_store.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "core/file.h"
#include "core/strings.h"
#include "timeline/boss.h"
#include "timeline/guide.h"
#include "timeline/guide_save.h"
#include "timeline/lint.h"
#include "timeline/same_triggers.h"
#include "timeline/tags.h"
#include "triggers/guide_names.h"
#include "triggers/live_timelines.h"
#include "triggers/move_mark.h"

namespace vantorel::triggers {
namespace fs = std::filesystem;

namespace {

// relativeName is a path under root as a slash name inside it.
std::string relativeName(std::string_view root, std::string_view path) {
  std::string_view rest = path;
  // With root "/g" the path "/g/zones/a.md" leaves "/zones/a.md", and with root "/g/" it leaves
  // "zones/a.md". The loop below strips leading slashes, so both spellings of the root give the
  // same name.
  if (rest.starts_with(root)) rest.remove_prefix(root.size());
  while (rest.starts_with('/')) rest.remove_prefix(1);
  return std::string(rest);
}

// Result of one pass over the folder. files also holds the guides that failed, with Err set, while
// timelines joins only the blocks of those that parsed, in path order.
struct Loaded {
  std::vector<TimelineFile> files;
  timeline::Timelines timelines;
};

// loadTimelines reads, parses and checks every guide file of dir, holding
// no lock.
Loaded loadTimelines(const std::string& dir) {
  Loaded out;
  if (dir.empty()) return out;
  std::error_code ec;
  fs::create_directories(dir, ec);  // a folder that can't be made loads nothing
  std::vector<timeline::TriggerRef> refs;
  // A file that can't be read or parsed keeps its entry with Err set and the loop goes on, so one
  // broken guide doesn't hide the others and can still be opened by name and mended.
  for (const std::string& path : guidePaths(dir)) {
    TimelineFile f;
    f.Name = relativeName(dir, path);
    auto text = core::ReadFile(path);
    if (!text) {
      f.Err = text.error().message();
    } else if (auto read = timeline::ReadFile(path, *text); !read) {
      f.Err = read.error().String();
    } else {
      f.Guide = read->Guide;
      f.Lint = timeline::Lint(f.Name, *text);
      for (const auto& block : read->Timelines) f.Timelines.push_back(block->Name);
      f.Blocks = read->Timelines;
      out.timelines.insert(out.timelines.end(), f.Blocks.begin(), f.Blocks.end());
      // The name given here comes back as pair.File below, so it must be the same relative name
      // that the file's entry carries.
      std::vector<timeline::TriggerRef> mine = timeline::TriggerRefs(f.Name, f.Guide.get(), f.Blocks);
      refs.insert(refs.end(), std::make_move_iterator(mine.begin()), std::make_move_iterator(mine.end()));
    }
    out.files.push_back(std::move(f));
  }
  // Runs after the loop because a trigger can only be compared once the refs of all the loaded
  // files are together. Each pair is then hung on the entry of the file it names.
  for (timeline::Same& pair : timeline::SameTriggers(refs)) {
    auto owner = std::find_if(out.files.begin(), out.files.end(),
                              [&pair](const TimelineFile& f) { return f.Name == pair.File; });
    if (owner != out.files.end()) owner->Same.push_back(std::move(pair));
  }
  return out;
}

// makeFolders makes a folder with its missing parents; one there already
// is no error.
core::Status makeFolders(const fs::path& folder) {
  std::error_code ec;
  // An empty path counts as done, which is what parent_path gives for a bare file name.
  if (folder.empty() || fs::is_directory(folder, ec)) return {};
  fs::create_directories(folder, ec);
  if (ec) return core::Fail(core::OSError("mkdir", folder.string(), ec));
  return {};
}

// notInFolder is the refusal of a folder or file name that is no name
// inside the guides folder.
core::Error notInFolder(std::string_view name) {
  return core::Error(fmt::format("not a name in the timelines folder: {}", core::Quote(name)));
}

// zoneGuide reports whether a loaded file is a guide of the zone: loaded
// without an error, a guide, and its front-matter zone the zone's name in
// any case.
bool zoneGuide(const TimelineFile& f, std::string_view zoneName) {
  return f.Err.empty() && f.Guide != nullptr && core::EqualFold(f.Guide->Zone, zoneName);
}

// heading is a section's heading as the player reads it, without "## ":
// its name and its tags.
std::string heading(const timeline::Section& s) {
  const std::string tags = s.Tags.String();
  return tags.empty() ? s.Name : s.Name + " " + tags;
}

}  // namespace

// Walks root and returns the full paths of its guide files, sorted, so that load order doesn't
// hang on the order the file system lists them. visit runs during the walk, before the sort, and
// is skipped for a file whose stat fails though its path is still returned. A root that can't be
// opened gives an empty list, and an error midway ends the walk with what was found so far.
std::vector<std::string> guidePaths(std::string_view root,
                                    const std::function<void(const std::string&, const Stamp&)>& visit) {
  std::vector<std::string> out;
  std::error_code ec;
  fs::recursive_directory_iterator it(fs::path(root), fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::directory_entry& entry = *it;
    const std::string name = entry.path().filename().string();
    std::error_code kind;
    // A linked folder counts as a directory here but isn't walked into, since the iterator wasn't
    // told to follow directory links.
    if (entry.is_directory(kind)) {
      if (name.starts_with('.')) it.disable_recursion_pending();
      continue;
    }
    // Passes over hidden files and those that begin with "#" or "~", names editors often give to
    // their lock and backup files.
    if (name.empty() || name.front() == '.' || name.front() == '#' || name.front() == '~') continue;
    const std::string path = entry.path().string();
    if (!timeline::IsTimelineFile(path)) continue;
    out.push_back(path);
    if (visit) {
      struct stat st{};
      // stat follows links, so a linked guide carries the size and time of its target and an edit
      // to the target shows as a change. The time is in whole nanoseconds: 5 s and 7 ns give
      // 5000000007.
      if (::stat(path.c_str(), &st) == 0) {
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
  guidePaths(root, [&](const std::string& path, const Stamp& s) { out[relativeName(root, path)] = s; });
  return out;
}

// Names added, altered or gone between two sets of stamps. With a and b before, and an altered b
// and a new c now, the first loop gives b and c, the second gives a, and the sort returns a, b, c.
std::vector<std::string> changedNames(const Stamps& then, const Stamps& now) {
  std::vector<std::string> out;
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

// Compares what the paths resolve to, not their spelling. An error, such as a path that doesn't
// exist, counts as not the same.
bool sameFile(std::string_view a, std::string_view b) {
  std::error_code ec;
  const bool same = fs::equivalent(fs::path(a), fs::path(b), ec);
  return !ec && same;
}

GuideStore::GuideStore(LiveTimelines& timelines, MoveMark& mark, const core::Clock& wall)
    : timelines_(timelines), mark_(mark), wall_(wall) {}

// Only stores the folder. Its guides are read at the next ReloadTimelines, and until then files_
// still holds the earlier list.
void GuideStore::SetTimelinesDir(std::string_view dir) {
  std::lock_guard lock(mu_);
  dir_ = std::string(dir);
}

std::string GuideStore::TimelinesDir() { return dir(); }

std::string GuideStore::dir() {
  std::lock_guard lock(mu_);
  return dir_;
}

void GuideStore::SetOnTimelinesLoaded(LoadedListener fn) {
  std::lock_guard lock(mu_);
  onLoaded_ = std::move(fn);
}

void GuideStore::SetOnFolderReload(ReloadListener fn) {
  std::lock_guard lock(mu_);
  onReload_ = std::move(fn);
}

void GuideStore::SetCombatCheck(CombatCheck fn) {
  std::lock_guard lock(mu_);
  inCombat_ = std::move(fn);
}

// The check is copied out under mu_ and called after the lock is released, so it may call back
// into the store. With no check set the answer is no fight.
bool GuideStore::fighting() {
  CombatCheck check;
  {
    std::lock_guard lock(mu_);
    check = inCombat_;
  }
  return check ? check() : false;
}

std::vector<TimelineFile> GuideStore::TimelineFiles() {
  std::lock_guard lock(mu_);
  return files_;
}

std::pair<std::string, GuideEditing::Statuses> GuideStore::TimelineStatus(std::string_view zone) {
  return timelines_.TimelineStatus(zone);
}

bool GuideStore::Moved() { return mark_.Moved(); }

core::Status GuideStore::MoveNoticed() { return mark_.MoveNoticed(); }

// Lets a caller hold write_ across several steps of its own and then save through SaveLocked.
// Calling SaveTimelineFile or another method that takes write_ while holding it would block
// forever, as the mutex isn't recursive.
std::unique_lock<std::mutex> GuideStore::LockWrites() { return std::unique_lock(write_); }

// Reads the folder afresh and swaps the result in, with mu_ held only for the swap so that readers
// don't wait on the disk. It doesn't take write_, so methods that already hold it can call this.
std::vector<TimelineFile> GuideStore::ReloadTimelines() {
  const std::string folder = dir();
  // Stamps first, so that a change made while loading shows at the next
  // poll.
  Stamps stamps = folderStamps(folder);
  Loaded loaded = loadTimelines(folder);
  timelines_.Load(std::move(loaded.timelines));
  LoadedListener told;
  std::vector<TimelineFile> files = loaded.files;
  {
    std::lock_guard lock(mu_);
    files_ = std::move(loaded.files);
    seen_ = std::move(stamps);
    // The stamps waiting for a second look were measured against the old seen_ and mean nothing
    // after a load.
    polled_.reset();
    told = onLoaded_;
  }
  // Called without mu_, so the listener can read the store. The saving methods still hold write_
  // at this point, so a listener must not call anything that takes it.
  if (told) told();
  return files;
}

// Accepts only the name of a file in the last load, matched exactly, so a name from outside can't
// reach any other path. Takes mu_, so it must not be called with that lock held.
core::Result<std::string> GuideStore::timelinePath(std::string_view name) {
  std::lock_guard lock(mu_);
  for (const TimelineFile& f : files_) {
    if (f.Name == name) return (fs::path(dir_) / fs::path(f.Name)).string();
  }
  return core::Fail(fmt::format("no timelines file {}", core::Quote(name)));
}

// Turns a name that needn't exist yet into a path inside the folder, for files and folders about
// to be made. notAName builds the caller's own wording and is called only on a refusal.
core::Result<GuideStore::GuidePath> GuideStore::guidePath(std::string_view name,
                                                          const std::function<core::Error()>& notAName) {
  const std::optional<std::string> rel = localGuideName(name);
  if (!rel) return std::unexpected(notAName());
  const std::string folder = dir();
  if (folder.empty()) return core::Fail("no timelines folder");
  // A link inside the folder must not lead the name out of it.
  if (!insideFolder(folder, *rel)) return std::unexpected(notAName());
  return GuidePath{folder, *rel, (fs::path(folder) / fs::path(*rel)).lexically_normal().string()};
}

// Reads the disk, not the loaded copy, so the text of a guide that failed to parse can be fetched
// too.
core::Result<std::string> GuideStore::TimelineFileText(std::string_view name) {
  auto path = timelinePath(name);
  if (!path) return std::unexpected(path.error());
  return core::ReadFile(*path);
}

core::Status GuideStore::SaveTimelineFile(std::string_view name, std::string_view text) {
  if (auto path = timelinePath(name); !path) return std::unexpected(path.error());
  std::lock_guard write(write_);
  return SaveLocked(name, text);
}

// The caller must hold write_. The reload follows only a save that worked, so a failed one leaves
// the loaded list as it was.
core::Status GuideStore::SaveLocked(std::string_view name, std::string_view text) {
  if (auto st = timeline::SaveFile(dir(), name, text, wall_); !st) return st;
  ReloadTimelines();
  return {};
}

core::Status GuideStore::EditTimelineFile(std::string_view name, const GuideEdit& edit) {
  auto path = timelinePath(name);
  if (!path) return std::unexpected(path.error());
  // Held from the read to the reload, so that a save, a share or another
  // tab in between waits instead of being overwritten unseen.
  std::lock_guard write(write_);
  auto text = core::ReadFile(*path);
  if (!text) return std::unexpected(text.error());
  auto edited = edit(*text);
  if (!edited) return std::unexpected(edited.error());
  // An edit that changes nothing neither writes nor reloads.
  if (*edited == *text) return {};
  return SaveLocked(name, *edited);
}

core::Status GuideStore::NewTimelineFile(std::string_view name, std::string_view text) {
  return WriteTimelineFile(name, text, false);
}

core::Status GuideStore::WriteTimelineFile(std::string_view name, std::string_view text, bool replace) {
  const auto notAName = [name] { return core::Error(fmt::format("not a guide's name: {}", core::Quote(name))); };
  // Turns away a bad name or a wrong ending before waiting for the lock. guidePath then checks the
  // name again, this time against the folder and its links.
  if (const std::optional<std::string> rel = localGuideName(name); !rel || !timeline::IsTimelineFile(*rel)) {
    return std::unexpected(notAName());
  }
  std::lock_guard write(write_);
  auto path = guidePath(name, notAName);
  if (!path) return std::unexpected(path.error());
  bool there = false;
  if (replace) {
    std::error_code ec;
    // symlink_status looks at the link itself, so a link whose target is gone still counts as
    // there and isn't taken for a free name.
    there = fs::symlink_status(fs::path(path->dir) / fs::path(path->rel), ec).type() != fs::file_type::not_found;
    if (ec && ec != std::errc::no_such_file_or_directory) return core::Fail(ec.message());
  }
  if (!there) {
    // Made exclusively, so that a file that came since the caller looked
    // is never written over.
    if (auto st = createExclusive(path->dir, path->rel, text, name); !st) return st;
  } else if (auto st = timeline::SaveFile(path->dir, path->rel, text, wall_); !st) {
    return st;
  }
  ReloadTimelines();
  return {};
}

// Polled for changes made outside the store. A change must show the same stamps at two polls in a
// row before it loads, so a file still being written waits: with A loaded, the first poll that
// sees B notes it, the second loads it, and a C in between starts the wait again. Returns the
// changed names only when it reloaded.
std::vector<std::string> GuideStore::CheckFolder() {
  std::string folder;
  std::optional<Stamps> seen;
  std::optional<Stamps> polled;
  {
    std::lock_guard lock(mu_);
    folder = dir_;
    seen = seen_;
    polled = polled_;
  }
  // seen_ is empty until the first ReloadTimelines, and without it there is nothing to compare
  // against.
  if (folder.empty() || !seen) return {};
  Stamps now = folderStamps(folder);
  // The folder is back to what was loaded, so a change noted at an earlier poll is dropped.
  if (now == *seen) {
    std::lock_guard lock(mu_);
    polled_.reset();
    return {};
  }
  // During a fight the stamps are noted again below, so the reload comes at the first poll after
  // it that finds the folder unchanged since the last one.
  if (polled && now == *polled && !fighting()) {
    // Worked out before the reload, which replaces seen_. The copy taken above keeps the old
    // stamps for the comparison.
    std::vector<std::string> names = changedNames(*seen, now);
    ReloadTimelines();
    ReloadListener told;
    {
      std::lock_guard lock(mu_);
      told = onReload_;
    }
    if (told) told(names);
    return names;
  }
  std::lock_guard lock(mu_);
  polled_ = std::move(now);
  return {};
}

// Needs no reload, because an empty folder adds no guide and no stamp. A folder that is there
// already succeeds.
core::Status GuideStore::NewTimelineFolder(std::string_view name) {
  auto path = guidePath(name, [name] { return notInFolder(name); });
  if (!path) return std::unexpected(path.error());
  std::lock_guard write(write_);
  std::error_code ec;
  const fs::file_status st = fs::status(path->full, ec);
  if (fs::exists(st) && !fs::is_directory(st)) return core::Fail(fmt::format("{} is a file", name));
  return makeFolders(path->full);
}

core::Status GuideStore::RenameTimelineFile(std::string_view oldName, std::string_view newName) {
  auto from = timelinePath(oldName);
  if (!from) return std::unexpected(from.error());
  if (!timeline::IsTimelineFile(newName)) {
    return core::Fail(fmt::format("not a guide's name: {} (it ends in .md)", core::Quote(newName)));
  }
  auto to = guidePath(newName, [newName] { return notInFolder(newName); });
  if (!to) return std::unexpected(to.error());
  std::lock_guard write(write_);
  std::error_code ec;
  // The same file under another name (another case on a file system that
  // ignores case) is no other guide.
  if (fs::symlink_status(to->full, ec).type() != fs::file_type::not_found && !ec && !sameFile(*from, to->full)) {
    return core::Fail(fmt::format("{} is there already", newName));
  }
  // rename makes no folders, so the new name's parents must exist first. This is how renaming
  // "a.md" to "zones/a.md" can move a guide into a new folder.
  if (auto st = makeFolders(fs::path(to->full).parent_path()); !st) return st;
  fs::rename(*from, to->full, ec);
  if (ec) return core::Fail(core::OSError("rename", *from, ec));
  ReloadTimelines();
  return {};
}

core::Status GuideStore::DeleteTimelineFile(std::string_view name) {
  auto path = timelinePath(name);
  if (!path) return std::unexpected(path.error());
  std::lock_guard write(write_);
  // The history copy comes first, and if it fails the guide stays where it is.
  if (auto st = timeline::KeepHistory(dir(), name, wall_); !st) return st;
  std::error_code ec;
  // A file that is already gone sets no error here, and the reload then drops it from the list.
  fs::remove(*path, ec);
  if (ec) return core::Fail(core::OSError("remove", *path, ec));
  ReloadTimelines();
  return {};
}

// Finds where the zone's guides cover these mobs in this version. Only a match of kind 2 counts,
// the first in load order wins, and an empty BossPlace means there is none.
BossPlace GuideStore::BossSection(std::string_view zone, const std::vector<std::string>& mobs) {
  const timeline::ZoneParts parts = timeline::SplitZone(zone);
  for (const TimelineFile& f : TimelineFiles()) {
    if (!zoneGuide(f, parts.Name)) continue;
    const timeline::FoundBoss found = f.Guide->FindBoss(mobs, parts.Version);
    if (found.Kind == 2) return {f.Name, heading(f.Guide->Sections[static_cast<size_t>(found.Index)])};
  }
  return {};
}

// Returns the section that already covers the boss, or writes one into the guide that suits best,
// or starts a new guide. The last field of BossAdd is true only when something was written.
core::Result<BossAdd> GuideStore::AddBossSection(std::string_view zone, const std::vector<std::string>& mobs) {
  const timeline::ZoneParts parts = timeline::SplitZone(zone);
  if (parts.Name.empty() || mobs.empty()) return core::Fail("no zone or no named mob");
  // A known version goes into the heading as a tag; any other is named
  // whole on the block's zone line.
  const bool known = parts.Version.empty() || timeline::Tags().add(parts.Version).has_value();
  std::string zoneLine;
  if (!known) {
    std::string_view z = core::TrimSpace(zone);
    if (z.ends_with('.')) z.remove_suffix(1);
    zoneLine = std::string(z);
  }
  const bool untold = core::ToLowerText(parts.Version).starts_with("untold");
  auto text = timeline::BossSectionText(mobs, parts.Version, zoneLine);
  if (!text) return std::unexpected(text.error());
  // Cuts the heading out of the new text, so "## Grim" and its following lines give "Grim". This
  // is the same form heading() returns, and it relies on the text starting with "## ".
  std::string_view first = *text;
  first = first.substr(0, first.find('\n'));
  first.remove_prefix(std::string_view("## ").size());
  const std::string section(first);

  // Held from the search to the reload, so a second request for the same boss waits, then finds
  // the section the first one wrote and adds nothing.
  std::lock_guard write(write_);
  std::string dir;
  // sameBoss, sameKind and target point into this copy, so it must not change while they are in
  // use.
  std::vector<TimelineFile> files;
  {
    std::lock_guard lock(mu_);
    dir = dir_;
    files = files_;
  }
  if (dir.empty()) return core::Fail("no timelines folder");

  const TimelineFile* sameBoss = nullptr;  // has the boss for another version
  int64_t sameAt = -1;
  const TimelineFile* sameKind = nullptr;  // untold or not, as the zone is
  for (const TimelineFile& f : files) {
    if (!zoneGuide(f, parts.Name)) continue;
    const timeline::FoundBoss found = f.Guide->FindBoss(mobs, parts.Version);
    // An exact match ends the search at once, while a kind 1 match is only remembered, since a
    // later guide may still hold the exact one.
    if (found.Kind == 2) {
      return BossAdd{f.Name, heading(f.Guide->Sections[static_cast<size_t>(found.Index)]), false};
    }
    if (found.Kind == 1 && sameBoss == nullptr) {
      sameBoss = &f;
      sameAt = found.Index;
    }
    // True when both sides agree: an untold version fits "zones/Old Keep (Untold).md" and any
    // other version passes it over. The first fitting guide is kept.
    if (sameKind == nullptr && (f.Name.find("(Untold)") != std::string::npos) == untold) sameKind = &f;
  }
  // A guide that has the boss for another version comes before one that merely fits the zone,
  // which keeps a boss's versions together.
  const TimelineFile* target = sameBoss != nullptr ? sameBoss : sameKind;
  if (target == nullptr) return newZoneGuide(dir, parts.Name, untold, *text, section);

  const std::string name = target->Name;
  auto old = core::ReadFile((fs::path(dir) / fs::path(name)).string());
  if (!old) return std::unexpected(old.error());
  // sameAt is an index into sameBoss's own sections, so it is passed only when that guide is the
  // target. Otherwise -1 says there is no related section.
  auto edited = timeline::AddSection(*old, target == sameBoss ? sameAt : -1, *text);
  if (!edited) return core::Fail(fmt::format("{}: {}", name, edited.error().message()));
  if (auto st = timeline::SaveFile(dir, name, edited->Text, wall_); !st) return std::unexpected(st.error());
  ReloadTimelines();
  return BossAdd{name, section, true};
}

// The caller must hold write_, as this creates a file and reloads.
core::Result<BossAdd> GuideStore::newZoneGuide(const std::string& dir, std::string_view zoneName, bool untold,
                                           std::string_view sectionText, std::string_view sectionName) {
  std::string base = timeline::FileName(zoneName);
  if (base.empty()) base = "zone";
  std::string title(zoneName);
  if (untold) {
    base += " (Untold)";
    title += " (Untold)";
  }
  const std::string name = "zones/" + base + ".md";
  std::error_code ec;
  if (fs::symlink_status(fs::path(dir) / fs::path(name), ec).type() != fs::file_type::not_found && !ec) {
    return core::Fail(fmt::format("{} is there but doesn't load", name));
  }
  // The zone line keeps the bare name even for an untold guide, because zoneGuide compares it with
  // the zone's name without version. With "(Untold)" there, the next search would miss this guide
  // and try to create it again.
  const std::string text = fmt::format("---\nzone: {}\n---\n\n# {}\n\n{}", zoneName, title, sectionText);
  // Parsed before anything is written, so a zone name that breaks the front matter leaves no
  // unloadable file behind.
  if (auto g = timeline::ParseGuide(text); !g) return core::Fail(g.error().String());
  // Exclusively: a file that appeared since the check is left alone.
  if (auto st = createExclusive(dir, name, text, name); !st) return std::unexpected(st.error());
  ReloadTimelines();
  return BossAdd{name, std::string(sectionName), true};
}

}  // namespace vantorel::triggers
