/*
 * Checks parsing and printing against tables: texts that must parse, texts that must be refused
 * with an exact message, and durations with their printed form. The int64_t minimum is tried in
 * both directions, since its magnitude has no positive counterpart.
 */
#include "core/duration.h"

#include <chrono>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

namespace vantorel::core {
namespace {

using namespace std::chrono_literals;

TEST(DurationTest, ParsesGoForms) {
  struct Case {
    const char* in;
    Duration want;
  };
  const Case cases[] = {
      {"0", 0ns},          {"+0", 0ns},        {"-0", 0ns},           {"8s", 8s},
      {"500ms", 500ms},    {"1.5s", 1500ms},   {"-1.5h", -90min},     {"2h45m", 165min},
      {"1h2m3s4ms", 1h + 2min + 3s + 4ms},     {".5s", 500ms},        {"5.s", 5s},
      {"10us", 10us},      {"10\xC2\xB5s", 10us}, {"10\xCE\xBCs", 10us}, {"3ns", 3ns},
      {"0.000000001s", 1ns}, {"9223372036854775807ns", Duration(std::numeric_limits<int64_t>::max())},
      {"-9223372036854775808ns", Duration(std::numeric_limits<int64_t>::min())},
  };
  for (const auto& c : cases) {
    auto got = ParseDuration(c.in);
    // This has to stop the test on failure, because a result that holds an error has no count to
    // read.
    ASSERT_TRUE(got.has_value()) << c.in << ": " << got.error().message();
    EXPECT_EQ(got->count(), c.want.count()) << c.in;
  }
}

// The cases reach different checks: "-" has nothing after its sign, ".s" has a point without
// digits, and "9223372036854775808ns" is 2^63, which only a minus sign would make valid.
TEST(DurationTest, RefusesBadForms) {
  struct Case {
    const char* in;
    const char* err;
  };
  const Case cases[] = {
      {"", R"(time: invalid duration "")"},
      {"-", R"(time: invalid duration "-")"},
      {"s", R"(time: invalid duration "s")"},
      {".s", R"(time: invalid duration ".s")"},
      {"3", R"(time: missing unit in duration "3")"},
      {"1d", R"(time: unknown unit "d" in duration "1d")"},
      {"1s ", R"(time: unknown unit "s " in duration "1s ")"},
      {"9223372036854775808ns", R"(time: invalid duration "9223372036854775808ns")"},
      {"3000000h", R"(time: invalid duration "3000000h")"},
  };
  for (const auto& c : cases) {
    auto got = ParseDuration(c.in);
    ASSERT_FALSE(got.has_value()) << c.in;
    EXPECT_EQ(got.error().message(), c.err);
  }
}

// Covers zeros that must stay, as in "4.001s" and "1h0m0s", and 72 hours, which must not turn into
// days.
TEST(DurationTest, Text) {
  struct Case {
    Duration d;
    const char* want;
  };
  const Case cases[] = {
      {0ns, "0s"},         {1ns, "1ns"},          {1100ns, "1.1\xC2\xB5s"}, {2200us, "2.2ms"},
      {8s, "8s"},          {1500ms, "1.5s"},      {90s, "1m30s"},           {1h, "1h0m0s"},
      {-90min, "-1h30m0s"}, {4001ms, "4.001s"},   {72h + 3min + 500ms, "72h3m0.5s"},
      {Duration(std::numeric_limits<int64_t>::min()), "-2562047h47m16.854775808s"},
  };
  for (const auto& c : cases) EXPECT_EQ(DurationText(c.d), c.want) << c.d.count();
}

}  // namespace
}  // namespace vantorel::core
