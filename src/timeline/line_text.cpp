#include "timeline/line_text.h"

#include <string.h>

#include <algorithm>
#include <cstring>

#include "core/byte_scan.h"
#include "core/strings.h"

namespace vantorel::timeline {

namespace {

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isASCIILetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// linkAt reads a link `\a(NPC|PC) -?digits name:anything\/a` at i. On
// success it gives the link's end and the name's bounds.
bool linkAt(std::string_view s, size_t i, size_t& end, size_t& nameFrom, size_t& nameTo) {
  if (s.compare(i, 2, "\\a") != 0) return false;
  size_t p = i + 2;
  if (s.compare(p, 4, "NPC ") == 0) {
    p += 4;
  } else if (s.compare(p, 3, "PC ") == 0) {
    p += 3;
  } else {
    return false;
  }
  if (p < s.size() && s[p] == '-') ++p;
  const size_t digits = p;
  while (p < s.size() && isDigit(s[p])) ++p;
  if (p == digits || p >= s.size() || s[p] != ' ') return false;
  ++p;
  nameFrom = p;
  while (p < s.size() && s[p] != ':' && s[p] != '\\') ++p;
  if (p == nameFrom || p >= s.size() || s[p] != ':') return false;
  nameTo = p;
  ++p;
  while (p < s.size() && s[p] != '\\') ++p;
  if (s.compare(p, 3, "\\/a") != 0) return false;
  end = p + 3;
  return true;
}

// \s of the engine's syntax.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

bool colourAt(std::string_view s, size_t i) {
  if (i + 8 > s.size() || s[i] != '\\' || s[i + 1] != '#') return false;
  for (size_t k = i + 2; k < i + 8; ++k) {
    if (!isHex(s[k])) return false;
  }
  return true;
}

}  // namespace

std::string_view GroupText(std::string_view subject, size_t start, size_t end) {
  std::string_view g = subject.substr(start, end - start);
  if (start > 0 && subject[start - 1] == '#' && g.size() > 6 && isASCIILetter(g[6])) {
    bool hex = true;
    for (size_t k = 0; k < 6; ++k) hex = hex && isHex(g[k]);
    if (hex) g.remove_prefix(6);
  }
  return g;
}

namespace internal {

const core::Regex& chatPattern() {
  static const core::Regex re = core::Regex::MustCompile(
      R"re(^(?:\\aPC -?\d+ (\w+):\w+\\/a says|(You) say) to the (?:raid party|group), "(.*)"\s*$)re");
  return re;
}

std::string plain(std::string_view text) {
  std::string out;
  std::string scratch;
  plainInto(text, out, scratch);
  return out;
}

void plainInto(std::string_view text, std::string& out, std::string& linked) {
  // Links first, over the whole text; then colour codes over the result.
  // Both start with a backslash: the text between is copied as it stands.
  linked.clear();
  for (size_t i = 0; i < text.size();) {
    const size_t slash = std::min(text.find('\\', i), text.size());
    linked.append(text.substr(i, slash - i));
    if (slash == text.size()) break;
    size_t end = 0;
    size_t from = 0;
    size_t to = 0;
    if (linkAt(text, slash, end, from, to)) {
      linked.append(text.substr(from, to - from));
      i = end;
    } else {
      linked.push_back('\\');
      i = slash + 1;
    }
  }
  // A colour code holds "#", and the step above adds none (a link's name
  // is a piece of the text): without one in the text the result stands.
  if (text.find('#') == std::string_view::npos) {
    out.swap(linked);
    return;
  }
  out.clear();
  const std::string_view rest = linked;
  for (size_t i = 0; i < rest.size();) {
    const size_t slash = std::min(rest.find('\\', i), rest.size());
    out.append(rest.substr(i, slash - i));
    if (slash == rest.size()) break;
    if (colourAt(rest, slash)) {
      i = slash + 8;
    } else {
      out.push_back('\\');
      i = slash + 1;
    }
  }
}

void lowerText(std::string_view text, std::string& out) {
  out.resize(text.size());
  char* o = out.data();
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      out = core::ToLowerText(text);
      return;
    }
    o[i] = static_cast<char>(static_cast<unsigned>(c - 'A') < 26u ? c + ('a' - 'A') : c);
  }
}

bool equalFold(std::string_view a, std::string_view b) {
  // Most names compared differ at once: two ASCII first letters that differ
  // in more than case settle it, however long the rest.
  if (!a.empty() && !b.empty()) {
    const auto x = static_cast<unsigned char>(a[0]);
    const auto y = static_cast<unsigned char>(b[0]);
    if (x != y && x < 0x80 && y < 0x80 && ((x ^ y) != 0x20u || static_cast<unsigned>((x | 0x20u) - 'a') >= 26u)) {
      return false;
    }
  }
  if (a.size() != b.size()) {
    // Case folding keeps ASCII text's length: only other text may still be
    // equal.
    if (asciiOnly(a) && asciiOnly(b)) return false;
    return core::EqualFold(a, b);
  }
  for (size_t i = 0; i < a.size(); ++i) {
    auto x = static_cast<unsigned char>(a[i]);
    auto y = static_cast<unsigned char>(b[i]);
    if (x >= 0x80 || y >= 0x80) return core::EqualFold(a.substr(i), b.substr(i));
    if (x == y) continue;
    if (x >= 'A' && x <= 'Z') x += 'a' - 'A';
    if (y >= 'A' && y <= 'Z') y += 'a' - 'A';
    if (x != y) return false;
  }
  return true;
}

