/*
 * Parses short pieces of timeline text and compares the outcome with the group readers' rules for
 * cycles, shows and maps. Each test first reads a well-formed text and checks the resulting fields
 * one by one, then a table of faulty texts is checked for its exact messages. The shared helpers
 * do the parsing and build the expected failure, so the tests hold no parser state between cases.
 * In each table the faulty line is the last one of its text, which the expected failure relies on.
 */
#include "timeline/groups.h"

#include <chrono>

#include <gtest/gtest.h>

#include "timeline/testing/parse.h"

namespace vantorel::timeline {
namespace {

using namespace std::chrono_literals;
using parsetest::afterBegin;
using parsetest::atLastLine;
using parsetest::failure;

// Covers how times written for the first cycle become offsets. The earliest written time turns
// into the cycle's From and is taken off each entry, so 0:14 and 1:10 are stored as From 14 s with
// entries at 0 s and 56 s.
TEST(Cycles, EntriesAreWrittenAtTheFirstCyclesTimes) {
  auto r = afterBegin("cycle every 66.6 [Raid]\n  0:14 \"A\" sync hit [Heroic]\n  1:10 \"B\" sync hit\n"
                      "cycle every 3:00 times 2 every 2:00\n  0:05 \"C\"");
  // A fatal assertion, because the dereference below needs a parsed result. The error text is
  // built just when the assertion fails.
  ASSERT_TRUE(r) << r.error().String();
  const Timeline& t = *r->front();
  ASSERT_EQ(t.Loops.size(), 2u);
  const Loop& l = t.Loops[0];
  EXPECT_EQ(l.Every, 66600ms);
  // Without a times setting the count stays 0, which sets an unlimited cycle apart from one with a
  // written count, as times 0 is refused below.
  EXPECT_EQ(l.Times, 0);
  EXPECT_EQ(l.From, 14s);
  EXPECT_EQ(l.Tags.String(), "[Raid]");
  EXPECT_EQ(l.Line, 1);
  ASSERT_EQ(l.Entries.size(), 2u);
  EXPECT_EQ(l.Entries[0].At, 0s);
  EXPECT_EQ(l.Entries[1].At, 56s);
  EXPECT_EQ(l.Entries[0].Sync->Name, "A");
  EXPECT_EQ(l.Entries[0].Tags.String(), "[Heroic]");
  // Entries indented under a cycle belong to that cycle and must not show up among the timeline's
  // own entries as well.
  EXPECT_TRUE(t.Entries.empty());
  // A repeat replaces.
  EXPECT_EQ(t.Loops[1].Every, 120s);
  // The second every replaced the period alone: the times 2 written between the two is kept.
  EXPECT_EQ(t.Loops[1].Times, 2);
  // The index is the cycle's place in Loops, counted from 0.
  EXPECT_EQ(t.Loops[1].index, 1);
  EXPECT_EQ(t.Loops[1].From, 5s);
}

TEST(Cycles, FailingLines) {
  // Rows worth keeping when editing: 99999999999999999999 doesn't fit in 64 bits, and 0.0004
  // seconds is less than one millisecond, so it gets the same message as a missing every. The row
  // with Twice shows that the word is lower-cased before it is quoted in the message.
  struct Case {
    std::string_view lines, want;
  } cases[] = {
      {"cycle every 60 times 0", "times takes a whole number"},
      {"cycle every 60 times 1.5", "times takes a whole number"},
      {"cycle every 60 times -2", "times takes a whole number"},
      {"cycle every 60 times 99999999999999999999", "times takes a whole number"},
      {"cycle every 60 times", "times takes a whole number"},
      {"cycle times 2", "a cycle needs every <seconds>"},
      {"cycle every 0.0004", "a cycle needs every <seconds>"},
      {"cycle", "a cycle needs every <seconds>"},
      {"cycle every", "expected seconds"},
      {"cycle every soon", R"(bad time "soon")"},
      {"cycle \"adds\" every 60", "a cycle has no name: say what it is in a comment above it"},
      {"cycle every 60 from 0:10", "a cycle starts at its first line's time: no from"},
      {"cycle every 60 Twice", R"(unknown cycle setting "twice" (a cycle takes every and times))"},
      {"cycle every 60 /x/", "expected a word"},
      {"cycle every 60\n  +11 \"Roar\"", "a cycle's lines are at the first cycle's times (0:25), not +offsets"},
      {"cycle every 60\n  hit \"Roar\"", "a cycle's line is <time> \"name\" ..."},
      {"cycle every 60\n  \"0:10\" \"Roar\"", "a cycle's line is <time> \"name\" ..."},
      {"cycle every 60\n  0:10 Roar", "expected an entry name in quotes"},
  };
  for (const auto& c : cases) {
    const std::string text = "0:01 \"X\"\n" + std::string(c.lines);
    EXPECT_EQ(failure(afterBegin(text)), atLastLine(text, c.want)) << c.lines;
  }
}

// One text with four shows covers both kinds: those with per end up in Tracks, the others in
// Statics. It mixes upper and lower case in BEGIN, KEY, Color and $Player to prove that setting
// words and capture names ignore case.
TEST(Shows, ListsAndOneValueShows) {
  auto r = afterBegin(R"(show "Hexed" per $Player [Raid]
  begin hit "Hex" on $player
  BEGIN emote "hexes"
  end cure "Hex"
  timeout 30
  idle 1:00
  sort KEY
  text "$target burns" countdown
  replace
  color "#1F4FBF"
show "Trio" per "$player $mob" text "$mob" color red countdown
  begin line /x/
  timeout 5
show "Spirits" text "Killed $killed of 5" color purple [Heroic]
show "Phase"
  text "Phase $value"
  Color $shade
)");
  ASSERT_TRUE(r) << r.error().String();
  const Timeline& t = *r->front();
  ASSERT_EQ(t.Tracks.size(), 2u);
  const Track& hexed = t.Tracks[0];
  EXPECT_EQ(hexed.Name, "Hexed");
  // A single capture is stored as Key, lower-cased and without its dollar sign. A quoted per text
  // goes to KeyText instead and leaves Key empty, as the second list shows, so one of the two is
  // empty in both lists.
  EXPECT_EQ(hexed.Key, "player");
  EXPECT_EQ(hexed.KeyText, "");
  EXPECT_EQ(hexed.Tags.String(), "[Raid]");
  // Repeated begin lines add up in file order, unlike a cycle's repeated every, where the last one
  // wins.
  ASSERT_EQ(hexed.Begin.size(), 2u);
  EXPECT_EQ(hexed.Begin[0].On, "$player");
  EXPECT_EQ(hexed.Begin[1].Text, "hexes");
  ASSERT_EQ(hexed.End.size(), 1u);
  EXPECT_EQ(hexed.Timeout, 30s);
  EXPECT_EQ(hexed.Idle, 60s);
  EXPECT_TRUE(hexed.SortByKey);
  EXPECT_EQ(hexed.Show, "$target burns");
  EXPECT_TRUE(hexed.Countdown);
  EXPECT_TRUE(hexed.Replace);
  // Colors are normalized to lower-case hex: a hex value is lower-cased, and a color word is
  // turned into its hex value, such as red into #ff0000. A capture such as $shade is kept as
  // written.
  EXPECT_EQ(hexed.Color, "#1f4fbf");
  const Track& trio = t.Tracks[1];
  EXPECT_EQ(trio.Key, "");
  EXPECT_EQ(trio.KeyText, "$player $mob");
  EXPECT_EQ(trio.Show, "$mob");
  EXPECT_EQ(trio.Color, "#ff0000");
  EXPECT_TRUE(trio.Countdown);
  EXPECT_FALSE(trio.SortByKey || trio.Replace);
  ASSERT_EQ(t.Statics.size(), 2u);
  EXPECT_EQ(t.Statics[0].Show, "Killed $killed of 5");
  EXPECT_EQ(t.Statics[0].Color, "#800080");
  EXPECT_EQ(t.Statics[0].Tags.String(), "[Heroic]");
  EXPECT_EQ(t.Statics[1].Show, "Phase $value");
  EXPECT_EQ(t.Statics[1].Color, "$shade");
  EXPECT_EQ(t.Statics[1].Line, 15);
}

TEST(Shows, FailingLines) {
  // The rows pair a show without per against one with per, since the same word can be valid in one
  // and refused in the other. Begin and sort get a message that names the show and suggests per,
  // while countdown on a line of its own is unknown in both.
  struct Case {
    std::string_view lines, want;
  } cases[] = {
      {"show Hexed", "expected the show's name in quotes"},
      {"show \"X\" per player",
       "per takes a capture, like per $player, or a text of captures, like per \"$target · $ability\""},
      {"show \"X\" per \"player\"",
       "per takes a capture, like per $player, or a text of captures, like per \"$target · $ability\""},
      {"show \"X\" per",
       "per takes a capture, like per $player, or a text of captures, like per \"$target · $ability\""},
      {"show \"Cures\" countdown", R"(unexpected "countdown" (on a show's line: text, color, countdown))"},
      {"show \"X\" per $p sort", R"(unexpected "sort" (on a show's line: text, color, countdown))"},
      {"show \"X\" text", "expected the text to show in quotes"},
      {"show \"X\" \"Y\"", "expected a word"},
      {"show \"Phase\"\n  begin hit", R"(begin is for a list: show "Phase" per $player)"},
      {"show \"Phase\"\n  Sort key", R"(sort is for a list: show "Phase" per $player)"},
      {"show \"Phase\"\n  text \"a\" b", R"(unexpected "b")"},
      {"show \"Phase\"\n  countdown", R"(unknown setting "countdown" (a show takes text and color))"},
      {"show \"Phase\"\n  text \"a\" [Raid]",
       "tags go on the timeline line, or on an entry, cycle, show, alert, when or reset"},
      {"show \"Phase\"\n  \"text\"", "expected a word"},
      {"show \"L\" per $p\n  countdown",
       R"(unknown setting "countdown" (a show with per takes begin, end, timeout, idle, sort key, text, replace, color))"},
      {"show \"L\" per $p\n  sort", "expected a word"},
      {"show \"L\" per $p\n  sort name", "sort takes key (rows in key order; without it, oldest first)"},
      {"show \"L\" per $p\n  show \"x\"", "in a show, the text is text \"...\": text \"Cursed: $player\""},
      {"show \"L\" per $p\n  timeout", "expected seconds"},
      {"show \"L\" per $p\n  idle x", R"(bad time "x")"},
      {"show \"L\" per $p\n  replace now", R"(unexpected "now")"},
      {"show \"L\" per $p\n  text \"a\" countdown now", R"(unexpected "now")"},
      {"show \"L\" per $p\n  begin", "expected what to match (hit, use, cure, absorb, engage, death, chat, emote, line)"},
      {"show \"L\" per $p\n  end hit \"x\" by", "expected who"},
      {"show \"L\" per $p\n  begin hit [Raid]",
       "tags go on the timeline line, or on an entry, cycle, show, alert, when or reset"},
  };
  for (const auto& c : cases) {
    const std::string text = "0:01 \"X\"\n" + std::string(c.lines);
    EXPECT_EQ(failure(afterBegin(text)), atLastLine(text, c.want)) << c.lines;
  }
}

// Keys are lower-cased but answers keep their case. The blank line inside the text doesn't end the
// group, and at:1:20 is read as a single word rather than as a time.
TEST(Maps, KeysAndAnswers) {
  auto r = afterBegin("map \"Calls\"\n  Call \"blue\"\n\n  \"a key with spaces\" \"an Answer\"\n  at:1:20 Go\n");
  ASSERT_TRUE(r) << r.error().String();
  const Map& m = r->front()->Maps.at(0);
  EXPECT_EQ(m.Name, "Calls");
  EXPECT_EQ(m.Line, 1);
  EXPECT_EQ(m.Entries, (std::map<std::string, std::string>{
                           {"call", "blue"}, {"a key with spaces", "an Answer"}, {"at:1:20", "Go"}}));
  // The first row proves that duplicates are looked for after lower-casing: Call and call are the
  // same key, and the message quotes the lower-cased form.
  struct Case {
    std::string_view lines, want;
  } cases[] = {
      {"map \"Calls\"\n  Call \"blue\"\n  call \"red\"", R"(map "Calls" has "call" twice)"},
      {"map \"Calls\"\n  Vorlaxa", "a map line is a key and its value: Vorlaxa \"Telmirad\""},
      {"map \"Calls\"\n  /x/ y", "a map line is a key and its value: Vorlaxa \"Telmirad\""},
      {"map \"Calls\"\n  x /y/", "a map line is a key and its value: Vorlaxa \"Telmirad\""},
      {"map \"Calls\"\n  a b c", R"(unexpected "c")"},
      {"map \"Calls\"\n  a b [Raid]", "tags go on the timeline line, or on an entry, cycle, show, alert, when or reset"},
      {"map \"Calls\" [Raid]", "tags go on the timeline line, or on an entry, cycle, show, alert, when or reset"},
      {"map Calls", "expected a map name in quotes"},
      {"map \"Calls\" x", R"(unexpected "x")"},
  };
  for (const auto& c : cases) {
    const std::string text = "0:01 \"X\"\n" + std::string(c.lines);
    EXPECT_EQ(failure(afterBegin(text)), atLastLine(text, c.want)) << c.lines;
  }
}

}  // namespace
}  // namespace vantorel::timeline
