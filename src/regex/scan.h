#ifndef VANTOREL_REGEX_SCAN_H_
#define VANTOREL_REGEX_SCAN_H_

// Internal to package regex: a small backtracking matcher that the shape
// scanners are composed of, piece for piece like the shape's pattern. It
// tries the alternatives in the order of RE2's leftmost-first search
// (greedy parts longest first, lazy parts shortest first, alternations left
// to right) and so gives the same match and the same groups, without the
// cost of RE2's submatch engines on these lazy patterns.
//
// Each piece is called with a position and a continuation (the rest of the
// pattern) and reports whether the whole pattern matched from there. Texts
// are searched byte by byte: every place where a part may end is an ASCII
// byte (or the first byte of a UTF-8 character), so the parts always split
// the text between characters. Invalid UTF-8 needs no care: the regex
// wrapper replaces each invalid byte by one character that "." matches, and
// no piece here compares such a byte to a literal.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#include "core/byte_scan.h"
#include "regex/shapes.h"

namespace vantorel::regex::internal::scan {

// kBudget bounds the places a search may try. Backtracking over several
// lazy parts can grow as a power of the line's length; a line built to do
// that (an emote full of shape words, say) gives up here (ScanResult::GaveUp)
// and is left to RE2, which is linear. Real lines use a few hundred steps at
// most.
inline constexpr size_t kBudget = 20000;

// State is one search: the message and the groups found so far (an unset
// group has no data pointer). "." stops at a line feed.
struct State {
  std::string_view s;
  GroupTexts& g;
  size_t budget = kBudget;

  // Spend takes one step from the budget; false once it is used up.
  bool Spend() {
    if (budget == 0) return false;
    --budget;
    return true;
  }

  State(std::string_view text, GroupTexts& groups) : s(text), g(groups) {}

