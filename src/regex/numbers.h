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

// FormatEQ2Number writes a value for people: 1.23M, 1.5K, 1000K for 999999,
// plain digits under 1000, at most two decimals.
std::string FormatEQ2Number(double x);

// FormatWithCommas writes an integer with "," between groups of three
// digits.
std::string FormatWithCommas(int64_t n);

}  // namespace vantorel::regex

#endif  // VANTOREL_REGEX_NUMBERS_H_
