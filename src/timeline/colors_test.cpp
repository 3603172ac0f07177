/*
 * Checks the colour readers on tables of typed text and expected results: normalising a colour,
 * choosing dark or white text for a background, and reading a line's colour operand. The operand
 * test goes through the real tokenizer, so its cases are whole lines.
 */
#include "timeline/colors.h"

#include <gtest/gtest.h>

namespace vantorel::timeline {
namespace {

TEST(ColorHex, ReadsHexAndNames) {
  struct Case {
    std::string_view text;
    std::optional<std::string> want;
  } cases[] = {
      {" #FF8C2E\t", "#ff8c2e"}, {"Red", "#ff0000"},        {"grey", "#808080"},  {"GRAY", "#808080"},
      {"aliceblue", "#f0f8ff"},  {"yellowgreen", "#9acd32"}, {"orange", "#ffa500"}, {"rebeccapurple", std::nullopt},
      {"#ff8c2", std::nullopt},  {"#ff8c2eff", std::nullopt}, {"ff8c2e", std::nullopt}, {"#gg0000", std::nullopt},
      {"", std::nullopt},        {"not a colour", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ColorHex(c.text), c.want) << c.text;
}

TEST(TextOn, PicksTheTextThatContrastsBetter) {
  // The greys #757575 and #767676 are neighbours on the two sides of the switch, with luminances
  // of about 0.178 and 0.181, so a small shift of the threshold fails here. Unlike ColorHex,
  // TextOn takes a colour without "#" and ignores what follows the six digits.
  struct Case {
    std::string_view color, want;
  } cases[] = {
      {"#757575", "#ffffff"}, {"#767676", "#111111"}, {"#0000ff", "#ffffff"}, {"#ff0000", "#111111"},
      {"767676", "#111111"},  {"#000000xyz", "#ffffff"}, {"", ""},          {"#12345", ""},
      {"##767676", ""},       {"#ggg000", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(TextOn(c.color), c.want) << c.color;
}

TEST(ColorValue, ReadsTheOperand) {
  auto read = [](std::string_view line) {
    // The line number 5 is there to come back in the Error below.
    auto tokens = internal::tokenize(line, 5);
    EXPECT_TRUE(tokens);
    internal::Cursor cur(*tokens, 5);
    return internal::colorValue(cur);
  };
  EXPECT_EQ(*read("$Colour"), "$Colour");
  EXPECT_EQ(*read(R"("orange")"), "#ffa500");
  EXPECT_EQ(*read("Teal more"), "#008080");
  const std::string missing = "color takes an HTML color name: red, orange, yellow, green, blue, purple, ...";
  EXPECT_EQ(read("").error(), (Error{5, missing}));
  EXPECT_EQ(read("#ff0000").error().Msg, missing);  // a bare "#" starts a comment
  EXPECT_EQ(read("/red/").error().Msg, missing);
  EXPECT_EQ(read(R"("dark \"red")").error().Msg,
            R"("dark \"red" isn't an HTML color name (red, orange, yellow, green, blue, purple, ...) or a "#rrggbb")");
}

}  // namespace
}  // namespace vantorel::timeline
