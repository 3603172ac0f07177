#ifndef VANTOREL_TRIGGERS_GUIDE_SHARE_H_
#define VANTOREL_TRIGGERS_GUIDE_SHARE_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/time.h"
#include "triggers/records.h"

// What other players share through chat. Guides arrive as numbered share
// lines, possibly out of order, some perhaps garbled on the way, and the
// engine collects them per sender and share; single triggers go into the
// guide "shared.md", where a sender's later version replaces the earlier
// one while the player has not edited it.
namespace vantorel::triggers {

// GuideShare is one guide received whole, or given up as damaged.
struct GuideShare {
  std::string From;     // the sender as the chat line shows the name
  std::string Channel;  // as chatLine reads it
  core::Time At;        // the log time of the line that completed or gave up the share
  std::string ID;       // the share id; may be empty for a line too garbled to show one
  std::string Text;     // the rebuilt guide; empty when damaged
  std::string Damaged;  // why it was not rebuilt, a whole sentence; empty when sound
};

namespace internal {

// PartSet is the parts of one share received so far.
struct PartSet {
  std::string from;
  std::string channel;
  std::string id;
  int of = 0;
  core::Time first;  // the log time of the line that opened the set
  std::map<int, std::string> got;  // sound parts: number to piece
  std::map<int, std::string> bad;  // damaged parts: number to problem

  // damaged gives the set up: each damaged part with its problem and, when
  // word is given ("never came"), each missing part with the word.
  GuideShare damaged(core::Time at, std::string_view word) const;
};

// SharedItem is the sender's earlier version of a trigger in "shared.md":
// its place and the trigger read from its kept XML, on unless the item
// is off.
struct SharedItem {
  int64_t section = 0;
  int64_t item = 0;
  Trigger trigger;
};

// sharedEarlier finds, in the text of "shared.md", the first item from
// the sender (any case) that the player has not edited and whose kept XML
// reads into a trigger of the same Key as the new one.
std::optional<SharedItem> sharedEarlier(std::string_view text, std::string_view sender, const Trigger& trigger);

// replaceShared puts the new version in the place of the earlier one,
// keeping the player's on or off choice; it may take the earlier item's
// timer names but none that another timer of the guide has. Errors "the
// earlier version isn't there any more", the guide's, "the new version
// has nothing to say, show or start", the replacing's.
core::Result<std::string> replaceShared(std::string_view text, std::string_view sender, std::string_view note,
                                        const Trigger& trigger);

}  // namespace internal

}  // namespace vantorel::triggers

#endif  // VANTOREL_TRIGGERS_GUIDE_SHARE_H_
