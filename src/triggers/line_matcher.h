#ifndef VANTOREL_TRIGGERS_LINE_MATCHER_H_
#define VANTOREL_TRIGGERS_LINE_MATCHER_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/re.h"
#include "prefilter/syntax.h"
#include "timeline/line_text.h"
#include "triggers/records.h"

// The line matcher makes one trigger ready to search many old log lines:
// it matches as the live trigger would (case ignored, the YOU group, an
// emote's pattern on the line with its links read as the names they show,
// a chat pattern on what was said in raid or group chat), but first looks
// for a piece of text that every match holds, so that most lines never
// reach the regular expression.
namespace vantorel::triggers {

class LineMatcher {
 public:
  // Match reports whether the line fires the trigger.
  bool Match(std::string_view line) const;
  // ZoneAllows reports whether lines in that zone count for the trigger's
  // zone restriction.
  bool ZoneAllows(std::string_view zone) const;

 private:
  friend core::Result<LineMatcher> NewLineMatcher(const Trigger& trigger, std::string_view player);

  // What of a line the pattern reads, by the trigger's kind.
  enum class Reads : uint8_t { kLine, kEmote, kChat };

  // subject is the part of the line the pattern reads; none when the line
  // is not of the trigger's kind (not raid or group chat).
  std::optional<std::string_view> subject(std::string_view line) const;

  core::Regex re;
  Reads reads = Reads::kLine;
  bool hasYou = false;
  std::string required;  // lower case; empty when no text of 3 characters is required
  std::string player;
  std::string catClean;  // the category cleaned and lower-cased
  bool restricted = false;
  // The line lower-cased, kept for its buffer: a matcher serves one thread.
  mutable std::string lowered_;
  // The line's forms (plain, chat) for an emote or chat trigger.
  mutable timeline::internal::Text text_;
};

// NewLineMatcher makes the matcher of the trigger's pattern, kind
// (StartOn), category and zone restriction, for the player's YOU group. Errors "no pattern" and
// the engine's compile error.
core::Result<LineMatcher> NewLineMatcher(const Trigger& trigger, std::string_view player);

// zoneAllows is the zone test on cleaned, lower-cased names: true when the
// trigger is not restricted, its category is "general" or empty, the zone
// is empty or "unknown zone" (before the log names one), or either name
// contains the other.
bool zoneAllows(bool restricted, std::string_view category, std::string_view zone);

// requiredText is lower-case text that every match of the pattern holds,
// when it is longer than 2 characters; else "" (also for a pattern our
// parser does not read).
std::string requiredText(std::string_view pattern);

// longestRequired is the longest run of literal text that every match of
// the node holds; a counted repeat counts its required copies.
std::string longestRequired(const prefilter::Node& node);

}  // namespace vantorel::triggers

#endif  // VANTOREL_TRIGGERS_LINE_MATCHER_H_
