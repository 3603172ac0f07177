// The theme sheets: the names every page and script reads are defined, and
// each theme keeps its contrast figures.

#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <re2/re2.h>

#include "palette/palette.h"
#include "web/render.h"

namespace vantorel::web {
namespace {

using Sheet = std::map<std::string, std::string>;  // property name (without "--") to value

// Looks a file up by its exact embedded name. A missing one is recorded as a failure without
// ending the test, and the empty text returned makes an empty sheet, so later checks may fail too.
std::string embedded(std::span<const core::EmbeddedFile> files, std::string_view name) {
  for (const core::EmbeddedFile& f : files) {
    if (f.Name == name) return std::string(f.Data);
  }
  ADD_FAILURE() << "no embedded file " << name;
  return "";
}

// each calls fn with the first group of every match of the pattern in
// the text, in order.
template <typename Fn>
void each(const RE2& pattern, const std::string& text, Fn fn) {
  // rest is a view into text that moves past each match, so text has to outlive the loop. A match
  // that takes no characters would leave rest where it is and loop forever.
  re2::StringPiece rest(text);
  std::string name;
  while (RE2::FindAndConsume(&rest, pattern, &name)) fn(name);
}

// definitions reads every custom property a style text defines.
Sheet definitions(const std::string& css) {
  Sheet out;
  // The dashes must follow a brace, a semicolon, white space or the start, so var(--x) is a use
  // and doesn't count as a definition. The value stops before the next semicolon or closing brace,
  // which stays behind for the next match to start from.
  static const RE2 def(R"((?:^|[;{\s])--([a-zA-Z0-9-]+)\s*:\s*([^;}]+))");
  re2::StringPiece rest(css);
  std::string name, value;
  while (RE2::FindAndConsume(&rest, def, &name, &value)) {
    while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back()))) value.pop_back();
    out[name] = value;
  }
  return out;
}

struct RGB {
  double r = 0, g = 0, b = 0;  // 0 to 255
};

// Takes just the six-digit form: #0a0c10 gives 10, 12 and 16. Short forms, an alpha pair and
// colour functions give nullopt. The match comes first, so stoul gets six hex digits and can't
// throw.
std::optional<RGB> hex(const std::string& v) {
  static const RE2 form("#[0-9a-fA-F]{6}");
  if (!RE2::FullMatch(v, form)) return std::nullopt;
  const unsigned long n = std::stoul(v.substr(1), nullptr, 16);
  return RGB{double((n >> 16) & 255), double((n >> 8) & 255), double(n & 255)};
}

// resolve gives a property's colour, following var() references and
// sRGB colour mixes as a browser does.
std::optional<RGB> resolve(const Sheet& s, const std::string& name, int depth = 0) {
  auto it = s.find(name);
  // The depth limit ends references that lead back to themselves: with --a: var(--b) and --b:
  // var(--a), the tenth call, at depth 9, gives nullopt instead of recursing on.
  if (it == s.end() || depth > 8) return std::nullopt;
  const std::string& v = it->second;
  if (auto c = hex(v)) return c;
  static const RE2 ref(R"(var\(--([a-zA-Z0-9-]+)\))");
  static const RE2 mix(
      R"(color-mix\(in srgb,\s*var\(--([a-zA-Z0-9-]+)\)\s+([0-9.]+)%,\s*var\(--([a-zA-Z0-9-]+)\)\))");
  std::string a, b;
  double percent = 0;
  if (RE2::FullMatch(v, ref, &a)) return resolve(s, a, depth + 1);
  if (RE2::FullMatch(v, mix, &a, &percent, &b)) {
    auto ca = resolve(s, a, depth + 1);
    auto cb = resolve(s, b, depth + 1);
    if (!ca || !cb) return std::nullopt;
    // The percentage belongs to the first colour and the second gets the rest. Channels are mixed
    // as they stand, without being made linear: 25% black with white gives 0 * 0.25 + 255 * 0.75 =
    // 191.25.
    const double p = percent / 100;
    return RGB{ca->r * p + cb->r * (1 - p), ca->g * p + cb->g * (1 - p), ca->b * p + cb->b * (1 - p)};
  }
  return std::nullopt;
}

