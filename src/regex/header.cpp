#include "regex/header.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "core/numbers.h"
#include "core/strings.h"
#include "regex/ascii.h"

namespace vantorel::regex {

using internal::digitsValue;
using internal::trimSpace;

namespace {

// allDigits tells whether eight bytes, as loaded from memory, are all ASCII
// digits: each byte's high half is 3, and adding 6 does not carry past 9.
bool allDigits(uint64_t eight) {
  constexpr uint64_t kHigh = 0xF0F0F0F0F0F0F0F0ULL, kThrees = 0x3030303030303030ULL;
  return (eight & kHigh) == kThrees && ((eight + 0x0606060606060606ULL) & kHigh) == kThrees;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// digitsOf is the number that eight ASCII digits spell, the first byte in
// memory the most significant.
uint64_t digitsOf(uint64_t eight) {
  uint64_t v = eight - 0x3030303030303030ULL;
  if constexpr (std::endian::native == std::endian::big) v = std::byteswap(v);
  v = v * 10 + (v >> 8);  // pairs of digits
  v = ((v & 0x000000FF000000FFULL) * (100 + (1000000ULL << 32)) +
       ((v >> 16) & 0x000000FF000000FFULL) * (1 + (10000ULL << 32))) >>
      32;
  return v;
}

// readOtherHead reads a line whose head is not the usual one into h (which
// holds the line).
void readOtherHead(std::string_view line, Header& h) {
  // Any other line: each reader's grammar is kept as it was. The time and
  // the body may read where the head does not.
  if (!line.empty() && line[0] == '(') {
    if (const size_t bracket = line.find(']'); bracket != std::string_view::npos) h.Body = line.substr(bracket + 1);
  }
  auto fail = [&](const char* msg) {
    h.Message = line;
    h.Err = core::Error(msg);
  };
  if (line.size() <= 2 || line[0] != '(') return fail("line does not start with '('");
  const size_t close = line.find(')');
  std::optional<core::Result<int64_t>> epoch;
  if (close != std::string_view::npos) {
    epoch = core::ParseInt(line.substr(1, close - 1));
    if (*epoch && !core::Time::UnixInRange(**epoch)) epoch = core::Result<int64_t>(core::Fail("time out of range"));
    if (*epoch) h.Seconds = **epoch;
  }
  if (close == std::string_view::npos || close + 1 >= line.size() || line[close + 1] != '[') {
    return fail("missing timestamp brackets");
  }
  const size_t end = line.find(']', close + 2);
  if (end == std::string_view::npos) return fail("missing closing bracket");

  h.Date = line.substr(close + 2, end - close - 2);
  h.Message = trimSpace(line.substr(end + 1));
  if (!*epoch) {
    h.Err = core::Wrap("invalid epoch: ", epoch->error());
    return;
  }
  h.Epoch = **epoch;
}

}  // namespace

Header ParseHeader(std::string_view line) {
  Header h;
  h.Line = line;
  // The usual head, "(digits)[date] ": read in one walk. The first byte that
  // is not a digit is the first ')' when it is one.
  if (line.size() > 2 && line[0] == '(') {
    size_t close = 1;
    int64_t epoch = 0;
    // The first eight digits, as a log's times have ten, at once.
    if (line.size() >= 9) {
      uint64_t eight;
      std::memcpy(&eight, line.data() + 1, 8);
      if (allDigits(eight)) {
        epoch = static_cast<int64_t>(digitsOf(eight));
        close = 9;
        // Ten digits, the time of every log of these years.
        if (line.size() > 11 && isDigit(line[9]) && isDigit(line[10]) && line[11] == ')') {
          epoch = epoch * 100 + (line[9] - '0') * 10 + (line[10] - '0');
          close = 11;
        }
      }
    }
    // At most 18 digits are summed here, too few to overflow.
    while (close < line.size() && close <= 18 && isDigit(line[close])) {
      epoch = epoch * 10 + (line[close] - '0');
      ++close;
    }
    if (close > 1 && close <= 19 && core::Time::UnixInRange(epoch) && close + 1 < line.size() &&
        line[close] == ')' && line[close + 1] == '[') {
      const size_t end = line.find(']', close + 2);
      if (end != std::string_view::npos) {
        h.Date = line.substr(close + 2, end - close - 2);
        h.Body = line.substr(end + 1);
        h.Message = trimSpace(*h.Body);
        h.Epoch = epoch;
        h.Seconds = epoch;
        return h;
      }
    }
  }
  readOtherHead(line, h);
  return h;
}

const core::Regex& ZoneEntryPattern() {
  static const core::Regex re =
      core::Regex::MustCompile(R"re(^You have entered (?::.+?:)?(?P<zone>.+)\.)re");
  return re;
}

namespace {

// zoneOf gives the zone a line that holds kZoneEntryWords names, from its
// parsed head.
std::optional<std::string> zoneOf(const Header& h) {
  if (!h.Ok()) return std::nullopt;
  // The message, and so the zone name, ends at a carriage return as well as
  // at a line feed.
  const std::string_view message = h.Message.substr(0, h.Message.find_first_of("\r\n"));
  if (core::Contains(message, " combat by ")) return std::nullopt;
  auto m = ZoneEntryPattern().FindSubmatch(message);
  if (!m) return std::nullopt;
  std::string_view zone = core::TrimSpace(m->Group(1));
  if (zone.empty()) return std::nullopt;
  return std::string(zone);
}

}  // namespace

std::optional<std::string> ExtractZoneFromLine(std::string_view line) {
  if (!core::Contains(line, kZoneEntryWords)) return std::nullopt;
  return zoneOf(ParseHeader(line));
}

std::optional<ZoneEntry> ExtractZoneEntry(std::string_view line) {
  if (!core::Contains(line, kZoneEntryWords)) return std::nullopt;
  const Header h = ParseHeader(line);
  auto zone = zoneOf(h);
  if (!zone) return std::nullopt;
  return ZoneEntry{std::move(*zone), core::Time::FromUnix(h.Epoch)};
}

}  // namespace vantorel::regex
