#ifndef VANTOREL_TRIGGERS_REFRESH_H_
#define VANTOREL_TRIGGERS_REFRESH_H_

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "timeline/guide.h"

// Refreshing imported triggers: an imported item keeps the ACT XML it
// came from and the fingerprint of the lines it was written as. When the
// conversion has learnt to write that XML better, the item's lines and
// fingerprint are written again, but only while the player has not edited
// the lines: a hand-changed item is never touched.
namespace vantorel::triggers {

// RefreshedTrigger is one item that was, or would be, written again.
struct RefreshedTrigger {
  std::string File;  // the guide, as a slash path inside the guides folder
  std::string Name;  // the item's name
  bool operator==(const RefreshedTrigger&) const = default;
};

// GuideRefresh is a guide's text with its imported items refreshed, and
// the names of the items rewritten, in order.
struct GuideRefresh {
  std::string Text;
  std::vector<std::string> Names;
};

// RefreshGuide refreshes every item of a guide's text that qualifies; an
// item whose replacement doesn't load stays as it was. Errors: the guide's
// parse error, or a failure to take an item's text.
core::Result<GuideRefresh> RefreshGuide(std::string_view text);

namespace internal {

// refreshedLines gives an item's new lines: only for an unedited item with
// one timeline fence, kept XML of exactly one trigger whose timer keeps
// its name in the guide, when the conversion now writes lines with
// another fingerprint.
std::optional<std::string> refreshedLines(const timeline::Trigger& item);

}  // namespace internal

}  // namespace vantorel::triggers

#endif  // VANTOREL_TRIGGERS_REFRESH_H_
