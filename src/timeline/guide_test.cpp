/*
 * Feeds guide texts to the parser and checks the tree that comes out: a Guide holds sections, and
 * a section holds its fences, its timelines and its ### triggers. Much of it is about sharing, as
 * a trigger's alerts and timers are the very objects held by the section's timelines, and about
 * how far an #off reaches. Texts that must parse go through parsed, texts that must not go through
 * failure. The last test covers the zone query, the choice of format by file name and the joining
 * of fence texts.
 */
#include "timeline/guide.h"

#include <string>
#include <string_view>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testsupport/files.h"

namespace vantorel::timeline {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::string fixture(std::string_view name) {
  return testsupport::ReadAll(testsupport::TestData(std::string("timeline/") + std::string(name)));
}

// An error is recorded but doesn't end the test; the caller then gets an empty Guide.
Guide parsed(std::string_view text) {
  auto g = ParseGuide(text);
  EXPECT_TRUE(g) << g.error().String();
  return g ? *std::move(g) : Guide();
}

// The error's text, or "(parsed)" when there was none, so that a text wrongly accepted shows up as
// a mismatch.
std::string failure(std::string_view text) {
  auto g = ParseGuide(text);
  return g ? "(parsed)" : g.error().String();
}

TEST(ParseGuide, ReadsAZoneGuideRecordByRecord) {
  const Guide g = parsed(fixture("halls.md"));
  EXPECT_EQ(g.Title, "Halls of Fate");
  EXPECT_EQ(g.Zone, "Halls of Fate");
  EXPECT_THAT(g.Flags, ElementsAre("ordered"));
  ASSERT_TRUE(g.VL);
  EXPECT_EQ(*g.VL, (VLValues{{"from", "Ann Smith"}, {"id", "1a2b3c4d"}}));
  EXPECT_EQ(g.Info, "Notes for the zone.");

  ASSERT_EQ(g.Sections.size(), 1u);
  const Section& s = g.Sections[0];
  EXPECT_EQ(s.Name, "Grimgut the Tasteless");
  ASSERT_EQ(s.Tags.Zones.size(), 1u);
  EXPECT_THAT(s.Tags.Zones[0].Words, ElementsAre("heroic"));
  EXPECT_THAT(s.Bullets, ElementsAre("tank faces him away"));
  EXPECT_EQ(s.Line, 10);

  ASSERT_EQ(s.Timelines.size(), 1u);
  const Timeline& b = *s.Timelines[0];
  EXPECT_EQ(b.Name, "Grimgut the Tasteless");
  EXPECT_EQ(b.Zone, "Halls of Fate");
  ASSERT_TRUE(b.Start);
  EXPECT_EQ(b.Start->Kind, MatchKind::kEngage);
  EXPECT_EQ(b.Boss, "Grimgut the Tasteless");
  ASSERT_EQ(b.Stops.size(), 1u);
  EXPECT_EQ(b.Stops[0].Kind, MatchKind::kDeath);
  EXPECT_EQ(b.Stops[0].Name, "boss");
  EXPECT_EQ(b.Idle, 30s);
  EXPECT_EQ(b.Line, 13);
  ASSERT_EQ(b.Entries.size(), 1u);
  EXPECT_EQ(b.Entries[0].Name, "Slam");
  EXPECT_EQ(b.Entries[0].At, 30s);
  EXPECT_EQ(b.Entries[0].Early, 4s);
  EXPECT_EQ(b.Entries[0].Late, 4s);
  // Entries inside a loop are held by the loop alone: the block's own list above has only Slam.
  ASSERT_EQ(b.Loops.size(), 1u);
  EXPECT_EQ(b.Loops[0].From, 45s);
  ASSERT_EQ(b.Loops[0].Entries.size(), 1u);
  const Entry& adds = b.Loops[0].Entries[0];
  EXPECT_EQ(adds.Name, "Adds");
  EXPECT_EQ(adds.At, 0s);
  EXPECT_EQ(adds.Early, 5s);
  EXPECT_EQ(adds.Late, 15s);
  EXPECT_TRUE(adds.SeenOnly);
  // The trigger below is off, which turns off its alert but not the block that holds it.
  EXPECT_FALSE(b.Off);

  ASSERT_EQ(s.Triggers.size(), 1u);
  const Trigger& t = s.Triggers[0];
  EXPECT_EQ(t.Name, "Marked");
  EXPECT_TRUE(t.Off());
  ASSERT_TRUE(t.VL);
  EXPECT_EQ(*t.VL, (VLValues{{"fp", "abcd"}}));
  // A vl comment is kept twice, as raw text here and as split keys in VL.
  EXPECT_THAT(t.Hidden, ElementsAre("vl fp=abcd"));
  ASSERT_EQ(t.Alerts.size(), 1u);
  const Alert& a = *t.Alerts[0];
  EXPECT_EQ(a.Kind, AlertKind::kOn);
  EXPECT_TRUE(a.Off);
  ASSERT_EQ(a.Tags.Zones.size(), 1u);
  EXPECT_THAT(a.Tags.Zones[0].Words, ElementsAre("raid"));
  // The trigger's alert is the block's own.
  ASSERT_EQ(b.Alerts.size(), 2u);
  // Addresses are compared, not contents: a copy with equal fields would fail.
  EXPECT_EQ(&b.Alerts[1], &a);
  // Although the alert lives in the shared block, the fence text is still the trigger's own line
  // only.
  EXPECT_EQ(t.FenceText("timeline"),
            "trigger line /(?<YOU>\\w+) is marked/ tts \"Run\" bar \"Marked!\" 3s color orchid\n");
}

TEST(ParseGuide, Failures) {
  const struct {
    std::string_view text;
    std::string_view want;
  } cases[] = {
      {"---\nzone: x\n", "line 1: the --- at the top isn't closed"},
      {"---\nclass: Baker\n---\n", "line 2: \"Baker\" isn't a class, pair or archetype"},
      {"---\nclass:\n---\n", "line 2: \"\" isn't a class, pair or archetype"},
      {"# T\n```timeline\nstart always\n```\n", "line 2: a timeline block goes under a ## heading, which names it"},
      {"### Early\n", "line 1: a ### trigger goes under a ## heading, whose block it's in"},
      {"## [Raid]\n", "line 1: a ## heading needs a name"},
      {"## A\n### [Heroic]\n", "line 2: a ### heading needs a name"},
      {"## A [Nowhere]\n", "line 1: unknown tag [Nowhere]: a zone version (" /* rest from the tag rules */},
      // An unclosed fence in a text ending with LF is reported at the line
      // after the last text line.
      {"## A\n```text\nx\n", "line 4: a ``` block isn't closed"},
      {"## A\n### T [Raid]\n```timeline\ntrigger line \"x\" [Heroic] tts \"y\"\n```\n",
       "line 4: tags go on the ### heading or on its lines, not both"},
      {"## A\n```timeline\ntimeline \"x\"\n```\n", ""},
      {"## A\n### T\n```timeline\n0:30 \"Slam\"\n```\n", ""},
      // Timer names are unique across the whole guide.
      {"## A\n```timeline\nstart always\ntimer \"T\" 10\n```\n## B\n```timeline\nstart always\ntimer \"T\" 10\n```\n",
       "line 9: two timers named \"T\""},
  };
  for (const auto& c : cases) {
    const std::string got = failure(c.text);
    // An empty want means that the text must fail with whatever message. It needs its own branch
    // because every string starts with "", so a parsed text would pass the prefix check.
    if (c.want.empty()) {
      EXPECT_NE(got, "(parsed)") << c.text;
    } else {
      // Only the beginning is compared, which lets a case leave out the tail of a long message.
      EXPECT_TRUE(got.starts_with(c.want)) << c.text << "\n got " << got;
    }
  }
}

TEST(ParseGuide, FencesByTheirInfoText) {
  const Guide g = parsed(
      "## A\n"
      "```Timeline\nstart always\n```\n"
      "```timeline x\nnot code\n```\n"
      "```\nplain\n```\n"
      "```text\nopen\n```timeline\n");
  const Section& s = g.Sections[0];
  // Four and not five: the final ```timeline line ends the open text fence and starts none of its
  // own.
  ASSERT_EQ(s.Fences.size(), 4u);
  EXPECT_EQ(s.Fences[0].Lang, "timeline");
  // The whole info text is the language, so "timeline x" is not "timeline" and its content is
  // never parsed as a block; "not code" would otherwise be an error.
  EXPECT_EQ(s.Fences[1].Lang, "timeline x");
  EXPECT_EQ(s.Fences[1].Text, "not code\n");
  EXPECT_EQ(s.Fences[2].Lang, "text");
  EXPECT_EQ(s.Fences[2].Line, 8);
  // A timeline opening line inside an open fence closes it.
  EXPECT_EQ(s.Fences[3].Text, "open\n");
  ASSERT_EQ(s.Timelines.size(), 1u);
  EXPECT_TRUE(s.Timelines[0]->Always);
}

TEST(ParseGuide, WhatEachLineIs) {
  const Guide g = parsed(
      "---\nzone: \"Sanctum\"\nclass: 'Priest'\nother\n---\n"
      "# Title\n"
      "# Second title\n"
      "#off #Ordered\n"
      "#off and words\n"
      "  <!-- note -->\n"
      "<!-- vl id=1 -->\n"
      "<!-- vl id=2 from=x -->\n"
      "#### deep\n"
      "##close\n"
      "* star\n"
      "## Boss\n"
      "# Not a title\n"
      "   ## indented\n");
  EXPECT_EQ(g.Title, "Title");
  EXPECT_EQ(g.Zone, "Sanctum");
  // Either kind of quote is taken off a front matter value, and the line "other", which has no
  // colon, is passed over without an error.
  EXPECT_EQ(g.Class, "Priest");
  // Flags are lower-cased. "#off and words" adds none, because a line with ordinary words in it is
  // text and lands in Info.
  EXPECT_THAT(g.Flags, ElementsAre("off", "ordered"));
  EXPECT_THAT(g.Hidden, ElementsAre("note", "vl id=1", "vl id=2 from=x"));
  // Of two vl lines the later id wins, 2 over 1.
  EXPECT_EQ(*g.VL, (VLValues{{"from", "x"}, {"id", "2"}}));
  EXPECT_EQ(g.Info, "# Second title\n#off and words\n#### deep\n##close\n* star");
  // A bullet is listed here and also stays in Info with its marker.
  EXPECT_THAT(g.Bullets, ElementsAre("star"));
  ASSERT_EQ(g.Sections.size(), 1u);
  // Only the guide's top part can hold the title, and a heading must start at the first column, so
  // both lines are plain text of the section.
  EXPECT_EQ(g.Sections[0].Info, "# Not a title\n   ## indented");
  EXPECT_FALSE(g.Sections[0].VL);
  EXPECT_TRUE(g.Off());

  const Guide empty = parsed("");
  EXPECT_EQ(empty.Title, "");
  EXPECT_THAT(empty.Sections, IsEmpty());
  EXPECT_EQ(empty.Info, "");
  // Front matter has to open on the very first line. After a blank one the --- is ordinary text
  // and needs no closing, and the blank itself is dropped.
  EXPECT_EQ(parsed("\n---\nx").Info, "---\nx");
}

TEST(ParseGuide, TriggersShareTheSectionsBlock) {
  const Guide g = parsed(
      "## Adds [Heroic]\n"
      "### One\n```timeline\ntrigger line \"a\" tts \"A\"\n```\n"
      "### Two\n```timeline\ntrigger line \"b\" tts \"B\" timer \"T\"\ntimer \"T\" 10 use\n```\n");
  const Section& s = g.Sections[0];
  ASSERT_EQ(s.Timelines.size(), 2u);
  const Timeline& b = *s.Timelines[0];
  EXPECT_EQ(b.Name, "Adds");
  // Neither trigger gives a start, so the block they share always runs.
  EXPECT_TRUE(b.Always);
  // The block's line is that of the first ```timeline opening, here under "### One".
  EXPECT_EQ(b.Line, 3);
  ASSERT_EQ(s.Triggers.size(), 2u);
  ASSERT_EQ(s.Triggers[0].Alerts.size(), 1u);
  EXPECT_EQ(s.Triggers[0].Alerts[0]->TTS, "A");
  EXPECT_THAT(s.Triggers[0].Timers, IsEmpty());
  ASSERT_EQ(s.Triggers[1].Timers.size(), 1u);
  // A timer defined in a trigger's fence becomes a timeline of the section, after the block, and
  // the trigger refers to that same object.
  EXPECT_EQ(s.Triggers[1].Timers[0], s.Timelines[1]);
  EXPECT_EQ(s.Triggers[1].Alerts[0]->TTS, "B");
  EXPECT_TRUE(g.IsList());

  // A block with an engage start of its own keeps it.
  const Guide own = parsed(
      "## Boss\n```timeline\nstart engage \"Boss\"\n```\n### T\n```timeline\ntrigger line \"x\" tts \"y\"\n```\n");
  // The trigger's fence has no start but joins a block that does, so it must not turn the block
  // into an always running one.
  EXPECT_FALSE(own.Sections[0].Timelines[0]->Always);
  EXPECT_FALSE(own.IsList());
}

TEST(ParseGuide, OffFlags) {
  // Section A has its own block with timer T, one trigger that is off and one that is on; B has a
  // bare block. The same body is parsed with and without an #off under the title.
  const std::string body =
      "## A\n```timeline\nstart always\ntimer \"T\" 10\n```\n"
      "### Off\n#off\n```timeline\ntrigger line \"x\" timer \"T\"\ntimer \"U\" 5\n```\n"
      "### On\n```timeline\ntrigger line \"y\" tts \"y\"\n```\n"
      "## B\n```timeline\nstart always\n```\n";
  // Under the title every section is off, block and timers.
  const Guide all = parsed("# G\n#off\n" + body);
  for (const Section& s : all.Sections) {
    EXPECT_TRUE(s.Off()) << s.Name;
    for (const auto& t : s.Timelines) EXPECT_TRUE(t->Off) << s.Name << " " << t->Name;
  }
  // Under a ### its alerts only.
  const Guide one = parsed(body);
  const Section& a = one.Sections[0];
  EXPECT_FALSE(a.Off());
  for (const auto& t : a.Timelines) EXPECT_FALSE(t->Off) << t->Name;
  EXPECT_TRUE(a.Triggers[0].Alerts[0]->Off);
  // The trigger that is off starts T and defines U, yet its one listed timer stays on.
  ASSERT_EQ(a.Triggers[0].Timers.size(), 1u);
  EXPECT_FALSE(a.Triggers[0].Timers[0]->Off);
  EXPECT_FALSE(a.Triggers[1].Alerts[0]->Off);
  // A section's own #off, wherever it stands in its part.
  const Guide sec = parsed("## A\n```timeline\nstart always\n```\n#off\n## B\n```timeline\nstart always\n```\n");
  // The #off stands after the fence here, so the flag must also reach a block that was read before
  // it.
  EXPECT_TRUE(sec.Sections[0].Off());
  EXPECT_TRUE(sec.Sections[0].Timelines[0]->Off);
  EXPECT_FALSE(sec.Sections[1].Off());
}

TEST(GuideQueries, ZonesFilesAndFences) {
  Guide g;
  EXPECT_FALSE(g.ForZone("Anywhere"));  // no zone: for no zone in particular
  g.Zone = "Halls";
  // The guide's zone is looked for inside the asked name, ignoring case, and not the other way
  // round: "Hall" doesn't contain "Halls".
  EXPECT_TRUE(g.ForZone("The HALLS of Fate [Heroic]"));
  EXPECT_FALSE(g.ForZone("Hall"));

  EXPECT_TRUE(IsTimelineFile("zones/A.MD"));
  EXPECT_TRUE(IsTimelineFile("b.Timeline"));
  // Only the end of the last path part counts, so a folder called dir.md doesn't make its files
  // guides.
  EXPECT_FALSE(IsTimelineFile("dir.md/notes"));
  EXPECT_FALSE(IsTimelineFile("c.txt"));

  auto md = ReadFile("x\\Y.Md", "## A\n```timeline\nstart always\n```\n");
  ASSERT_TRUE(md) << md.error().String();
  ASSERT_TRUE(md->Guide);
  EXPECT_EQ(md->Timelines.size(), 1u);
  // The last extension decides, so this is a plain timeline file. There a timeline line gives the
  // name, whereas in a guide's fence the same line is an error, as the heading names the block.
  auto plain = ReadFile("x.md.timeline", "timeline \"A\"\nstart always\n");
  ASSERT_TRUE(plain) << plain.error().String();
  EXPECT_FALSE(plain->Guide);
  EXPECT_EQ(plain->Timelines.size(), 1u);

  const Guide f = parsed("## A\n```xml\n<a/>\n```\n```XML\n<b/>\n```\n");
  // Languages are matched in lower case, and the texts of matching fences are joined in order.
  EXPECT_EQ(f.Sections[0].FenceText("xml"), "<a/>\n<b/>\n");
}

}  // namespace
}  // namespace vantorel::timeline
