/*
 * Moves the old trigger list into guide files once, and keeps the state of the notice about it.
 * The list is read and checked first, then each trigger is dropped as already there, or sent to
 * the import guide, the shared guide or a guide of its own. The marker is written only after every
 * guide was saved, so a move that fails is run again, and the triggers it did save are then found
 * in the loaded guides and skipped. The same marker later takes the line that ends the notice.
 */
#include "triggers/first_start.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <mutex>

#include <fmt/format.h>

#include "atomicfile/atomicfile.h"
#include "atomicfile/journal.h"
#include "core/file.h"
#include "core/json_record.h"
#include "core/strings.h"
#include "timeline/guide.h"
#include "timeline/guide_save.h"
#include "triggers/convert.h"
#include "triggers/engine.h"
#include "triggers/import_guide.h"

namespace vantorel::triggers {

namespace fs = std::filesystem;

namespace {

// The code never reads this wording back: it checks that the marker exists and searches it for
// kMoveSeen. So this text must not contain that sentence, or the notice would never show.
constexpr std::string_view kMarkHead =
    "triggers.json has been converted into guides (the timelines folder).\n"
    "Vantorel no longer reads triggers.json while this file is here; it is\n"
    "kept as a backup, and older versions of the app still use it.\n"
    "\n"
    "Delete this file to convert triggers.json again on the next start\n"
    "(triggers already in a guide are skipped).\n";

// "/data/triggers.json" gives "/data/triggers-converted.txt"; a bare file name has no parent and
// gives a relative marker path.
fs::path markerPath(std::string_view path) { return fs::path(path).parent_path() / std::string(kMoveMarker); }

// exists: a status check of the path succeeds.
bool statOK(const fs::path& p) {
  // Not the opposite of nothingAt: when the status fails for another reason than a missing file,
  // both give false.
  std::error_code ec;
  const fs::file_status st = fs::status(p, ec);
  return !ec && st.type() != fs::file_type::not_found;
}

// free: a status check of the path says there is nothing there.
bool nothingAt(const fs::path& p) {
  // Only not_found counts as free, and ec is left unread because a missing file may be reported
  // through it too. A path whose status can't be read counts as taken.
  std::error_code ec;
  const fs::file_status st = fs::status(p, ec);
  return st.type() == fs::file_type::not_found;
}

// The names carry their article because problemText puts them straight after "must be".
const char* wantName(core::JSONWant w) {
  switch (w) {
    case core::JSONWant::kBool: return "a bool";
    case core::JSONWant::kInt: return "a whole number";
    case core::JSONWant::kNumber: return "a number";
    case core::JSONWant::kText: return "a text";
    case core::JSONWant::kTime: return "a time";
    case core::JSONWant::kList: return "a list";
    case core::JSONWant::kObject: return "an object";
  }
  return "a value";
}

// problemText says where the trigger list didn't read.
std::string problemText(const core::JSONProblem& p) {
  // An empty path means the list as a whole. The range is checked first, then an underlying cause,
  // and the wanted type is named only when neither is there: "[0].name" holding 3 gives "must be a
  // text".
  const std::string where = p.path.empty() ? std::string("the trigger list") : core::Quote(p.path);
  if (p.out_of_range) return where + " is out of range";
  if (p.cause) return where + ": " + p.cause->message();
  return fmt::format("{} must be {}", where, wantName(p.want));
}

// readOld reads the old trigger file: none when it is not there.
core::Result<std::optional<std::vector<Trigger>>> readOld(std::string_view path) {
  auto text = core::ReadFile(path);
  if (!text) {
    // Only a missing file means there is nothing to move. Any other read error is passed on, so
    // that a file that is merely unreadable now isn't taken for an absent one.
    if (text.error().Is(std::errc::no_such_file_or_directory)) return std::nullopt;
    return core::Fail(text.error());
  }
  auto doc = core::ParseJSON(*text);
  if (!doc) return core::Fail(fmt::format("{}: {}", path, core::JSONMessageBody(doc.error().message())));
  std::vector<Trigger> list;
  // A null root goes on to the decoder as a list does; any other kind is refused here, with the
  // path in front.
  if (!doc->Root().IsList() && !doc->Root().IsNull()) {
    return core::Fail(fmt::format("{}: the trigger list must be a list", path));
  }
  if (auto read = core::DecodeJSON(doc->Root(), list); !read) {
    return core::Fail(fmt::format("{}: {}", path, problemText(read.error())));
  }
  return list;
}

}  // namespace

// The two lists appear only when they have lines, so a move of an empty list leaves just the head
// and the date.
std::string FirstStart::mark(core::Time at) const {
  std::string out(kMarkHead);
  out += "\nConverted on " + internal::minuteText(at) + ".\n";
  if (!Written.empty()) {
    out += "\nWritten:\n";
    for (const std::string& w : Written) out += "  " + w + "\n";
  }
  if (!Skipped.empty()) {
    out += "\nLeft out:\n";
    for (const std::string& s : Skipped) out += "  " + s + "\n";
  }
  return out;
}

// The marker's content plays no part: an empty file of that name stops the move as well.
bool Converted(std::string_view path) { return statOK(markerPath(path)); }

namespace internal {

std::string triggerCount(int n) { return n == 1 ? "1 trigger" : fmt::format("{} triggers", n); }

// Converts this one trigger as the move would, reads the result back and looks up each trigger
// line in the index. The first line found decides, so the match is by what the trigger reacts to,
// not by its name.
std::optional<std::string> alreadyIn(const Trigger& t, const timeline::Index& index) {
  // The guide as written, before the checker's fixes: they never change
  // what runs, so its trigger lines react as the finished guide's would,
  // and one trigger's guide is read a thousand times at a start.
  for (const FileWork& w : writeFiles({t}, "")) {
    const ConvertedFile& f = w.out;
    auto read = timeline::ReadFile(f.Path, f.Text);
    if (!read) continue;
    for (const timeline::TriggerRef& r : timeline::TriggerRefs(f.Path, read->Guide.get(), read->Timelines)) {
      if (auto [found, ok] = index.Has(r); ok) return fmt::format("{} ({})", found.File, found.Name);
    }
  }
  return std::nullopt;
}

// Nothing here is an error to the caller: an empty result means the two can't be joined, and
// addConverted then picks another file name.
std::optional<std::string> appendSections(std::string_view existing, std::string_view converted) {
  auto old = timeline::ParseGuide(existing);
  auto add = timeline::ParseGuide(converted);
  if (!old || !add) return std::nullopt;
  if (!core::EqualFold(old->Zone, add->Zone) || !old->Class.empty()) return std::nullopt;
  // Everything before the first second-level heading, the front matter and title, is dropped, as
  // the existing guide has its own. The leading newline stays in the part that is kept.
  const size_t from = converted.find("\n## ");
  if (from == std::string_view::npos) return std::nullopt;
  std::string_view head = existing;
  while (!head.empty() && (head.back() == '\r' || head.back() == '\n')) head.remove_suffix(1);
  // With the trailing line ends trimmed, this newline and the one in front of "## " make exactly
  // one blank line: "Notes.\n" becomes "Notes.\n\n## Triggers".
  std::string combined = std::string(head) + "\n" + std::string(converted.substr(from));
  // One CRLF in the existing guide makes the whole result CRLF. Pairs are first reduced to "\n",
  // or the second step would turn them into "\r\r\n".
  if (existing.find("\r\n") != std::string_view::npos) {
    combined = core::ReplaceAll(core::ReplaceAll(combined, "\r\n", "\n"), "\n", "\r\n");
  }
  auto both = timeline::ParseGuide(combined);
  if (!both) return std::nullopt;
  // Sections count as the same when name and tags match in any case, so "triggers [heroic]"
  // collides with "Triggers [Heroic]". The existing guide's sections are checked against each
  // other too.
  std::set<std::string> names;
  for (const timeline::Section& s : both->Sections) {
    if (!names.insert(core::ToLowerText(s.Name + " " + s.Tags.String())).second) return std::nullopt;
  }
  return combined;
}

core::Status saveNew(std::string_view dir, std::string_view file, std::string_view text, const core::Clock& clock) {
  // The folder comes from the slash name, so "zones/X.md" needs "zones" inside dir. One that
  // exists already is no error.
  const fs::path folder = (fs::path(dir) / std::string(file)).parent_path();
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return core::Fail(core::OSError("mkdir", folder.string(), ec));
  return timeline::SaveFile(dir, file, text, clock);
}

core::Result<std::string> addConverted(std::string_view dir, std::string_view file, std::string_view text,
                                       const core::Clock& clock) {
  const fs::path full = fs::path(dir) / std::string(file);
  auto old = core::ReadFile(full.string());
  if (!old) {
    // Only a missing file may be created. After any other read error the file may hold the
    // player's text, so it must not be treated as new.
    if (!old.error().Is(std::errc::no_such_file_or_directory)) return core::Fail(old.error());
    if (auto saved = saveNew(dir, file, text, clock); !saved) return core::Fail(saved.error());
    return std::string(file);
  }
  if (auto combined = appendSections(*old, text)) {
    if (auto saved = timeline::SaveFile(dir, file, *combined, clock); !saved) return core::Fail(saved.error());
    return std::string(file);
  }
  // "zones/Zone Name.md" becomes "zones/Zone Name (triggers.json).md", and when that is taken
  // "zones/Zone Name (triggers.json) 2.md". The extension stays last so the file is still a guide.
  const std::string_view ext = timeline::internal::extension(file);
  const std::string stem = std::string(file.substr(0, file.size() - ext.size())) + " (triggers.json)";
  std::string name = stem + std::string(ext);
  for (int n = 2; !nothingAt(fs::path(dir) / name); ++n) name = fmt::format("{} {}{}", stem, n, ext);
  if (auto saved = saveNew(dir, name, text, clock); !saved) return core::Fail(saved.error());
  return name;
}

}  // namespace internal

// The engine's side of the move.

std::pair<FirstStart, core::Status> Engine::ConvertTriggersFile(std::string_view path) {
  const fs::path marker = markerPath(path);
  {
    // The path is stored before any return, so Moved and MoveNoticed work on starts where the move
    // doesn't run.
    std::lock_guard lock(tl_.mu);
    tl_.mark = marker.string();
  }
  FirstStart out;
  if (Converted(path)) return {out, {}};
  auto old = readOld(path);
  if (!old) return {out, core::Fail(old.error())};
  // No marker is written for a missing file, so one that turns up later is still converted. An
  // empty list is a value, not a missing one, and goes on to the marker.
  if (!*old) return {out, {}};
  const std::string dir = TimelinesDir();
  if (dir.empty()) return {out, core::Fail("no timelines folder")};

  // From here on Ran is true even when a later step fails, and the result then lists what was
  // written before the failure.
  out.Ran = true;
  const core::Time now = wall_.Now();
  const std::string label = fs::path(path).filename().string() + ", " + internal::dayText(now);
  // The index below is built from the loaded guides, so they must match the disk, or triggers
  // saved by an earlier, failed run would be added twice.
  ReloadTimelines();
  std::lock_guard write(tl_.write);

  std::vector<timeline::TriggerRef> refs;
  for (const TimelineFile& f : TimelineFiles()) {
    if (!f.Err.empty()) continue;
    std::vector<timeline::TriggerRef> some = timeline::TriggerRefs(f.Name, f.Guide.get(), f.Blocks);
    refs.insert(refs.end(), std::make_move_iterator(some.begin()), std::make_move_iterator(some.end()));
  }
  const timeline::Index index = timeline::NewIndex(refs);

  // The map groups triggers by source; the vector keeps the sources in the order they first appear
  // in the old file, which the map would sort.
  std::vector<std::string> sources;
  std::map<std::string, std::vector<Trigger>> bySource;
  std::vector<Trigger> shared;
  std::vector<Trigger> own;
  for (const Trigger& t : **old) {
    if (auto where = internal::alreadyIn(t, index)) {
      out.Skipped.push_back(t.Name + ": already in " + *where);
    } else if (!t.Source.empty()) {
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

  const auto failed = [&](std::string_view file, const core::Error& e) {
    return std::pair{out, core::Status(core::Fail(core::Wrap(fmt::format("{}: ", file), e)))};
  };
  if (!sources.empty()) {
    auto text = readImportGuide(kImportedGuide);
    if (!text) return failed(kImportedGuide, text.error());
    int added = 0;
    for (const std::string& source : sources) {
      // Each call works on the text the one before gave, so all sources end up in one text that is
      // saved once. Triggers it left out come back as notes.
      auto r = internal::addToGuide(*text, "Imported triggers", source, ImportedNote(source, now), {},
                                    bySource[source]);
      if (!r) return failed(kImportedGuide, r.error());
      *text = std::move(r->text);
      added += r->added;
      out.Skipped.insert(out.Skipped.end(), r->notes.begin(), r->notes.end());
    }
    // With nothing added the file isn't touched, and no Written line claims it was.
    if (added > 0) {
      if (auto saved = internal::saveNew(dir, kImportedGuide, *text, wall_); !saved) {
        return {out, core::Fail(saved.error())};
      }
      out.Written.push_back(fmt::format("{}: {} (from {})", kImportedGuide, internal::triggerCount(added),
                                        core::Join(sources, ", ")));
    }
  }
  if (!shared.empty()) {
    auto text = readImportGuide(kSharedGuide);
    if (!text) return failed(kSharedGuide, text.error());
    int added = 0;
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
    auto written = internal::addConverted(dir, f.Path, f.Text, wall_);
    if (!written) return {out, core::Fail(written.error())};
    out.Written.push_back(fmt::format("{}: {}", *written, internal::triggerCount(f.Triggers)));
  }
  // Must stay the last write: each error return above leaves the marker out, which is what makes
  // the next start try again.
  if (auto saved = atomicfile::WriteFile(marker.string(), out.mark(now), 0644); !saved) {
    return {out, core::Fail(saved.error())};
  }
  ReloadTimelines();
  return {out, {}};
}

bool Engine::Moved() {
  std::string mark;
  {
    std::lock_guard lock(tl_.mu);
    mark = tl_.mark;
  }
  // Empty until ConvertTriggersFile was called. A marker that can't be read also means no notice.
  if (mark.empty()) return false;
  auto text = core::ReadFile(mark);
  return text && text->find(kMoveSeen) == std::string::npos;
}

core::Status Engine::MoveNoticed() {
  // Makes a repeated call harmless: once the sentence is in the marker, Moved is false and nothing
  // is appended.
  if (!Moved()) return {};
  std::string mark;
  {
    std::lock_guard lock(tl_.mu);
    mark = tl_.mark;
  }
  // The marker must not be created here: a file holding only this line would count as a finished
  // move.
  auto file = atomicfile::Journal::Open(mark, {.Create = false});
  if (!file) return core::Fail(file.error());
  return file->Append("\n" + std::string(kMoveSeen) + internal::isoDay(wall_.Now()) + ".\n");
}

}  // namespace vantorel::triggers
