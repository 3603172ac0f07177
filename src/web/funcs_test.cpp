#include "web/funcs.h"

#include <string>

#include <gtest/gtest.h>

namespace vantorel::web {
namespace {

TEST(FuncsTest, TemplateFunctions) {
  EXPECT_EQ(barWidth(42), "42.0");
  EXPECT_EQ(barWidth(33.333), "33.3");
  EXPECT_EQ(barWidth(std::numeric_limits<double>::quiet_NaN()), "0.0");
  EXPECT_EQ(barWidth(250), "100.0");
  EXPECT_EQ(title("chime"), "Chime");
  EXPECT_EQ(title("été"), "Été");
  EXPECT_EQ(title(""), "");
  EXPECT_EQ(add(1, 2), 3);
  EXPECT_EQ(lower("Fabled ÉPIC"), "fabled épic");
  EXPECT_EQ(join({"a", "b", "c"}, ", "), "a, b, c");
  EXPECT_EQ(formatEQ2(1234567), "1.23M");
  EXPECT_EQ(jsonEscape(R"(<img src=x onerror="a&b">)"), R"("\u003cimg src=x onerror=\"a\u0026b\"\u003e")");
  EXPECT_EQ(jsonEscape("bad \xff byte"), R"("bad \ufffd byte")");
  ASSERT_EQ(sounds().size(), 5u);
  EXPECT_EQ(sounds().front(), "none");
  EXPECT_FALSE(copyright().empty());
}

TEST(FuncsTest, ClassGroupsFollowTheClassTable) {
  const std::vector<ClassWords> g = classGroups();
  ASSERT_EQ(g.size(), 4u);
  EXPECT_EQ(g[0].Archetype, "Fighter");
  EXPECT_EQ(g[0].Classes, (std::vector<std::string>{"Guardian", "Berserker", "Monk", "Bruiser", "Paladin",
                                                     "Shadowknight"}));
  EXPECT_EQ(g[1].Archetype, "Priest");
  EXPECT_EQ(g[1].Classes.back(), "Channeler");
  EXPECT_EQ(g[2].Archetype, "Scout");
  EXPECT_EQ(g[2].Classes.front(), "Troubador");
  EXPECT_EQ(g[3].Archetype, "Mage");
  EXPECT_EQ(g[3].Classes.size(), 6u);
}

TEST(FuncsTest, AddressesAreBuiltFromEscapedParts) {
  EXPECT_EQ(pageURL({"encounters", "session-1", "12"}), "/encounters/session-1/12");
  EXPECT_EQ(pageURL({"zone", "../../etc/passwd"}), "/zone/..%2F..%2Fetc%2Fpasswd");
  EXPECT_EQ(pageURL({"loot", "csv"}, {{"g", "Zon & Zobboz [Raid]"}, {"sep", "tab"}}),
            "/loot/csv?g=Zon+%26+Zobboz+%5BRaid%5D&sep=tab");
  EXPECT_EQ(pageURL({"x"}, {{"q", "\"><script>"}}), "/x?q=%22%3E%3Cscript%3E");
  struct Case {
    std::string url;
    std::string safe;
  };
  const Case cases[] = {
      {"/live", "/live"},          {"https://example.com/a", "https://example.com/a"},
      {"HTTP://x", "HTTP://x"},    {"javascript:alert(1)", ""},
      {"//evil.example/", ""},     {"/\\evil.example", ""},
      {"data:text/html,x", ""},    {"relative", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(safeURL(c.url), c.safe) << c.url;
}

}  // namespace
}  // namespace vantorel::web
