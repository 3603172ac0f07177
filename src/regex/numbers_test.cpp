/*
 * Checks that amounts are read to exactly the double expected and that values are written back as
 * short text. ParseEQ2Number tries quickNumber first, then a buffer on the stack, then a general
 * path, so the tables hold texts that stop at different stages. Results are compared with ==, with
 * no tolerance.
 */
#include "regex/numbers.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/numbers.h"

namespace vantorel::regex {
namespace {

// quickNumber refuses "5.K", as no digit follows the point; the buffer path then cuts the K, and
// ParseFloat reads "5.", giving 5 * 1e3 = 5000. "1.5K," is refused because the K is not the last
// byte, and is read once the buffer has dropped the comma. 9,007,199,254,740,993 has 16 digits and
// lies halfway between two doubles, so ParseFloat ends on the even one, ...992.
TEST(ParseEQ2Number, Values) {
  struct Case {
    std::string in;
    double want;
  } cases[] = {
      {"1,234", 1234},       {"1.5K", 1500},         {"2.345m", 2345000}, {"1.23456K", 1235},
      {"12.5", 12.5},        {"3Qi", 3e18},          {"4.4B.", 4400000000}, {" 7sx ", 7e21},
      {"2.5k", 2500},        {"1,234,567", 1234567}, {"0.5K", 500},
      // Digits and commas only, around the 15 digits a double holds exactly.
      {"0", 0},              {"007", 7},             {",5", 5},           {"5,", 5},
      {"1,2,3", 123},        {"999,999,999,999,999", 999999999999999},
      {"9,007,199,254,740,993", 9007199254740992},   {"1,000,000,000,000,000,000", 1e18},
      {std::string(70, ',') + "42", 42},       {"1,234\xC2\xA0", 1234},
      // A point and a one-letter suffix, read at once or not.
      {"1,234.5k", 1234500}, {"1.,5K", 1500},         {"5.K", 5000},       {"7Q", 7e15},
      {"7qi", 7e18},         {"1.5t", 1.5e12},        {"0.0001b", 100000}, {"1.5K,", 1500},
      {"12345678901234.5", 12345678901234.5},      {"1.23456789012345M", 1234568},
      {"1.234567890123456M", 1234568}, {"9.99999999999999K", 10000},      {"1.5", 1.5},
  };
  for (const auto& c : cases) {
    auto got = ParseEQ2Number(c.in);
    ASSERT_TRUE(got) << c.in << ": " << got.error().message();
    EXPECT_EQ(*got, c.want) << c.in;
  }
}

// Short plain decimals are read without ParseFloat: the value must be the
// very one it gives, down to the last bit, also where the quick reading
// stops and ParseFloat takes over.
TEST(ParseEQ2Number, PlainDecimalsAsParseFloat) {
  for (const char* in : {"0.1", "0.3", "2.675", "123456789012345", "1234567890123456", "9007199254740993",
                         "12345.6789", "0.000000000000001", "99999999999999.9", "00012", "1.", ".5", "7.25e3",
                         "1.23456789012345"}) {
    // ParseEQ2Number drops a trailing "."; ParseFloat is given the rest.
    std::string_view text = in;
    if (text.ends_with('.')) text.remove_suffix(1);
    auto got = ParseEQ2Number(in);
    auto want = core::ParseFloat(text);
    ASSERT_TRUE(got) << in;
    ASSERT_TRUE(want) << in;
    EXPECT_EQ(*got, *want) << in;
  }
  auto k = ParseEQ2Number("0.1K");
  ASSERT_TRUE(k);
  EXPECT_EQ(*k, std::round(*core::ParseFloat("0.1") * 1e3));
}

TEST(ParseEQ2Number, Errors) {
  for (const char* in : {"", "...", "  "}) {
    auto got = ParseEQ2Number(in);
    ASSERT_FALSE(got) << in;
    EXPECT_EQ(got.error().message(), "empty number string");
  }
  // Only one suffix is cut: "2.5Kk" leaves "2.5K", which ParseFloat refuses. A lone "," is not
  // empty when the empty test runs; it fails later, when no digit is left.
  for (const char* in : {",", ",,", "1,2x", "1 2", "1,2\xC3\xA9", "2.5Kk", ".5.5K"}) {
    EXPECT_FALSE(ParseEQ2Number(in)) << in;
  }
  auto got = ParseEQ2Number("abc");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(),
            "failed to parse number \"abc\": strconv.ParseFloat: parsing \"abc\": invalid syntax");
}

// The suffix is chosen before rounding: 999999 / 1e3 is 999.999, written "1000.00" and trimmed to
// "1000K", not "1M".
TEST(FormatEQ2Number, Values) {
  struct Case {
    double in;
    std::string want;
  } cases[] = {
      {1234567, "1.23M"}, {1500, "1.5K"}, {1000, "1K"},   {2000000, "2M"}, {999999, "1000K"},
      {12, "12"},         {12.5, "12.5"}, {0, "0"},       {-1500, "-1.5K"}, {4.4e9, "4.4B"},
      {3e21, "3Sx"},      {0.001, "0"},   {-12, "-12"},   {999.999, "1000"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatEQ2Number(c.in), c.want) << c.in;
}

TEST(FormatWithCommas, Values) {
  EXPECT_EQ(FormatWithCommas(1234567), "1,234,567");
  EXPECT_EQ(FormatWithCommas(-1234), "-1,234");
  EXPECT_EQ(FormatWithCommas(999), "999");
  EXPECT_EQ(FormatWithCommas(0), "0");
  // The magnitude of INT64_MIN does not fit int64_t, so it is formed by unsigned subtraction,
  // giving 2^63.
  EXPECT_EQ(FormatWithCommas(INT64_MIN), "-9,223,372,036,854,775,808");
}

}  // namespace
}  // namespace vantorel::regex
