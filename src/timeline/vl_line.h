#ifndef VANTOREL_TIMELINE_VL_LINE_H_
#define VANTOREL_TIMELINE_VL_LINE_H_

#include <map>
#include <optional>
#include <string>
#include <string_view>

// The vl line: one hidden Markdown comment under a guide's top, a section
// or a trigger, in which the program keeps values of its own (the guide's
// id, where it came from, a fingerprint, whose section it is). Readers of
// the guide never see it.
namespace vantorel::timeline {

// VLValues maps the line's keys to their values, in byte order of keys.
using VLValues = std::map<std::string, std::string>;

// VLLine writes "<!-- vl", then " key=value" for each key with a
// non-empty value in byte order of keys, then " -->". A value holding a
// blank, a tab, a double quote, a backslash or "--" is written quoted (as
// core::Quote does) with every "--" of the quoted form written "-\x2d", so
// that no value can close the comment.
std::string VLLine(const VLValues& values);

namespace internal {

// readVL reads the inner text of a hidden comment (markers removed,
// trimmed): nothing unless it is "vl" alone or "vl" and a blank or tab;
// else every key=value pair in it, keys lower-cased, a later key winning.
// Text between pairs is ignored.
std::optional<VLValues> readVL(std::string_view inner);

}  // namespace internal

}  // namespace vantorel::timeline

#endif  // VANTOREL_TIMELINE_VL_LINE_H_
