/*
 * Keeps the path of a marker file and reads the file afresh on every question, so a seen note,
 * once appended, also silences the notice in later runs.
 */
#include "triggers/move_mark.h"

#include "atomicfile/journal.h"
#include "core/file.h"
#include "core/strings.h"
#include "triggers/first_start.h"
#include "triggers/import_guide.h"

namespace vantorel::triggers {

void MoveMark::Note(std::string_view triggersFile) {
  std::lock_guard lock(mu_);
  path_ = internal::markerPath(triggersFile).string();
}

std::string MoveMark::path() {
  std::lock_guard lock(mu_);
  return path_;
}

bool MoveMark::Moved() {
  const std::string mark = path();
  if (mark.empty()) return false;
  auto text = core::ReadFile(mark);
  return text && text->find(kMoveSeen) == std::string::npos;
}

core::Status MoveMark::MoveNoticed() {
  // Also ends the call for an empty path or an unreadable marker, so a repeated call appends
  // nothing.
  if (!Moved()) return {};
  const std::string mark = path();
  auto file = atomicfile::Journal::Open(mark, {.Create = false});
  if (!file) return core::Fail(file.error());
  return file->Append("\n" + std::string(kMoveSeen) + internal::isoDay(wall_.Now()) + ".\n");
}

}  // namespace vantorel::triggers