void Text::reset(std::string_view msg) {
  // A message that lies in the record's own copy is copied out first: the
  // pass below writes where it reads.
  const auto from = reinterpret_cast<uintptr_t>(msg.data());
  const auto own = reinterpret_cast<uintptr_t>(msg_.data());
  if (!msg.empty() && from >= own && from <= own + msg_.capacity()) {
    const std::string copy(msg);
    reset(copy);
    return;
  }
  haveLower_ = havePlain_ = hPL_ = haveChat_ = false;
  ++serial_;
  // The copy, whether the message is ASCII and whether it holds a
  // backslash (the start of every link and colour code), in one pass over
  // it: every line is asked both.
  const char* p = msg.data();
  const size_t n = msg.size();
  uint64_t high = 0;
  uint64_t slash = 0;
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  msg_.resize_and_overwrite(n, [&](char* out, size_t) {
    size_t i = 0;
    if (n >= 16) {
      const core::ByteSet backslash('\\');
      uint32_t highs = 0;
      uint32_t slashes = 0;
      auto take = [&](size_t at) {
        const core::Block16 w = core::Block16::Load(p + at);
        w.Store(out + at);
        highs |= w.High();
        slashes |= backslash.Mask(w);
      };
      for (; i + 16 < n; i += 16) take(i);
      take(n - 16);
      high = highs != 0 ? kHigh : 0;
      slash = slashes;
      return n;
    }
    if (n > 0) std::memcpy(out, p, n);
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    auto word = [&](uint64_t w) {
      high |= w;
      // A byte of x is zero where w holds a backslash; this finds whether
      // any is, exactly.
      const uint64_t x = w ^ (kOnes * '\\');
      slash |= (x - kOnes) & ~x & kHigh;
    };
    if (n >= 8) {
      for (; i + 8 < n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        word(w);
      }
      uint64_t w;
      std::memcpy(&w, p + n - 8, 8);
      word(w);
    } else {
      for (; i < n; ++i) {
        high |= static_cast<unsigned char>(p[i]);
        slash |= p[i] == '\\' ? kHigh : 0;
      }
    }
    return n;
  });
  ascii_ = (high & kHigh) == 0;
  slash_ = slash != 0;
  plainSame_ = !slash_;  // and, with a backslash, known once Plain is made
}

std::string_view Text::Lower() {
  if (!haveLower_) {
    lowerText(msg_, lower_);
    haveLower_ = true;
    ++made_;
  }
  return lower_;
}

const Chat& Text::readChat() {
  haveChat_ = true;
  chat_ = Chat{};
  // chatPattern read by hand, which is far cheaper than the engine on the
  // many lines shaped like chat; the table test holds the two together.
  const std::string_view m = msg_;
  if (m.empty() || (m[0] != 'Y' && m[0] != '\\')) return chat_;
  auto word = [](char c) { return isDigit(c) || isASCIILetter(c) || c == '_'; };
  size_t p = 0;
  const bool you = m.starts_with("You say to the ");
  if (you) {
    p = std::strlen("You say to the ");
  } else {
    // \aPC -?\d+ (\w+):\w+\\/a says to the
    if (!m.starts_with("\\aPC ")) return chat_;
    p = 5;
    if (p < m.size() && m[p] == '-') ++p;
    const size_t digits = p;
    while (p < m.size() && isDigit(m[p])) ++p;
    if (p == digits || p >= m.size() || m[p] != ' ') return chat_;
    const size_t from = ++p;
    while (p < m.size() && word(m[p])) ++p;
    if (p == from || p >= m.size() || m[p] != ':') return chat_;
    chat_.speaker = m.substr(from, p - from);
    const size_t rest = ++p;
    while (p < m.size() && word(m[p])) ++p;
    if (p == rest || m.compare(p, 16, "\\/a says to the ") != 0) return chat_ = Chat{};
    p += 16;
  }
  // (?:raid party|group), "(.*)"\s*$ with a greedy (.*): what was said
  // ends at the last '"', after which only blanks may come, and holds no
  // line end (which "." does not take).
  chat_.raid = m.compare(p, 13, "raid party, \"") == 0;
  if (!chat_.raid && m.compare(p, 8, "group, \"") != 0) return chat_ = Chat{};
  p += chat_.raid ? 13 : 8;
  size_t end = m.size();
  while (end > p && isBlank(m[end - 1])) --end;
  if (end == p || m[end - 1] != '"' || m.substr(p, end - 1 - p).find('\n') != std::string_view::npos) {
    return chat_ = Chat{};
  }
  chat_.said = m.substr(p, end - 1 - p);
  chat_.you = you;
  chat_.fits = true;
  return chat_;
}

std::string_view Text::Plain() {
  if (!havePlain_) {
    // Without a backslash there is nothing to take out.
    plainSame_ = !slash_;
    if (plainSame_) {
      plain_.clear();
    } else {
      plainInto(msg_, plain_, scratch_);
      plainSame_ = plain_ == msg_;
    }
    havePlain_ = true;
    ++made_;
  }
  return plainSame_ ? std::string_view(msg_) : std::string_view(plain_);
}

std::string_view Text::PlainLower() {
  if (!hPL_) {
    if (plainSame()) {
      plainLower_.clear();
    } else {
      lowerText(plain_, plainLower_);
    }
    hPL_ = true;
    ++made_;
  }
  return plainSame_ ? Lower() : std::string_view(plainLower_);
}

}  // namespace internal

}  // namespace vantorel::timeline
