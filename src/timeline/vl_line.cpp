/*
 * Writes and reads the hidden vl comment: VLLine leaves out empty values and quotes the awkward
 * ones, and readVL, given the comment's inner text, undoes the quoting.
 */
#include "timeline/vl_line.h"

#include "core/re.h"
#include "core/strings.h"

namespace vantorel::timeline {

namespace {

bool needsQuotes(std::string_view value) {
  return value.find_first_of(" \t\"\\") != std::string_view::npos || core::Contains(value, "--");
}

}  // namespace

std::string VLLine(const VLValues& values) {
  std::string line = "<!-- vl";
  for (const auto& [key, value] : values) {
    if (value.empty()) continue;
    line += ' ';
    line += key;
    line += '=';
    // Replaces after quoting, or Quote would escape the new backslash: "a--b" becomes "a-\x2db",
    // and "---" becomes "-\x2d-".
    line += needsQuotes(value) ? core::ReplaceAll(core::Quote(value), "--", "-\\x2d") : value;
  }
  line += " -->";
  return line;
}

namespace internal {

std::optional<VLValues> readVL(std::string_view inner) {
  if (!core::HasPrefix(inner, "vl")) return std::nullopt;
  const std::string_view rest = inner.substr(2);
  // A longer word such as "vlx" is another comment.
  if (!rest.empty() && rest.front() != ' ' && rest.front() != '\t') return std::nullopt;

  static const core::Regex pair =
      core::Regex::MustCompile(R"re(([A-Za-z][A-Za-z0-9_.\-]*)=("(?:[^"\\]|\\.)*"|[^\s"]+))re");
  VLValues values;
  for (const core::RegexMatch& m : pair.FindAll(rest)) {
    const std::string_view raw = m.Group(2);
    std::string value;
    if (raw.front() == '"') {
      core::Result<std::string> unquoted = core::Unquote(raw);
      // A value with a bad escape keeps its text between the quotes, both of which the pattern
      // requires.
      value = unquoted ? std::move(*unquoted) : std::string(raw.substr(1, raw.size() - 2));
    } else {
      value = raw;
    }
    values[core::ToLowerText(m.Group(1))] = std::move(value);
  }
  return values;
}

}  // namespace internal

}  // namespace vantorel::timeline
