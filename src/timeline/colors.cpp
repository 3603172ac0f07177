/*
 * Turns colour text into "#rrggbb" and picks a readable text colour to set on such a value.
 * ColorHex accepts a six-digit hex colour or a keyword, found by binary search in a sorted table.
 * colorValue uses it on the next token of a statement and reports what it can't read through the
 * cursor. TextOn works on the hex form alone, so a keyword has to pass through ColorHex first.
 */
#include "timeline/colors.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include <fmt/format.h>

#include "core/hex.h"
#include "core/strings.h"

namespace vantorel::timeline {

namespace {

// One keyword in lower case with its colour packed as 0xRRGGBB.
struct Named {
  std::string_view name;
  uint32_t rgb;
};

// The colour keywords of CSS Color Module Level 3, sorted by name.
constexpr std::array<Named, 147> kNames = {{
    {"aliceblue", 0xf0f8ff},
    {"antiquewhite", 0xfaebd7},
    {"aqua", 0x00ffff},
    {"aquamarine", 0x7fffd4},
    {"azure", 0xf0ffff},
    {"beige", 0xf5f5dc},
    {"bisque", 0xffe4c4},
    {"black", 0x000000},
    {"blanchedalmond", 0xffebcd},
    {"blue", 0x0000ff},
    {"blueviolet", 0x8a2be2},
    {"brown", 0xa52a2a},
    {"burlywood", 0xdeb887},
    {"cadetblue", 0x5f9ea0},
    {"chartreuse", 0x7fff00},
    {"chocolate", 0xd2691e},
    {"coral", 0xff7f50},
    {"cornflowerblue", 0x6495ed},
    {"cornsilk", 0xfff8dc},
    {"crimson", 0xdc143c},
    {"cyan", 0x00ffff},
    {"darkblue", 0x00008b},
    {"darkcyan", 0x008b8b},
    {"darkgoldenrod", 0xb8860b},
    {"darkgray", 0xa9a9a9},
    {"darkgreen", 0x006400},
    {"darkgrey", 0xa9a9a9},
    {"darkkhaki", 0xbdb76b},
    {"darkmagenta", 0x8b008b},
    {"darkolivegreen", 0x556b2f},
    {"darkorange", 0xff8c00},
    {"darkorchid", 0x9932cc},
    {"darkred", 0x8b0000},
    {"darksalmon", 0xe9967a},
    {"darkseagreen", 0x8fbc8f},
    {"darkslateblue", 0x483d8b},
    {"darkslategray", 0x2f4f4f},
    {"darkslategrey", 0x2f4f4f},
    {"darkturquoise", 0x00ced1},
    {"darkviolet", 0x9400d3},
    {"deeppink", 0xff1493},
    {"deepskyblue", 0x00bfff},
    {"dimgray", 0x696969},
    {"dimgrey", 0x696969},
    {"dodgerblue", 0x1e90ff},
    {"firebrick", 0xb22222},
    {"floralwhite", 0xfffaf0},
    {"forestgreen", 0x228b22},
    {"fuchsia", 0xff00ff},
    {"gainsboro", 0xdcdcdc},
    {"ghostwhite", 0xf8f8ff},
    {"gold", 0xffd700},
    {"goldenrod", 0xdaa520},
    {"gray", 0x808080},
    {"green", 0x008000},
    {"greenyellow", 0xadff2f},
    {"grey", 0x808080},
    {"honeydew", 0xf0fff0},
    {"hotpink", 0xff69b4},
    {"indianred", 0xcd5c5c},
    {"indigo", 0x4b0082},
    {"ivory", 0xfffff0},
    {"khaki", 0xf0e68c},
    {"lavender", 0xe6e6fa},
    {"lavenderblush", 0xfff0f5},
    {"lawngreen", 0x7cfc00},
    {"lemonchiffon", 0xfffacd},
    {"lightblue", 0xadd8e6},
    {"lightcoral", 0xf08080},
    {"lightcyan", 0xe0ffff},
    {"lightgoldenrodyellow", 0xfafad2},
    {"lightgray", 0xd3d3d3},
    {"lightgreen", 0x90ee90},
    {"lightgrey", 0xd3d3d3},
    {"lightpink", 0xffb6c1},
    {"lightsalmon", 0xffa07a},
    {"lightseagreen", 0x20b2aa},
    {"lightskyblue", 0x87cefa},
    {"lightslategray", 0x778899},
    {"lightslategrey", 0x778899},
    {"lightsteelblue", 0xb0c4de},
    {"lightyellow", 0xffffe0},
    {"lime", 0x00ff00},
    {"limegreen", 0x32cd32},
    {"linen", 0xfaf0e6},
    {"magenta", 0xff00ff},
    {"maroon", 0x800000},
    {"mediumaquamarine", 0x66cdaa},
    {"mediumblue", 0x0000cd},
    {"mediumorchid", 0xba55d3},
    {"mediumpurple", 0x9370db},
    {"mediumseagreen", 0x3cb371},
    {"mediumslateblue", 0x7b68ee},
    {"mediumspringgreen", 0x00fa9a},
    {"mediumturquoise", 0x48d1cc},
    {"mediumvioletred", 0xc71585},
    {"midnightblue", 0x191970},
    {"mintcream", 0xf5fffa},
    {"mistyrose", 0xffe4e1},
    {"moccasin", 0xffe4b5},
    {"navajowhite", 0xffdead},
    {"navy", 0x000080},
    {"oldlace", 0xfdf5e6},
    {"olive", 0x808000},
    {"olivedrab", 0x6b8e23},
    {"orange", 0xffa500},
    {"orangered", 0xff4500},
    {"orchid", 0xda70d6},
    {"palegoldenrod", 0xeee8aa},
    {"palegreen", 0x98fb98},
    {"paleturquoise", 0xafeeee},
    {"palevioletred", 0xdb7093},
    {"papayawhip", 0xffefd5},
    {"peachpuff", 0xffdab9},
    {"peru", 0xcd853f},
    {"pink", 0xffc0cb},
    {"plum", 0xdda0dd},
    {"powderblue", 0xb0e0e6},
    {"purple", 0x800080},
    {"red", 0xff0000},
    {"rosybrown", 0xbc8f8f},
    {"royalblue", 0x4169e1},
    {"saddlebrown", 0x8b4513},
    {"salmon", 0xfa8072},
    {"sandybrown", 0xf4a460},
    {"seagreen", 0x2e8b57},
    {"seashell", 0xfff5ee},
    {"sienna", 0xa0522d},
    {"silver", 0xc0c0c0},
    {"skyblue", 0x87ceeb},
    {"slateblue", 0x6a5acd},
    {"slategray", 0x708090},
    {"slategrey", 0x708090},
    {"snow", 0xfffafa},
    {"springgreen", 0x00ff7f},
    {"steelblue", 0x4682b4},
    {"tan", 0xd2b48c},
    {"teal", 0x008080},
    {"thistle", 0xd8bfd8},
    {"tomato", 0xff6347},
    {"turquoise", 0x40e0d0},
    {"violet", 0xee82ee},
    {"wheat", 0xf5deb3},
    {"white", 0xffffff},
    {"whitesmoke", 0xf5f5f5},
    {"yellow", 0xffff00},
    {"yellowgreen", 0x9acd32},
}};

// ColorHex's binary search needs this order; a name added in the wrong place stops the build
// instead of being missed at run time.
static_assert(std::is_sorted(kNames.begin(), kNames.end(),
                             [](const Named& a, const Named& b) { return a.name < b.name; }));

// linear undoes the sRGB transfer curve of one channel.
double linear(int value) {
  const double c = value / 255.0;
  // The curve is a straight line near black and a power above it: channel values 0 to 10 take the
  // first branch, as 10 / 255 is about 0.039, and 11 is the first to take the second. A value of
  // 128 comes out near 0.216.
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

}  // namespace

std::optional<std::string> ColorHex(std::string_view text) {
  const std::string_view t = core::TrimSpace(text);
  // The size is tested first, so an empty text is never indexed. A short form such as "#f00" fails
  // here, goes on to the keyword search and ends as nullopt.
  if (t.size() == 7 && t[0] == '#' &&
      std::all_of(t.begin() + 1, t.end(), [](char c) { return core::HexDigit(c) >= 0; })) {
    return core::ToLowerText(t);
  }
  // The table is in lower case and compared byte by byte, so "Red" has to be lowered to be found.
  const std::string lower = core::ToLowerText(t);
  auto it = std::lower_bound(kNames.begin(), kNames.end(), lower,
                             [](const Named& n, const std::string& key) { return n.name < key; });
  // lower_bound gives the first name not less than the key, which need not be equal: "re" lands on
  // "red", and "zzz" on the end.
  if (it == kNames.end() || it->name != lower) return std::nullopt;
  // The padding to six digits matters for dark colours: navy is 0x000080 and would otherwise print
  // as "#80".
  return fmt::format("#{:06x}", it->rgb);
}

// The "#" is optional, and anything after the first six digits is ignored. Too few digits or a
// character that isn't hex gives the empty string, as for "red", whose "r" is no digit.
std::string TextOn(std::string_view color) {
  if (color.starts_with('#')) color.remove_prefix(1);
  int rgb[3];
  for (size_t i = 0; i < 3; ++i) {
    if (color.size() < 2 * i + 2) return "";
    const int hi = core::HexDigit(color[2 * i]);
    const int lo = core::HexDigit(color[2 * i + 1]);
    if (hi < 0 || lo < 0) return "";
    // "ff" gives 15 * 16 + 15 = 255.
    rgb[i] = hi * 16 + lo;
  }
  // The weights add up to 1, so l runs from 0 for black to 1 for white.
  const double l = 0.2126 * linear(rgb[0]) + 0.7152 * linear(rgb[1]) + 0.0722 * linear(rgb[2]);
  // Compares the contrast ratio against black with the one against white, and a tie goes to the
  // dark text. The two meet at l of about 0.179. Red has l 0.2126, giving about 5.3 against 4.0,
  // so it takes dark text; blue has 0.0722, giving about 2.4 against 8.6, so it takes white.
  return (l + 0.05) / 0.05 >= 1.05 / (l + 0.05) ? "#111111" : "#ffffff";
}

namespace internal {

Expected<std::string> colorValue(Cursor& cur) {
  const Token* t = cur.next();
  // next() gives null when no token is left, so a missing value and a regex get the same message.
  if (t == nullptr || t->kind == Token::kRegex) {
    return cur.fail("color takes an HTML color name: red, orange, yellow, green, blue, purple, ...");
  }
  // Text that begins with "$" is passed on as it stands, without a check that it names a colour. A
  // caller therefore gets either such text or a lower-case "#rrggbb".
  if (t->text.starts_with('$')) return t->text;
  if (auto hex = ColorHex(t->text)) return *std::move(hex);
  return cur.fail(core::Quote(t->text) +
                  " isn't an HTML color name (red, orange, yellow, green, blue, purple, ...) or a \"#rrggbb\"");
}

}  // namespace internal

}  // namespace vantorel::timeline
