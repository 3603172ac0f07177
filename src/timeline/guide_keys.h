#ifndef VANTOREL_TIMELINE_GUIDE_KEYS_H_
#define VANTOREL_TIMELINE_GUIDE_KEYS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "timeline/vl_line.h"

// Edits of a guide's text that change the hidden keys or the "#off" flag
// of one heading's part. Each takes the whole text and gives the whole new
// text, touching only the lines it must; a text that held a CR LF pair
// comes back with CR LF after every line. On error no text is given.
//
// A heading's part is the lines after it up to the next "##" or "###"
// heading outside fences; the top's part (line 0) starts after the front
// matter. Lines inside fences are never read or changed.
namespace vantorel::timeline {

// SetVL changes the keys of the vl line of the part under the heading at
// that 1-based line (0 for the top): each key, lower-cased, takes a
// non-empty value or is removed by an empty one. The line is made at the
// part's insertion point when needed (right under the heading; at the top,
// under the title or else the front matter) and removed when it is left
// with no key.
core::Result<std::string> SetVL(std::string_view text, int64_t line, const VLValues& changes);

// SetOff turns the guide (line 0) or the "##" section at that line off or
// on: every "#off" leaves the part's hashtag lines, and turning off puts
// one "#off" line at the part's insertion point.
core::Result<std::string> SetOff(std::string_view text, int64_t line, bool off);

// NewGuideID gives a guide's identity: 4 bytes from the system's
// cryptographic random source as 8 lower-case hexadecimal digits.
core::Result<std::string> NewGuideID();

namespace internal {

// withoutOff takes every word equal to "#off" (any case) out of a hashtag
// line: the remaining words joined by single blanks ("" when none is
// left), or nothing when the line held no "#off".
std::optional<std::string> withoutOff(std::string_view hashtagLine);

}  // namespace internal

}  // namespace vantorel::timeline

#endif  // VANTOREL_TIMELINE_GUIDE_KEYS_H_