  // DotEnd is the first position from p on that "." cannot match.
  size_t DotEnd(size_t p) const {
    const void* nl = std::memchr(s.data() + p, '\n', s.size() - p);
    return nl ? static_cast<size_t>(static_cast<const char*>(nl) - s.data()) : s.size();
  }
  bool At(size_t p, char c) const { return p < s.size() && s[p] == c; }
};

// Text is a literal's bytes as a template argument, so that each literal's
// test is compiled for its own length and bytes.
template <size_t N>
struct Text {
  char c[N]{};
  constexpr Text(const char (&s)[N]) {
    for (size_t i = 0; i < N; ++i) c[i] = s[i];
  }
  static constexpr size_t kSize = N - 1;  // without the closing NUL
};

// Literal matches a literal text: most tries fail at the first byte, which
// is compared before anything else.
template <Text T>
struct Literal {
  template <class K>
  bool operator()(State& st, size_t p, K&& k) const {
    constexpr size_t n = decltype(T)::kSize;
    static_assert(n > 0);
    if (st.s.size() - p < n || st.s[p] != T.c[0]) return false;
#pragma GCC unroll 32
    for (size_t i = 1; i < n; ++i) {
      if (st.s[p + i] != T.c[i]) return false;
    }
    return k(p + n);
  }
};

// Apostrophe matches ['’].
struct Apostrophe {
  template <class K>
  bool operator()(State& st, size_t p, K&& k) const {
    if (st.At(p, '\'')) return k(p + 1);
    return st.s.substr(p).starts_with("’") && k(p + 3);
  }
};

// Lazy matches ".+?" (min 1) or ".*?" (min 0): shortest first. The rest of
// the pattern must begin with byte a or b, so only such ends are tried.
struct Lazy {
  char a, b;
  size_t min = 1;
  template <class K>
  bool operator()(State& st, size_t p, K&& k) const {
    // Neither a nor b is a line feed: the ends are looked for and the line
    // feed that stops "." in one walk, sixteen bytes at a time.
    const char* d = st.s.data();
    const size_t n = st.s.size();
    if (n - p < min) return false;
    for (size_t i = p; i < p + min; ++i) {
      if (d[i] == '\n') return false;
    }
    size_t e = p + min;
    if (n >= 16) {
      const core::ByteSet ends(a, b, '\n');
      while (e < n) {
        // The last block is read ending at the message's end, overlapping
        // what was already looked at; those places are dropped.
        const size_t base = n - e >= 16 ? e : n - 16;
        uint32_t mask = ends.Mask16(d + base);
        mask &= ~((uint32_t{1} << (e - base)) - 1);
        e = base + 16;
        for (; mask != 0; mask &= mask - 1) {
          const size_t at = base + static_cast<size_t>(__builtin_ctz(mask));
          if (d[at] == '\n') return false;
          if (!st.Spend() || k(at)) return st.budget > 0;
        }
      }
      return false;
    }
    for (; e < n; ++e) {
      const char c = d[e];
      if (c == '\n') return false;
      if ((c == a || c == b) && (!st.Spend() || k(e))) return st.budget > 0;
    }
    return false;
  }
};

// Greedy matches ".+": longest first. The rest must begin with byte a.
struct Greedy {
  char a;
  template <class K>
  bool operator()(State& st, size_t p, K&& k) const {
    const size_t end = st.DotEnd(p);
    const char* d = st.s.data();
    for (size_t e = end; e > p; --e) {
      if (e < st.s.size() && d[e] == a && (!st.Spend() || k(e))) return st.budget > 0;
    }
    return false;
  }
};

// NotBlanks matches "[^ ]+" when the rest begins with a blank: only the
// longest run can be followed by one.
struct NotBlanks {
  template <class K>
  bool operator()(State& st, size_t p, K&& k) const {
    size_t e = p;
    while (e < st.s.size() && st.s[e] != ' ') ++e;
    return e > p && k(e);
  }
};

inline bool amountByte(char c) { return (c >= '0' && c <= '9') || c == ',' || c == '.'; }

// Amount matches "[\d,.]+(?:[KMBT]|Qi?|Sx)?".
struct Amount {
  template <class K>
  bool operator()(State& st, size_t p, K&& k) const {
    size_t run = p;
    while (run < st.s.size() && amountByte(st.s[run])) ++run;
    for (size_t q = run; q > p; --q) {
      if (!st.Spend()) return false;
      const char c = q < st.s.size() ? st.s[q] : '\0';
      if (c == 'K' || c == 'M' || c == 'B' || c == 'T') {
        if (k(q + 1)) return true;
      } else if (c == 'Q') {
        if (st.At(q + 1, 'i') && k(q + 2)) return true;
        if (k(q + 1)) return true;
      } else if (c == 'S' && st.At(q + 1, 'x')) {
        if (k(q + 2)) return true;
      }
      if (k(q)) return true;
    }
    return false;
  }
};

// Capture records what its piece matched as group n; on failure the group is
// as it was before.
template <class E>
struct Capture {
  size_t n;
  E e;
  template <class K>
  bool operator()(State& st, size_t p, K&& k) const {
    const std::string_view saved = st.g[n];
    return e(st, p, [&](size_t q) {
      st.g[n] = st.s.substr(p, q - p);
      if (k(q)) return true;
      st.g[n] = saved;
      return false;
    });
  }
};

// Sequence matches its pieces one after the other.
template <class... E>
struct Sequence;

template <>
struct Sequence<> {
  template <class K>
  bool operator()(State&, size_t p, K&& k) const {
    return k(p);
  }
};

template <class H, class... T>
struct Sequence<H, T...> {
  H h;
  Sequence<T...> t;
  template <class K>
  bool operator()(State& st, size_t p, K&& k) const {
    return h(st, p, [&](size_t q) { return t(st, q, k); });
  }
};

// Alternation tries its pieces left to right.
template <class... E>
struct Alternation;

template <class H>
struct Alternation<H> {
  H h;
  template <class K>
  bool operator()(State& st, size_t p, K&& k) const {
    return h(st, p, k);
  }
};

template <class H, class... T>
struct Alternation<H, T...> {
  H h;
  Alternation<T...> t;
  template <class K>
  bool operator()(State& st, size_t p, K&& k) const {
    return h(st, p, k) || t(st, p, k);
  }
};

// Optional is a greedy "?": the piece first, then nothing.
template <class E>
struct Optional {
  E e;
  template <class K>
  bool operator()(State& st, size_t p, K&& k) const {
    return e(st, p, k) || k(p);
  }
};

constexpr Sequence<> Seq() { return {}; }

template <class H, class... T>
constexpr Sequence<H, T...> Seq(H h, T... t) {
  return {h, Seq(t...)};
}

template <class H>
constexpr Alternation<H> Alt(H h) {
  return {h};
}

template <class H, class H2, class... T>
constexpr Alternation<H, H2, T...> Alt(H h, H2 h2, T... t) {
  return {h, Alt(h2, t...)};
}

template <class E>
constexpr Optional<E> Opt(E e) {
  return {e};
}

template <class E>
constexpr Capture<E> Cap(size_t n, E e) {
  return {n, e};
}

// run matches a whole pattern anchored at the message's start; on a match
// the groups hold the texts (group 0 the whole match, unset groups empty).
// clear empties every group. Stored one by one: as a block clear the
// compiler makes it a "rep stos", whose start-up costs more than the stores.
inline void clear(GroupTexts& groups) {
#pragma GCC unroll 16
  for (size_t i = 0; i < groups.size(); ++i) groups[i] = std::string_view();
}

template <class P>
ScanResult run(const P& pattern, std::string_view message, GroupTexts& groups) {
  clear(groups);
  State st(message, groups);
  const bool matched = pattern(st, 0, [&](size_t end) {
    groups[0] = message.substr(0, end);
    return true;
  });
  if (st.budget == 0) {
    groups = {};
    return ScanResult::GaveUp;
  }
  return matched ? ScanResult::Matched : ScanResult::NoMatch;
}

}  // namespace vantorel::regex::internal::scan

#endif  // VANTOREL_REGEX_SCAN_H_
