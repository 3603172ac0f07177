#ifndef VANTOREL_TRIGGERS_IMPORT_GUIDES_H_
#define VANTOREL_TRIGGERS_IMPORT_GUIDES_H_

#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/time.h"
#include "triggers/faces.h"
#include "triggers/first_start.h"
#include "triggers/import_guide.h"
#include "triggers/records.h"
#include "triggers/refresh.h"

// The import guides ("imported.md", "shared.md") of the guides folder:
// triggers read from ACT XML or shared in chat are added to them, the
// imported items the conversion now writes otherwise are written again,
// and the older trigger file moves into guides on the first start. It
// keeps no state of its own: every write goes through the guide store,
// under its file-write lock.
namespace vantorel::triggers {

class GuideStore;
class MoveMark;

class ImportGuides final : public ActImport {
 public:
  ImportGuides(GuideStore& guides, MoveMark& mark, const core::Clock& wall);
  ImportGuides(const ImportGuides&) = delete;
  ImportGuides& operator=(const ImportGuides&) = delete;

  // AddToImportGuide adds the triggers under the file-write lock, each
  // item noting from and note; nothing is written, and nothing loaded
  // again, when none was added. Errors "not an import guide: %q", "no
  // timelines folder", "%s: <cause>" (the file) and the save's.
  // ImportGuideHas is the same work without writing or the lock: how many
  // the guide (or any loaded guide, by XML) has already, and how many
  // repeat one before them in the list.
  ImportAdd AddToImportGuide(std::string_view file, std::string_view from, std::string_view note,
                             const std::vector<Trigger>& triggers) override;
  std::pair<int, int> ImportGuideHas(std::string_view file, const std::vector<Trigger>& triggers) override;

  // Imported items that the conversion now writes otherwise and the player
  // never edited. ImportsToRefresh lists them, writing nothing and taking
  // no lock; RefreshImports rewrites them under the file-write lock and
  // lists those of the files it saved, its error joining the failed saves
  // ("no timelines folder" without a folder).
  std::vector<RefreshedTrigger> ImportsToRefresh() override;
  std::pair<std::vector<RefreshedTrigger>, core::Status> RefreshImports() override;

  // The one-time move of the older trigger file (path) into guides, under
  // the file-write lock; the marker's path beside it is noted on every
  // call. With the marker there, or without the old file, it does
  // nothing. An error leaves what was saved and writes no marker, so the
  // next start tries again.
  std::pair<FirstStart, core::Status> ConvertTriggersFile(std::string_view path);

  // The import guides' reading and writing, for the callers that hold the
  // file-write lock: ReadGuide gives a missing file as empty text;
  // WriteGuide saves with history and loads the guides again; AddTo is
  // the text with the triggers added, written nowhere. GuideXML is the
  // kept XML of every loaded guide's sections and items, white space
  // collapsed.
  core::Result<std::string> ReadGuide(std::string_view file);
  core::Status WriteGuide(std::string_view file, std::string_view text);
  core::Result<internal::AddedToGuide> AddTo(std::string_view file, std::string_view from, std::string_view note,
                                             const std::vector<Trigger>& triggers);
  std::set<std::string> GuideXML();

 private:
  // refreshImports is the walk behind both refresh operations.
  std::pair<std::vector<RefreshedTrigger>, core::Status> refreshImports(bool write);

  GuideStore& guides_;
  MoveMark& mark_;
  const core::Clock& wall_;
};

}  // namespace vantorel::triggers

#endif  // VANTOREL_TRIGGERS_IMPORT_GUIDES_H_
