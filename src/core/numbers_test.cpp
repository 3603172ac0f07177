/*
 * Pins the values, error texts and printed forms of the number functions, with most cases sitting
 * at a limit or at a switch between two notations.
 */
#include "core/numbers.h"

#include <cmath>

#include <gtest/gtest.h>

namespace vantorel::core {
namespace {

TEST(ParseInt, ConsumesTheWholeText) {
  EXPECT_EQ(*ParseInt("1700000000"), 1700000000);
  EXPECT_EQ(*ParseInt("-42"), -42);
  EXPECT_EQ(*ParseInt("+7"), 7);
  // The magnitude 2^63 is accepted only with a minus sign; the same digits without one are the
  // range error tested below.
  EXPECT_EQ(*ParseInt("-9223372036854775808"), INT64_MIN);
  for (const char* bad : {"", "-", "12a", " 12", "1 2", "0x10"}) {
    auto r = ParseInt(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().message(),
              std::string("strconv.ParseInt: parsing \"") + bad + "\": invalid syntax");
  }
  auto big = ParseInt("9223372036854775808");
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().message(),
            "strconv.ParseInt: parsing \"9223372036854775808\": value out of range");
}

TEST(ParseFloat, GoSyntax) {
  EXPECT_EQ(*ParseFloat("12.5"), 12.5);
  EXPECT_EQ(*ParseFloat("-1e3"), -1000);
  // The plus sign is taken off by ParseFloat itself, since from_chars would refuse it.
  EXPECT_EQ(*ParseFloat("+.5"), 0.5);
  EXPECT_EQ(*ParseFloat("0x1p4"), 16);
  EXPECT_TRUE(std::isinf(*ParseFloat("-Inf")));
  EXPECT_TRUE(std::isnan(*ParseFloat("NaN")));
  EXPECT_EQ(*ParseFloat("1e-400"), 0);  // underflow is not an error
  // "1.2.3", "1 " and "1_000" begin with a valid number and fail because characters are left over;
  // "--1" fails on its second sign.
  for (const char* bad : {"", "abc", "1.2.3", "1 ", "--1", "1_000"}) {
    auto r = ParseFloat(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().message(),
              std::string("strconv.ParseFloat: parsing \"") + bad + "\": invalid syntax");
  }
  auto big = ParseFloat("1e400");
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().message(), "strconv.ParseFloat: parsing \"1e400\": value out of range");
}

TEST(FormatFloat, ShortestForms) {
  struct Case {
    double x;
    std::string g, json;
  } cases[] = {
      {3, "3", "3"},
      {2.5, "2.5", "2.5"},
      {0.1, "0.1", "0.1"},
      {1e6, "1e+06", "1000000"},
      {123456, "123456", "123456"},
      {1.5e-7, "1.5e-07", "1.5e-7"},
      {1e21, "1e+21", "1e+21"},
      {-0.0001, "-0.0001", "-0.0001"},
      {0, "0", "0"},
  };
  // The two forms part at 1e6, where 'g' already uses an exponent and JSON stays plain until 1e21,
  // and at 1.5e-7, where only 'g' pads the exponent.
  for (const auto& c : cases) {
    EXPECT_EQ(FormatFloat(c.x, 'g', -1), c.g) << c.x;
    EXPECT_EQ(FormatFloatJSON(c.x), c.json) << c.x;
  }
  // The double nearest to 1.005 lies slightly below it, so two decimals round down.
  EXPECT_EQ(FormatFloat(1.005, 'f', 2), "1.00");
  EXPECT_EQ(FormatFloat(2.5, 'f', -1), "2.5");
  EXPECT_EQ(FormatFloat(1234.5678, 'g', 3), "1.23e+03");
}

}  // namespace
}  // namespace vantorel::core
