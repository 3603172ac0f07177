/*
 * Covers number reading and writing directly, then the filling in of captures and lookups through
 * a running block. The Expand tests share one small timeline and put values straight into its
 * clock's state where a lookup needs them. Their tables pair a text with its expected result, and
 * many pairs differ only in letter case or in a missing name.
 */
#include "timeline/values.h"

#include <gtest/gtest.h>

#include "timeline/testing/fed.h"

namespace vantorel::timeline {
namespace {

using runtest::Fed;

TEST(Values, ShortNumber) {
  const struct {
    // Texts that are no number, such as "0x10" or " 5", must come back exactly as given, while
    // "12.50" is a number and loses its zero.
    std::string_view in, want;
  } cases[] = {
      {"198652870656", "198.7B"}, {"11400000000", "11.4B"}, {"1,500", "1.5K"},    {"999", "999"},
      {"12.50", "12.5"},          {"-2500000", "-2.5M"},    {"999950", "1000K"},  {"2e15", "2Q"},
      {"1500000000000", "1.5T"},  {"0.25", "0.25"},         {"x", "x"},           {"", ""},
      {"0x10", "0x10"},           {"inf", "inf"},           {"1_000", "1_000"},   {" 5", " 5"},
  };
  for (const auto& c : cases) EXPECT_EQ(internal::shortNumber(c.in), c.want) << c.in;
}

TEST(Values, NumbersAreFiniteDecimals) {
  for (std::string_view yes : {"3", "-1", "+2.5", "1e3", ".5", "0.5"}) EXPECT_TRUE(internal::readNumber(yes)) << yes;
  // Blanks on either side and digit commas are refused here; shortNumber accepts "1,500" because
  // it removes the commas first.
  for (std::string_view no : {"", "x", "0x1p3", "inf", "-Infinity", "nan", "1e999", "1,5", " 1", "1 ", "--1"}) {
    EXPECT_FALSE(internal::readNumber(no)) << no;
  }
  EXPECT_EQ(internal::plainNumber(3.5), "3.5");
  // Large values are written out in full, without an exponent.
  EXPECT_EQ(internal::plainNumber(1e21), "1000000000000000000000");
  EXPECT_EQ(internal::plainNumber(-1), "-1");
}

// Spirits has no per and is reached through Statics below; Hexed has one and is reached through
// Tracks. The key "a:b" holds the same colon that separates the parts of a lookup, and ice maps to
// a text that is deliberately no colour.
constexpr std::string_view kBlock = R"(timeline "Boss"
start always
color orange
show "Spirits"
show "Hexed" per $player
  begin emote /hex (?<player>\w+)/
map "gazes"
  north "Look north"
  "a:b" "Colon key"
map "cursecolor"
  fire red
  ice "not a colour"
)";

class Expand : public ::testing::Test {
 protected:
  // A line is fed before a test asks for the Boss clock; the Plain run in Colors does the same.
  void SetUp() override { f_.line(0, "x"); }
  internal::Clock& c() { return f_.clock("Boss"); }
  std::string expand(std::string_view text, const Vars& vars = {}) { return f_->expander().expand(c(), text, vars); }

