// The import guides ("imported.md", "shared.md"): adding triggers read
// from ACT XML, writing again the imported items that the conversion now
// writes otherwise, and the first-start move of the older trigger file.
#include "triggers/import_guides.h"

#include <filesystem>
#include <map>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "atomicfile/atomicfile.h"
#include "core/file.h"
#include "core/strings.h"
#include "timeline/guide.h"
#include "timeline/guide_save.h"
#include "timeline/same_triggers.h"
#include "triggers/act_xml.h"
#include "triggers/convert.h"
#include "triggers/guide_store.h"
#include "triggers/move_mark.h"

namespace vantorel::triggers {

namespace fs = std::filesystem;

ImportGuides::ImportGuides(GuideStore& guides, MoveMark& mark, const core::Clock& wall)
    : guides_(guides), mark_(mark), wall_(wall) {}

core::Result<std::string> ImportGuides::ReadGuide(std::string_view file) {
  // Only the two exact names pass, checked before the folder is asked for, so a path or another
  // spelling never reaches the file system.
  if (file != kImportedGuide && file != kSharedGuide) {
    return core::Fail(fmt::format("not an import guide: {}", core::Quote(file)));
  }
  const std::string dir = guides_.TimelinesDir();
  if (dir.empty()) return core::Fail("no timelines folder");
  auto text = core::ReadFile((fs::path(dir) / std::string(file)).string());
  // A guide that doesn't exist yet reads as empty text, which addToGuide then opens with a title.
  // Other read errors are returned, so an unreadable guide isn't taken for a new one.
  if (!text && text.error().Is(std::errc::no_such_file_or_directory)) return std::string();
  return text;
}

// Expects the caller to hold the write lock. The folder is made on the first write, and the guides
// are loaded again only after the save has worked.
core::Status ImportGuides::WriteGuide(std::string_view file, std::string_view text) {
  const std::string dir = guides_.TimelinesDir();
  if (dir.empty()) return core::Fail("no timelines folder");
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return core::Fail(core::OSError("mkdir", dir, ec));
  if (auto saved = timeline::SaveFile(dir, file, text, wall_); !saved) return saved;
  guides_.ReloadTimelines();
  return {};
}

// Looks at the guides as loaded, not at the files, and leaves out those that gave no guide. It
// covers every loaded guide so that a trigger the player moved elsewhere isn't imported again. The
// XML must be normalized just as addToGuide does it, or the keys never meet.
std::set<std::string> ImportGuides::GuideXML() {
  std::set<std::string> out;
  for (const TimelineFile& f : guides_.TimelineFiles()) {
    if (!f.Guide) continue;
    for (const timeline::Section& s : f.Guide->Sections) {
      if (std::string x = internal::normXML(KeptXML(s)); !x.empty()) out.insert(std::move(x));
      for (const timeline::Trigger& item : s.Triggers) {
        if (std::string x = internal::normXML(KeptXML(item)); !x.empty()) out.insert(std::move(x));
      }
    }
  }
  return out;
}

// Works out the new text without writing it, so it serves both the real import and the mere
// question in ImportGuideHas.
core::Result<internal::AddedToGuide> ImportGuides::AddTo(std::string_view file, std::string_view from,
                                                              std::string_view note,
                                                              const std::vector<Trigger>& triggers) {
  auto text = ReadGuide(file);
  if (!text) return core::Fail(text.error());
  const std::string_view title = file == kSharedGuide ? "Shared triggers" : "Imported triggers";
  auto added = internal::addToGuide(*text, title, from, note, GuideXML(), triggers);
  if (!added) return core::Fail(core::Wrap(fmt::format("{}: ", file), added.error()));
  return added;
}

ImportAdd ImportGuides::AddToImportGuide(std::string_view file, std::string_view from, std::string_view note,
                                   const std::vector<Trigger>& triggers) {
  // Held until the function returns, so no other holder of the lock can change the guide between
  // reading and saving it.
  auto write = guides_.LockWrites();
  auto added = AddTo(file, from, note, triggers);
  if (!added) return ImportAdd{.Err = added.error()};
  ImportAdd out{.Had = added->already, .Notes = std::move(added->notes)};
  // With nothing new the file isn't touched: no save and no reload.
  if (added->added == 0) return out;
  out.Added = added->added;
  // Added is already set by now, so after a failed save it tells what would have been added; look
  // at Err first.
  if (auto saved = WriteGuide(file, added->text); !saved) out.Err = saved.error();
  return out;
}

// A dry run of the import. Source and note are left empty because neither plays a part in
// recognizing a trigger. An error gives {0, 0}, the same as a guide that holds none of them.
std::pair<int, int> ImportGuides::ImportGuideHas(std::string_view file, const std::vector<Trigger>& triggers) {
  auto added = AddTo(file, "", "", triggers);
  if (!added) return {0, 0};
  return {added->already, added->twice};
}

// With write false it only lists what would change. With write true the caller must hold the write
// lock, as RefreshImports does.
std::pair<std::vector<RefreshedTrigger>, core::Status> ImportGuides::refreshImports(bool write) {
  const std::string dir = guides_.TimelinesDir();
  if (dir.empty()) return {{}, core::Fail("no timelines folder")};
  std::vector<RefreshedTrigger> out;
  std::vector<std::string> errors;
  for (const TimelineFile& f : guides_.TimelineFiles()) {
    if (!f.Guide) continue;
    // Read from the disk again, since the new text is made from the file's text and not from the
    // loaded guide. A file that can't be read is passed over without an error.
    auto text = core::ReadFile((fs::path(dir) / fs::path(f.Name)).string());
    if (!text) continue;
    auto refreshed = RefreshGuide(*text);
    if (!refreshed || refreshed->Names.empty()) continue;
    if (write) {
      if (auto saved = timeline::SaveFile(dir, f.Name, refreshed->Text, wall_); !saved) {
        // One failed save doesn't stop the others. Its triggers are left out of the result, which
        // names only what was really written.
        errors.push_back(saved.error().message());
        continue;
      }
    }
    for (std::string& name : refreshed->Names) out.push_back(RefreshedTrigger{f.Name, std::move(name)});
  }
  // One reload after all the files, and none when no file was saved.
  if (write && !out.empty()) guides_.ReloadTimelines();
  if (!errors.empty()) return {std::move(out), core::Fail(core::Join(errors, "\n"))};
  return {std::move(out), {}};
}

// Drops the status, so a missing timelines folder looks the same as nothing to refresh.
std::vector<RefreshedTrigger> ImportGuides::ImportsToRefresh() { return refreshImports(false).first; }

std::pair<std::vector<RefreshedTrigger>, core::Status> ImportGuides::RefreshImports() {
  auto write = guides_.LockWrites();
  return refreshImports(true);
}

std::pair<FirstStart, core::Status> ImportGuides::ConvertTriggersFile(std::string_view path) {
  const fs::path marker = internal::markerPath(path);
  // Comes before the first return, so the path is noted whatever the outcome.
  mark_.Note(path);
  FirstStart out;
  if (Converted(path)) return {out, {}};
  auto old = internal::readOld(path);
  if (!old) return {out, core::Fail(old.error())};
  // No older file to move is a success with Ran still false; Ran is set only once the move really
  // begins.
  if (!*old) return {out, {}};
  const std::string dir = guides_.TimelinesDir();
  if (dir.empty()) return {out, core::Fail("no timelines folder")};

  out.Ran = true;
  const core::Time now = wall_.Now();
  const std::string label = fs::path(path).filename().string() + ", " + internal::dayText(now);
  // Loads the guides anew so that the index built below knows the triggers they hold now.
  guides_.ReloadTimelines();
  auto write = guides_.LockWrites();

  std::vector<timeline::TriggerRef> refs;
  for (const TimelineFile& f : guides_.TimelineFiles()) {
    if (!f.Err.empty()) continue;
    std::vector<timeline::TriggerRef> some = timeline::TriggerRefs(f.Name, f.Guide.get(), f.Blocks);
    refs.insert(refs.end(), std::make_move_iterator(some.begin()), std::make_move_iterator(some.end()));
  }
  const timeline::Index index = timeline::NewIndex(refs);

  // Keeps the sources in the order they first appear, for the guide and the summary; the map
  // beside it would sort them by name.
  std::vector<std::string> sources;
  std::map<std::string, std::vector<Trigger>> bySource;
  std::vector<Trigger> shared;
  std::vector<Trigger> own;
  for (const Trigger& t : **old) {
    // The tests run in this order: a trigger some guide holds is skipped, one with a source goes
    // to the imported guide even if it was also shared, then the shared ones, and the rest are the
    // player's own.
    if (auto where = internal::alreadyIn(t, index)) {
      out.Skipped.push_back(t.Name + ": already in " + *where);
    } else if (!t.Source.empty()) {
      // Source and sharer are cleared on the copy, as the item's "from" key and note carry them
      // from here on.
      Trigger c = t.Clone();
      c.Source.clear();
      c.SharedBy.clear();
      c.SharedAt = core::Time();
      auto [it, added] = bySource.try_emplace(t.Source);
      if (added) sources.push_back(t.Source);
      it->second.push_back(std::move(c));
    } else if (!t.SharedBy.empty()) {
      shared.push_back(t);
    } else {
      own.push_back(t);
    }
  }

  // Refers to out rather than copying it early, so an error returns what was written and skipped
  // up to that moment.
  const auto failed = [&](std::string_view file, const core::Error& e) {
    return std::pair{out, core::Status(core::Fail(core::Wrap(fmt::format("{}: ", file), e)))};
  };
  if (!sources.empty()) {
    auto text = ReadGuide(kImportedGuide);
    if (!text) return failed(kImportedGuide, text.error());
    int added = 0;
    for (const std::string& source : sources) {
      // The known set is empty because the index has already covered the other guides. Each call
      // gets the text the last one made, so a trigger that came from two sources is found in it
      // the second time.
      auto r = internal::addToGuide(*text, "Imported triggers", source, ImportedNote(source, now), {},
                                    bySource[source]);
      if (!r) return failed(kImportedGuide, r.error());
      *text = std::move(r->text);
      added += r->added;
      out.Skipped.insert(out.Skipped.end(), r->notes.begin(), r->notes.end());
    }
    // Counts over all sources and saves once, so a list of mere repeats writes no file.
    if (added > 0) {
      if (auto saved = internal::saveNew(dir, kImportedGuide, *text, wall_); !saved) {
        return {out, core::Fail(saved.error())};
      }
      out.Written.push_back(fmt::format("{}: {} (from {})", kImportedGuide, internal::triggerCount(added),
                                        core::Join(sources, ", ")));
    }
  }
  if (!shared.empty()) {
    auto text = ReadGuide(kSharedGuide);
    if (!text) return failed(kSharedGuide, text.error());
    int added = 0;
    // One call for each trigger, unlike the sources above, because each has its own sender and
    // date for the note.
    for (const Trigger& t : shared) {
      Trigger c = t.Clone();
      c.Source.clear();
      c.SharedBy.clear();
      c.SharedAt = core::Time();
      auto r = internal::addToGuide(*text, "Shared triggers", t.SharedBy, SharedNote(t.SharedBy, "", t.SharedAt), {},
                                    {c});
      if (!r) return failed(kSharedGuide, r.error());
      *text = std::move(r->text);
      added += r->added;
      out.Skipped.insert(out.Skipped.end(), r->notes.begin(), r->notes.end());
    }
    if (added > 0) {
      if (auto saved = internal::saveNew(dir, kSharedGuide, *text, wall_); !saved) {
        return {out, core::Fail(saved.error())};
      }
      out.Written.push_back(fmt::format("{}: {}", kSharedGuide, internal::triggerCount(added)));
    }
  }
  for (const ConvertedFile& f : ConvertTriggersWith(own, label)) {
    // The path returned is the one reported, as it may differ from the one asked for.
    auto written = internal::addConverted(dir, f.Path, f.Text, wall_);
    if (!written) return {out, core::Fail(written.error())};
    out.Written.push_back(fmt::format("{}: {}", *written, internal::triggerCount(f.Triggers)));
  }
  // Written last, so a move that fails earlier leaves no marker behind.
  if (auto saved = atomicfile::WriteFile(marker.string(), out.mark(now), 0644); !saved) {
    return {out, core::Fail(saved.error())};
  }
  guides_.ReloadTimelines();
  return {out, {}};
}

}  // namespace vantorel::triggers
