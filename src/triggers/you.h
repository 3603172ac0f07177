#ifndef VANTOREL_TRIGGERS_YOU_H_
#define VANTOREL_TRIGGERS_YOU_H_

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

#include "core/re.h"

// Patterns that name the player with a group called YOU: where that group
// sits in a pattern's text, and whether a match names the player.
namespace vantorel::triggers {

// youGroup gives where the group named YOU sits in the pattern: the index
// of its "(" and the index just after the ")" that closes it. "(?<YOU>" is
// looked for first, then "(?P<YOU>"; an escaped character and whatever
// stands in brackets neither open nor close a group. None when neither
// form is there with its group closed.
std::optional<std::pair<size_t, size_t>> youGroup(std::string_view pattern);

// isYou reports whether the match m, found in line by re, names the
// player: true when the player is empty or the pattern has no group named
// YOU; false when that group took no part in the match; else whether its
// text, trimmed, is the player's name in any case.
bool isYou(const core::Regex& re, std::string_view line, const core::RegexMatch& m, std::string_view player);

}  // namespace vantorel::triggers

#endif  // VANTOREL_TRIGGERS_YOU_H_