  Fed f_{kBlock};
};

TEST_F(Expand, CapturesAndThePlayer) {
  // The names here are lower case while some texts write $TARGET or $ME, so a match has to ignore
  // case.
  const Vars vars = {{"target", "Bob"}, {"amount", "11400000000"}};
  const struct {
    std::string_view text, want;
  } cases[] = {
      {"$target has died", "Bob has died"},
      {"no dollar", "no dollar"},
      {"$ME and $me", "Aeralyn and Aeralyn"},
      {"$TARGET hit for $amount:short", "Bob hit for 11.4B"},
      {"$missing:short and $missing", "$missing:short and $missing"},
      {"$ alone, $$target, cost $5", "$ alone, $Bob, cost $5"},
      {"${gazes:north}: $target", "Look north: Bob"},
  };
  // An unknown capture stays as written, :short included, and so does a dollar with no capture
  // behind it: $$target keeps its first dollar and fills the rest.
  for (const auto& t : cases) EXPECT_EQ(expand(t.text, vars), t.want) << t.text;
  // With the last argument true, a missing capture becomes 0 instead of staying in the text.
  EXPECT_EQ(f_->expander().expandWith(&c(), "Killed $killed of 5", {}, true), "Killed 0 of 5") << "field mode";
  EXPECT_EQ(f_->expander().expandWith(nullptr, "${gazes:north} $target", vars, false), "${gazes:north} Bob")
      << "without a clock lookups stay";
}

TEST_F(Expand, Lookups) {
  const Timeline& b = f_.block("Boss");
  // State is keyed by the address of the show inside the block, so it has to be taken from the
  // block this clock runs.
  c().statics[&b.Statics[0]]["killed"] = "4";
  c().statics[&b.Statics[0]]["value"] = "$target";
  auto row = std::make_unique<internal::Row>();
  row->vars = {{"player", "Bob"}, {"curse", "Hex"}};
  // Stored under "Bob", yet the lookups below find it as bob.
  c().rows[&b.Tracks[0]]["Bob"] = std::move(row);

  // NORTH and A:B test keys that come from captures: case is ignored, and a colon inside the value
  // does not split the lookup.
  const Vars vars = {{"mob", "NORTH"}, {"target", "Ann"}, {"key", "A:B"}};
  const struct {
    std::string_view text, want;
  } cases[] = {
      {"${gazes:$mob}", "Look north"},
      {"${gazes: north }", "Look north"},
      {"${gazes:south}", ""},
      {"${gazes:$key}", "Colon key"},
      {"${gazes}", ""},
      {"${spirits:KILLED}", "4"},
      {"${Spirits}", "Ann"},  // a lookup's answer has its references filled
      {"${Spirits:other}", ""},
      {"${Hexed:bob:Curse}", "Hex"},
      {"${Hexed:bob:none}", ""},
      {"${Hexed:Ann:curse}", ""},
      {"${Hexed}", ""},
      {"${nothing:here}", ""},
      {"${}", "${}"},
      {"${unclosed", "${unclosed"},
  };
  // A well-formed lookup that finds nothing gives an empty text, whereas "${}" and an unclosed one
  // are left as they stand.
  for (const auto& t : cases) EXPECT_EQ(expand(t.text, vars), t.want) << t.text;

  // A cleared show reads nothing.
  c().statics[&b.Statics[0]].clear();
  // The same lookup gave 4 above, so the answer must come from the current state.
  EXPECT_EQ(expand("${Spirits:killed}"), "");
}

// Unquoted, a bare me is the player and a missing capture is empty; quoted, the operand is
// ordinary text and a missing capture stays visible.
TEST_F(Expand, OperandValues) {
  const Vars vars = {{"player", "Bob"}, {"amount", "1500"}};
  const struct {
    std::string_view text;
    bool quoted;
    std::string_view want;
  } cases[] = {
      {"me", false, "Aeralyn"},           {"ME", false, "Aeralyn"},        {"$Me", false, "Aeralyn"},
      {"$player", false, "Bob"},          {"$PLAYER", false, "Bob"},       {"$missing", false, ""},
      {"$amount:short", false, "1.5K"},   {"${gazes:north}", false, "Look north"},
      {"5", false, "5"},                  {"Two", false, "Two"},
      {"$missing and $player", true, "$missing and Bob"},
  };
  for (const auto& t : cases) EXPECT_EQ(f_->expander().val(c(), t.text, t.quoted, vars), t.want) << t.text;
}

TEST_F(Expand, Colors) {
  const Vars vars = {{"curse", "Fire"}, {"frost", "Ice"}};
  EXPECT_EQ(f_->expander().color(c(), "Red", vars), "#ff0000") << "the alert's own colour wins";
  // The capture holds Fire, the map's key is fire, and its value red is then turned into the hex
  // form.
  EXPECT_EQ(f_->expander().color(c(), "${cursecolor:$curse}", vars), "#ff0000");
  EXPECT_EQ(f_->expander().color(c(), "${cursecolor:$frost}", vars), "#ffa500") << "no colour: the block's";
  EXPECT_EQ(f_->expander().color(c(), "", vars), "#ffa500");

  Fed plain(R"(timeline "Plain"
start always
)");
  plain.line(0, "x");
  // With neither a usable colour of its own nor one on the block, the result is empty.
  EXPECT_EQ(plain->expander().color(plain.clock("Plain"), "$none", {}), "");
}

}  // namespace
}  // namespace vantorel::timeline
