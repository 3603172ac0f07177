/*
 * Checks the page helpers against fixed expected texts, with most of the weight on edge cases:
 * NaN, broken UTF-8, hostile addresses and colours that equal their default. The class, sound and
 * palette checks read the program's real tables, so a change to those tables can fail here with
 * the helpers untouched. One check also renders a small template through a page record.
 */
#include "web/funcs.h"

#include <string>

#include <gtest/gtest.h>

#include "palette/palette.h"
#include "web/render.h"

namespace vantorel::web {
namespace {

TEST(FuncsTest, TemplateFunctions) {
  EXPECT_EQ(barWidth(42), "42.0");
  EXPECT_EQ(barWidth(33.333), "33.3");
  EXPECT_EQ(barWidth(std::numeric_limits<double>::quiet_NaN()), "0.0");
  EXPECT_EQ(barWidth(250), "100.0");
  EXPECT_EQ(title("chime"), "Chime");
  // "é" takes two bytes in UTF-8, so upper-casing the first byte alone would not pass.
  EXPECT_EQ(title("été"), "Été");
  EXPECT_EQ(title(""), "");
  EXPECT_EQ(add(1, 2), 3);
  EXPECT_EQ(lower("Fabled ÉPIC"), "fabled épic");
  EXPECT_EQ(join({"a", "b", "c"}, ", "), "a, b, c");
  EXPECT_EQ(formatEQ2(1234567), "1.23M");
  EXPECT_EQ(jsonEscape(R"(<img src=x onerror="a&b">)"), R"("\u003cimg src=x onerror=\"a\u0026b\"\u003e")");
  // The byte 0xFF cannot occur in UTF-8; it comes out as the escape of the replacement character,
  // which keeps the JSON valid.
  EXPECT_EQ(jsonEscape("bad \xff byte"), R"("bad \ufffd byte")");
  // An assertion that stops the test, because front() on an empty span is undefined.
  ASSERT_EQ(sounds().size(), 5u);
  EXPECT_EQ(sounds().front(), "none");
  EXPECT_FALSE(copyright().empty());
}

TEST(FuncsTest, ClassGroupsFollowTheClassTable) {
  const std::vector<ClassWords> g = classGroups();
  ASSERT_EQ(g.size(), 4u);
  EXPECT_EQ(g[0].Archetype, "Fighter");
  // Vectors compare element by element, so this fixes the order of the classes as well as their
  // names.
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
  // Dots stay as they are, but the encoded slashes keep the whole text inside one segment.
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

TEST(FuncsTest, PaletteColours) {
  EXPECT_EQ(tok("quick-default"), "#ff8c2e");
  // Names are matched by exact case, and an unknown one gives an empty text.
  EXPECT_EQ(tok("Quick-Default"), "");
  // Templates reach it through the page record.
  const View v = pageView(PageData{.Section = "live", .Title = "Live"});
  EXPECT_EQ(kainjow::mustache::mustache("<i>{{#tok}}arch-mage{{/tok}}|{{#tok}}nope{{/tok}}</i>").render(v),
            "<i>#2190b8|</i>");
  // The trigger forms' defaults are the palette's.
  EXPECT_EQ(kTimerColorDefault, palette::Get("timer-default"));
  // The header repeats these colours as literals, so a palette change must be made there too.
  EXPECT_EQ(kBarTextDefault, palette::Get("bar-text-default"));
  EXPECT_EQ(kBarBackgroundDefault, palette::Get("bar-background-default"));
  struct Case {
    std::string value, def, want;
  };
  const Case cases[] = {
      {" #A1B2C3 ", "#ffffff", "#a1b2c3"},
      {" #FFFFFF ", "#ffffff", ""},  // the default itself: kept as none
      {"#141820", std::string(kBarBackgroundDefault), ""},
      {"red", "#ffffff", ""},
      {"#fff", "#ffffff", ""},
      {"#12345g", "#ffffff", ""},
      {"", "#f0f0f0", ""},
  };
  // "#fff" fails on its length and "#12345g" on its last digit; both give the same empty text as a
  // default does.
  for (const Case& c : cases) EXPECT_EQ(formBarColor(c.value, c.def), c.want) << c.value;
}

}  // namespace
}  // namespace vantorel::web
