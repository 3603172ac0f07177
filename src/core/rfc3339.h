#ifndef VANTOREL_CORE_RFC3339_H_
#define VANTOREL_CORE_RFC3339_H_

#include <string>
#include <string_view>

#include "core/error.h"
#include "core/time.h"

// Times in JSON files are written in RFC 3339 form, as Go's time package
// writes them, so that files of older versions and of other tools read back.
namespace vantorel::core {

// FormatRFC3339 writes t in the local time zone with its offset ("Z" for
// UTC) and the fraction of a second when there is one, trailing zeros
// dropped: "2024-03-01T20:15:04.5+01:00". The zero Time ("unset") is written
// as "0001-01-01T00:00:00Z", the form such files use for "no time".
std::string FormatRFC3339(Time t);

// ParseRFC3339 reads "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+hh:mm|-hh:mm)"; a
// fraction longer than nanoseconds is cut. "0001-01-01T00:00:00Z" (or any
// text naming that instant) reads as the zero Time; another instant outside
// what a Time holds (years 1678 to 2262) is an error.
Result<Time> ParseRFC3339(std::string_view s);

}  // namespace vantorel::core

#endif  // VANTOREL_CORE_RFC3339_H_
