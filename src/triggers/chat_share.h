#ifndef VANTOREL_TRIGGERS_CHAT_SHARE_H_
#define VANTOREL_TRIGGERS_CHAT_SHARE_H_

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/time.h"
#include "regex/header.h"
#include "triggers/records.h"

// Reading triggers that other players paste into game chat as ACT XML.
// Nothing here keeps state: any thread may call it.
namespace vantorel::triggers {

// ChatLine is another player's chat line taken apart.
struct ChatLine {
  std::string From;     // the sender, trimmed
  std::string Channel;  // "raid", "group", "guild", "coalition", "tell", "ooc", "shout", "auction", "say" or a custom channel in lower case
  std::string Message;  // between the first and the last double quote of the message
  bool operator==(const ChatLine&) const = default;
};

// ChatShare is the triggers shared in one chat line.
struct ChatShare {
  std::string From;
  std::string Channel;
  std::vector<Trigger> Triggers;
  core::Time At;  // the line's log time
  // A note for each trigger (by index) that starts a timer the line did
  // not carry.
  std::map<int, std::string> Notes;
};

// IsShareLine reports whether a line may carry a trigger shared in chat.
bool IsShareLine(std::string_view line);

// chatLine reads the line as another player's chat line. The sender's
// link must open the message, right after the line's head: a link quoted
// further on (a player pasting someone's name, an NPC repeating a share)
// never poses as the sender.
std::optional<ChatLine> chatLine(const regex::Header& line);
std::optional<ChatLine> chatLine(std::string_view line);

// ParseChatShare reads a share line (IsShareLine) of another player: the
// ACT XML of its message, with the line's time. None when the message
// holds no trigger that reads. Lines without a time take the clock's.
std::optional<ChatShare> ParseChatShare(const regex::Header& line, const core::Clock& clock = core::SystemClock::Get());
std::optional<ChatShare> ParseChatShare(std::string_view line, const core::Clock& clock = core::SystemClock::Get());

// SameAlert reports whether two triggers alert the same way, so that a
// second share of one trigger counts as the same offer: names, ids, the
// on state, mob fields, the warning sound and where it came from do not
// count.
bool SameAlert(const Trigger& a, const Trigger& b);

}  // namespace vantorel::triggers

#endif  // VANTOREL_TRIGGERS_CHAT_SHARE_H_
