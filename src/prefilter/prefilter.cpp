#include "prefilter/prefilter.h"

namespace vantorel::prefilter {

bool containsAny(std::string_view text, const Set& set) {
  for (const std::string& s : set) {
    if (text.find(s) != std::string_view::npos) return true;
  }
  return false;
}

bool Regexp::Possible(std::string_view text) const {
  for (const Set& s : all_) {
    if (!containsAny(text, s)) return false;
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
    if (!containsAny(subject, s)) return false;
  }
  return true;
}

Regexp MustCompile(std::string_view pattern) {
  return Regexp(core::Regex::MustCompile(pattern), Required(pattern));
}

// Placeholder analysis: learns nothing, so every line is run.
std::vector<Set> Required(std::string_view) { return {}; }
Filter NewFilter(std::string_view) { return Filter(); }

}  // namespace vantorel::prefilter
