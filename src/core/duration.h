#ifndef VANTOREL_CORE_DURATION_H_
#define VANTOREL_CORE_DURATION_H_

#include <string>
#include <string_view>

#include "core/error.h"
#include "core/time.h"

// Durations written and read as text the way the program has always shown
// them ("8s", "1m30s", "500ms", "1.5h"): the form of the command line's
// duration options and of printed time-outs and timings.
namespace vantorel::core {

// ParseDuration reads a possibly signed sequence of decimal numbers, each
// with an optional fraction and a unit ("300ms", "-1.5h", "2h45m"). Units:
// "ns", "us" (or "µs", "μs"), "ms", "s", "m", "h". "0" alone needs no
// unit. Errors: `time: invalid duration "x"`, `time: missing unit in
// duration "1"`, `time: unknown unit "d" in duration "1d"`; a value beyond
// the 64-bit range of nanoseconds is invalid.
Result<Duration> ParseDuration(std::string_view s);

// DurationText writes d as hours, minutes and seconds with the fraction
// of a second and no zero units at the front ("72h3m0.5s", "1m30s", "8s");
// under a second with the largest fitting small unit ("1.2ms", "5µs",
// "40ns"); zero is "0s".
std::string DurationText(Duration d);

}  // namespace vantorel::core

#endif  // VANTOREL_CORE_DURATION_H_
