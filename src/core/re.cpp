#include "core/re.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <re2/re2.h>

#include "core/check.h"
#include "core/utf8.h"

namespace vantorel::core {

namespace {

// The byte that stands in for an invalid one while matching: a control
// character that "." and negated classes match but no literal does.
constexpr char kInvalidByteStandIn = '\x1A';

// Rewritten is a pattern ready for the engine, with the deepest group
// nesting seen on the way.
struct Rewritten {
  std::string pattern;
  int depth = 0;
};

// rewrite turns "(?<name>" into "(?P<name>", which is all this engine
// accepts, and measures the nesting of groups. One pass, no recursion: the
// patterns come from other players.
//
// Inside a bracket class the engine looks for the ":]" of a "[:name:]" at
// every "[:", to the end of the pattern when there is none, which takes
// time in the square of the length; such a "[" is a plain member, so it is
// handed on escaped and the engine never searches.
Rewritten rewrite(std::string_view p) {
  Rewritten out;
  out.pattern.reserve(p.size() + 8);
  int depth = 0;
  bool in_class = false;
  // Where the next ":]" stands, searched from a position up to the current
  // one; searches start past the last one found, so together they read
  // the pattern once.
  size_t colon_close = 0;
  bool colon_searched = false;
  size_t i = 0;
  while (i < p.size()) {
    size_t next = i + 1;
    const char c = p[i];
    if (c == '\\') {
      if (!in_class && p.compare(i, 2, "\\Q") == 0) {
        const size_t e = p.find("\\E", i + 2);
        next = e == std::string_view::npos ? p.size() : e + 2;
      } else {
        next = std::min(p.size(), i + 2);
      }
    } else if (in_class) {
      if (c == ']') {
        in_class = false;
      } else if (p.compare(i, 2, "[:") == 0 && i + 2 < p.size()) {
        if (!colon_searched || (colon_close != std::string_view::npos && colon_close < i + 2)) {
          colon_close = p.find(":]", i + 2);
          colon_searched = true;
        }
        if (colon_close == std::string_view::npos) {
          out.pattern += "\\[";
          i = next;
          continue;
        }
        next = colon_close + 2;
      }
    } else if (c == '[') {
      in_class = true;
      // "]" right after "[" or "[^" is a member.
      if (next < p.size() && p[next] == '^') ++next;
      if (next < p.size() && p[next] == ']') ++next;
    } else if (c == '(') {
      out.depth = std::max(out.depth, ++depth);
      if (p.compare(i, 3, "(?<") == 0 && i + 3 < p.size() && p[i + 3] != '=' && p[i + 3] != '!') {
        out.pattern += "(?P<";
        i += 3;
        continue;
      }
    } else if (c == ')' && depth > 0) {
      --depth;
    }
    out.pattern.append(p.substr(i, next - i));
    i = next;
  }
  return out;
}

// goText gives Go's wording of an engine error.
std::string_view goText(RE2::ErrorCode code) {
  switch (code) {
    case RE2::ErrorBadEscape:
      return "invalid escape sequence";
    case RE2::ErrorBadCharClass:
      return "invalid character class";
    case RE2::ErrorBadCharRange:
      return "invalid character class range";
    case RE2::ErrorMissingBracket:
      return "missing closing ]";
    case RE2::ErrorMissingParen:
      return "missing closing )";
    case RE2::ErrorUnexpectedParen:
      return "unexpected )";
    case RE2::ErrorTrailingBackslash:
      return "trailing backslash at end of expression";
    case RE2::ErrorRepeatArgument:
      return "missing argument to repetition operator";
    case RE2::ErrorRepeatSize:
      return "invalid repeat count";
    case RE2::ErrorRepeatOp:
      return "invalid nested repetition operator";
    case RE2::ErrorBadPerlOp:
      return "invalid or unsupported Perl syntax";
    case RE2::ErrorBadUTF8:
      return "invalid UTF-8";
    case RE2::ErrorBadNamedCapture:
      return "invalid named capture";
    case RE2::ErrorPatternTooLarge:
      return "expression too large";
    default:
      return "regexp/syntax: internal error";
  }
}

Error parseError(std::string_view what, std::string_view fragment) {
  std::string m = "error parsing regexp: ";
  m += what;
  m += ": `";
  m += fragment;
  m += '`';
  return Error(std::move(m));
}

}  // namespace

Result<Regex> Regex::Compile(std::string_view pattern) { return CompileWith(pattern, kBuiltInMaxMem); }

Result<Regex> Regex::CompileUser(std::string_view pattern) { return CompileWith(pattern, kUserMaxMem); }

Result<Regex> Regex::CompileWith(std::string_view pattern, int64_t max_mem) {
  Rewritten rw = rewrite(pattern);
  if (rw.depth > kMaxNesting) return Fail(parseError("expression nests too deeply", pattern));
  RE2::Options opts;
  opts.set_log_errors(false);
  opts.set_max_mem(max_mem);
  auto re = std::make_shared<re2::RE2>(rw.pattern, opts);
  if (!re->ok()) {
    if (re->error_code() == RE2::ErrorPatternTooLarge) {
      return Fail(parseError(goText(re->error_code()), pattern));
    }
    std::string fragment = re->error_arg();
    // Quote the player's "(?<" rather than the "(?P<" made of it.
    if (fragment.starts_with("(?P<") && pattern.find(fragment) == std::string_view::npos) {
      fragment.erase(2, 1);
    }
    return Fail(parseError(goText(re->error_code()), fragment));
  }
  Regex out;
  out.pattern_ = std::string(pattern);
  out.names_.assign(static_cast<size_t>(re->NumberOfCapturingGroups()) + 1, std::string());
  for (const auto& [idx, name] : re->CapturingGroupNames()) {
    out.names_[static_cast<size_t>(idx)] = name;
  }
  out.re_ = std::move(re);
  return out;
}

Regex Regex::MustCompile(std::string_view pattern) {
  auto r = Compile(pattern);
  VANTOREL_CHECK(r.has_value(), "regexp: Compile({}): {}", pattern, r.error().message());
  return std::move(*r);
}

int Regex::NumGroups() const { return re_ ? re_->NumberOfCapturingGroups() : 0; }

int Regex::GroupIndex(std::string_view name) const {
  for (size_t i = 1; i < names_.size(); ++i) {
    if (names_[i] == name) return static_cast<int>(i);
  }
  return -1;
}

namespace {

// validSubject is text itself when it is valid UTF-8, else a copy in fixed
// with every invalid byte stood in for by one byte, so offsets still match.
std::string_view validSubject(std::string_view text, std::string& fixed) {
  if (utf8::Valid(text)) return text;
  fixed = utf8::ReplaceInvalidBytes(text, kInvalidByteStandIn);
  return fixed;
}

}  // namespace

bool Regex::MatchAt(std::string_view text, size_t start, RegexMatch* m) const {
  if (!re_) return false;
  std::string fixed;
  return MatchIn(validSubject(text, fixed), text, start, m);
}

bool Regex::MatchIn(std::string_view subject, std::string_view text, size_t start, RegexMatch* m) const {
  const int n = m ? re_->NumberOfCapturingGroups() + 1 : 0;
  // Built-in patterns have few groups: keep their bounds on the stack.
  constexpr int kInline = 24;
  re2::StringPiece inline_sub[kInline];
  std::vector<re2::StringPiece> heap_sub;
  re2::StringPiece* sub = inline_sub;
  if (n > kInline) {
    heap_sub.resize(static_cast<size_t>(n));
    sub = heap_sub.data();
  }
  if (!re_->Match(re2::StringPiece(subject.data(), subject.size()), start, subject.size(),
                  RE2::UNANCHORED, m ? sub : nullptr, n)) {
    return false;
  }
  if (m) {
    m->groups.assign(static_cast<size_t>(n), std::nullopt);
    for (int i = 0; i < n; ++i) {
      const auto& s = sub[i];
      if (s.data() == nullptr) continue;
      size_t off = static_cast<size_t>(s.data() - subject.data());
      m->groups[static_cast<size_t>(i)] = text.substr(off, s.size());
    }
    m->begin = static_cast<size_t>(sub[0].data() - subject.data());
    m->end = m->begin + sub[0].size();
  }
  return true;
}

bool Regex::Match(std::string_view text) const { return MatchAt(text, 0, nullptr); }

std::optional<RegexMatch> Regex::FindSubmatch(std::string_view text) const {
  RegexMatch m;
  if (!MatchAt(text, 0, &m)) return std::nullopt;
  return m;
}

std::vector<RegexMatch> Regex::FindAll(std::string_view text, int n) const {
  std::vector<RegexMatch> out;
  if (!re_) return out;
  // Checked once for the whole text: checking per match made a long text
  // with many matches cost the square of its length.
  std::string fixed;
  const std::string_view subject = validSubject(text, fixed);
  size_t pos = 0;
  std::optional<size_t> prev_end;
  while (pos <= text.size() && (n < 0 || static_cast<int>(out.size()) < n)) {
    RegexMatch m;
    if (!MatchIn(subject, text, pos, &m)) break;
    if (m.begin == m.end && prev_end && *prev_end == m.begin) {
      // An empty match abutting the previous match does not count; step one
      // character on.
      if (pos >= text.size()) break;
      pos += std::max<size_t>(1, utf8::DecodeRune(text.substr(pos)).size);
      continue;
    }
    prev_end = m.end;
    if (m.end == m.begin) {
      pos = m.end < text.size() ? m.end + std::max<size_t>(1, utf8::DecodeRune(text.substr(m.end)).size)
                                : text.size() + 1;
    } else {
      pos = m.end;
    }
    out.push_back(std::move(m));
  }
  return out;
}

void Regex::Expand(std::string& out, std::string_view repl, const RegexMatch& m) const {
  auto is_name_char = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  };
  for (size_t i = 0; i < repl.size(); ++i) {
    if (repl[i] != '$' || i + 1 >= repl.size()) {
      out += repl[i];
      continue;
    }
    if (repl[i + 1] == '$') {
      out += '$';
      ++i;
      continue;
    }
    std::string_view name;
    size_t next;
    if (repl[i + 1] == '{') {
      size_t close = repl.find('}', i + 2);
      if (close == std::string_view::npos) {
        out += repl[i];
        continue;
      }
      name = repl.substr(i + 2, close - i - 2);
      next = close + 1;
      bool ok = !name.empty();
      for (char c : name) ok = ok && is_name_char(c);
      if (!ok) {
        out += repl[i];
        continue;
      }
    } else {
      size_t j = i + 1;
      while (j < repl.size() && is_name_char(repl[j])) ++j;
      if (j == i + 1) {
        out += repl[i];
        continue;
      }
      name = repl.substr(i + 1, j - i - 1);
      next = j;
    }
    int idx = -1;
    bool numeric = true;
    for (char c : name) numeric = numeric && c >= '0' && c <= '9';
    if (numeric && name.size() < 9) {
      idx = std::atoi(std::string(name).c_str());
    } else {
      idx = GroupIndex(name);
    }
    if (idx >= 0) out += m.Group(static_cast<size_t>(idx));
    i = next - 1;
  }
}

std::string Regex::ReplaceAll(std::string_view text, std::string_view repl) const {
  std::string out;
  size_t last = 0;
  for (const RegexMatch& m : FindAll(text)) {
    out.append(text.substr(last, m.begin - last));
    Expand(out, repl, m);
    last = m.end;
  }
  out.append(text.substr(last));
  return out;
}

}  // namespace vantorel::core
