/*
 * Carries out the user's changes to saved fights (marks, notes, deletions) and reads the older
 * archive, whose records double as keep marks. A change goes to the session's index first and then
 * to any archive record of the same fight, except that DeleteFight takes the archive's record away
 * first. Archive edits read the whole index, change one record and write the list back under mu_,
 * then call ArchiveChanged so that the marks kept in memory are read again. WithOldMarks lays
 * those marks over session records for display, without touching the disk.
 */
#include "storage/marks.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>
#include <sys/stat.h>

#include "core/file.h"
#include "core/strings.h"
#include "storage/files.h"

namespace vantorel::storage {

namespace fs = std::filesystem;
using core::Errorf;
using core::Fail;
using core::Quote;
using core::Result;
using core::Status;
using internal::inDir;
using internal::invalidSession;

namespace internal {

std::string archiveIndexPath(const std::string& base) { return inDir(archiveDir(base), "index.json"); }

Result<std::vector<Header>> readArchive(const std::string& base) {
  auto text = core::ReadFile(archiveIndexPath(base));
  if (!text) {
    // Only a missing file counts as an empty archive. Other read errors are passed on, so that an
    // archive that can't be read isn't mistaken for one without records.
    if (text.error().Is(std::errc::no_such_file_or_directory)) return std::vector<Header>{};
    return Fail(text.error());
  }
  return decodeHeaders(*text);
}

}  // namespace internal

namespace {

// ownSessionFolder: the folder is a real folder right inside the sessions
// folder, so removing it and all it holds removes that session only (a
// link to a folder elsewhere, or a path that escapes, is not).
bool ownSessionFolder(const std::string& base, const std::string& dir) {
  std::error_code ec;
  // Both paths are resolved before they are compared, so a base folder reached through a link
  // still matches. A path that doesn't exist can't be resolved and gives false.
  const fs::path sessions = fs::canonical(internal::inDir(base, "sessions"), ec);
  if (ec) return false;
  const fs::path real = fs::canonical(dir, ec);
  if (ec) return false;
  // The parent check alone would accept a link from one session to another: sessions/A pointing to
  // sessions/B also resolves to a child of sessions. The link test and the comparison with the
  // unresolved name rule that out.
  return !fs::is_symlink(dir, ec) && real.parent_path() == sessions && real == sessions / fs::path(dir).filename();
}

// Removes a fight's lines file and side file, given their stem; a missing
// file is no failure.
void removeFiles(const std::string& stem) {
  std::error_code ec;
  fs::remove(stem + ".log.gz", ec);
  fs::remove(stem + ".side.zip", ec);
}

}  // namespace

Status Manager::SetMark(std::string_view session, int64_t id, bool keep, std::string_view tag,
                        std::string_view note) {
  if (!ValidSessionID(session)) return Fail(invalidSession(session));
  const std::string t(tag);
  const std::string n(note);
  // The note is stored either way, but the tag only with a kept fight: unkeeping with tag
  // "ignored" and note "keep this note" leaves an empty tag and that note.
  Status edited = Change(session, id, [&](storage::Header& h) {
    h.Kept = keep;
    h.ArchiveTag = keep ? t : std::string();
    h.Note = n;
  });
  const auto mark_archive = [&] {
    return ChangeArchived(session, id, [&](storage::Header& h) {
      h.ArchiveTag = t;
      h.ArchiveNotes = n;
    });
  };
  if (edited) {
    // The session's record now holds the mark, so the archive's result doesn't decide the outcome.
    // When unkeeping, the archive record has to go too, or WithOldMarks would show the fight as
    // kept again.
    if (keep) {
      (void)mark_archive();
    } else {
      // Only the archive's own copy goes; the session's files stay.
      (void)RemoveArchived(session, id, false);
    }
    return {};
  }
  // The session edit failed. Without an archive record its error is the answer; with one, keeping
  // may still update the tag and notes there, while unkeeping would drop the last record of the
  // fight and is refused.
  if (!ArchivedHeader(session, id)) return edited;
  if (keep) return mark_archive() ? Status{} : edited;
  return Fail("this fight is only in the archive: delete it instead");
}

Status Manager::SetNote(std::string_view session, int64_t id, std::string_view note) {
  const std::string n(note);
  return Change(session, id, [&](storage::Header& h) { h.Note = n; });
}

Status Manager::DeleteFight(std::string_view session, int64_t id) {
  if (!ValidSessionID(session)) return Fail(invalidSession(session));
  if (IsRunning(session)) return Fail("can't delete a fight of the session in progress");
  // Before the archive's record goes: it may name files in the session's
  // folder.
  if (auto ok = internal::sessionFolderOK(baseDir_, session); !ok) return ok;
  // This takes and releases mu_ by itself, before the index lock is taken. A fight whose session
  // folder is gone is found here alone, and that is enough for success.
  bool found = RemoveArchived(session, id, true).found;
  // Held from the read to the write: the whole list is rewritten, so a record added by another
  // holder of this lock in between would be lost.
  auto index = index_.Lock();
  if (auto s = SettleJournal(session); !s) return s;
  if (auto records = ReadIndex(session)) {
    auto it = std::find_if(records->begin(), records->end(), [&](const storage::Header& h) { return h.ID == id; });
    if (it != records->end()) {
      removeFiles(internal::inDir(internal::sessionDir(baseDir_, session), internal::sessionStem(id)));
      records->erase(it);
      // Deleting the last fight leaves the list empty, and the session's folder then goes with it.
      if (auto s = WriteIndexOrRemove(session, *records); !s) return s;
      found = true;
    }
  }
  if (found) return {};
  return Fail(Errorf("encounter {} not found in session {}", id, Quote(session)));
}

Status Manager::DeleteSession(std::string_view session) {
  if (!ValidSessionID(session)) return Fail(invalidSession(session));
  if (IsRunning(session)) return Fail("can't delete the session in progress");
  auto index = index_.Lock();
  const std::string dir = internal::sessionDir(baseDir_, session);
  struct stat st {};
  // A folder without index.json doesn't count as a session, and nothing in it is removed.
  if (::stat(internal::inDir(dir, "index.json").c_str(), &st) != 0) {
    return Fail(Errorf("session {} not found", Quote(session)));
  }
  if (!ownSessionFolder(baseDir_, dir)) return Fail(Errorf("session {} is not a folder of its own", Quote(session)));
  std::error_code ec;
  // The archive isn't touched: its records of this session stay and can still be listed.
  fs::remove_all(dir, ec);
  if (ec) return Fail(core::OSError("remove", dir, ec));
  return {};
}

// An empty zone or tag matches every record; otherwise letter case is ignored, so "prog" finds
// "PROG" too.
Result<std::vector<HeaderRef>> Manager::Archived(std::string_view zone, std::string_view tag) const {
  auto records = internal::readArchive(baseDir_);
  if (!records) return Fail(records.error());
  std::vector<HeaderRef> out;
  for (auto& h : *records) {
    if (!zone.empty() && !core::EqualFold(h.Zone, zone)) continue;
    if (!tag.empty() && !core::EqualFold(h.ArchiveTag, tag)) continue;
    out.push_back(std::make_shared<const storage::Header>(std::move(h)));
  }
  // Latest start first; fights that started at the same time keep their order in the archive's
  // index.
  std::stable_sort(out.begin(), out.end(),
                   [](const HeaderRef& a, const HeaderRef& b) { return a->StartTime.After(b->StartTime); });
  return Shown(std::move(out));
}

Result<HeaderRef> Manager::ArchivedHeader(std::string_view session, int64_t id) const {
  auto all = Archived("", "");
  if (!all) return Fail(all.error());
  for (const auto& h : *all) {
    if (h->SessionID == session && h->ID == id) return h;
  }
  return Fail(Errorf("archived encounter {}/{} not found", session, id));
}

Status Manager::WriteIndexOrRemove(std::string_view session, const std::vector<storage::Header>& records) {
  const std::string dir = internal::sessionDir(baseDir_, session);
  // A folder that isn't the session's own keeps an empty index rather
  // than being removed with whatever it holds.
  if (!records.empty() || !ownSessionFolder(baseDir_, dir)) {
    return internal::atomicWrite(internal::inDir(dir, "index.json"), internal::encodeHeaders(records));
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  if (ec) return Fail(core::OSError("remove", dir, ec));
  return {};
}

Manager::ArchivePos Manager::ArchivedAt(std::string_view session, int64_t id) const {
  ArchivePos at;
  auto records = internal::readArchive(baseDir_);
  // The callers take a negative pos as not found and stop before writing, so a failed read never
  // leads to an index rewritten from an empty list.
  if (!records) return at;
  at.records = std::move(*records);
  for (size_t i = 0; i < at.records.size(); ++i) {
    if (at.records[i].SessionID == session && at.records[i].ID == id) {
      at.pos = static_cast<ptrdiff_t>(i);
      break;
    }
  }
  return at;
}

bool Manager::ChangeArchived(std::string_view session, int64_t id, const Edit& edit) {
  // Covers the read as well as the write, so that two archive edits can't each start from the same
  // list and undo one another.
  std::unique_lock lock(mu_);
  ArchivePos at = ArchivedAt(session, id);
  if (at.pos < 0) return false;
  edit(at.records[static_cast<size_t>(at.pos)]);
  const bool ok = internal::atomicWrite(internal::archiveIndexPath(baseDir_), internal::encodeHeaders(at.records))
                      .has_value();
  ArchiveChanged();
  return ok;
}

// Removes a fight's archive record and the archive's copy of its files. A
// record whose files lie in the session (not Archived) leaves them alone,
// unless session_copy asks to delete the fight outright. File names come
// from the session id and fight id, never from the record.
Manager::Removed Manager::RemoveArchived(std::string_view session, int64_t id, bool session_copy) {
  std::unique_lock lock(mu_);
  ArchivePos at = ArchivedAt(session, id);
  if (at.pos < 0) return {};
  const auto it = at.records.begin() + at.pos;
  if (it->Archived) {
    removeFiles(internal::inDir(internal::archiveDir(baseDir_), internal::archiveStem(session, id)));
  } else if (session_copy) {
    removeFiles(internal::inDir(internal::sessionDir(baseDir_, session), internal::sessionStem(id)));
  }
  at.records.erase(it);
  const bool ok = internal::atomicWrite(internal::archiveIndexPath(baseDir_), internal::encodeHeaders(at.records))
                      .has_value();
  ArchiveChanged();
  return {true, ok};
}

std::shared_ptr<const Manager::OldMap> Manager::OldMarks() const {
  // Held while the file is read: an edit that lands meanwhile waits in ArchiveChanged and clears
  // oldRead_ afterwards, so an outdated map isn't kept. ArchiveChanged runs with mu_ held, so mu_
  // must not be taken under this lock.
  std::lock_guard lock(oldMu_);
  if (!oldRead_) {
    auto marks = std::make_shared<OldMap>();
    if (auto records = internal::readArchive(baseDir_)) {
      for (auto& h : *records) {
        FightKey key{h.SessionID, h.ID};
        (*marks)[std::move(key)] = std::move(h);
      }
    }
    // An archive that can't be read leaves an empty map, thus no marks. Callers share ownership of
    // the map they got, so replacing old_ doesn't disturb them.
    old_ = std::move(marks);
    oldRead_ = true;
  }
  return old_;
}

void Manager::ArchiveChanged() const {
  std::lock_guard lock(oldMu_);
  oldRead_ = false;
}

std::vector<HeaderRef> Manager::WithOldMarks(std::vector<HeaderRef> list) const {
  auto marks = OldMarks();
  if (!marks || marks->empty()) return list;
  for (auto& slot : list) {
    // The session's own mark wins over the archive's.
    if (slot->Archived || slot->Kept) continue;
    auto it = marks->find(FightKey{slot->SessionID, slot->ID});
    if (it == marks->end()) continue;
    // The records are shared and const, so the mark goes on a copy that replaces only this list's
    // entry.
    auto copy = std::make_shared<storage::Header>(*slot);
    copy->Kept = true;
    copy->ArchiveTag = it->second.ArchiveTag;
    // The fight's own note takes precedence; the archive's notes are brought in only where it has
    // none.
    if (copy->Note.empty()) copy->ArchiveNotes = it->second.ArchiveNotes;
    slot = std::move(copy);
  }
  return list;
}

}  // namespace vantorel::storage