// Channels are made linear before they are weighted; black gives 0 and white gives 1.
double luminance(const RGB& c) {
  auto lin = [](double v) {
    v /= 255;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * lin(c.r) + 0.7152 * lin(c.g) + 0.0722 * lin(c.b);
}

// Sorting the two luminances makes the argument order irrelevant and keeps the ratio at 1 or more.
// Black and white give 1.05 / 0.05 = 21, the highest possible.
double contrast(const RGB& a, const RGB& b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

const std::vector<std::string> kSurfaces = {"bg-deep",  "bg-main",       "bg-panel",   "bg-subrow",
                                            "bg-panel-header", "bg-card", "bg-row-hover", "bg-raised",
                                            "bg-input", "bg-editor",     "bg-field"};

TEST(ThemeSheets, BothSetTheSameColoursAndTheirScheme) {
  const std::string dark = embedded(EmbeddedStatic(), "themes/dark.css");
  const std::string light = embedded(EmbeddedStatic(), "themes/light.css");
  EXPECT_THAT(dark, ::testing::HasSubstr("color-scheme: dark;"));
  EXPECT_THAT(light, ::testing::HasSubstr("color-scheme: light;"));
  const Sheet d = definitions(dark), l = definitions(light);
  EXPECT_EQ(d.size(), 67u);
  std::set<std::string> dn, ln;
  for (const auto& [k, v] : d) dn.insert(k);
  for (const auto& [k, v] : l) ln.insert(k);
  EXPECT_EQ(dn, ln);
  for (const Sheet* s : {&d, &l}) {
    // Each value has to come down to a colour, so a length or a font in a theme sheet fails here,
    // as does a reference to a missing name.
    for (const auto& [name, value] : *s) EXPECT_TRUE(resolve(*s, name)) << name << ": " << value;
  }
  EXPECT_EQ(d.at("bg-main"), "#0a0c10");
  EXPECT_EQ(l.at("bg-main"), "#f1f2f4");
  EXPECT_EQ(l.at("bg-panel"), "#ffffff");
}

TEST(ThemeSheets, TextReadsOnEverySurface) {
  struct Need {
    std::string name;
    double ratio;
  };
  const std::vector<Need> needs = {
      {"text-primary", 7},   {"text-strong", 7},   {"text-secondary", 4.5}, {"text-muted", 4.5},
      {"text-link", 4.5},    {"text-drill", 4.5},  {"accent-blue", 4.5},    {"accent-cyan", 4.5},
      {"accent-green", 4.5}, {"accent-red", 4.5},  {"accent-gold", 4.5},    {"accent-orange", 4.5},
      {"accent-purple", 4.5}, {"accent-ward", 4.5}, {"accent-fatal", 4.5},  {"accent-heal", 4.5},
  };
  for (const char* file : {"themes/dark.css", "themes/light.css"}) {
    const Sheet s = definitions(embedded(EmbeddedStatic(), file));
    for (const std::string& surface : kSurfaces) {
      const auto bg = resolve(s, surface);
      ASSERT_TRUE(bg) << file << " " << surface;
      for (const Need& n : needs) {
        const auto fg = resolve(s, n.name);
        ASSERT_TRUE(fg) << file << " " << n.name;
        EXPECT_GE(contrast(*fg, *bg), n.ratio) << file << ": " << n.name << " on " << surface;
      }
    }
  }
}

TEST(ThemeSheets, ContrastFollowsTheStandardFormula) {
  EXPECT_NEAR(contrast({0, 0, 0}, {255, 255, 255}), 21, 1e-9);
  EXPECT_NEAR(contrast({119, 119, 119}, {255, 255, 255}), 4.48, 0.01);
  Sheet s = {{"a", "#000000"}, {"b", "#ffffff"}, {"m", "color-mix(in srgb, var(--a) 25%, var(--b))"},
             {"r", "var(--m)"}};
  const auto m = resolve(s, "r");
  ASSERT_TRUE(m);
  EXPECT_DOUBLE_EQ(m->r, 191.25);
}

// An undefined name makes text invisible: every name a page, template or
// script reads must be defined by both themes, by the palette, by the
// sheet that reads it, or set by a script.
TEST(ThemeSheets, EveryNameUsedIsDefined) {
  const Sheet dark = definitions(embedded(EmbeddedStatic(), "themes/dark.css"));
  const Sheet light = definitions(embedded(EmbeddedStatic(), "themes/light.css"));
  std::set<std::string> everywhere;
  // A name in one theme alone is left out, since a page reading it would break under the other
  // theme.
  for (const auto& [name, v] : dark) {
    if (light.contains(name)) everywhere.insert(name);
  }
  for (const palette::Color& c : palette::kColors) everywhere.insert(std::string(c.Name));
  std::set<std::string> scriptSet;
  // The raw strings use the delimiter re because the patterns themselves hold )", which would end
  // a plain raw string.
  static const RE2 setProp(R"re(setProperty\("--([a-zA-Z0-9-]+)")re");
  // The scripts are gone through before any file is checked, since a sheet may use a name that a
  // later script sets.
  for (const core::EmbeddedFile& f : EmbeddedStatic()) {
    if (!f.Name.ends_with(".js") || f.Name.starts_with("vendor/") || f.Name == "htmx.min.js") continue;
    each(setProp, std::string(f.Data), [&](const std::string& name) { scriptSet.insert(name); });
  }
  // The closing bracket is left out of the pattern so that var(--x, fallback) counts as a use too;
  // a fallback doesn't excuse an undefined name.
  static const RE2 use(R"(var\(--([a-zA-Z0-9-]+))");
  // Names the scripts read by name through the theme's colour lookup.
  static const RE2 lookup(R"re((?:vantorelColor|\bcolor)\("([a-z0-9-]+)")re");
  auto check = [&](std::string_view file, const std::string& text, bool script) {
    const Sheet own = definitions(text);
    each(use, text, [&](const std::string& name) {
      EXPECT_TRUE(everywhere.contains(name) || own.contains(name) || scriptSet.contains(name))
          << file << " reads --" << name;
    });
    if (!script) return;
    each(lookup, text, [&](const std::string& name) {
      if (name.ends_with("-")) return;  // a prefix the script completes ("chart-" + n)
      // A looked-up name must come from both themes or the palette: neither the script's own text
      // nor a setProperty call counts here.
      EXPECT_TRUE(everywhere.contains(name)) << file << " looks up " << name;
    });
  };
  int files = 0;
  for (const core::EmbeddedFile& f : EmbeddedStatic()) {
    if (f.Name.starts_with("vendor/") || f.Name == "htmx.min.js" || f.Name == "tabulator.css" ||
        f.Name.starts_with("themes/")) {
      continue;
    }
    if (!f.Name.ends_with(".css") && !f.Name.ends_with(".js")) continue;
    check(f.Name, std::string(f.Data), f.Name.ends_with(".js"));
    ++files;
  }
  for (const core::EmbeddedFile& f : EmbeddedTemplates()) {
    check(f.Name, std::string(f.Data), false);
    ++files;
  }
  // An empty or shrunken file list would let the loops above pass without checking anything.
  EXPECT_GT(files, 10);
}

}  // namespace
}  // namespace vantorel::web
