#include "timeline/line_text.h"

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
  // Links first, over the whole text; then colour codes over the result.
  std::string linked;
  linked.reserve(text.size());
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
  std::string out;
  out.reserve(linked.size());
  for (size_t i = 0; i < linked.size();) {
    if (colourAt(linked, i)) {
      i += 8;
    } else {
      out.push_back(linked[i++]);
    }
  }
  return out;
}

void lowerText(std::string_view text, std::string& out) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      out = core::ToLowerText(text);
      return;
    }
  }
  out.resize(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    out[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
  }
}

void Text::reset(std::string_view msg) {
  msg_.assign(msg);
  haveLower_ = havePlain_ = hPL_ = false;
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
      plain_ = plain(msg_);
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
