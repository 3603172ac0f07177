/*
 * Pins down which edits to a guide count as a change in behaviour and the exact text of a block's
 * dump. The comparison tests build small guides as text, read them with ReadFile and hand the
 * timelines to SameBlocks, first for the yes or no, then for the wording of the error. The last
 * test parses a timeline directly and compares the whole dump, so a change in the order or form of
 * a field shows up there.
 */
#include "timeline/dump.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "testsupport/files.h"
#include "timeline/guide.h"
#include "timeline/parser.h"

namespace vantorel::timeline {
namespace {

// A guide that cannot be read is recorded as a failure and gives an empty list, so the caller can
// go on without touching a missing result. Two such lists would compare as equal, but the test has
// failed by then.
Timelines guideBlocks(std::string_view text) {
  auto r = ReadFile("g.md", text);
  EXPECT_TRUE(r) << text << "\n" << r.error().String();
  return r ? r->Timelines : Timelines{};
}

// A guide of one section whose block runs always and holds the given
// lines, less the fences' closing line.
std::string section(std::string_view lines) {
  // The closing fence follows the lines directly, so the last of them must end in LF or the fence
  // would land on its line.
  return "## Grimgut\n```timeline\nstart always\n" + std::string(lines) + "```\n";
}

TEST(SameBlocks, WhatCountsAsTheSameBehaviour) {
  // Ends in a blank so that a condition can be added right behind it. The raw string spares
  // doubling the backslash in the pattern.
  const std::string yourBreath = R"(trigger line /(?<YOU>\w+) is breathed on/ tts "Run" )";
  struct Case {
    const char* name;
    std::string before;
    std::string after;
    bool same;
  };
  // The cases go in pairs around a border: the condition is dropped under a group named YOU but
  // kept under "you", and kept when "$you" is quoted. For lists, another begin pattern passes
  // while a second begin line does not, as the dump holds their number. The items case has no
  // start line in its second guide, yet is expected to match a block that says "start always".
  const Case cases[] = {
      {"trigger order", section("trigger line /a/ tts \"A\"\ntrigger line /b/ tts \"B\"\n"),
       section("trigger line /b/ tts \"B\"\ntrigger line /a/ tts \"A\"\n"), true},
      {"triggers moved into untagged items",
       section("trigger line /a/ tts \"A\"\ntrigger line /b/ tts \"B\"\n"),
       "## Grimgut\n\n### A\n```timeline\ntrigger line /a/ tts \"A\"\n```\n"
       "### B\nNotes.\n```timeline\ntrigger line /b/ tts \"B\"\n```\n",
       true},
      {"(?i) written or not", section("trigger line /Adds/ tts \"A\"\n"),
       section("trigger line /(?i)Adds/ tts \"A\"\n"), true},
      {"text against regex", section("trigger line \"Adds\" tts \"A\"\n"), section("trigger line /Adds/ tts \"A\"\n"),
       false},
      {"if $you is me under a YOU group", section(yourBreath + "if $you is me\n"), section(yourBreath + "\n"), true},
      {"if $you is me under a you group",
       section("trigger line /(?<you>\\w+) is breathed on/ tts \"Run\" if $you is me\n"),
       section("trigger line /(?<you>\\w+) is breathed on/ tts \"Run\"\n"), false},
      {"\"$you\" quoted", section(yourBreath + "if \"$you\" is me\n"), section(yourBreath + "\n"), false},
      {"card case", section("trigger line /a/ bar \"Go\" card \"Boss\"\n"),
       section("trigger line /a/ bar \"Go\" card \"boss\"\n"), true},
      {"#off", section("trigger line /a/ tts \"A\"\n"), "#off\n" + section("trigger line /a/ tts \"A\"\n"), false},
      {"a list's begin pattern", section("show \"Hexed\" per $who\n  begin line /(?<who>\\w+) is hexed/\n"),
       section("show \"Hexed\" per $who\n  begin line /(?<who>\\w+) was hexed/\n"), true},
      {"a list's number of begins", section("show \"Hexed\" per $who\n  begin line /(?<who>\\w+) is hexed/\n"),
       section("show \"Hexed\" per $who\n  begin line /(?<who>\\w+) is hexed/\n  begin line /(?<who>\\w+) hexed/\n"),
       false},
      {"a changed timer length", section("timer \"Adds\" 30\n"), section("timer \"Adds\" 31\n"), false},
      {"blocks in another order",
       section("trigger line /a/ tts \"A\"\n") + "## Grubnak\n```timeline\nstart engage \"Grubnak\"\n```\n",
       "## Grubnak\n```timeline\nstart engage \"Grubnak\"\n```\n" + section("trigger line /a/ tts \"A\"\n"), true},
  };
  for (const Case& c : cases) {
    const auto r = SameBlocks(guideBlocks(c.before), guideBlocks(c.after));
    // The error is read only when there is one, as a successful result holds no message to print.
    EXPECT_EQ(r.has_value(), c.same) << c.name << (r ? "" : "\n" + r.error().message());
  }
}

TEST(SameBlocks, SaysHowTheyDiffer) {
  const Timelines one = guideBlocks(section("trigger line /a/ tts \"A\"\n"));
  const Timelines two = guideBlocks(section("trigger line /a/ tts \"A\"\ntimer \"Adds\" 30\n"));
  // The counts differ, so the comparison ends there and the message names no block.
  auto r = SameBlocks(one, two);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "1 blocks before, 2 after");

