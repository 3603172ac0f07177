#ifndef VANTOREL_CORE_NUMBERS_H_
#define VANTOREL_CORE_NUMBERS_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.h"

namespace vantorel::core {

// ParseInt reads the whole text as a decimal signed 64-bit integer: an
// optional sign and digits, nothing else. Errors read as
// `strconv.ParseInt: parsing "x": invalid syntax` (or "value out of range"),
// the wording stored files and messages have always carried.
Result<int64_t> ParseInt(std::string_view s);

// ParseFloat reads the whole text as a 64-bit float: an optional sign, a
// decimal or hexadecimal number with optional exponent, or inf/infinity/nan
// in any case. Too large a value is an error ("value out of range").
Result<double> ParseFloat(std::string_view s);

// FormatFloat writes x in format 'f', 'e' or 'g' with `prec` digits; prec -1
// asks for the fewest digits that read back as exactly x ('g' with -1 is the
// default %v form: 3, 2.5, 1e+06, 1.5e-07).
std::string FormatFloat(double x, char fmt, int prec);

// FormatFloatJSON writes x as a JSON number: shortest round-trip digits,
// plain decimal unless |x| < 1e-6 or |x| >= 1e21 (then 1e+21, 1e-7). The
// caller keeps NaN and infinities out.
std::string FormatFloatJSON(double x);

}  // namespace vantorel::core

#endif  // VANTOREL_CORE_NUMBERS_H_
