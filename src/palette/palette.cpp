/*
 * Looks colours up by name in the fixed table, turns their hexadecimal text into bytes and writes
 * the table out as a style sheet. Arch goes through Get and NRGBA, and RGBA builds on NRGBA too,
 * so those share one strict parser, while RGB has a looser one.
 */
#include "palette/palette.h"

#include <fmt/format.h>

#include "core/hex.h"

namespace vantorel::palette {

std::string_view Get(std::string_view name) {
  for (const Color& c : kColors) {
    if (c.Name == name) return c.Hex;
  }
  return {};
}

RGBBytes RGB(std::string_view color) {
  // The length is checked before the "#" is dropped, so seven bare digits are read but "ff8c2e"
  // gives zeros.
  if (color.size() != 7) return {};
  if (color.front() == '#') color.remove_prefix(1);
  uint64_t v = 0;
  for (char c : color) {
    int d = 0;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      return {};
    }
    v = v * 16 + static_cast<uint64_t>(d);
  }
  // Seven digits fit 28 bits, six 24: the 32-bit limit never bites.
  return {static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}

NRGBAColor NRGBA(std::string_view color) {
  const NRGBAColor black{0, 0, 0, 255};
  if (color.size() != 7 || color.front() != '#') return black;
  uint8_t ch[3];
  for (int i = 0; i < 3; ++i) {
    // Channel i takes the digits at 1 + 2i and 2 + 2i: green is at 3 and 4.
    const int hi = core::HexDigit(color[1 + 2 * i]);
    const int lo = core::HexDigit(color[2 + 2 * i]);
    if (hi < 0 || lo < 0) return black;
    ch[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
  return {ch[0], ch[1], ch[2], 255};
}

RGBAColor RGBA(std::string_view color) {
  // Opaque, so premultiplying changes nothing.
  const NRGBAColor c = NRGBA(color);
  return {c.R, c.G, c.B, c.A};
}

NRGBAColor Arch(std::string_view archetype) {
  for (std::string_view a : {"fighter", "priest", "scout", "mage"}) {
    // Only the four listed names reach the look-up, so "unknown" or "Mage" takes the fallback row.
    if (a == archetype) return NRGBA(Get(fmt::format("arch-{}", a)));
  }
  return NRGBA(Get("arch-unknown"));
}

std::string CSS() {
  std::string out = "/* Written by the app from internal/palette: change colors there. */\n:root {\n";
  for (const Color& c : kColors) out += fmt::format("  --{}: {};\n", c.Name, c.Hex);
  out += "}\n";
  return out;
}

}  // namespace vantorel::palette
