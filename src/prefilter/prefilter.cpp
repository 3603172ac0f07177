#include "prefilter/prefilter.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <utility>

#include "core/strings.h"
#include "core/utf8.h"
#include "prefilter/syntax.h"

namespace vantorel::prefilter {

bool internal::containsAny(std::string_view text, const Set& set) {
  // The literals mostly begin and end with blanks or dots, which a search
  // led by the first byte would stop at all over a line.
  for (const std::string& s : set) {
    if (core::FindByEnds(text, s) != std::string_view::npos) return true;
  }
  return false;
}

bool Regexp::Possible(std::string_view text) const {
  for (const Set& s : all_) {
    if (!internal::containsAny(text, s)) return false;
  }
  return true;
}

std::optional<core::RegexMatch> Regexp::FindStringSubmatch(std::string_view text) const {
  if (!Possible(text)) return std::nullopt;
  return re_.FindSubmatch(text);
}

bool Regexp::MatchString(std::string_view text) const { return Possible(text) && re_.Match(text); }

bool Filter::Possible(std::string_view line, std::string_view lower) const {
  std::string_view subject = fold_ ? lower : line;
  for (const Set& s : all_) {
    if (!internal::containsAny(subject, s)) return false;
  }
  return true;
}

namespace {

using Kind = Node::Kind;

// Sets scoring below this are not worth a substring search.
constexpr size_t kMinScore = 3;

// core::Regex matches a copy of a line with invalid UTF-8 in which each
// invalid byte is this character, so a literal holding it could match where
// the line itself does not hold it.
constexpr char32_t kInvalidByteStandIn = 0x1A;

size_t score(const Set& set) {
  if (set.empty()) return 0;
  size_t best = set[0].size();
  for (const std::string& s : set) best = std::min(best, s.size());
  return best;
}

bool hasFold(const Node& n) {
  if (n.kind == Kind::kLiteral && n.fold) return true;
  return std::any_of(n.subs.begin(), n.subs.end(), [](const Node& sub) { return hasFold(sub); });
}

// literal gives the text a literal node stands for in the line (lower-cased
// when fold is set), or nothing when it pins down no text.
std::optional<std::string> literal(const Node& n, bool fold) {
  if (n.kind != Kind::kLiteral || n.rune == kInvalidByteStandIn) return std::nullopt;
  char32_t r = n.rune;
  if (n.fold) {
    if (!fold) return std::nullopt;
    // Every character of a case-insensitive literal's class lower-cases to
    // the lower case of its case fold (for ASCII text always), which is what
    // the lower-cased line then holds: (?i)ſ stands for "s".
    r = static_cast<char32_t>(u_foldCase(static_cast<UChar32>(r), U_FOLD_CASE_DEFAULT));
  }
  std::string text;
  core::utf8::AppendRune(text, r);
  return fold ? core::ToLowerText(text) : text;
}

Set required(const Node& n, bool fold) {
  switch (n.kind) {
    case Kind::kLiteral: {
      if (auto text = literal(n, fold)) return {std::move(*text)};
      return {};
    }
    case Kind::kCapture:
    case Kind::kPlus:
    case Kind::kRepeat:
      return required(n.subs[0], fold);
    case Kind::kConcat: {
      Set best;
      size_t best_score = 0;
      std::string run;
      bool run_is_best = false;  // best is the run, copied out when it ends
      auto end_run = [&] {
        if (run_is_best) best = {run};
        run_is_best = false;
        run.clear();
      };
      for (const Node& sub : n.subs) {
        if (auto text = literal(sub, fold)) {
          run += *text;
          if (run.size() > best_score) {
            best_score = run.size();
            run_is_best = true;
          }
          continue;
        }
        end_run();
        Set s = required(sub, fold);
        if (score(s) > best_score) {
          best_score = score(s);
          best = std::move(s);
        }
      }
      end_run();
      return best;
    }
    case Kind::kAlternate: {
      Set all;
      for (const Node& sub : n.subs) {
        Set s = required(sub, fold);
        if (score(s) < kMinScore) return {};
        for (std::string& text : s) all.push_back(std::move(text));
      }
      return all;
    }
    case Kind::kOther:
      break;
  }
  return {};
}

std::vector<Set> requiredSets(const Node& root, bool fold) {
  const Node* n = &root;
  while (n->kind == Kind::kCapture) n = &n->subs[0];
  std::vector<Set> sets;
  if (n->kind != Kind::kConcat) {
    Set s = required(*n, fold);
    if (score(s) >= kMinScore) sets.push_back(std::move(s));
    return sets;
  }
  std::string run;
  for (const Node& sub : n->subs) {
    if (auto text = literal(sub, fold)) {
      run += *text;
      continue;
    }
    if (run.size() >= kMinScore) sets.push_back({run});
    run.clear();
    Set s = required(sub, fold);
    if (score(s) >= kMinScore) sets.push_back(std::move(s));
  }
  if (run.size() >= kMinScore) sets.push_back({run});
  std::stable_sort(sets.begin(), sets.end(),
                   [](const Set& a, const Set& b) { return score(a) > score(b); });
  return sets;
}

// parse gives the tree of a pattern that the engine accepts too; a pattern
// the engine refuses does not parse either. A player's pattern is checked
// under the budget it runs with.
enum class Check { kNone, kBuiltIn, kUser };

std::optional<Node> parse(std::string_view pattern, Check check) {
  std::optional<Node> tree = Parse(pattern);
  if (!tree || check == Check::kNone) return tree;
  const bool ok = check == Check::kUser ? core::Regex::CompileUser(pattern).has_value()
                                        : core::Regex::Compile(pattern).has_value();
  if (!ok) return std::nullopt;
  return tree;
}

}  // namespace

Regexp MustCompile(std::string_view pattern) {
  core::Regex re = core::Regex::MustCompile(pattern);
  std::optional<Node> tree = parse(pattern, Check::kNone);
  return Regexp(std::move(re), tree ? requiredSets(*tree, false) : std::vector<Set>{});
}

std::vector<Set> Required(std::string_view pattern) {
  std::optional<Node> tree = parse(pattern, Check::kBuiltIn);
  return tree ? requiredSets(*tree, false) : std::vector<Set>{};
}

Filter NewFilter(std::string_view pattern) {
  std::optional<Node> tree = parse(pattern, Check::kUser);
  if (!tree) return Filter();
  const bool fold = hasFold(*tree);
  return Filter(requiredSets(*tree, fold), fold);
}

}  // namespace vantorel::prefilter
