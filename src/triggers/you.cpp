/*
 * Finds the YOU group by scanning the pattern's text, but tests a match through the regex's own
 * group names. closedGroup does the bracket counting for youGroup, which tries the next spelling
 * when one never closes.
 */
#include "triggers/you.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/strings.h"
#include "timeline/line_text.h"

namespace vantorel::triggers {

namespace {

// closedGroup gives the end of the group that opens at `at`.
std::optional<size_t> closedGroup(std::string_view pattern, size_t at) {
  int depth = 0;
  bool inClass = false;
  for (size_t i = at; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '\\') {
      ++i;
    } else if (inClass) {
      inClass = c != ']';
    } else if (c == '[') {
      inClass = true;
    } else if (c == '(') {
      // The scan starts on the group's own "(", so depth is 1 from the first step; in
      // "(?<YOU>[)]+(c))" the inner pair goes to 2 and back, and only the last ")" reaches 0.
      ++depth;
    } else if (c == ')' && --depth == 0) {
      return i + 1;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::pair<size_t, size_t>> youGroup(std::string_view pattern) {
  for (std::string_view form : {std::string_view("(?<YOU>"), std::string_view("(?P<YOU>")}) {
    const size_t at = pattern.find(form);
    if (at == std::string_view::npos) continue;
    if (const std::optional<size_t> end = closedGroup(pattern, at)) return std::pair{at, *end};
  }
  return std::nullopt;
}

bool isYou(const core::Regex& re, std::string_view line, const core::RegexMatch& m, std::string_view player) {
  if (player.empty()) return true;
  const std::vector<std::string>& names = re.GroupNames();
  const auto named = std::find(names.begin(), names.end(), "YOU");
  if (named == names.end()) return true;
  const auto index = static_cast<size_t>(named - names.begin());
  if (index >= m.groups.size() || !m.groups[index]) return false;
  const std::string_view group = *m.groups[index];
  // The offset is a pointer difference, so the match's groups must be views into this very line,
  // not a copy of it.
  const auto start = static_cast<size_t>(group.data() - line.data());
  return core::EqualFold(core::TrimSpace(timeline::GroupText(line, start, start + group.size())), player);
}

}  // namespace vantorel::triggers
