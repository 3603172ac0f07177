/*
 * Checks timer lines by parsing whole texts rather than calling timer() directly, so the tests
 * also cover what happens when a block closes. Results come as a list in which a block is followed
 * by its own timers, which is why the tests pick timelines by position or take the last one.
 * Failures are compared as complete messages with their line prefix.
 */
#include "timeline/timers.h"

#include <chrono>

#include <gtest/gtest.h>

#include "timeline/testing/parse.h"

namespace vantorel::timeline {
namespace {

using namespace std::chrono_literals;
using parsetest::afterBegin;
using parsetest::failure;
using parsetest::parse;

TEST(Timers, AClockWithOneEntryAtItsLength) {
  // The colour is quoted because a bare # at the start of a token would begin a comment and
  // swallow the rest of the line, cancel included.
  auto r = afterBegin(
      "timer \"Void Flow\" 180 warn 90 tts \"Void Flow down\" color \"#1f4fbf\" cancel line /flow ends/");
  ASSERT_TRUE(r) << r.error().String();
  ASSERT_EQ(r->size(), 2u);
  // Position 0 is the enclosing block and position 1 the timer it owns.
  const Timeline& block = *(*r)[0];
  const Timeline& t = *(*r)[1];
  EXPECT_EQ(block.timers, (std::vector<const Timeline*>{&t}));
  // Without a use setting the block gets no listener; the warning belongs to the timer's own
  // clock.
  EXPECT_TRUE(block.Alerts.empty());
  EXPECT_TRUE(t.Timer);
  EXPECT_EQ(t.Name, "Void Flow");
  // The length of 180 s plus the one second that plusSecond adds.
  EXPECT_EQ(t.After, 181s);
  EXPECT_EQ(t.Warn, 90s);
  EXPECT_EQ(t.Color, "#1f4fbf");
  EXPECT_EQ(t.Line, 1);
  EXPECT_FALSE(t.Start || t.Always || t.Fight || t.Keep);
  ASSERT_EQ(t.Entries.size(), 1u);
  EXPECT_EQ(t.Entries[0].Name, "Void Flow");
  EXPECT_EQ(t.Entries[0].At, 180s);
  EXPECT_EQ(t.Entries[0].Early, 3s);
  EXPECT_EQ(t.Entries[0].Late, 3s);
  EXPECT_EQ(t.all, (std::vector<const Entry*>{&t.Entries[0]}));
  ASSERT_EQ(t.Alerts.size(), 1u);
  const Alert& warning = t.Alerts[0];
  EXPECT_EQ(warning.Kind, AlertKind::kBefore);
  EXPECT_EQ(warning.Target, "Void Flow");
  EXPECT_EQ(warning.Offset, 90s);
  EXPECT_EQ(warning.TTS, "Void Flow down");
  // The link must point into this clock's own entry list, beside the target kept by name.
  EXPECT_EQ(warning.entry, &t.Entries[0]);
  ASSERT_EQ(t.Stops.size(), 1u);
  EXPECT_EQ(t.Stops[0].Kind, MatchKind::kLine);
}

TEST(Timers, UseStartsTheTimerWhereItsBlockListens) {
  auto r = afterBegin("0:10 \"X\"\ntimer \"Putrefy\" 19.5 warn 2 tts \"Putrefy\" per $Target use by me keep "
                      "linger 5 use on $target by boss");
  ASSERT_TRUE(r) << r.error().String();
  const Timeline& block = *(*r)[0];
  const Timeline& t = *(*r)[1];
  // 19.5 s plus one second, so the fraction of the length survives.
  EXPECT_EQ(t.After, 20500ms);
  EXPECT_EQ(t.Per, "target");
  EXPECT_TRUE(t.Keep);
  EXPECT_EQ(t.Linger, 5s);
  EXPECT_TRUE(t.Alerts.size() == 1u && t.Alerts[0].TTS == "Putrefy");
  // Both listeners land in the block, in the order their use settings were written.
  ASSERT_EQ(block.Alerts.size(), 2u);
  for (const Alert& a : block.Alerts) {
    EXPECT_EQ(a.Kind, AlertKind::kOn);
    EXPECT_EQ(a.Timer, "Putrefy");
    // Besides the name, the listener holds a pointer to the very clock it starts.
    EXPECT_EQ(a.timer, &t);
    EXPECT_EQ(a.Line, 2);
    EXPECT_TRUE(a.Tags.Zones.empty() && a.Tags.Classes.empty());
    ASSERT_TRUE(a.On);
    EXPECT_EQ(a.On->Kind, MatchKind::kUse);
    EXPECT_EQ(a.On->Name, "Putrefy");
  }
  EXPECT_EQ(block.Alerts[0].On->By, "me");
  // A side that is not written stays empty: the first use names by but no on.
  EXPECT_EQ(block.Alerts[0].On->On, "");
  EXPECT_EQ(block.Alerts[1].On->By, "boss");
  EXPECT_EQ(block.Alerts[1].On->On, "$target");
}

// Warn is stored in every case that gives one, but an alert appears only with words or a sound.
// The warn 0 case shows that zero still counts as a warning, and the last one that the keyword and
// the sound name ignore case, and that a second warn drops the first one's words yet keeps a sound
// of its own.
TEST(Timers, AWarningSaysOrPlaysSomethingOrOnlyColours) {
  struct Case {
    std::string_view line;
    core::Duration warn;
    bool alert;
    std::string_view tts, sound;
  } cases[] = {
      {"timer \"X\" 30 warn 5", 5s, false, "", ""},
      {"timer \"X\" 30", 0s, false, "", ""},
      {"timer \"X\" 30 warn 0 tts \"now\"", 0s, true, "now", ""},
      // A later warn starts afresh.
      {"timer \"X\" 30 warn 10 tts \"a\" sound ping warn 5", 5s, false, "", ""},
      {"timer \"X\" 30 warn 10 tts \"a\" WARN 5 sound Ping", 5s, true, "", "ping"},
  };
  for (const auto& c : cases) {
    auto r = afterBegin(c.line);
    ASSERT_TRUE(r) << c.line << ": " << r.error().String();
    // The timer follows its block, so it is the last timeline.
    const Timeline& t = *r->back();
    EXPECT_EQ(t.Warn, c.warn) << c.line;
    ASSERT_EQ(t.Alerts.size(), c.alert ? 1u : 0u) << c.line;
    if (c.alert) {
      EXPECT_EQ(t.Alerts[0].TTS, c.tts) << c.line;
      EXPECT_EQ(t.Alerts[0].Sound, c.sound) << c.line;
      EXPECT_EQ(t.Alerts[0].Offset, c.warn) << c.line;
    }
  }
}

TEST(Timers, TakeTheirBlocksZoneClassTagsAndOffAndFollowIt) {
  // Zone, class and off are written after timer One, and off after both timers, so the values can
  // reach them only once the block is complete.
  auto r = parse(R"(timeline "A" [Raid]
timer "One" 10
zone "Halls"
class "Fury"
start fight
timer "Two" 20
off
timeline "B"
start always
timer "Three" 30
)");
  ASSERT_TRUE(r) << r.error().String();
  ASSERT_EQ(r->size(), 5u);
  std::vector<std::string> names;
  for (const auto& t : *r) names.push_back(t->Name);
  // Timers follow their block in written order and come before the next block.
  EXPECT_EQ(names, (std::vector<std::string>{"A", "One", "Two", "B", "Three"}));
  for (int i : {1, 2}) {
    const Timeline& t = *(*r)[i];
    EXPECT_EQ(t.Zone, "Halls");
    EXPECT_EQ(t.Class, std::vector<std::string>{"Fury"});
    EXPECT_EQ(t.Tags.String(), "[Raid]");
    EXPECT_TRUE(t.Off);
  }
  // Position 4 is Three, owned by B: nothing set in A carries over to the next block.
  EXPECT_FALSE((*r)[4]->Off);
  EXPECT_EQ((*r)[4]->Zone, "");
  // A length at the edge of what a time holds stops there, not before it.
  auto edge = afterBegin("timer \"X\" 9223372036.854");
  // parseTime still accepts this length, but less than a second is left up to the maximum, so the
  // extra second has to be cut off.
  ASSERT_TRUE(edge) << edge.error().String();
  EXPECT_EQ(edge->back()->After, core::Duration::max());
}

// A quoted word after the length fails with "expected a word" because its kind is checked before
// its text, while an unquoted soon gets as far as the list of settings. The same check refuses per
// "$x".
TEST(Timers, FailingLines) {
  struct Case {
    std::string_view line, want;
  } cases[] = {
      {"timer \"X\" 30 tts \"go\"", "a timer's tts goes after its warn: warn 10 tts \"...\""},
      {"timer \"X\" 30 sound ping", "a timer's sound goes after its warn: warn 10 tts \"...\""},
      {"timer \"X\"", "a timer is timer \"Name\" <seconds>"},
      {"timer \"X\" soon", "a timer is timer \"Name\" <seconds>"},
      {"timer X 30", "expected the timer's name in quotes"},
      {"timer \"X\" 30 [Raid]", "tags go on the timeline line, or on an entry, cycle, show, alert, when or reset"},
      {"timer \"X\" 30 per target", "per takes a capture, like per $target"},
      {"timer \"X\" 30 per", "expected a word"},
      {"timer \"X\" 30 per \"$x\"", "expected a word"},
      {"timer \"X\" 30 soon", R"(unknown timer setting "soon" (a timer takes warn, color, linger, keep, per, use and cancel))"},
      {"timer \"X\" 30 \"soon\"", "expected a word"},
      {"timer \"X\" 30 warn", "expected seconds"},
      {"timer \"X\" 30 linger x", R"(bad time "x")"},
      {"timer \"X\" 30 warn 5 tts x", "expected the words to say in quotes"},
      {"timer \"X\" 30 warn 5 sound horn", "sound takes chime, siren, ping, alarm"},
      {"timer \"X\" 30 color", "color takes an HTML color name: red, orange, yellow, green, blue, purple, ..."},
      {"timer \"X\" 30 use by nobody", R"(who is me, boss, group, raid, anyone, $capture or "Name")"},
      {"timer \"X\" 30 cancel", "expected what to match (hit, use, cure, absorb, engage, death, chat, emote, line)"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure(afterBegin(c.line)), "line 1: " + std::string(c.want)) << c.line;
}

}  // namespace
}  // namespace vantorel::timeline
