/*
 * Turns the references in a guide's texts into what a running clock currently holds. Texts go
 * through expandWith, which first replaces lookups and then captures; lookup in turn calls
 * expandWith without a clock to fill the captures inside its braces. Single operands go through
 * val, and the colour and row helpers build on these two paths. Nothing here changes the clock,
 * and a lookup that finds nothing answers with an empty string.
 */
#include "timeline/expander.h"

#include <vector>

#include "core/strings.h"
#include "timeline/clock.h"
#include "timeline/colors.h"
#include "timeline/line_text.h"
#include "timeline/scene.h"
#include "timeline/values.h"

namespace vantorel::timeline::internal {

namespace {

std::string lower(std::string_view s) {
  std::string out;
  lowerText(s, out);
  return out;
}

constexpr std::string_view kShort = ":short";

}  // namespace

std::string Expander::expandWith(const Clock* c, std::string_view text, const Vars& vars, bool field) const {
  if (text.find('$') == std::string_view::npos) return std::string(text);
  // Outlives the block below because s views it during the second pass.
  std::string looked;
  std::string_view s = text;
  if (c) {
    // Every "${...}", left to right, by what it looks up.
    size_t i = 0;
    while (i < s.size()) {
      const size_t open = s.find("${", i);
      // An unclosed "${" ends the pass, and the rest of the text is copied as written.
      const size_t close = open == std::string_view::npos ? open : s.find('}', open + 2);
      if (close == std::string_view::npos) break;
      if (close == open + 2) {  // "${}" looks nothing up
        looked.append(s.substr(i, open + 1 - i));
        i = open + 1;
        continue;
      }
      looked.append(s.substr(i, open - i));
      looked += lookup(*c, s.substr(open + 2, close - open - 2), vars);
      i = close + 1;
    }
    looked.append(s.substr(std::min(i, s.size())));
    s = looked;
  }
  // Then every capture reference, also those a lookup's answer brought.
  std::string out;
  // A capture's value goes straight to the output and is not scanned again, so a "$" inside it
  // stays literal.
  size_t i = 0;
  while (i < s.size()) {
    const size_t dollar = s.find('$', i);
    if (dollar == std::string_view::npos) break;
    out.append(s.substr(i, dollar - i));
    size_t end = dollar + 1;
    while (end < s.size() && isWordByte(s[end])) ++end;
    if (end == dollar + 1) {
      out += '$';
      i = end;
      continue;
    }
    const std::string name = lower(s.substr(dollar + 1, end - dollar - 1));
    const bool isShort = s.substr(end).starts_with(kShort);
    if (isShort) end += kShort.size();
    std::optional<std::string_view> value;
    // Tested before the captures, so a capture called "me" cannot hide the player's name.
    if (name == "me") {
      value = scene_.me();
    } else if (auto it = vars.find(name); it != vars.end()) {
      value = it->second;
    } else if (field) {
      value = "0";
    }
    if (!value) {
      // end already lies past any ":short", so an unknown "$who:short" is kept whole.
      out.append(s.substr(dollar, end - dollar));
    } else if (isShort) {
      out += shortNumber(*value);
    } else {
      out.append(*value);
    }
    i = end;
  }
  out.append(s.substr(std::min(i, s.size())));
  return out;
}

// Unlike expand, this reads a bare word "me" as the player's name, and a capture the set lacks
// becomes empty instead of staying as "$name".
std::string Expander::val(const Clock& c, std::string_view text, bool quoted, const Vars& vars) const {
  if (quoted) return expand(c, text, vars);
  if (equalFold(text, "me")) return scene_.me();
  if (text.size() >= 3 && text.starts_with("${") && text.ends_with('}')) {
    return lookup(c, text.substr(2, text.size() - 3), vars);
  }
  if (!text.starts_with('$')) return std::string(text);
  const std::string name = lower(text.substr(1));
  if (name == "me") return scene_.me();
  std::string_view capture = name;
  const bool isShort = capture.ends_with(kShort);
  if (isShort) capture.remove_suffix(kShort.size());
  const auto it = vars.find(capture);
  const std::string_view value = it == vars.end() ? std::string_view() : std::string_view(it->second);
  return isShort ? shortNumber(value) : std::string(value);
}

std::string Expander::lookup(const Clock& c, std::string_view inner, const Vars& vars) const {
  // Captures are filled before the split, so with who = Bob "adds:$who" becomes "adds:Bob"; a
  // colon inside a capture's value therefore splits too. Passing no clock keeps this call from
  // starting another lookup.
  const std::string filled = expandWith(nullptr, inner, vars, false);
  std::vector<std::string_view> parts;
  for (size_t from = 0;;) {
    const size_t colon = filled.find(':', from);
    parts.push_back(std::string_view(filled).substr(from, colon - from));
    if (colon == std::string::npos) break;
    from = colon + 1;
  }
  const std::string name = lower(core::TrimSpace(parts[0]));
  const View& v = *c.tl;
  if (parts.size() >= 2) {
    // Lists come first, then shows, then maps, and the first one with the name settles the answer:
    // a list without the wanted row gives "" even if a map shares its name. "adds:bob" is the
    // row's text, "adds:bob:hp" its capture hp.
    for (const Track* t : v.Tracks) {
      if (!equalFold(t->Name, name)) continue;
      const std::string_view key = core::TrimSpace(parts[1]);
      const auto rows = c.rows.find(t);
      if (rows == c.rows.end()) return "";
      for (const auto& [rowKey, row] : rows->second) {
        if (!equalFold(rowKey, key)) continue;
        if (parts.size() == 2) return rowText(c, *t, *row);
        const auto it = row->vars.find(lower(core::TrimSpace(parts[2])));
        return it == row->vars.end() ? "" : it->second;
      }
      return "";
    }
  }
  for (const Static* s : v.Statics) {
    if (!equalFold(s->Name, name)) continue;
    const std::string fieldName = parts.size() >= 2 ? lower(core::TrimSpace(parts[1])) : "value";
    const auto fields = c.statics.find(s);
    if (fields == c.statics.end()) return "";
    const auto it = fields->second.find(fieldName);
    return it == fields->second.end() ? "" : it->second;
  }
  if (parts.size() >= 2) {
    for (const Map& m : v.block->Maps) {
      if (!equalFold(m.Name, name)) continue;
      // A key may hold ":" itself: everything after the name is the key.
      const std::string key = lower(core::TrimSpace(std::string_view(filled).substr(parts[0].size() + 1)));
      const auto it = m.Entries.find(key);
      return it == m.Entries.end() ? "" : it->second;
    }
  }
  return "";
}

std::string Expander::color(const Clock& c, std::string_view value, const Vars& vars) const {
  for (const std::string_view candidate : {value, std::string_view(c.tl->block->Color)}) {
    if (candidate.empty()) continue;
    // A reference is resolved first; if its value is no colour, the loop goes on to the block's
    // own.
    const std::string text = candidate.starts_with('$') ? val(c, candidate, false, vars) : std::string(candidate);
    if (std::optional<std::string> hex = ColorHex(text)) return lower(*hex);
  }
  return "";
}

std::string Expander::rowKey(const Clock& c, const Track& t, const Vars& vars) const {
  // A key text may also draw on the clock's captures; without one the key comes from vars alone,
  // and is empty when the capture is missing.
  if (!t.KeyText.empty()) return expand(c, t.KeyText, over(c.vars, vars));
  const auto it = vars.find(t.Key);
  return it == vars.end() ? std::string() : it->second;
}

std::string Expander::rowText(const Clock& c, const Track& t, const Row& row) const {
  // With neither a show nor a key text, a key named who gives the text "$who", which expand then
  // fills from the row.
  const std::string text = !t.Show.empty() ? t.Show : !t.KeyText.empty() ? t.KeyText : "$" + t.Key;
  return expand(c, text, over(c.vars, row.vars));
}

}  // namespace vantorel::timeline::internal
