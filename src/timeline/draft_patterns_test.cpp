/*
 * Checks how one raw log message becomes a regular expression and a short label, or is turned
 * down. DraftInput::draft keys its signals by these patterns, so two messages that should count as
 * one signal must give the same pattern. It tries emotePattern first and chatCall only when that
 * refuses, on lines that yielded no events. The tables pair a message with the expected result,
 * and the two tests between them run the finished pattern against text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/re.h"
#include "core/utf8.h"
#include "timeline/draft.h"

namespace vantorel::timeline {
namespace {

// Names in this set are expected as \w+ in a pattern and as "someone" in a label. Zed is left out,
// so a call naming Zed keeps the name literally.
const sides::NameSet kRaid = {"Bob", "Ann", "Tester"};
// Adds an attacker of the boss that is no raid member, as draft() builds this set from whoever hit
// or missed the boss.
const sides::NameSet kHitBoss = {"Bob", "Ann", "Tester", "a Guard"};

TEST(DraftPatterns, Emotes) {
  struct Case {
    std::string msg;
    bool ok;
    std::string pattern, label;
    // Cases that give no fifth value run with this boss. "Vyemm, the Dragon" shows that the part
    // before the comma is enough for the label to drop the name.
    std::string boss = "Lord Test";
  };
  // Labels stop after six words, not counting a dropped boss name. In "Lord Test begins to
  // channel. Run!" the full stop is at offset 27 and ends the text; in "Lord Test hums. Run!" it
  // is at 14, so both sentences stay. The row of 90 letters is cut to 80 bytes, 10 for "Lord Test
  // " and 70 letters.
  const std::vector<Case> cases = {
      {R"(\#FF0000Lord Test points at Bob!)", true, R"(Lord Test points at \w+!)", "Points at someone"},
      // Not the boss's: a shout, a notice, the player's own, a line without
      // a colour code or NPC link, an NPC that fights the boss.
      {R"(\#FF0000Lord Test shouts, "Burn!")", false, "", ""},
      {R"(\aNPC 3 Lord Test:Lord Test\/a tells Fate (2), "Burn")", false, "", ""},
      {R"(\#FFFF00Lifeburn is now ready for use.)", false, "", ""},
      {R"(\#FF0000Your armor cracks!)", false, "", ""},
      {R"(Lord Test points at Bob!)", false, "", ""},
      {R"(\aNPC 5 a Guard:a Guard\/a cries for help)", false, "", ""},
      {R"(\aPC 7 Bob:Bob\/a tells the raid, "go")", false, "", ""},
      // Speech can be one; "You" in speech stays.
      {R"(\aNPC 12 Lord Test:Lord Test\/a says, "You will all burn!")", true,
       R"(Lord Test says, "You will all burn!)", "Says, 'You will all burn"},
      {R"(\#FF0000Lord Test raises his arms and the ground begins to shake)", true,
       "Lord Test raises his arms and the ground begins to shake", "Raises his arms and the ground"},
      {R"(\#FF0000Lord Test's gaze falls on Ann.)", true, R"(Lord Test's gaze falls on \w+\.)", "Gaze falls on someone"},
      {R"(\#FF0000Vyemm roars at Bob)", true, R"(Vyemm roars at \w+)", "Roars at someone", "Vyemm, the Dragon"},
      {R"(\#FF0000Lord Test gains 1,200 stacks of fury!)", true, R"(Lord Test gains [\d,.]+ stacks of fury!)",
       "Gains 1,200 stacks of fury"},
      {R"(\#FF0000Bob is marked for death!)", true, R"(\w+ is marked for death!)", "someone is marked for death"},
      {R"(\#FF0000Lord Test glares at you. You feel weak)", true, R"(Lord Test glares at \w+\.)", "Glares at you"},
      {R"(\#FF0000Lord Test calls FIRE on 1/2 of (the raid))", true,
       R"(Lord Test calls [A-Z]+ on [\d,.]+\/[\d,.]+ of \(the raid\))", "Calls FIRE on 1/2 of (the"},
      // The first sentence ends the text only beyond byte 20.
      {R"(\#FF0000Lord Test begins to channel. Run!)", true, R"(Lord Test begins to channel\.)", "Begins to channel"},
      {R"(\#FF0000Lord Test hums. Run!)", true, R"(Lord Test hums\. Run!)", "Hums. Run"},
      // The boss's name is never generalised, even when a raid member
      // shares it.
      {R"(\#FF0000Bob waves at Ann)", true, R"(Bob waves at \w+)", "Waves at someone", "Bob"},
      {"\\#FF0000Lord Test " + std::string(90, 'a'), true, "Lord Test " + std::string(70, 'a'),
       "Lord Test " + std::string(70, 'a'), "Zed"},
  };
  for (const Case& c : cases) {
    const internal::Pattern p = internal::emotePattern(c.msg, kRaid, kHitBoss, c.boss);
    EXPECT_EQ(p.ok, c.ok) << c.msg;
    // A refused message has only its flag checked; its pattern and label may hold anything.
    if (!c.ok) continue;
    EXPECT_EQ(p.pattern, c.pattern) << c.msg;
    EXPECT_EQ(p.label, c.label) << c.msg;
    // draft() writes the pattern between slashes into the match text, so it must compile as a
    // user's expression, with a slash in the message escaped.
    EXPECT_TRUE(core::Regex::CompileUser(p.pattern)) << p.pattern;
  }
}

// 1,200 turns into [\d,.]+, so the same emote with another figure falls under the same signal.
TEST(DraftPatterns, AnEmotesNumbersMatchLaterPulls) {
  const internal::Pattern p =
      internal::emotePattern(R"(\#FF0000Lord Test gains 1,200 stacks of fury!)", kRaid, kHitBoss, "Lord Test");
  core::Result<core::Regex> re = core::Regex::CompileUser(p.pattern);
  ASSERT_TRUE(re);
  EXPECT_TRUE(re->Match("Lord Test gains 35 stacks of fury!"));
  EXPECT_TRUE(re->Match("Lord Test gains 2.5 stacks of fury!"));
}

// The text is 101 bytes. Cutting at 80 would keep half of the character at bytes 79 and 80, so the
// cut moves back to 79, which is 5 + 2 x 37.
TEST(DraftPatterns, ALongEmoteIsCutAtACharacterEdge) {
  // 5 + 2 x 48 bytes: byte 80 falls inside a character.
  std::string text = "Zaal ";
  for (int i = 0; i < 48; ++i) text += "\xC3\xA9";
  const internal::Pattern p = internal::emotePattern("\\#FF0000" + text, kRaid, kHitBoss, "Lord Test");
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.pattern, text.substr(0, 79));
  EXPECT_TRUE(core::utf8::Valid(p.pattern));
  EXPECT_TRUE(core::utf8::Valid(p.label));
  core::Result<core::Regex> re = core::Regex::CompileUser(p.pattern);
  ASSERT_TRUE(re) << re.error().message();
  // The pattern has no end anchor, so the shortened form still finds the full message.
  EXPECT_TRUE(re->Match(text));
}

TEST(DraftPatterns, ChatCalls) {
  struct Case {
    std::string msg;
    bool ok;
    std::string pattern, label;
  };
  // Four words pass and five do not, even with a shouted word among them. Spaces after the closing
  // quote are accepted, other text there is not. Unlike emotes, calls are anchored at both ends,
  // so a longer message containing the call doesn't match.
  const std::vector<Case> cases = {
      {R"(\aPC 7 Bob:Bob\/a says to the raid party, "Bob CURSE")", true, R"(^\w+ CURSE$)", "Call: someone CURSE"},
      // The same call by another member is the same signal.
      {R"(\aPC 8 Ann:Ann\/a says to the raid party, "Ann CURSE")", true, R"(^\w+ CURSE$)", "Call: someone CURSE"},
      {R"(You say to the group, "Ann_2 DISPEL 3"  )", true, R"(^\w+ DISPEL [\d,.]+$)", "Call: someone DISPEL 3"},
      {R"(\aPC 7 Bob:Bob\/a says to the raid party, "CURSE on (Zed) a/b")", true, R"(^CURSE on \(Zed\) a\/b$)",
       "Call: CURSE on (Zed) a/b"},
      // Too many words, no shouted word, not raid or group chat.
      {R"(\aPC 7 Bob:Bob\/a says to the raid party, "Bob please run out now CURSE")", false, "", ""},
      {R"(\aPC 7 Bob:Bob\/a says to the raid party, "Bob run out now CURSE")", false, "", ""},
      {R"(\aPC 7 Bob:Bob\/a says to the raid party, "Bob curse")", false, "", ""},
      {R"(\aPC 7 Bob:Bob\/a says to the raid party, "  ")", false, "", ""},
      {R"(\aPC 7 Bob:Bob\/a tells the raid, "CURSE")", false, "", ""},
      {R"(\aPC 7 Bob:Bob\/a says to the raid party, "CURSE" now)", false, "", ""},
  };
  for (const Case& c : cases) {
    const internal::Pattern p = internal::chatCall(c.msg, kRaid);
    EXPECT_EQ(p.ok, c.ok) << c.msg;
    if (!c.ok) continue;
    EXPECT_EQ(p.pattern, c.pattern) << c.msg;
    // The label keeps the figure of the message it came from, as in "DISPEL 3", while the pattern
    // accepts other figures.
    EXPECT_EQ(p.label, c.label) << c.msg;
  }
}

}  // namespace
}  // namespace vantorel::timeline
