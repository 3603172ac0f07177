#ifndef VANTOREL_REGEX_NUMBERS_H_
#define VANTOREL_REGEX_NUMBERS_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.h"

// The game's own number form: digits with "," separators and "." decimals,
// optionally followed by a suffix K, M, B, T, Q, Qi or Sx (1e3 to 1e21).
namespace vantorel::regex {

// The pattern that matches an amount inside a line shape.
inline constexpr std::string_view kAmountPattern = R"re([\d,.]+(?:[KMBT]|Qi?|Sx)?)re";

// ParseEQ2Number reads an amount. Suffixes may be in either case and
// trailing "." are ignored. With a suffix the value is rounded to a whole
// number (halves away from zero); without one fractions are kept.
core::Result<double> ParseEQ2Number(std::string_view s);

namespace internal {

// quickNumber reads the commonest amounts, digits with thousands commas and
// at most one point, maybe with a one-letter suffix ("12,345", "1.5K"), of
// at most 15 digits and with nothing around them, to what ParseEQ2Number
// gives; false for any other text, which ParseEQ2Number must then read.
bool quickNumber(std::string_view t, double& value);

}  // namespace internal

// FormatEQ2Number writes a value for people: 1.23M, 1.5K, 1000K for 999999,
// plain digits under 1000, at most two decimals.
std::string FormatEQ2Number(double x);

// FormatWithCommas writes an integer with "," between groups of three
// digits.
std::string FormatWithCommas(int64_t n);

}  // namespace vantorel::regex

#endif  // VANTOREL_REGEX_NUMBERS_H_
