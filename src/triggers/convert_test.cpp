/*
 * Checks the conversion of trigger records into guides at two stages. internal::writeFiles gives
 * the text before the checker's fixes and markOff, so exact lines and comments are compared there.
 * ConvertTriggersWith gives the finished guides, which are mostly read back with
 * timeline::ParseGuide and judged by their sections, items and off switches. The tests build their
 * records from boom() and change a few fields, so an expected difference comes from those fields.
 * The parsed and items helpers turn a finished guide into values that are easy to compare.
 */
#include "triggers/convert.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "timeline/guide.h"

namespace vantorel::triggers {
namespace {

using testing::HasSubstr;
using testing::Not;

constexpr std::string_view kSource = "triggers.json, Mar 5 2026";

// The base record has speech but no tone, pattern trigger and no timer. Its category holds both a
// zone and a version tag: "Zone Name" becomes the file and title, "[Heroic]" goes to the section
// heading.
Trigger boom() {
  return Trigger{.Name = "Boom", .Pattern = "boom", .TTS = "Run", .Sound = "none", .Category = "Zone Name [Heroic]",
                 .ZoneRestricted = true, .Enabled = true};
}

// The guide as written, before the checker's fixes.
constexpr std::string_view kBoomGuide =
    "---\nzone: Zone Name\n---\n\n# Zone Name\n\nConverted from triggers.json, Mar 5 2026.\n\n"
    "## Triggers [Heroic]\n\n```timeline\nstart always\n\n# Boom\ntrigger line /boom/ tts \"Run\"\n```\n";

TEST(ConvertTest, E8_AZoneTriggerGoesToItsZoneGuide) {
  // The raw text is compared as a whole, while the finished text below is compared after parsing,
  // because the later steps may lay the same trigger out differently, for instance under a "###"
  // heading of its own.
  const std::vector<internal::FileWork> raw = internal::writeFiles({boom()}, kSource);
  ASSERT_EQ(raw.size(), 1u);
  EXPECT_EQ(raw[0].out.Path, "zones/Zone Name.md");
  EXPECT_EQ(raw[0].out.Text, kBoomGuide);
  EXPECT_EQ(raw[0].out.Triggers, 1);

  const std::vector<ConvertedFile> files = ConvertTriggersWith({boom()}, kSource);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].Path, "zones/Zone Name.md");
  auto guide = timeline::ParseGuide(files[0].Text);
  ASSERT_TRUE(guide) << guide.error().String();
  EXPECT_EQ(guide->Zone, "Zone Name");
  EXPECT_EQ(guide->Title, "Zone Name");
  ASSERT_EQ(guide->Sections.size(), 1u);
  EXPECT_EQ(guide->Sections[0].Name, "Triggers");
  EXPECT_EQ(guide->Sections[0].Tags.String(), "[Heroic]");
  ASSERT_EQ(guide->Sections[0].Triggers.size(), 1u);
  EXPECT_EQ(guide->Sections[0].Triggers[0].Name, "Boom");
  EXPECT_FALSE(guide->Sections[0].Triggers[0].Off());
  EXPECT_EQ(guide->Sections[0].Triggers[0].FenceText("timeline"), "trigger line /boom/ tts \"Run\"\n");

  // No records means no guides at all, not one empty guide.
  EXPECT_TRUE(ConvertTriggersWith({}, kSource).empty());
}

TEST(ConvertTest, E8_ZoneVersions) {
  struct Case {
    const char* category;
    const char* path;
    const char* title;
    const char* section;  // its heading line
    const char* zoneLine;  // in the block, or ""
  };
  // A version tag can end up in three places. "[Untold 40]" gives the zone a separate "(Untold)"
  // file and stays a tag on the section. "[Weird]" stays in the plain zone's file, turns to round
  // brackets in the heading, and the block names the whole zone text instead. The "\\#FF0000"
  // prefix is dropped from path and title alike.
  const Case cases[] = {
      {"Zone Name [Untold 40]", "zones/Zone Name (Untold).md", "# Zone Name (Untold)\n", "## Triggers [Untold 40]\n",
       ""},
      {"Zone Name [Weird]", "zones/Zone Name.md", "# Zone Name\n", "## Triggers (Weird)\n",
       "zone \"Zone Name [Weird]\"\n"},
      {"\\#FF0000Zone Name", "zones/Zone Name.md", "# Zone Name\n", "## Triggers\n", ""},
      // A category can't lead the file out of its folder.
      {"../../etc/pass:wd", "zones/etcpass - wd.md", "# ../../etc/pass:wd\n", "## Triggers\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.category);
    Trigger t = boom();
    t.Category = c.category;
    const std::vector<ConvertedFile> files = ConvertTriggersWith({t}, kSource);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].Path, c.path);
    EXPECT_THAT(files[0].Text, HasSubstr(c.title));
    EXPECT_THAT(files[0].Text, HasSubstr(c.section));
    // An empty zoneLine in a row means that row makes no claim about a zone line.
    if (*c.zoneLine != '\0') {
      EXPECT_THAT(files[0].Text, HasSubstr(c.zoneLine));
    }
    EXPECT_TRUE(timeline::ParseGuide(files[0].Text)) << files[0].Text;
  }
}

