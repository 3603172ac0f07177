#ifndef VANTOREL_TRIGGERS_GUIDE_MERGE_H_
#define VANTOREL_TRIGGERS_GUIDE_MERGE_H_

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "timeline/guide.h"
#include "triggers/guide_plan.h"

// The merge plan of a guide another player sent: what accepting it does,
// told beforehand, and carrying it out. It reads and writes the guides
// only through the guide store's operations and keeps no state or lock of
// its own, so it may be called from any task that holds no guide lock.
namespace vantorel::triggers {

class GuideStore;

class GuideMerger {
 public:
  explicit GuideMerger(GuideStore& guides) : guides_(guides) {}
  GuideMerger(const GuideMerger&) = delete;
  GuideMerger& operator=(const GuideMerger&) = delete;

  // Plan reads the guides and writes nothing: "same" when the player has
  // the guide in this form, "update" for one of the same id, else "new".
  // Errors: the guide's, "it doesn't merge into %s: <cause>".
  core::Result<GuidePlan> Plan(std::string_view sender, std::string_view text);
  // Apply carries a plan out; "added %s, but couldn't turn off %s:
  // <cause>".
  core::Status Apply(const GuidePlan& plan);

 private:
  // twice lists the text's triggers that another loaded guide (not file
  // nor one of leaveOut) also does; newGuideFile is a free name for a new
  // guide.
  std::vector<std::string> twice(std::string_view file, std::string_view text,
                                 const std::vector<std::string>& leaveOut);
  std::string newGuideFile(const timeline::Guide& guide, std::string_view sender);

  GuideStore& guides_;
};

}  // namespace vantorel::triggers

#endif  // VANTOREL_TRIGGERS_GUIDE_MERGE_H_
