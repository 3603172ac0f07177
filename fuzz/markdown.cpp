// Fuzzes the Markdown renderer, which draws the notes of guides shared by
// other players on the Live page. Whatever the text, the HTML it gives
// holds only the elements Markdown makes, no event handler or htmx
// attribute, and no link or picture whose target a browser would open
// with a scheme other than http, https or mailto.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "help/help.h"

namespace {

[[noreturn]] void fail(const char* what, std::string_view detail, std::string_view html) {
  std::fprintf(stderr, "%s: %.300s\nin: %.2000s\n", what, std::string(detail).c_str(), std::string(html).c_str());
  std::abort();
}

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// decode turns the character references of an attribute value back into
// the characters a browser reads.
std::string decode(std::string_view v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] != '&') {
      out += v[i];
      continue;
    }
    const size_t semi = v.find(';', i);
    if (semi == std::string_view::npos) {
      out += v[i];
      continue;
    }
    const std::string_view name = v.substr(i + 1, semi - i - 1);
    long code = -1;
    if (name == "amp") code = '&';
    if (name == "lt") code = '<';
    if (name == "gt") code = '>';
    if (name == "quot") code = '"';
    if (name == "apos") code = '\'';
    if (name.size() > 1 && name[0] == '#') {
      const bool hex = name[1] == 'x' || name[1] == 'X';
      code = std::strtol(std::string(name.substr(hex ? 2 : 1)).c_str(), nullptr, hex ? 16 : 10);
    }
    if (code < 0) {
      out += v[i];
      continue;
    }
    // Only ASCII matters to a scheme; anything else stands as one byte
    // that no scheme holds.
    out += code < 0x80 ? static_cast<char>(code) : '\x80';
    i = semi;
  }
  return out;
}

// schemeOf is the scheme a browser reads in a link target, lower case,
// or empty for a relative target. Browsers drop tabs and line ends
// anywhere, and controls and spaces at both ends.
std::string schemeOf(std::string_view raw) {
  std::string url;
  for (char c : decode(raw)) {
    if (c != '\t' && c != '\n' && c != '\r') url += c;
  }
  size_t start = 0;
  while (start < url.size() && static_cast<unsigned char>(url[start]) <= 0x20) ++start;
  url.erase(0, start);
  if (url.empty() || !isAlpha(url[0])) return "";
  size_t i = 1;
  while (i < url.size() && (isAlpha(url[i]) || isDigit(url[i]) || url[i] == '+' || url[i] == '-' || url[i] == '.')) ++i;
  if (i >= url.size() || url[i] != ':') return "";
  return lower(url.substr(0, i));
}

bool allowedElement(std::string_view name) {
  static constexpr std::string_view kAllowed[] = {
      "p",  "a",     "img",   "h1",    "h2", "h3", "h4",  "h5",     "h6",         "pre", "code", "span",
      "em", "strong", "del",  "table", "thead", "tbody", "tr", "th", "td", "ul", "ol", "li", "input",
      "blockquote", "hr", "br",
  };
  return std::find(std::begin(kAllowed), std::end(kAllowed), name) != std::end(kAllowed);
}

void checkAttribute(std::string_view name, std::string_view value, std::string_view html) {
  const std::string n = lower(name);
  if (n.starts_with("on")) fail("an event handler", n, html);
  if (n.starts_with("hx-") || n.starts_with("data-hx")) fail("an htmx attribute", n, html);
  if (n == "href" || n == "src" || n == "action" || n == "formaction" || n == "srcset" || n == "xlink:href") {
    const std::string scheme = schemeOf(value);
    if (!scheme.empty() && scheme != "http" && scheme != "https" && scheme != "mailto") {
      fail("a target of another scheme", std::string(value), html);
    }
  }
}

// checkHTML walks every tag of the output.
void checkHTML(std::string_view html) {
  size_t i = 0;
  while ((i = html.find('<', i)) != std::string_view::npos) {
    if (html.substr(i).starts_with("<!--")) {
      const size_t end = html.find("-->", i + 4);
      if (end == std::string_view::npos) fail("an unclosed comment", html.substr(i, 40), html);
      i = end + 3;
      continue;
    }
    size_t at = i + 1;
    if (at < html.size() && html[at] == '/') ++at;
    const size_t nameStart = at;
    while (at < html.size() && (isAlpha(html[at]) || isDigit(html[at]))) ++at;
    const std::string name = lower(html.substr(nameStart, at - nameStart));
    if (name.empty() || !isAlpha(name[0])) fail("a stray <", html.substr(i, 40), html);
    if (!allowedElement(name)) fail("an element Markdown doesn't make", name, html);
    // Attributes up to the tag's end.
    for (;;) {
      while (at < html.size() && (html[at] == ' ' || html[at] == '\n' || html[at] == '\t' || html[at] == '/')) ++at;
      if (at >= html.size()) fail("an unclosed tag", html.substr(i, 40), html);
      if (html[at] == '>') break;
      const size_t attrStart = at;
      while (at < html.size() && html[at] != '=' && html[at] != '>' && html[at] != ' ' && html[at] != '/') ++at;
      const std::string_view attr = html.substr(attrStart, at - attrStart);
      std::string_view value;
      if (at < html.size() && html[at] == '=') {
        ++at;
        if (at < html.size() && (html[at] == '"' || html[at] == '\'')) {
          const char quote = html[at];
          const size_t close = html.find(quote, at + 1);
          if (close == std::string_view::npos) fail("an unclosed attribute", attr, html);
          value = html.substr(at + 1, close - at - 1);
          at = close + 1;
        } else {
          const size_t startValue = at;
          while (at < html.size() && html[at] != ' ' && html[at] != '>') ++at;
          value = html.substr(startValue, at - startValue);
        }
      }
      checkAttribute(attr, value, html);
    }
    i = at + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto html = vantorel::help::Markdown(text);
  if (!html) return 0;  // only when out of memory
  checkHTML(*html);
  return 0;
}
