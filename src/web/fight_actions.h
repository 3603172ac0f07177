#ifndef VANTOREL_WEB_FIGHT_ACTIONS_H_
#define VANTOREL_WEB_FIGHT_ACTIONS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "storage/storage.h"
#include "web/request.h"
#include "web/view.h"

// The keep and delete buttons of a saved fight's, run's or set's page.
namespace vantorel::web {

// keptCount counts the kept records (kept, or kept in the archive);
// allKept: at least one record and all of them kept; sharedTag: the tag
// all records share, "" when they differ or there are none.
int64_t keptCount(const std::vector<storage::HeaderRef>& records);
bool allKept(const std::vector<storage::HeaderRef>& records);
std::string sharedTag(const std::vector<storage::HeaderRef>& records);

// KeepTarget is what the buttons act on: one fight (its record's marks)
// or a run or set of Fights fights.
struct KeepTarget {
  std::string BaseURL;
  bool Single = true;
  int64_t Fights = 1;
  bool Kept = false;    // the fight, or every fight of the run
  int64_t KeptNow = 0;  // a run's kept fights
  std::string Tag;
  std::string Note;  // a single fight's
};

// keepButtonsView is what the block "keep_buttons" reads.
View keepButtonsView(const KeepTarget& t);

// writeBadge answers an action's outcome as one HTML badge for the page's
// result slot: class "badge" and the given classes, the text escaped.
void writeBadge(Response& w, std::string_view classes, std::string_view text);

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_FIGHT_ACTIONS_H_
