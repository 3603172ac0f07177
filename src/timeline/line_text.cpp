#include "timeline/line_text.h"

#include <string.h>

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

std::string plain(std::string_view text) {
  std::string out;
  std::string scratch;
  plainInto(text, out, scratch);
  return out;
}

void plainInto(std::string_view text, std::string& out, std::string& linked) {
  // Links first, over the whole text; then colour codes over the result.
  linked.clear();
  for (size_t i = 0; i < text.size();) {
    size_t end = 0;
    size_t from = 0;
    size_t to = 0;
    if (text[i] == '\\' && linkAt(text, i, end, from, to)) {
      linked.append(text.substr(from, to - from));
      i = end;
    } else {
      linked.push_back(text[i++]);
    }
  }
  out.clear();
  for (size_t i = 0; i < linked.size();) {
    if (colourAt(linked, i)) {
      i += 8;
    } else {
      out.push_back(linked[i++]);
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

bool contains(std::string_view text, std::string_view part) {
  if (part.empty()) return true;
  return memmem(text.data(), text.size(), part.data(), part.size()) != nullptr;
}

bool equalFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    // Case folding keeps ASCII text's length: only other text may still be
    // equal.
    for (char c : a) {
      if (static_cast<unsigned char>(c) >= 0x80) return core::EqualFold(a, b);
    }
    for (char c : b) {
      if (static_cast<unsigned char>(c) >= 0x80) return core::EqualFold(a, b);
    }
    return false;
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
  msg_.assign(msg);
  haveLower_ = havePlain_ = hPL_ = haveASCII_ = false;
  ++serial_;
}

std::string_view Text::Lower() {
  if (!haveLower_) {
    lowerText(msg_, lower_);
    haveLower_ = true;
    ++made_;
  }
  return lower_;
}

bool Text::ascii() {
  if (!haveASCII_) {
    ascii_ = true;
    for (char c : msg_) ascii_ = ascii_ && static_cast<unsigned char>(c) < 0x80;
    haveASCII_ = true;
  }
  return ascii_;
}

bool Text::plainSame() {
  Plain();
  return plainSame_;
}

std::string_view Text::Plain() {
  if (!havePlain_) {
    // Without a backslash there is nothing to take out.
    plainSame_ = msg_.find('\\') == std::string::npos;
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
