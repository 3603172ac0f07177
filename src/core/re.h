#ifndef VANTOREL_CORE_RE_H_
#define VANTOREL_CORE_RE_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace re2 {
class RE2;
}

namespace vantorel::core {

// RegexMatch is one match: the whole match and each capture group, cut from
// the text that was searched. A group that took no part is absent.
struct RegexMatch {
  std::vector<std::optional<std::string_view>> groups;

  // Group returns group i's text, or "" when it is absent or out of range.
  std::string_view Group(size_t i) const {
    return i < groups.size() && groups[i] ? *groups[i] : std::string_view();
  }
  // Offset of the whole match in the searched text.
  size_t begin = 0;
  size_t end = 0;
};

// Regex is a compiled linear-time pattern (RE2) with leftmost-first
// semantics: Perl-like syntax, "." not matching a line end, ^ and $ at the
// ends of the text. Copies share the compiled program; matching is
// thread-safe.
//
// Text with invalid UTF-8 is still searched: a copy with each invalid byte
// replaced is matched (each such byte then matches "." like any other
// character) and the groups are cut from the original by position.
class Regex {
 public:
  Regex() = default;

  // The engine's memory budget for one pattern (its program and its
  // matching caches): built-in patterns get the engine's default, a
  // player's patterns a quarter of it, so that what a hostile guide can
  // take grows with the number of its patterns, not with their shape.
  static constexpr int64_t kBuiltInMaxMem = int64_t{8} << 20;
  static constexpr int64_t kUserMaxMem = int64_t{2} << 20;

  // Groups may nest this deep; deeper patterns fail before any walker of
  // ours or the engine sees them.
  static constexpr int kMaxNesting = 1000;

  // Compile compiles a built-in pattern. "(?<name>" is accepted as
  // "(?P<name>" (outside classes, escapes and \Q...\E; "(?<=" and "(?<!"
  // stay as written), and pattern() keeps the text as written. Nothing is
  // logged. The error is worded as Go words it, the fragment at fault in
  // backquotes: "error parsing regexp: missing closing ]: `[abc`";
  // "expression nests too deeply" and "expression too large" quote the
  // whole pattern.
  static Result<Regex> Compile(std::string_view pattern);

  // CompileUser is Compile for a pattern a player wrote: the same rewrite
  // and errors, under the smaller memory budget.
  static Result<Regex> CompileUser(std::string_view pattern);

  // MustCompile compiles a built-in pattern and aborts the program when it
  // does not compile.
  static Regex MustCompile(std::string_view pattern);

  bool valid() const { return re_ != nullptr; }
  const std::string& pattern() const { return pattern_; }

  // Number of capture groups (not counting the whole match).
  int NumGroups() const;
  // Names of the groups by index; index 0 and unnamed groups are "".
  const std::vector<std::string>& GroupNames() const { return names_; }
  // Index of the named group, or -1.
  int GroupIndex(std::string_view name) const;

  bool Match(std::string_view text) const;
  std::optional<RegexMatch> FindSubmatch(std::string_view text) const;
  // FindAll returns up to n successive non-overlapping matches (all when n
  // is negative); an empty match right after a previous match is skipped.
  std::vector<RegexMatch> FindAll(std::string_view text, int n = -1) const;
  // ReplaceAll replaces every match with repl, in which $name, ${name} and
  // $1 stand for groups and $$ for "$".
  std::string ReplaceAll(std::string_view text, std::string_view repl) const;

  // Expand appends repl with its group references filled from m.
  void Expand(std::string& out, std::string_view repl, const RegexMatch& m) const;

 private:
  std::shared_ptr<const re2::RE2> re_;
  std::string pattern_;
  std::vector<std::string> names_;

  static Result<Regex> CompileWith(std::string_view pattern, int64_t max_mem);
  bool MatchAt(std::string_view text, size_t start, RegexMatch* m) const;
  // MatchIn searches subject (text with its invalid bytes already stood in
  // for, the same length) and reports the bounds as pieces of text.
  bool MatchIn(std::string_view subject, std::string_view text, size_t start, RegexMatch* m) const;
};

}  // namespace vantorel::core

#endif  // VANTOREL_CORE_RE_H_
