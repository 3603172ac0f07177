#include "prefilter/syntax.h"

#include <string>
#include <utility>

#include "core/hex.h"
#include "core/utf8.h"

namespace vantorel::prefilter {

namespace {

using Kind = Node::Kind;

// The engine refuses counted repeats above this.
constexpr int kMaxRepeat = 1000;

Node leaf(Kind kind) {
  Node n;
  n.kind = kind;
  return n;
}

Node wrap(Kind kind, Node sub, int min = 0) {
  Node n;
  n.kind = kind;
  n.min = min;
  n.subs.push_back(std::move(sub));
  return n;
}

Node literal(char32_t r, bool fold) {
  Node n;
  n.kind = Kind::kLiteral;
  n.rune = r;
  n.fold = fold;
  return n;
}

// append adds a node to a concatenation, splicing in an inner
// concatenation (from a non-capturing group) so that literal runs continue
// across it.
void append(std::vector<Node>& items, Node n) {
  if (n.kind == Kind::kConcat) {
    for (Node& sub : n.subs) items.push_back(std::move(sub));
  } else {
    items.push_back(std::move(n));
  }
}

bool isOctal(char c) { return c >= '0' && c <= '7'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAlnum(char c) { return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isNameChar(char c) { return isAlnum(c) || c == '_'; }
bool isPerlClass(char c) {
  return c == 'd' || c == 'D' || c == 's' || c == 'S' || c == 'w' || c == 'W';
}

// A recursive-descent parser that follows the engine's rules token for token
// wherever a rule decides what is a literal: which escapes stand for which
// character, where a class ends, when "{" starts a counted repeat, and that a
// quantifier takes only the character before it.
class Parser {
 public:
  explicit Parser(std::string_view s) : s_(s) {}

  std::optional<Node> Run() {
    Node n;
    if (!Alternation(0, false, &n) || pos_ != s_.size()) return std::nullopt;
    return n;
  }

 private:
  std::string_view s_;
  size_t pos_ = 0;

  bool More() const { return pos_ < s_.size(); }
  bool At(char c) const { return pos_ < s_.size() && s_[pos_] == c; }

  // The alternatives up to the ")" that closes the group (or the end). An
  // inline flag change lasts to the end of the group, across "|", as in the
  // engine.
  bool Alternation(int depth, bool fold, Node* out) {
    std::vector<Node> branches;
    for (;;) {
      Node branch;
      if (!Concatenation(depth, fold, &branch)) return false;
      if (branch.kind == Kind::kAlternate) {
        for (Node& sub : branch.subs) branches.push_back(std::move(sub));
      } else {
        branches.push_back(std::move(branch));
      }
      if (!At('|')) break;
      ++pos_;
    }
    if (branches.size() == 1) {
      *out = std::move(branches[0]);
    } else {
      out->kind = Kind::kAlternate;
      out->subs = std::move(branches);
    }
    return true;
  }

  bool Concatenation(int depth, bool& fold, Node* out) {
    std::vector<Node> items;
    while (More() && !At('|') && !At(')')) {
      Node atom;
      // false after a flag change or an empty \Q\E: the engine would let a
      // quantifier there apply to whatever came before, so such patterns
      // are refused.
      bool is_atom = true;
      const char c = s_[pos_];
      if (c == '(') {
        if (!Group(depth, fold, &atom, &is_atom)) return false;
      } else if (c == '[') {
        if (!CharClass()) return false;
        atom = leaf(Kind::kOther);
      } else if (c == '.' || c == '^' || c == '$') {
        ++pos_;
        atom = leaf(Kind::kOther);
      } else if (c == '*' || c == '+' || c == '?' || RepeatAt(pos_, nullptr, nullptr, nullptr)) {
        return false;  // nothing to repeat
      } else if (c == '\\') {
        if (!Escape(fold, items, &atom, &is_atom)) return false;
      } else {
        char32_t r;
        if (!NextRune(&r)) return false;
        atom = literal(r, fold);
      }
      if (!Quantifier(is_atom, &atom)) return false;
      if (is_atom) append(items, std::move(atom));
    }
    if (items.size() == 1) {
      *out = std::move(items[0]);
    } else {
      out->kind = Kind::kConcat;
      out->subs = std::move(items);
    }
    return true;
  }

  // A group or an inline flag change, at "(".
  bool Group(int depth, bool& fold, Node* out, bool* is_atom) {
    if (depth + 1 > kMaxNesting) return false;
    ++pos_;
    bool capture = true;
    bool inner = fold;
    if (At('?')) {
      ++pos_;
      if (At('P') || At('<')) {
        // (?P<name> or (?<name>; lookbehind and (?P=name) are refused.
        if (At('P')) {
          ++pos_;
          if (!At('<')) return false;
        }
        ++pos_;
        const size_t start = pos_;
        while (More() && isNameChar(s_[pos_])) ++pos_;
        if (pos_ == start || !At('>')) return false;
        ++pos_;
      } else {
        bool negated = false;
        bool saw_flag = false;
        for (;;) {
          if (!More()) return false;
          const char c = s_[pos_++];
          if (c == 'i') {
            saw_flag = true;
            inner = !negated;
          } else if (c == 'm' || c == 's' || c == 'U') {
            saw_flag = true;  // no effect on which literals a match holds
          } else if (c == '-') {
            if (negated) return false;
            negated = true;
            saw_flag = false;
          } else if (c == ':' || c == ')') {
            if (negated && !saw_flag) return false;
            if (c == ')') {
              fold = inner;
              *is_atom = false;
              return true;
            }
            capture = false;
            break;
          } else {
            return false;
          }
        }
      }
    }
    Node body;
    if (!Alternation(depth + 1, inner, &body) || !At(')')) return false;
    ++pos_;
    if (capture) {
      *out = wrap(Kind::kCapture, std::move(body));
    } else {
      *out = std::move(body);
    }
    return true;
  }

  // An escape outside a class, at "\".
  bool Escape(bool fold, std::vector<Node>& items, Node* atom, bool* is_atom) {
    if (pos_ + 1 >= s_.size()) return false;
    const char c = s_[pos_ + 1];
    if (c == 'A' || c == 'z' || c == 'b' || c == 'B' || c == 'C' || isPerlClass(c)) {
      pos_ += 2;
      *atom = leaf(Kind::kOther);
      return true;
    }
    if (c == 'p' || c == 'P') {
      if (!UnicodeClass()) return false;
      *atom = leaf(Kind::kOther);
      return true;
    }
    if (c == 'Q') return Quoted(fold, items, atom, is_atom);
    char32_t r;
    if (!EscapeRune(&r)) return false;
    *atom = literal(r, fold);
    return true;
  }

  // \Q...\E: literal text up to \E or the end. Every character but the last
  // goes straight into the concatenation; the last is the atom that a
  // quantifier would take.
  bool Quoted(bool fold, std::vector<Node>& items, Node* atom, bool* is_atom) {
    pos_ += 2;
    const size_t end = s_.find("\\E", pos_);
    const std::string_view body =
        s_.substr(pos_, end == std::string_view::npos ? std::string_view::npos : end - pos_);
    pos_ = end == std::string_view::npos ? s_.size() : end + 2;
    // A backslash inside is a corner of the engine's reading not worth
    // following, and core::Regex rewrites "(?<" to "(?P<" even here, so
    // the engine would not see the text as written.
    if (body.find('\\') != std::string_view::npos || body.find("(?<") != std::string_view::npos) {
      return false;
    }
    std::vector<char32_t> runes;
    for (size_t i = 0; i < body.size();) {
      const core::utf8::Decoded d = core::utf8::DecodeRune(body.substr(i));
      if (d.rune == core::utf8::kRuneError && d.size == 1) return false;
      runes.push_back(d.rune);
      i += d.size;
    }
    if (runes.empty()) {
      *is_atom = false;
      return true;
    }
    for (size_t i = 0; i + 1 < runes.size(); ++i) items.push_back(literal(runes[i], fold));
    *atom = literal(runes.back(), fold);
    return true;
  }

  // \pX, \p{Name}, \PX, \P{Name}, at "\". The name is left to the engine.
  bool UnicodeClass() {
    pos_ += 2;
    char32_t r;
    if (!NextRune(&r)) return false;
    if (r != '{') return true;
    const size_t end = s_.find('}', pos_);
    if (end == std::string_view::npos) return false;
    pos_ = end + 1;
    return true;
  }

  // An escape that stands for one character, at "\": octal, hex, the
  // control-character letters and escaped punctuation. Anything else
  // (backreferences, unknown letters, non-ASCII) is refused.
  bool EscapeRune(char32_t* r) {
    if (pos_ + 1 >= s_.size()) return false;
    const char c = s_[pos_ + 1];
    pos_ += 2;
    if (c >= '1' && c <= '7' && !(More() && isOctal(s_[pos_]))) return false;  // backreference
    if (isOctal(c)) {
      char32_t v = static_cast<char32_t>(c - '0');
      for (int i = 0; i < 2 && More() && isOctal(s_[pos_]); ++i) {
        v = v * 8 + static_cast<char32_t>(s_[pos_++] - '0');
      }
      *r = v;
      return true;
    }
    if (c == 'x') {
      char32_t v = 0;
      if (At('{')) {
        ++pos_;
        int n = 0;
        for (; More() && core::HexDigit(s_[pos_]) >= 0; ++pos_, ++n) {
          v = v * 16 + static_cast<char32_t>(core::HexDigit(s_[pos_]));
          if (v > 0x10FFFF) return false;
        }
        if (n == 0 || !At('}')) return false;
        ++pos_;
      } else {
        for (int i = 0; i < 2; ++i, ++pos_) {
          if (!More() || core::HexDigit(s_[pos_]) < 0) return false;
          v = v * 16 + static_cast<char32_t>(core::HexDigit(s_[pos_]));
        }
      }
      if (v >= 0xD800 && v <= 0xDFFF) return false;  // matches no valid text
      *r = v;
      return true;
    }
    switch (c) {
      case 'a':
        *r = '\a';
        return true;
      case 'f':
        *r = '\f';
        return true;
      case 'n':
        *r = '\n';
        return true;
      case 'r':
        *r = '\r';
        return true;
      case 't':
        *r = '\t';
        return true;
      case 'v':
        *r = '\v';
        return true;
      default:
        break;
    }
    if (static_cast<unsigned char>(c) < 0x80 && !isAlnum(c)) {
      *r = static_cast<unsigned char>(c);
      return true;
    }
    return false;
  }

  // Skips a character class, at "[". Only its end matters: a class requires
  // nothing. The engine's rules: "]" right after "[" or "[^" is a member;
  // "[:name:]" runs to the next ":]"; "-" followed by "]" is a member.
  bool CharClass() {
    ++pos_;
    if (At('^')) ++pos_;
    bool first = true;
    for (;;) {
      if (!More()) return false;
      if (s_[pos_] == ']' && !first) {
        ++pos_;
        return true;
      }
      first = false;
      if (s_.size() - pos_ > 2 && s_[pos_] == '[' && s_[pos_ + 1] == ':') {
        const size_t q = s_.find(":]", pos_ + 2);
        if (q != std::string_view::npos) {
          pos_ = q + 2;
          continue;
        }
      }
      if (At('\\') && pos_ + 1 < s_.size()) {
        const char c = s_[pos_ + 1];
        if (c == 'p' || c == 'P') {
          if (!UnicodeClass()) return false;
          continue;
        }
        if (isPerlClass(c)) {
          pos_ += 2;
          continue;
        }
      }
      char32_t r;
      if (!ClassChar(&r)) return false;
      if (s_.size() - pos_ >= 2 && s_[pos_] == '-' && s_[pos_ + 1] != ']') {
        ++pos_;
        if (!ClassChar(&r)) return false;
      }
    }
  }

  bool ClassChar(char32_t* r) { return At('\\') ? EscapeRune(r) : NextRune(r); }

  bool NextRune(char32_t* r) {
    if (!More()) return false;
    const core::utf8::Decoded d = core::utf8::DecodeRune(s_.substr(pos_));
    if (d.rune == core::utf8::kRuneError && d.size == 1) return false;  // invalid UTF-8
    *r = d.rune;
    pos_ += d.size;
    return true;
  }

  // A quantifier after an atom, if there is one.
  bool Quantifier(bool is_atom, Node* atom) {
    if (!More()) return true;
    const char c = s_[pos_];
    int min = 0;
    int max = 0;
    size_t end = pos_ + 1;
    if (c != '*' && c != '+' && c != '?' && !RepeatAt(pos_, &min, &max, &end)) return true;
    if (!is_atom) return false;
    pos_ = end;
    if (At('?')) ++pos_;  // lazy (or greedy under (?U)): the same literals
    if (More() && (At('*') || At('+') || At('?') || RepeatAt(pos_, nullptr, nullptr, nullptr))) {
      return false;  // stacked quantifiers
    }
    if (c == '+') {
      *atom = wrap(Kind::kPlus, std::move(*atom));
    } else if (c == '{') {
      if ((max != -1 && max < min) || min > kMaxRepeat || max > kMaxRepeat) return false;
      *atom = min >= 1 ? wrap(Kind::kRepeat, std::move(*atom), min)
                       : wrap(Kind::kOther, std::move(*atom));
    } else {
      *atom = wrap(Kind::kOther, std::move(*atom));
    }
    return true;
  }

  // A counted repeat {n}, {n,} or {n,m} at p. Like the engine, anything
  // else (a leading zero, a missing number, too many digits) makes the "{"
  // a literal.
  bool RepeatAt(size_t p, int* min, int* max, size_t* end) const {
    if (p >= s_.size() || s_[p] != '{') return false;
    ++p;
    int lo = 0;
    int hi = 0;
    if (!IntegerAt(&p, &lo)) return false;
    if (p >= s_.size()) return false;
    if (s_[p] == ',') {
      ++p;
      if (p >= s_.size()) return false;
      if (s_[p] == '}') {
        hi = -1;
      } else if (!IntegerAt(&p, &hi)) {
        return false;
      }
    } else {
      hi = lo;
    }
    if (p >= s_.size() || s_[p] != '}') return false;
    if (min) *min = lo;
    if (max) *max = hi;
    if (end) *end = p + 1;
    return true;
  }

  bool IntegerAt(size_t* p, int* n) const {
    size_t i = *p;
    if (i >= s_.size() || !isDigit(s_[i])) return false;
    if (s_[i] == '0' && i + 1 < s_.size() && isDigit(s_[i + 1])) return false;
    int v = 0;
    for (; i < s_.size() && isDigit(s_[i]); ++i) {
      if (v >= 100000000) return false;
      v = v * 10 + (s_[i] - '0');
    }
    *n = v;
    *p = i;
    return true;
  }
};

}  // namespace

std::optional<Node> Parse(std::string_view pattern) { return Parser(pattern).Run(); }

}  // namespace vantorel::prefilter
