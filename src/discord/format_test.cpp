/*
 * Checks the text of the Discord parse message, from one message compared character by character
 * to the ways it shrinks at the length limit. The tests take a sum with fixed heading fields from
 * sumOf, change what they need and call FormatParse. rowsOf counts the table rows in the result by
 * their colour codes, which the length tests use to see how many were dropped.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/utf8.h"
#include "discord/discord.h"

namespace vantorel::discord {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

engine::ParseSum sumOf(int allies, size_t nameLength) {
  engine::ParseSum s;
  s.Title = "Vault Keeper";
  s.Zone = "The Sanctum [Raid]";
  s.Duration = 100;
  // Takes 22:13:20 off the first number to reach midnight, then adds 21:04:09, the time the
  // footers must show.
  s.End = core::Time::FromUnix(1700000000 - 22 * 3600 - 13 * 60 - 20 + 21 * 3600 + 4 * 60 + 9);  // 21:04:09 UTC
  for (int i = 0; i < allies; ++i) {
    std::string name = fmt::format("P{:02d}", i);
    name.resize(std::max(nameLength, name.size()), 'x');
    // Damage grows with the index, so the table must reverse the order: of 30 allies, P29 comes
    // first.
    s.Allies.push_back({name, 1000.0 * (i + 1), 0});
  }
  return s;
}

int rowsOf(const std::string& msg) {
  int n = 0;
  for (size_t at = msg.find("\x1b[0;37m"); at != std::string::npos; at = msg.find("\x1b[0;37m", at + 1)) ++n;
  // The first row has a colour of its own, so it is added to the count of the others.
  return n + (msg.find("\x1b[1;33m") != std::string::npos ? 1 : 0);
}

TEST(FormatTest, WholeDamageMessage) {
  engine::ParseSum s = sumOf(0, 0);
  // The damage adds up to 4000 over 100 s, hence 40/s and shares of 75% and 25%. The healing adds
  // up to 700, hence 7/s. Cyra has no damage and Benna no healing, so each is missing from one
  // version.
  s.Allies = {{"Alzar", 3000, 500}, {"Benna", 1000, 0}, {"Cyra", 0, 200}};
  s.MaxHit = {"Alzar", "Fiery Blast", 1500};
  const std::string want =
      "### ⚔️ **Vault Keeper** (1m 40s) — *The Sanctum [Raid]*\n"
      "> 💥 **DPS:** 40/s • **Total Damage:** 4K\n"
      "> 🎯 **Max Hit:** 1.5K (Alzar - Fiery Blast)\n"
      "\n"
      "```ansi\n"
      "\x1b[1;36m#   COMBATANT                     DPS    DMG%\x1b[0m\n"
      "\x1b[1;33m1   Alzar                        30/s   75.0%\x1b[0m\n"
      "\x1b[0;37m2   Benna                        10/s   25.0%\x1b[0m\n"
      "\x1b[0;30m────────────────────────────────────────────────\x1b[0m\n"
      "\x1b[1;32m    TOTAL                        40/s  100.0%\x1b[0m\n"
      "```\n"
      "-# Vantorel • 21:04:09";
  EXPECT_EQ(FormatParse("dps", s), want);

  const std::string heal = FormatParse("heal", s);
  EXPECT_THAT(heal, StartsWith("### 💖 **Vault Keeper** (1m 40s) — *The Sanctum [Raid]*\n"
                               "> 🌿 **HPS:** 7/s • **Total Heal:** 700\n"
                               "> 🎯 **Max Hit:** 1.5K (Alzar - Fiery Blast)\n"));
  EXPECT_THAT(heal, HasSubstr("Cyra"));
  EXPECT_THAT(heal, Not(HasSubstr("Benna")));
  // The metric is matched exactly, so "HEAL" in capitals falls back to the damage version.
  EXPECT_EQ(FormatParse("HEAL", s), FormatParse("dps", s));
}

TEST(FormatTest, HeadingFallbacksAndMaxHitForms) {
  engine::ParseSum s = sumOf(1, 0);
  s.Title = "";
  s.Zone = "";
  s.Duration = 0.2;
  EXPECT_THAT(FormatParse("dps", s), StartsWith("### ⚔️ **Unknown Encounter** (1s) — *Unknown Zone*\n"));
  struct Case {
    engine::ParseHit hit;
    std::string line;
  };
  // In turn: a source without an ability, an ability without a source, which is dropped, and an
  // amount of 0, which removes the whole line even though both names are set.
  const std::vector<Case> cases = {
      {{"Alzar", "", 2000}, "> 🎯 **Max Hit:** 2K (Alzar)\n"},
      {{"", "Fiery Blast", 2000}, "> 🎯 **Max Hit:** 2K\n"},
      {{"Alzar", "Fiery Blast", 0}, ""},
  };
  for (const Case& c : cases) {
    s.MaxHit = c.hit;
    const std::string msg = FormatParse("dps", s);
    if (c.line.empty()) {
      EXPECT_THAT(msg, Not(HasSubstr("Max Hit")));
    } else {
      EXPECT_THAT(msg, HasSubstr(c.line));
    }
  }
}

TEST(FormatTest, NamesAreCutOrShownWhole) {
  engine::ParseSum s = sumOf(0, 0);
  // The names have 25, 21 and 20 characters: the first two are cut to 19 and an ellipsis, and the
  // last just fits.
  s.Allies = {{"Abcdefghijklmnopqrstuvwxy", 2000, 0}, {"Abcdefghijklmnopqrstu", 1000, 0}, {"Twentycharactersname", 500, 0}};
  const std::string msg = FormatParse("dps", s);
  EXPECT_THAT(msg, HasSubstr("1   Abcdefghijklmnopqrs… "));
  EXPECT_THAT(msg, HasSubstr("2   Abcdefghijklmnopqrs… "));
  EXPECT_THAT(msg, HasSubstr("3   Twentycharactersname "));
}

TEST(FormatTest, LengthLimit) {
  // 30 short names: 24 rows and the rest counted.
  const std::string many = FormatParse("dps", sumOf(30, 0));
  EXPECT_EQ(rowsOf(many), 24);
  EXPECT_THAT(many, HasSubstr("\x1b[0;30m... and 6 more combatants\x1b[0m\n"));
  EXPECT_THAT(many, EndsWith("-# Vantorel • 21:04:09"));
  EXPECT_LE(core::utf8::RuneCount(many), 2000u);

  // A longer head: rows go one by one until the message fits.
  int last = 24;
  // Each step lengthens the title by 100 characters, more than the 57 a row takes, so every
  // message must have fewer rows than the one before. The 40-character names don't matter, since
  // they are cut to 20.
  for (size_t extra : {300, 400, 500, 600}) {
    engine::ParseSum longer = sumOf(30, 40);
    longer.Title.append(extra, 'T');
    const std::string msg = FormatParse("dps", longer);
    const int rows = rowsOf(msg);
    EXPECT_LT(rows, last) << extra;
    // The rows shown and the rows counted must still add up to all 30 allies.
    EXPECT_THAT(msg, HasSubstr(fmt::format("... and {} more combatants", 30 - rows)));
    EXPECT_LE(core::utf8::RuneCount(msg), 2000u);
    // One row more would have been too long.
    EXPECT_GT(core::utf8::RuneCount(msg) + 61, 2000u) << extra;
    last = rows;
  }

  // Even without rows too long: cut to 2000 characters.
  engine::ParseSum huge = sumOf(3, 0);
  huge.Title = std::string(2100, 'T');
  const std::string cut = FormatParse("dps", huge);
  EXPECT_EQ(core::utf8::RuneCount(cut), 2000u);
  // The title alone is over the limit, so the cut falls inside it and the table is gone.
  EXPECT_EQ(rowsOf(cut), 0);
}

TEST(FormatTest, DiscordParseOfNoFightIsEmpty) { EXPECT_EQ(FormatDiscordParse(nullptr, "dps"), ""); }

}  // namespace
}  // namespace vantorel::discord
