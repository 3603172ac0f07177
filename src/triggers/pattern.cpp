#include "triggers/pattern.h"

#include <optional>

#include <fmt/format.h>

#include "core/strings.h"
#include "timeline/line_text.h"
#include "triggers/you.h"

namespace vantorel::triggers {

namespace {

// groupText is what group i of the match caught, read as the runner reads
// a capture (a colour code stuck to a name's front dropped); none when the
// group took no part.
std::optional<std::string_view> groupText(std::string_view line, const core::RegexMatch& m, size_t i) {
  if (i >= m.groups.size() || !m.groups[i]) return std::nullopt;
  const std::string_view g = *m.groups[i];
  const auto start = static_cast<size_t>(g.data() - line.data());
  return timeline::GroupText(line, start, start + g.size());
}

// withCaseIgnored puts "(?i)" before a pattern that doesn't begin with it.
std::string withCaseIgnored(std::string_view pattern) {
  return pattern.starts_with("(?i)") ? std::string(pattern) : "(?i)" + std::string(pattern);
}

}  // namespace

std::string compileHint(std::string_view error) {
  const auto holds = [error](std::string_view s) { return error.find(s) != std::string_view::npos; };
  // The engine quotes a look-behind only up to "(?<"; a named group
  // written that way compiles, so the quote means a look-behind.
  if (holds("(?=") || holds("(?!") || holds("(?<=") || holds("(?<!") || holds("`(?<`")) {
    return "Look-ahead and look-behind ((?=…), (?!…), (?<=…), (?<!…)) aren't supported. Match the surrounding "
           "text directly instead.";
  }
  if (holds("\\1") || holds("escape sequence")) {
    return "Back-references like \\1 aren't supported, and some backslash codes aren't either. To match a real "
           "backslash from the log, write \\\\.";
  }
  if (holds("missing closing )") || holds("unexpected )")) {
    return "The brackets don't pair up. To match a real ( or ) from the log, write \\( or \\).";
  }
  if (holds("missing closing ]")) {
    return "A [ isn't closed. To match a real [ from the log (like [Raid]), write \\[ and \\].";
  }
  if (holds("missing argument to repetition operator")) {
    return "A *, + or ? has nothing before it. To match a real ?, + or * from the log, write \\?, \\+ or \\*.";
  }
  return "";
}

std::string noMatchHint(std::string_view pattern, std::string_view line) {
  if (pattern.starts_with('^') && line.starts_with('(')) {
    return "Patterns are checked against the whole log line, which starts with the time, e.g. "
           "(1791155470)[Sun Oct  4 19:11:10 2026]. Drop the ^ at the start.";
  }
  if (line.find('\\') != std::string_view::npos && pattern.find("\\\\") == std::string_view::npos &&
      pattern.find_first_of(":/") != std::string_view::npos) {
    return "Log lines with links and colors contain backslashes (\\aNPC …\\/a, \\#FF0000). To match one, write it "
           "twice: \\\\.";
  }
  if (pattern.find_first_of(".?()[]+*|$^{}") == std::string_view::npos) {
    return "Try a shorter, distinctive piece of the line: a few words that only appear in this message.";
  }
  return "Some characters mean something special in a pattern: . ? ( ) [ ] + * | $ ^ { }. To match one as it "
         "appears in the log, put a backslash before it, e.g. \\? or \\[Raid\\].";
}

std::string expandVariables(std::string_view text, std::string_view line, const core::RegexMatch* m,
                            const core::Regex& re) {
  if (text.empty() || m == nullptr) return std::string(text);
  std::string out(text);
  const std::vector<std::string>& names = re.GroupNames();
  for (int i = re.NumGroups(); i >= 1; --i) {
    const auto n = static_cast<size_t>(i);
    const std::optional<std::string_view> value = groupText(line, *m, n);
    if (!value) continue;
    if (n < names.size() && !names[n].empty()) {
      out = core::ReplaceAll(out, "${" + names[n] + "}", *value);
      out = core::ReplaceAll(out, "$" + names[n], *value);
    }
    out = core::ReplaceAll(out, fmt::format("${}", i), *value);
  }
  return std::string(core::TrimSpace(out));
}

PatternTry TryPattern(std::string_view pattern, std::string_view line, std::string_view player, std::string_view say,
                      std::string_view bar) {
  PatternTry out;
  if (core::TrimSpace(pattern).empty()) {
    out.Error = "Type a pattern.";
    return out;
  }
  auto re = core::Regex::CompileUser(withCaseIgnored(pattern));
  if (!re) {
    std::string_view message = re.error().message();
    static constexpr std::string_view kGeneral = "error parsing regexp: ";
    if (message.starts_with(kGeneral)) message.remove_prefix(kGeneral.size());
    // The quoted piece shows the player's own text, not the added flag.
    out.Error = core::ReplaceAll(message, "`(?i)", "`");
    out.Hint = compileHint(out.Error);
    return out;
  }
  std::optional<core::RegexMatch> m = re->FindSubmatch(line);
  // An emote trigger reads the line with its links as the names they show
  // (a pattern made from a story line is written so): a line that holds
  // links is tried that way too.
  std::string plain;
  if (!m && line.find('\\') != std::string_view::npos) {
    plain = timeline::internal::plain(line);
    if (plain != line) m = re->FindSubmatch(plain);
    if (m) out.Plain = plain;
  }
  if (!m) {
    out.Hint = noMatchHint(pattern, line);
    return out;
  }
  if (!out.Plain.empty()) line = plain;
  out.Matched = true;
  out.Start = static_cast<int64_t>(m->begin);
  out.End = static_cast<int64_t>(m->end);
  out.Match = std::string(line.substr(m->begin, m->end - m->begin));
  const std::vector<std::string>& names = re->GroupNames();
  for (int i = 1; i <= re->NumGroups(); ++i) {
    const auto n = static_cast<size_t>(i);
    GroupValue g;
    g.Ref = n < names.size() && !names[n].empty() ? "${" + names[n] + "}" : fmt::format("${}", i);
    if (const std::optional<std::string_view> value = groupText(line, *m, n)) {
      g.Value = std::string(*value);
      g.Found = true;
    }
    out.Groups.push_back(std::move(g));
  }
  out.NotYou = youGroup(pattern).has_value() && !isYou(*re, line, *m, player);
  out.Say = expandVariables(say, line, &*m, *re);
  out.Bar = expandVariables(bar, line, &*m, *re);
  return out;
}

}  // namespace vantorel::triggers
