#ifndef VANTOREL_WEB_TRIGGERS_ACT_H_
#define VANTOREL_WEB_TRIGGERS_ACT_H_

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/time.h"
#include "triggers/act_xml.h"

// The "Import from ACT" dialog's two steps: a reading of ACT XML is kept
// for an hour under an id while its summary is shown, so that applying it
// needs only the id and the player's choices.
namespace vantorel::web {

// The largest request the import takes: the uploaded file and the rest of
// the form.
inline constexpr uint64_t kActImportLimit = 33'554'432;

// PendingImport is one reading waiting to be applied.
struct PendingImport {
  triggers::ImportResult res;
  std::string source;  // the file's name, the link as typed, or "pasted text"
  core::Time at;       // when it was read
};

// PendingImports are the kept readings, shared by every request. Safe for
// concurrent use: one mutex of its own, held only while the map is read or
// changed.
class PendingImports {
 public:
  explicit PendingImports(const core::Clock& clock) : clock_(clock) {}

  // storeImport drops every reading kept more than an hour, and the
  // oldest while 8 are kept, then keeps this one and gives its id: its
  // time in Unix nanoseconds, in base 36.
  std::string storeImport(PendingImport p);
  // loadImport gives the reading kept under an id; applying keeps it, so
  // the same summary can be applied again until it expires.
  std::optional<PendingImport> loadImport(std::string_view id) const;

 private:
  const core::Clock& clock_;
  mutable std::mutex mu_;
  std::map<std::string, PendingImport, std::less<>> pending_;
};

// ImportSummaryView is what the summary of a reading shows.
struct ImportSummaryView {
  std::string ID;
  std::string Source;
  triggers::ImportResult Res;
  int Total = 0;    // triggers read
  int Enabled = 0;  // of them switched on
  int Have = 0;     // already in the import guide
  int Twice = 0;    // standing in the reading more than once
  std::vector<triggers::CategoryCount> Categories;
  std::string Guide;  // always "imported.md"
};

namespace internal {

// base36 writes a non-negative number in base 36, lower case.
std::string base36(int64_t n);

}  // namespace internal

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_TRIGGERS_ACT_H_