// parsed reads a converted file, failing the test when it doesn't load.
timeline::Guide parsed(const ConvertedFile& f) {
  auto g = timeline::ParseGuide(f.Text);
  // EXPECT is used because the ASSERT macros need a function returning void. The message is built
  // only on failure, so error() isn't asked of a guide that loaded. After a failure the caller
  // gets an empty Guide, which is why callers check sizes before they index.
  EXPECT_TRUE(g) << f.Path << ": " << g.error().String() << "\n" << f.Text;
  return g ? *g : timeline::Guide{};
}

TEST(ConvertTest, GeneralGuidesComeFirstAndShareTheirSection) {
  Trigger general = boom();
  general.Category = "General";
  general.ZoneRestricted = false;
  Trigger none = boom();
  none.Name = "Bang";
  none.Pattern = "bang";
  // Restricted to a zone but with no zone given, this record joins the "General" guide, just like
  // the unrestricted one above.
  none.Category = "";
  Trigger restricted = boom();
  restricted.Name = "Pop";
  restricted.Pattern = "pop";
  restricted.Category = "general";  // zone-restricted to no zone
  Trigger slashes = boom();
  slashes.Category = "../x/y";
  slashes.ZoneRestricted = false;
  const std::vector<ConvertedFile> files = ConvertTriggersWith({boom(), general, none, restricted, slashes}, kSource);
  // Five records make four guides, since general and none share one. Byte order puts "General.md"
  // before "general.md" ("G" is 0x47, "g" is 0x67), then "xy.md", and the zones folder after the
  // general one.
  ASSERT_EQ(files.size(), 4u);
  EXPECT_EQ(files[0].Path, "general/General.md");
  EXPECT_EQ(files[1].Path, "general/general.md");
  EXPECT_EQ(files[2].Path, "general/xy.md");
  EXPECT_EQ(files[3].Path, "zones/Zone Name.md");
  const timeline::Guide g = parsed(files[0]);
  EXPECT_EQ(g.Title, "General");
  EXPECT_EQ(g.Zone, "");
  ASSERT_EQ(g.Sections.size(), 1u);
  EXPECT_EQ(g.Sections[0].Name, "General");
  ASSERT_EQ(g.Sections[0].Triggers.size(), 2u);
  EXPECT_EQ(files[0].Triggers, 2);
  EXPECT_THAT(files[2].Text, HasSubstr("# ../x/y\n"));
}

// items lists "name: fence text" of every trigger item of a converted file.
std::vector<std::string> items(const ConvertedFile& f) {
  std::vector<std::string> out;
  for (const timeline::Section& s : parsed(f).Sections) {
    for (const timeline::Trigger& t : s.Triggers) {
      // The "off " prefix lets one list comparison check order, switch state and written lines
      // together.
      out.push_back((t.Off() ? "off " : "") + t.Name + ": " + t.FenceText("timeline"));
    }
  }
  return out;
}

TEST(ConvertTest, TimersOfOneGuide) {
  Trigger a = boom();
  a.Name = "Adds";
  a.Pattern = "adds come";
  a.TimerName = "Wave";
  a.TimerDuration = 30;
  Trigger same = a;  // the very same timer: written once
  same.Name = "Adds again";
  same.Pattern = "more adds";
  Trigger longer = a;  // the name taken by another length: its own name
  longer.Name = "Big wave";
  longer.Pattern = "big wave";
  longer.TimerDuration = 45;
  Trigger named = a;  // the trigger's name is the timer's: " 2"
  named.Name = "wave";
  named.Pattern = "tiny wave";
  named.TimerDuration = 10;
  // The order of the records decides who gets which name. The first takes "Wave" with 30. The
  // second has an identical timer line, so it just starts that timer. The third differs in length
  // and falls back to its trigger name, "Big wave". The fourth is called "wave", which counts as
  // taken since names are compared in lower case, so it gets "Wave 2".
  const std::vector<ConvertedFile> files = ConvertTriggersWith({a, same, longer, named}, kSource);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_THAT(items(files[0]),
              testing::ElementsAre("Adds: timer \"Wave\" 30\ntrigger line /adds come/ tts \"Run\" timer \"Wave\"\n",
                                   "Adds again: trigger line /more adds/ tts \"Run\" timer \"Wave\"\n",
                                   "Big wave: timer \"Big wave\" 45\n"
                                   "trigger line /big wave/ tts \"Run\" timer \"Big wave\"\n",
                                   "wave: timer \"Wave 2\" 10\ntrigger line /tiny wave/ tts \"Run\" timer \"Wave 2\"\n"));
}

