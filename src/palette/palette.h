#ifndef VANTOREL_PALETTE_PALETTE_H_
#define VANTOREL_PALETTE_PALETTE_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// The one table of named colours that the web pages, the overlays and the
// controller window share, so that a colour changes in one place.
namespace vantorel::palette {

// Color is one row of the table: a name and "#rrggbb" in lower case.
struct Color {
  std::string_view Name;
  std::string_view Hex;
};

// kColors is the table, in its fixed order (the order of /palette.css).
inline constexpr std::array<Color, 22> kColors = {{
    {"arch-fighter", "#d9534f"},
    {"arch-priest", "#39a746"},
    {"arch-scout", "#ffd83e"},
    {"arch-mage", "#2190b8"},
    {"arch-unknown", "#798e95"},
    {"timer-default", "#f0f0f0"},
    {"show-default", "#a77bff"},
    {"quick-default", "#ff8c2e"},
    {"bar-text-default", "#ffffff"},
    {"bar-background-default", "#141820"},
    {"overlay-background", "#10141e"},
    {"overlay-track", "#1e2534"},
    {"overlay-text", "#e8eef7"},
    {"overlay-dim-text", "#96a2b6"},
    {"overlay-warning", "#e84848"},
    {"arrange-outline", "#8fc0ff"},
    {"arrange-fill", "#102850"},
    {"arrange-text", "#dde8ff"},
    {"discord", "#5865f2"},
    {"discord-text", "#ffffff"},
    {"donate", "#72a4f2"},
    {"donate-text", "#202020"},
}};

// Get gives the colour of the row named exactly so (case matters), or an
// empty text.
std::string_view Get(std::string_view name);

struct RGBBytes {
  uint8_t R = 0, G = 0, B = 0;
  bool operator==(const RGBBytes&) const = default;
};

// RGB reads a 7-character colour: one leading "#" is dropped and the rest
// read as a hexadecimal number of at most 32 bits, whose low three bytes
// are red, green and blue. Any other text gives 0, 0, 0. (So "1ff8c2e"
// reads as 0x1ff8c2e, and its top byte is dropped.)
RGBBytes RGB(std::string_view color);

// NRGBAColor is an 8-bit colour with straight alpha: red, green and blue
// are the colour itself, whatever the alpha. The pictures of the overlays
// are made of these.
struct NRGBAColor {
  uint8_t R = 0, G = 0, B = 0, A = 0;
  bool operator==(const NRGBAColor&) const = default;
};

// RGBAColor is an 8-bit colour with premultiplied alpha: each of red,
// green and blue is at most the alpha (what layered windows take).
struct RGBAColor {
  uint8_t R = 0, G = 0, B = 0, A = 0;
  bool operator==(const RGBAColor&) const = default;
};

// NRGBA and RGBA read exactly "#" and six hexadecimal digits (either case)
// as an opaque colour; any other text gives opaque black. At full alpha
// the two forms hold the same numbers.
NRGBAColor NRGBA(std::string_view color);
RGBAColor RGBA(std::string_view color);

// Arch gives the colour of the archetype ("fighter", "priest", "scout",
// "mage", as written) from its "arch-" row; anything else is "arch-unknown".
NRGBAColor Arch(std::string_view archetype);

// CSS gives the style sheet served as /palette.css: a comment, ":root {",
// one custom property per row ("  --quick-default: #ff8c2e;"), "}", each
// line ending in a line feed.
std::string CSS();

}  // namespace vantorel::palette

#endif  // VANTOREL_PALETTE_PALETTE_H_
