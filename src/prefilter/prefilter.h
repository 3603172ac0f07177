#ifndef VANTOREL_PREFILTER_PREFILTER_H_
#define VANTOREL_PREFILTER_PREFILTER_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/re.h"

// Literal prefilter: from a pattern's parse tree, the literal texts that
// every match must contain, checked with plain substring searches before the
// pattern runs. The check never rejects a line the pattern would match; it
// may accept lines the pattern then does not match.
namespace vantorel::prefilter {

// Set is a list of texts at least one of which occurs in every match. Its
// score is the byte length of its shortest text; only sets scoring 3 or more
// are kept.
using Set = std::vector<std::string>;

namespace internal {
// containsAny reports whether some text of `set` occurs in `text` (false for
// an empty set).
bool containsAny(std::string_view text, const Set& set);
}  // namespace internal

// Regexp is a compiled built-in pattern with its required sets. Read-only
// after it is made; share it between threads freely.
class Regexp {
 public:
  Regexp() = default;
  Regexp(core::Regex re, std::vector<Set> all) : re_(std::move(re)), all_(std::move(all)) {}

  // Possible is true when every required set has a text in `text`.
  bool Possible(std::string_view text) const;
  // FindStringSubmatch runs the pattern only when Possible says it might
  // match.
  std::optional<core::RegexMatch> FindStringSubmatch(std::string_view text) const;
  bool MatchString(std::string_view text) const;

  const core::Regex& Re() const { return re_; }
  const std::vector<Set>& Sets() const { return all_; }
  int GroupIndex(std::string_view name) const { return re_.GroupIndex(name); }
  const std::vector<std::string>& GroupNames() const { return re_.GroupNames(); }

 private:
  core::Regex re_;
  std::vector<Set> all_;
};

// MustCompile compiles a built-in pattern with Required of it; a pattern
// that does not compile aborts the program.
Regexp MustCompile(std::string_view pattern);

// Required gives the pattern's required sets without case folding: the
// case-insensitive parts of a pattern teach nothing. A pattern that does not
// parse gives no sets.
std::vector<Set> Required(std::string_view pattern);

// Filter holds the sets of a pattern whose caller keeps its own compiled
// pattern (the user's timeline and trigger patterns).
class Filter {
 public:
  Filter() = default;
  Filter(std::vector<Set> all, bool fold) : all_(std::move(all)), fold_(fold) {}

  // Fold is true when the pattern matches case-insensitively somewhere: the
  // sets are then lower case and are tested against the lower-cased line.
  bool Fold() const { return fold_; }
  // Possible takes the line and its lower-cased form (core::ToLowerText),
  // so that a caller lower-cases each line once at most. Under fold the
  // promise covers every line whose characters lower-case like their case
  // fold, which all ASCII text does (a line holding "ſ" may be rejected by
  // a pattern that matches it through "(?i)s").
  bool Possible(std::string_view line, std::string_view lower) const;
  const std::vector<Set>& Sets() const { return all_; }

 private:
  std::vector<Set> all_;
  bool fold_ = false;
};

// NewFilter analyses a pattern; one that does not parse gives an empty
// filter that accepts every line.
Filter NewFilter(std::string_view pattern);

}  // namespace vantorel::prefilter

#endif  // VANTOREL_PREFILTER_PREFILTER_H_