TEST(ConvertTest, SwitchedOffTriggersEachGetTheirOwnOff) {
  // Two switched-off triggers whose last lines are the same, with a
  // switched-on one between them.
  Trigger first = boom();
  first.Enabled = false;
  Trigger on = boom();
  on.Name = "Boom on";
  Trigger second = boom();
  second.Name = "Boom too";
  second.Enabled = false;
  const std::vector<ConvertedFile> files = ConvertTriggersWith({first, on, second}, kSource);
  ASSERT_EQ(files.size(), 1u);
  // The last line alone can't tell the three records apart, so markOff also needs OffLine::nth: 0
  // for the first record and 2 for the third, as two earlier records ended on this line. Matching
  // by line only would switch off the wrong item.
  const std::string line = "trigger line /boom/ tts \"Run\"\n";
  EXPECT_THAT(items(files[0]), testing::ElementsAre("off Boom: " + line, "Boom on: " + line, "off Boom too: " + line));
  EXPECT_THAT(files[0].Text, HasSubstr("### Boom\n#off\n"));
}

TEST(ConvertTest, WhatTheLinesBecome) {
  struct Case {
    const char* name;
    Trigger t;
    std::vector<const char*> want;  // in the guide's text
    std::vector<const char*> notWant;
  };
  Trigger capture = boom();
  capture.TTS = "Run ${who}";
  capture.Pattern = "(?<who>\\w+) booms";
  Trigger refused = boom();
  // The parser refuses this lookahead, so the line must survive as a comment below the reason.
  refused.Pattern = "(?=x)boom";
  Trigger noted = boom();
  noted.Pattern = "bo\nom";
  noted.StartOn = "ability";
  noted.Ability = "Boom";
  // A trigger line can say "by me" but matchFor writes nothing for a list of players, so the names
  // are kept in a note and the line matches anyone.
  noted.AbilityBy = "list";
  noted.AbilityPlayers = {"Ann", "Bo"};
  noted.SharedBy = "Cy";
  noted.Source = "pasted text";
  Trigger nothing = boom();
  // With the tone already "none" and no timer, dropping the speech leaves nothing to do, so a
  // remark replaces the trigger line.
  nothing.TTS = "";
  const Case cases[] = {
      {"captures are written $name", capture, {"tts \"Run $who\""}, {"${who}"}},
      {"a refused pattern stays as comments",
       refused,
       {"#   Couldn't convert this (line 4: ", "): fix it and take out the #s.\n# trigger line /(?=x)boom/"},
       {}},
      {"notes",
       noted,
       {"# Boom\n#   was: only when used by Ann, Bo (now: anyone)\n"
        "#   was: a line break in its pattern, so it never matched (taken out)\n#   shared by Cy\n"
        "#   from pasted text\ntrigger use \"Boom\" tts \"Run\"\n"},
       {}},
      {"nothing to do", nothing, {"# Boom\n#   (nothing to say, sound or show: left out)\n"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<internal::FileWork> raw = internal::writeFiles({c.t}, kSource);
    ASSERT_EQ(raw.size(), 1u);
    for (const char* w : c.want) EXPECT_THAT(raw[0].out.Text, HasSubstr(w));
    for (const char* w : c.notWant) EXPECT_THAT(raw[0].out.Text, Not(HasSubstr(w)));
    // Whatever one trigger holds, the guide loads.
    const std::vector<ConvertedFile> files = ConvertTriggersWith({c.t}, kSource);
    ASSERT_EQ(files.size(), 1u);
    parsed(files[0]);
  }
  Trigger lineBreak = boom();
  // A line break in the cancel pattern is noted in the same words as one in the main pattern.
  lineBreak.CancelPattern = "a\r\nb";
  lineBreak.TimerDuration = 5;
  // This record starts on a log line, where timerLine writes no "per $target", so the setting is
  // lost and must be noted.
  lineBreak.TimerPerTarget = true;
  lineBreak.TimerName = "On $1";
  lineBreak.TimerDisplay = "strip";
  EXPECT_THAT(internal::notes(lineBreak),
              testing::ElementsAre("was: a timer per target (now: one timer)", "was: timer named \"On $1\"",
                                   "was: shown on the timer strip only",
                                   "was: a line break in its pattern, so it never matched (taken out)"));
}

TEST(ConvertTest, MobTriggersGetSectionsOfTheirOwn) {
  Trigger alive = boom();
  alive.Name = "Smash";
  alive.Pattern = "smash";
  alive.Mob = "Gorak";
  alive.MobState = "alive";
  // Copied from alive, but with an empty MobState: its block has the engage start and neither the
  // "stop death boss" nor the "stop idle 30" line.
  Trigger off = alive;
  off.Name = "Stomp";
  off.Pattern = "stomp";
  off.MobState = "";
  off.Enabled = false;
  Trigger idle = alive;
  // Square brackets in the name come out as round ones in the "Left out" line.
  idle.Name = "Nap [1]";
  idle.TTS = "";
  idle.Source = "pasted";
  const std::vector<internal::FileWork> raw = internal::writeFiles({alive, off, idle}, kSource);
  ASSERT_EQ(raw.size(), 1u);
  const std::string& text = raw[0].out.Text;
  EXPECT_THAT(text, HasSubstr("## Smash [Heroic]\n\n```timeline\nstart engage \"Gorak\"\nstop death boss\n"
                              "stop idle 30\n# Smash\ntrigger line /smash/ tts \"Run\"\n```\n"));
  EXPECT_THAT(text, HasSubstr("## Stomp [Heroic]\n#off\n\n```timeline\nstart engage \"Gorak\"\n# Stomp\n"));
  EXPECT_THAT(text, HasSubstr("\nLeft out, Nap (1): no pattern or ability, or nothing to say, sound, show or start; "
                              "from pasted.\n"));
  // The count includes the left-out record, so it is 3 although the guide has two sections.
  EXPECT_EQ(raw[0].out.Triggers, 3);
  const std::vector<ConvertedFile> files = ConvertTriggersWith({alive, off, idle}, kSource);
  ASSERT_EQ(files.size(), 1u);
  const timeline::Guide g = parsed(files[0]);
  ASSERT_EQ(g.Sections.size(), 2u);
  EXPECT_EQ(g.Sections[0].Timelines.front()->Boss, "Gorak");
  // A mob record fills a whole section, so "#off" stands under the section heading and the section
  // itself is off.
  EXPECT_TRUE(g.Sections[1].Off());
}

// A record with a mob but no name a heading can show gets a section named
// after its timer, else its mob, and the guide loads.
TEST(ConvertTest, ANamelessMobRecordIsNamedAfterItsTimerOrMob) {
  struct Case {
    std::string name;
    std::string timer;
    std::string heading;
  };
  // The heading is the record's name if it has visible text, then the timer's name, then the mob.
  // "Smash on $1" is passed over because it holds a capture reference, which leaves "Gorak".
  const Case cases[] = {
      {"", "", "## Gorak [Heroic]\n"},
      {" \t ", "Smash", "## Smash [Heroic]\n"},
      {"", "Smash on $1", "## Gorak [Heroic]\n"},
      {"Stomp", "Smash", "## Stomp [Heroic]\n"},
  };
  for (const Case& c : cases) {
    Trigger t = boom();
    t.Name = c.name;
    // The blanks around the mob must be gone from both the heading and the parsed Boss.
    t.Mob = " Gorak ";
    if (!c.timer.empty()) {
      t.TimerName = c.timer;
      t.TimerDuration = 30;
    }
    const std::vector<ConvertedFile> files = ConvertTriggersWith({t}, kSource);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_THAT(files[0].Text, HasSubstr(c.heading)) << c.name << "/" << c.timer;
    auto g = timeline::ParseGuide(files[0].Text);
    ASSERT_TRUE(g) << g.error().String() << "\n" << files[0].Text;
    ASSERT_EQ(g->Sections.size(), 1u);
    EXPECT_EQ(g->Sections[0].Timelines.front()->Boss, "Gorak");
  }
  // One left out says which it was.
  Trigger quiet = boom();
  // Having neither name nor timer, the left-out record is identified by its mob.
  quiet.Name = "";
  quiet.Mob = "Gorak";
  quiet.TTS = "";
  const std::vector<internal::FileWork> raw = internal::writeFiles({quiet}, kSource);
  ASSERT_EQ(raw.size(), 1u);
  EXPECT_THAT(raw[0].out.Text, HasSubstr("\nLeft out, Gorak: no pattern or ability"));
}

}  // namespace
}  // namespace vantorel::triggers
