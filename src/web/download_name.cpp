/*
 * Makes the name a log is downloaded under and the header value that carries a name to the
 * browser. The name comes from a title and a start time, with refused bytes replaced one by one.
 * The header then writes a name twice, as a quoted ASCII text and percent-encoded, and neither
 * form lets a quote or a line break through.
 */
#include "web/download_name.h"

#include <fmt/format.h>

namespace vantorel::web {

namespace {

// Takes the byte unsigned: as a signed char, the bytes of "é" would be negative and pass for
// control characters.
bool reserved(unsigned char c) {
  switch (c) {
    case '\\': case '/': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
      return true;
    default:
      return c < 32 || c == 127;
  }
}

// asciiForm turns every non-ASCII character into one "_", whatever its
// length in bytes, so the fallback name has as many characters as the name.
std::string asciiForm(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x80) {
      out += c == '"' || c == '\\' || c < 32 || c == 127 ? '_' : static_cast<char>(c);
      continue;
    }
    // A lead byte takes its continuation bytes with it: "é" is C3 A9, so C3 writes the "_" and A9
    // is skipped. A continuation byte without a lead gets its own "_".
    out += '_';
    if (c >= 0xC0) {
      while (i + 1 < name.size() && (static_cast<unsigned char>(name[i + 1]) & 0xC0) == 0x80) ++i;
    }
  }
  return out;
}

// The characters filename* may carry as they are; "%" and "'" are left out because they have a
// meaning in that value.
bool attrChar(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '!': case '#': case '$': case '&': case '+': case '-': case '.': case '^': case '_': case '`': case '|':
    case '~':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string logFileName(std::string_view title, core::Time start) {
  std::string name;
  name.reserve(title.size() + 20);
  for (const char ch : title) name += reserved(static_cast<unsigned char>(ch)) ? '_' : ch;
  if (!start.IsZero()) name += " " + start.Format("%Y-%m-%d %H%M");
  // Trimming comes after the start is added, so an empty title leaves no blank in front:
  // "2024-03-07 2104.txt".
  const size_t first = name.find_first_not_of(' ');
  if (first == std::string::npos) return ".txt";
  name = name.substr(first, name.find_last_not_of(' ') - first + 1);
  return name + ".txt";
}

std::string attachmentHeader(std::string_view name) {
  std::string encoded;
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (attrChar(c)) {
      encoded += ch;
    } else {
      encoded += fmt::format("%{:02X}", c);
    }
  }
  return fmt::format("attachment; filename=\"{}\"; filename*=UTF-8''{}", asciiForm(name), encoded);
}

}  // namespace vantorel::web
