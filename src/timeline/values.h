#ifndef VANTOREL_TIMELINE_VALUES_H_
#define VANTOREL_TIMELINE_VALUES_H_

#include <optional>
#include <string>
#include <string_view>

// Numbers as timelines read and write them: what a capture, a show's field
// or an operand holds is text, read as a finite decimal whatever the
// locale and written back in the shortest plain form.
namespace vantorel::timeline::internal {

// readNumber reads the whole text as a finite decimal with an optional
// sign and exponent ("-2.5", "1e3"); nothing for anything else
// (hexadecimal, inf, nan, blanks, digit separators, a value out of range).
std::optional<double> readNumber(std::string_view text);

// plainNumber writes the number in the shortest plain decimal form that
// reads back as it: no exponent, no trailing zeros ("3.5", "-1",
// "11400000000").
std::string plainNumber(double x);

// shortNumber writes a number the game's short way: commas dropped, then
// from a thousand up one decimal and a letter (1.5K, 2.5M, 198.7B, T, Q),
// the letter chosen before rounding (999950 is 1000K); below that the
// number itself. A text that is no number comes back unchanged.
std::string shortNumber(std::string_view text);

}  // namespace vantorel::timeline::internal

#endif  // VANTOREL_TIMELINE_VALUES_H_