  r = SameBlocks(one, guideBlocks(section("trigger line /a/ tts \"B\"\n")));
  ASSERT_FALSE(r);
  // The head is the same on both sides, since only the spoken text changes from A to B. It shows
  // start=- beside always=true: a block that always runs has no start match.
  const std::string head = "\"Grimgut\" zone=\"\" start=- always=true fight=false class=[] idle=0s after=0s per=\"\" "
                           "boss=\"\" color=\"\" tags= off=false timer=false keep=false warn=0s linger=0s\n";
  const std::string alert = "alert on \"\" 0s line|\"\"|||a tts=\"{}\" bar=\"\" for=0s color=\"\" sound=\"\" if=[] "
                            "do=[] when=false timer=\"\" tags= off=false card=\"\"";
  // The alert text is a string made at run time, so fmt needs fmt::runtime to take it as a format.
  // Only its tts field holds a placeholder. The last alert line carries no LF, so the one before
  // "now:" comes from the message itself.
  EXPECT_EQ(r.error().message(), "a block differs:\n" + head + fmt::format(fmt::runtime(alert), "A") + "\nnow:\n" +
                                     head + fmt::format(fmt::runtime(alert), "B"));
}

// Every part of a block in the dump's fixed order and form.
TEST(BlockSig, WritesEveryPartInItsForm) {
  // The lines added here supply what the dump's later parts need: a list, a one-value show, a map
  // and two "when" lines. They follow the file's text directly, so boss.timeline has to end in LF.
  auto r = Parse(testsupport::ReadAll(testsupport::TestData("timeline/boss.timeline")) + R"(stop idle 45
show "Hexed" per $player text "$player" countdown
  begin hit "Hex" on $player
  end cure "Hex"
  timeout 30
show "Phase" color red
map "Calls"
  blue "Left"
  Red "Right"
when line /(?<YOU>\w+) is hexed/ set "Phase" "Two" if $you is me if ${Spirits:killed} >= 5
when line /x/ add "Phase" count -1.5 [Raid]
)");
  ASSERT_TRUE(r) << r.error().String();
  // Checked before front() is used, which is undefined on an empty list.
  ASSERT_EQ(r->size(), 1u);
  // Blanks at line ends matter: lines that end with an empty tag list close with one, so an editor
  // that trims them breaks this test. The first "when" line shows liveIfs at work, with "$you is
  // me" gone and the ${Spirits:killed} condition left. Alerts appear as after, at, before, on
  // because they are sorted as text, not by their place in the guide.
  EXPECT_EQ(internal::blockSig(*r->front()),
            R"("Grimgut the Tasteless" zone="Halls of Fate" start=engage|"Grimgut the Tasteless"||| always=false fight=false class=[] idle=45s after=0s per="" boss="Grimgut the Tasteless" color="#ffa500" tags=[Raid] off=false timer=false keep=false warn=0s linger=0s
stop death|"boss"|||
entry "Searing Breath" 20s use|"Searing Breath"|boss|| once=0s 4s/4s opt=false seen=false 
entry "Enrage" 2m0s - once=0s 3s/3s opt=true seen=false 
loop 14s 1m6.6s 3 
entry "Grublings" 0s engage|"a Grubling"||| once=0s 5s/15s opt=false seen=true 
entry "Slam" 56s hit|"Ground Slam"||me| once=0s 3s/3s opt=false seen=false 
reset emote|""|||grimgut roars "Searing Breath"
track "Hexed" "player" "" 1 1 30s 0s false "$player" true false ""
static "Phase" "" "#ff0000"
map "Calls" map["blue":"Left" "red":"Right"]
alert after "enrage" 10s - tts="" bar="Burn" for=0s color="" sound="" if=[] do=[] when=false timer="" tags= off=false card="raid calls"
alert at "Grublings" 0s - tts="" bar="" for=0s color="" sound="ping" if=[] do=[] when=false timer="" tags=[Heroic] off=false card=""
alert before "Searing Breath" 5s - tts="Breath soon" bar="MOVE OUT" for=3s color="#ff0000" sound="" if=[] do=[] when=false timer="" tags= off=false card=""
alert on "" 0s line|""|||(?<YOU>\w+) is hexed tts="" bar="" for=0s color="" sound="" if=[{{"${Spirits:killed}" false} {"5" false} >=}] do=["set \"Phase\" \"value\" {\"Two\" true} 0"] when=true timer="" tags= off=false card=""
alert on "" 0s line|""|||x tts="" bar="" for=0s color="" sound="" if=[] do=["add \"Phase\" \"count\" {\"\" false} -1.5"] when=true timer="" tags=[Raid] off=false card="")");
}

}  // namespace
}  // namespace vantorel::timeline
