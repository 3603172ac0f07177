/*
 * Turns raw values into the text that pages show: changed case, bar widths, colours, escaped JSON
 * and HTML, and link addresses. The functions keep no state between calls. Both percent-encoders
 * run through one helper and pageURL joins their results, so its callers pass raw text; text
 * encoded beforehand would be encoded twice.
 */
#include "web/funcs.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "classes/spells.h"
#include "core/json_writer.h"
#include "core/strings.h"
#include "core/utf8.h"
#include "palette/palette.h"
#include "regex/numbers.h"
#include "triggers/records.h"

namespace vantorel::web {

std::string title(std::string_view s) {
  // The size is in bytes, so a first character of several bytes is upper-cased whole. An empty
  // text needs a size of 0 here, since substr throws when it starts past the end.
  const size_t len = core::utf8::DecodeRune(s).size;
  return core::ToUpperText(s.substr(0, len)) + std::string(s.substr(len));
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += sep;
    out += parts[i];
  }
  return out;
}

int64_t add(int64_t a, int64_t b) { return a + b; }

std::string lower(std::string_view s) { return core::ToLowerText(s); }

std::string formatEQ2(double x) { return regex::FormatEQ2Number(x); }

std::string barWidth(double pct) {
  // This has to come before the clamp, which would let NaN through. Infinity becomes 0 here too,
  // not 100.
  if (!std::isfinite(pct)) pct = 0;
  pct = std::clamp(pct, 0.0, 100.0);
  return fmt::format("{:.1f}", pct);
}

std::string jsonEscape(std::string_view s) {
  std::string out;
  core::AppendJSONString(out, s);
  return out;
}

std::string tok(std::string_view name) { return std::string(palette::Get(name)); }

std::string formBarColor(std::string_view value, std::string_view def) {
  const std::string v = core::ToLowerText(core::TrimSpace(value));
  const bool color = v.size() == 7 && v[0] == '#' &&
                     std::all_of(v.begin() + 1, v.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
  // The default is lower-cased as well, so "#FFFFFF" against "#ffffff" counts as the default.
  if (!color || v == core::ToLowerText(def)) return "";
  return v;
}

std::string copyright() { return "Vantorel · a combat-log parser for EverQuest II, running on your own PC."; }

std::span<const std::string_view> sounds() { return triggers::SoundChoices(); }

std::vector<ClassWords> classGroups() {
  std::vector<ClassWords> out;
  for (const classes::ArchetypeGroup& a : classes::Archetypes()) {
    ClassWords w{std::string(a.Name), {}, {}};
    for (size_t i = 0; i < classes::kClassCount; ++i) {
      // Bit i of the set stands for kClasses[i], which puts the names in table order.
      if (a.Classes & (classes::ClassSet{1} << i)) w.Classes.emplace_back(classes::kClasses[i].Name);
    }
    out.push_back(std::move(w));
  }
  return out;
}

namespace {

bool unreserved(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == '~';
}

std::string escape(std::string_view s, bool query) {
  std::string out;
  for (char c : s) {
    if (unreserved(c)) {
      out.push_back(c);
    } else if (query && c == ' ') {
      // A space in a path becomes %20 instead. A real "+" is encoded as %2B, so the two stay
      // apart.
      out.push_back('+');
    } else {
      // Without the cast, a byte above 0x7F could be formatted as a negative number; "é" in UTF-8
      // gives %C3%A9.
      out += fmt::format("%{:02X}", static_cast<unsigned char>(c));
    }
  }
  return out;
}

}  // namespace

std::string PathEscape(std::string_view segment) { return escape(segment, false); }
std::string QueryEscape(std::string_view s) { return escape(s, true); }

std::string pageURL(std::initializer_list<std::string_view> segments,
                    std::initializer_list<std::pair<std::string_view, std::string_view>> query) {
  std::string out;
  for (std::string_view seg : segments) out += "/" + PathEscape(seg);
  if (out.empty()) out = "/";
  char sep = '?';
  for (const auto& [k, v] : query) {
    out.push_back(sep);
    out += QueryEscape(k) + "=" + QueryEscape(v);
    sep = '&';
  }
  return out;
}

std::string safeURL(std::string_view url) {
  // Browsers read "//" and "/\" at the start as the beginning of a host name, so neither counts as
  // a local path.
  if (url.starts_with('/') && !url.starts_with("//") && !url.starts_with("/\\")) return std::string(url);
  const std::string low = core::ToLowerText(url.substr(0, 8));
  if (low.starts_with("http://") || low.starts_with("https://")) return std::string(url);
  return "";
}

std::string htmlEscape(std::string_view s) {
  std::string esc;
  esc.reserve(s.size());
  for (char c : s) {
    // One pass over the input keeps the "&" of an entity just written from being escaped again.
    switch (c) {
      case '<': esc += "&lt;"; break;
      case '>': esc += "&gt;"; break;
      case '&': esc += "&amp;"; break;
      case '"': esc += "&#34;"; break;
      case '\'': esc += "&#39;"; break;
      default: esc.push_back(c);
    }
  }
  return esc;
}

}  // namespace vantorel::web
