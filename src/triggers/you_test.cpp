#include "triggers/you.h"

#include <gtest/gtest.h>

namespace vantorel::triggers {
namespace {

TEST(You, YouGroup) {
  const struct {
    std::string_view pattern;
    std::optional<std::pair<size_t, size_t>> want;
  } cases[] = {
      {R"((?<YOU>\w+) is marked)", std::pair{0u, 11u}},
      // An escaped ")" and one in brackets close nothing.
      {R"((?<YOU>a\)b) x)", std::pair{0u, 12u}},
      {R"((?<YOU>[)]+(c)) x)", std::pair{0u, 15u}},
      {R"(^(?P<YOU>\w+) hits)", std::pair{1u, 13u}},
      // The first form without its closing ")" gives way to the second.
      {R"((?P<YOU>x) (?<YOU>y)", std::pair{0u, 10u}},
      {R"((?<you>\w+))", std::nullopt},
      {R"((?<YOU>\w+)", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(youGroup(c.pattern), c.want) << c.pattern;
}

TEST(You, IsYou) {
  const core::Regex re = *core::Regex::Compile(R"((?:(?<YOU> ?\w+ ?) is marked|nobody is marked))");
  const core::Regex plain = *core::Regex::Compile(R"((\w+) is marked)");
  const struct {
    const core::Regex* re;
    std::string_view line;
    std::string_view player;
    bool want;
  } cases[] = {
      {&re, " Bob  is marked", "", true},
      {&re, " Bob  is marked", "bob", true},
      {&re, "Ann is marked", "bob", false},
      {&re, "nobody is marked", "bob", false},  // the group took no part
      {&plain, "Ann is marked", "bob", true},    // no group names the player
  };
  for (const auto& c : cases) {
    const auto m = c.re->FindSubmatch(c.line);
    ASSERT_TRUE(m) << c.line;
    EXPECT_EQ(isYou(*c.re, c.line, *m, c.player), c.want) << c.line << " / " << c.player;
  }
}

}  // namespace
}  // namespace vantorel::triggers
