#ifndef VANTOREL_REGEX_HEADER_H_
#define VANTOREL_REGEX_HEADER_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/re.h"
#include "core/time.h"

namespace vantorel::regex {

// Header is a log line split at its head: "(epoch)[date text] message". A
// line's head is read once, where the line enters the engine, and this
// record is handed on to every reader of the line. Every view points into
// the line that was parsed.
struct Header {
  // Each field is set by its own initializer: without a constructor of its
  // own the compiler clears the whole record first, once for every line.
  Header() {}

  std::string_view Line;  // the whole line as given
  int64_t Epoch = 0;
  std::string_view Date;
  std::string_view Message;
  // Set when the head could not be read. For a bad epoch ("invalid epoch:
  // ...", also an epoch outside the range core::Time holds) Date and
  // Message are still filled; for a missing head Message is
  // the whole line and Date is empty.
  std::optional<core::Error> Err;
  // Seconds is the line's log time (Unix seconds) as the readers that need
  // only a time take it: "(" and a whole number up to the first ")" at the
  // start of the line, whatever follows. It is set whenever the head reads
  // (then it is Epoch) and also for a line such as "(1700000000) text"; never
  // for a number outside the range core::Time holds.
  std::optional<int64_t> Seconds;
  // Body is what follows the line's first "]" as written (not trimmed),
  // for a line that starts with "(": how the insight and stat-monitor
  // readers cut a message. When the head reads it is the message before
  // trimming.
  std::optional<std::string_view> Body;

  bool Ok() const { return !Err.has_value(); }
  // At is Seconds as a time.
  std::optional<core::Time> At() const {
    if (!Seconds) return std::nullopt;
    return core::Time::FromUnix(*Seconds);
  }
};

// ParseHeader splits a line into its epoch, date text and message. The
// message is trimmed of white space (so a stray carriage return goes); the
// date text is returned as written and never interpreted.
Header ParseHeader(std::string_view line);

// ZoneEntryPattern is the compiled zone-entry pattern, matched against a
// message: "You have entered" with an optional ":tag:" before the zone name,
// the name running to the last ".". Group "zone".
const core::Regex& ZoneEntryPattern();

// kZoneEntryWords are the words every zone-entry line holds.
inline constexpr std::string_view kZoneEntryWords = "You have entered";

// ExtractZoneFromLine returns the zone a zone-entry line names.
std::optional<std::string> ExtractZoneFromLine(std::string_view line);

struct ZoneEntry {
  std::string Zone;
  core::Time At;  // the line's epoch; zero when the head cannot be read
};

// ExtractZoneEntry returns the zone a zone-entry line names with the line's
// time.
std::optional<ZoneEntry> ExtractZoneEntry(std::string_view line);

}  // namespace vantorel::regex

#endif  // VANTOREL_REGEX_HEADER_H_
