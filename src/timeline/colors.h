#ifndef VANTOREL_TIMELINE_COLORS_H_
#define VANTOREL_TIMELINE_COLORS_H_

#include <optional>
#include <string>
#include <string_view>

#include "timeline/model.h"
#include "timeline/tokens.h"

// Colour values as players type them: a CSS colour name or "#rrggbb", in
// one normal form, "#" and six lower-case hexadecimal digits. An empty
// colour means the default of whoever draws it.
namespace vantorel::timeline {

// ColorHex reads a typed colour: trimmed, "#" and six hexadecimal digits,
// or one of the 147 colour names of CSS (any case; "gray" and "grey"
// alike). Nothing when it is neither.
std::optional<std::string> ColorHex(std::string_view text);

// TextOn gives the text colour that reads best on a background: "#111111"
// where dark text contrasts at least as well as white (WCAG 2 relative
// luminance), else "#ffffff"; "" when the colour can't be read (one
// leading "#" and three two-digit hexadecimal numbers).
std::string TextOn(std::string_view color);

namespace internal {

// colorValue reads the colour operand of a line: a token beginning with
// "$" names a capture and stays as written; anything ColorHex reads gives
// its normal form. A missing token or a regex fails with "color takes an
// HTML color name: ...", any other text with "%q isn't an HTML color name
// ...".
Expected<std::string> colorValue(Cursor& cur);

}  // namespace internal

}  // namespace vantorel::timeline

#endif  // VANTOREL_TIMELINE_COLORS_H_
