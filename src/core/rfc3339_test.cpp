/*
 * Checks formatting under several time zones, parsing of equivalent spellings of one instant, and
 * rejection of bad input. The instant 1709320504 is shared by the first two tests, so the written
 * and parsed forms can be compared.
 */
#include "core/rfc3339.h"

#include <gtest/gtest.h>

#include "testsupport/zone_guard.h"

namespace vantorel::core {
namespace {

using testsupport::ZoneGuard;

TEST(RFC3339Test, FormatsLocalTimeWithOffsetAndShortFraction) {
  const Time t = Time::FromUnix(1709320504);  // 2024-03-01T19:15:04Z
  {
    ZoneGuard z("UTC");
    EXPECT_EQ(FormatRFC3339(t), "2024-03-01T19:15:04Z");
    EXPECT_EQ(FormatRFC3339(t + std::chrono::milliseconds(500)), "2024-03-01T19:15:04.5Z");
    EXPECT_EQ(FormatRFC3339(t + Duration(7)), "2024-03-01T19:15:04.000000007Z");
  }
  {
    // POSIX zone strings count hours west of Greenwich, so CET-1 means +01:00. Summer time starts
    // on the last Sunday of March, so standard time still applies on 1 March.
    ZoneGuard z("CET-1CEST,M3.5.0,M10.5.0/3");
    EXPECT_EQ(FormatRFC3339(t), "2024-03-01T20:15:04+01:00");
  }
  {
    ZoneGuard z("EST5EDT,M3.2.0,M11.1.0");
    EXPECT_EQ(FormatRFC3339(t), "2024-03-01T14:15:04-05:00");
  }
  EXPECT_EQ(FormatRFC3339(Time()), "0001-01-01T00:00:00Z");
}

TEST(RFC3339Test, ParsesWhatItWritesAndOtherOffsets) {
  const Time t = Time::FromUnix(1709320504);
  struct Case {
    const char* text;
    Time want;
  } cases[] = {
      {"2024-03-01T19:15:04Z", t},
      {"2024-03-01T20:15:04+01:00", t},
      {"2024-03-01t14:15:04-05:00", t},
      {"2024-03-01T19:15:04.5Z", t + std::chrono::milliseconds(500)},
      {"2024-03-01T19:15:04.0000000019Z", t + Duration(1)},
      {"0001-01-01T00:00:00Z", Time()},
      {"0001-01-01T01:00:00+01:00", Time()},
      {"1970-01-01T00:00:00.000000001Z", Time::FromUnixNano(1)},
  };
  for (const auto& c : cases) {
    auto got = ParseRFC3339(c.text);
    // ASSERT leaves the test on failure, so the dereference below never touches an error result.
    ASSERT_TRUE(got.has_value()) << c.text << ": " << got.error().message();
    EXPECT_EQ(*got, c.want) << c.text;
  }
}

// Some of these are well formed but name impossible or unrepresentable times, such as 30 February
// or year 9999; others break the syntax, such as an offset without its colon.
TEST(RFC3339Test, RejectsMalformedAndOutOfRange) {
  for (const char* text : {"", "2024-03-01", "2024-03-01T19:15:04", "2024-02-30T00:00:00Z",
                           "2024-03-01T24:00:00Z", "2024-03-01T19:15:04.Z", "2024-03-01T19:15:04+0100",
                           "2024-03-01T19:15:04Z ", "0001-01-02T00:00:00Z", "9999-01-01T00:00:00Z"}) {
    EXPECT_FALSE(ParseRFC3339(text).has_value()) << text;
  }
  EXPECT_EQ(ParseRFC3339("2024-13-01T00:00:00Z").error().message(),
            "cannot parse \"2024-13-01T00:00:00Z\" as an RFC 3339 time");
}

}  // namespace
}  // namespace vantorel::core
