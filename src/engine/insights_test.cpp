/*
 * Checks the insight and stat-monitor readers on hand-written log lines. The number and colour
 * helpers are tested alone first, then a single block reader is walked through a sequence of
 * lines, and last the stat-monitor reader gets independent lines.
 */
#include "engine/insights.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vantorel::engine {
namespace {

TEST(InsightsTest, StatValueAndUncolored) {
  struct Case {
    std::string text;
    std::optional<double> want;
  };
  // Covers what is accepted (commas, one '%', a minus) and what is not: no digits, a second '%',
  // an exponent, two points, a leading blank.
  const std::vector<Case> cases = {
      {"1,234", 1234}, {"45.5%", 45.5}, {"-3", -3},   {"1,234.5%", 1234.5}, {"", std::nullopt},
      {"%", std::nullopt}, {"12%%", std::nullopt}, {"1e5", std::nullopt}, {"1.2.3", std::nullopt},
      {" 5", std::nullopt}, {"-", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(internal::statValue(c.text), c.want) << c.text;

  EXPECT_EQ(internal::uncolored(R"(  \#FF00aaWatch out)"), "Watch out");
  // The 'g' is no hexadecimal digit, so there is no colour code and the text must keep its leading
  // blanks too.
  EXPECT_EQ(internal::uncolored(R"(  \#FF00agWatch out)"), R"(  \#FF00agWatch out)");
  EXPECT_EQ(internal::uncolored("  plain"), "  plain");
  // Four digits are too few for a code; the text must come back whole.
  EXPECT_EQ(internal::uncolored(R"(\#FF00)"), R"(\#FF00)");
}

TEST(InsightsTest, InsightBlocks) {
  InsightReader r;
  struct Step {
    std::string line;
    bool claimed;
    std::optional<double> value;
  };
  // The colour code and the trailing blank are there on purpose: the header must be recognised
  // despite both, yet kept in the reading exactly as it was logged.
  const std::string head = R"((1700000000)[d] \#FFFF00Your insight to a gnoll reveals the following: )";
  // The order matters, since all steps share one reader: each result depends on whether the steps
  // before it left a block open. A star line with an unreadable or different stat is still
  // claimed, but gives no value.
  const std::vector<Step> steps = {
      {"(1700000000)[d] * Combat Mitigation: 50", false, std::nullopt},  // no block open
      {head, true, std::nullopt},
      {"(1700000001)[d] * Combat Mitigation: 1,234", true, 1234},
      {"(1700000001)[d] * Combat Mitigation:45.5%", true, 45.5},
      {"(1700000001)[d] *  Level: 90", true, std::nullopt},
      {"(1700000001)[d] * Combat Mitigation: lots", true, std::nullopt},
      {"(1700000002)[d] YOU hit a gnoll for 5 crushing damage.", false, std::nullopt},  // closes it
      {"(1700000002)[d] * Combat Mitigation: 7", false, std::nullopt},
      {head, true, std::nullopt},
      {"no head * Combat Mitigation: 7", false, std::nullopt},  // closes it too
      {"(1700000003)[d] * Combat Mitigation: 7", false, std::nullopt},
  };
  for (const Step& s : steps) {
    InsightClaim c = r.Line(regex::ParseHeader(s.line));
    EXPECT_EQ(c.Claimed, s.claimed) << s.line;
    // ASSERT, not EXPECT, as the lines below dereference s.value on the strength of this match.
    ASSERT_EQ(c.Reading.has_value(), s.value.has_value()) << s.line;
    if (!c.Reading) continue;
    EXPECT_EQ(c.Reading->Value, *s.value);
    EXPECT_EQ(c.Reading->Target, "a gnoll");
    EXPECT_EQ(c.Reading->Head, head);
    // The header is stamped 1700000000, so this shows that the time comes from the value line.
    EXPECT_EQ(c.Reading->At, core::Time::FromUnix(1700000001));
  }
}

TEST(InsightsTest, StatMonitorTells) {
  struct Case {
    std::string line;
    std::optional<std::string> name;
    double value = 0;
  };
  // The refused lines each break one condition: number, name, second colon, speaker, opening
  // quote, marker after the head, or a readable time. The marker-in-head line needs the "re"
  // delimiter because its text contains )" itself.
  const std::vector<Case> cases = {
      {R"((1700000000)[d] You tell Darq (3), "DarqUI_StatMon:Potency:1,234.5%")", "Potency", 1234.5},
      {R"((1700000000)[d] You tell raid, "DarqUI_StatMon:Crit Bonus:250:extra")", "Crit Bonus", 250},
      {R"((1700000000)[d] You tell raid, "DarqUI_StatMon:Haste:12" and more)", "Haste", 12},
      {R"((1700000000)[d] You tell raid, "DarqUI_StatMon:Haste:lots")", std::nullopt},
      {R"((1700000000)[d] You tell raid, "DarqUI_StatMon::12")", std::nullopt},
      {R"((1700000000)[d] You tell raid, "DarqUI_StatMon:Haste")", std::nullopt},
      {R"((1700000000)[d] Ann tells you, "DarqUI_StatMon:Haste:12")", std::nullopt},
      {R"((1700000000)[d] You tell raid, DarqUI_StatMon:Haste:12)", std::nullopt},
      {R"re((1700000000)"DarqUI_StatMon:Haste:12"[d] You tell raid, x)re", std::nullopt},
      {R"((x)[d] You tell raid, "DarqUI_StatMon:Haste:12")", std::nullopt},
      {R"([d] You tell raid, "DarqUI_StatMon:Haste:12")", std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<StatMonReading> r = ReadStatMon(regex::ParseHeader(c.line));
    // A case without a name expects no reading at all.
    ASSERT_EQ(r.has_value(), c.name.has_value()) << c.line;
    if (!r) continue;
    EXPECT_EQ(r->Name, *c.name);
    EXPECT_EQ(r->Value, c.value);
    EXPECT_EQ(r->At, core::Time::FromUnix(1700000000));
  }
}

}  // namespace
}  // namespace vantorel::engine
