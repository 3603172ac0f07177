/*
 * Checks the guide edits by comparing whole output texts, so a stray change outside the edited
 * span fails a test as surely as a wrong edit. Most cases run on kGuide, whose line numbers the
 * expected messages rely on; short inline texts cover CR LF, removal and the end of the text. The
 * last edits run on a fixture file and take in SetVL, SetOff and AddSection as well. Where an edit
 * succeeds, many cases also look into the guide returned with the text.
 */
#include "timeline/guide_edit.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "core/strings.h"
#include "testsupport/files.h"
#include "timeline/boss.h"
#include "timeline/guide_keys.h"

namespace vantorel::timeline {
namespace {

// A guide of two sections, the first with two triggers.
constexpr std::string_view kGuide =
    "# G\n"                                            // 1
    "\n"                                               // 2
    "## A\n"                                           // 3
    "```timeline\n"                                    // 4
    "start always\n"                                   // 5
    "timer \"T\" 10\n"                                 // 6
    "```\n"                                            // 7
    "### One\n"                                        // 8
    "```timeline\n"                                    // 9
    "trigger line \"one\" tts \"1\"\n"                 // 10
    "```\n"                                            // 11
    "### Two\n"                                        // 12
    "#off #raid\n"                                     // 13
    "```timeline\n"                                    // 14
    "trigger line \"two\" tts \"2\"\n"                 // 15
    "#off\n"                                           // 16 (a comment in the fence)
    "```\n"                                            // 17
    "\n"                                               // 18
    "\n"                                               // 19
    "## B\n"                                           // 20
    "notes\n";                                         // 21

// The "(plain) " mark lets one string comparison also check which kind of error came back.
std::string problem(const EditError& e) {
  const EditProblem* p = e.problem();
  return p == nullptr ? "(plain) " + e.String() : e.String();
}

// head gives the text's first lines, each with its line feed.
std::string head(std::string_view text, size_t lines) {
  size_t at = 0;
  // The text must hold at least that many line feeds: find gives npos after the last one, and npos
  // + 1 wraps round to 0.
  for (size_t i = 0; i < lines; ++i) at = text.find('\n', at) + 1;
  return std::string(text.substr(0, at));
}

// with gives the text with its first `from` replaced by `to`.
std::string with(std::string_view text, std::string_view from, std::string_view to) {
  std::string out(text);
  // The text must contain `from`, else replace gets npos as its position and throws
  // std::out_of_range. Only the first occurrence changes.
  return out.replace(out.find(from), from.size(), to);
}

TEST(Spans, SectionAndTriggerText) {
  auto a = SectionText(kGuide, 0);
  ASSERT_TRUE(a) << a.error().message();
  const std::string lines3to17 = head(kGuide, 17).substr(head(kGuide, 2).size());
  EXPECT_EQ(*a, lines3to17.substr(0, lines3to17.size() - 1));
  // Trigger 1 is the section's last, so its end comes from the section and not from a next
  // trigger.
  auto two = TriggerText(std::string(kGuide) + "\n", 0, 1);
  ASSERT_TRUE(two);
  EXPECT_TRUE(two->starts_with("### Two\n#off #raid\n"));
  // The "#off" before the closing fence is part of the block's body, and reading leaves it alone.
  EXPECT_TRUE(two->ends_with("#off\n```"));
  auto crlf = SectionText("## A\r\nx\r\n\r\n## B\r\n", 0);
  ASSERT_TRUE(crlf);
  // A read gives LF even for a CR LF text, and the blank line before "## B" isn't part of the
  // span.
  EXPECT_EQ(*crlf, "## A\nx");

  // The numbers in the messages are the index plus one. The last case shows that a read passes on
  // the parser's message without the prefix an edit puts before it.
  const struct {
    core::Result<std::string> got;
    std::string_view want;
  } failures[] = {
      {SectionText(kGuide, 2), "the guide has no section 3"},
      {SectionText(kGuide, -1), "the guide has no section 0"},
      {TriggerText(kGuide, 1, 0), "## B has no trigger 1"},
      {SectionText("### x\n", 0), "line 1: a ### trigger goes under a ## heading, whose block it's in"},
  };
  for (const auto& f : failures) {
    ASSERT_FALSE(f.got) << f.want;
    EXPECT_EQ(f.got.error().message(), f.want);
  }
}

TEST(ReplaceSection, KeepsEveryOtherByte) {
  // Lines outside the span stay exactly: here mixed line ends come back
  // CR LF everywhere, and the rest is unchanged.
  const std::string text = "# G\n\n## A\nold\n\n\n## B\r\nkeep  \n";
  // The new text's two leading blank lines are kept and its trailing ones dropped. The blank line
  // after "# G" therefore becomes a run of three, while the two before "## B" stay as they were.
  auto r = ReplaceSection(text, 0, "\n\n## A2\r\nnew\n\n");
  ASSERT_TRUE(r) << r.error().String();
  // The single CR LF pair after "## B" is enough to turn every line end, and the two spaces after
  // "keep" survive.
  EXPECT_EQ(r->Text, "# G\r\n\r\n\r\n\r\n## A2\r\nnew\r\n\r\n\r\n## B\r\nkeep  \r\n");
  ASSERT_EQ(r->Guide.Sections.size(), 2u);
  EXPECT_EQ(r->Guide.Sections[0].Name, "A2");

  auto lf = ReplaceSection(kGuide, 1, "## B [Raid]\nother");
  ASSERT_TRUE(lf) << lf.error().String();
  // The new text has no closing line feed, yet the result ends in one: the empty last entry after
  // "notes" lies outside the trimmed span.
  EXPECT_EQ(lf->Text, head(kGuide, 19) + "## B [Raid]\nother\n");
}

TEST(ReplaceSection, RemovalLeavesNoLongerBlankRun) {
  // White space alone counts as empty text, so this removes section B. The blank lines on either
  // side of it meet, and one of them goes.
  auto r = ReplaceSection("## A\nx\n\n## B\ny\n\n## C\n", 1, " \n");
  ASSERT_TRUE(r) << r.error().String();
  EXPECT_EQ(r->Text, "## A\nx\n\n## C\n");
  EXPECT_EQ(r->Guide.Sections.size(), 2u);
}

// Covers the three places a problem can lie: the new text, another part of the file, and the guide
// as it was before the edit.
TEST(ReplaceSection, Problems) {
  const struct {
    std::string_view text;
    std::string want;
  } cases[] = {
      {"notes\n## A", "line 1: a section starts with its ## heading"},
      {"\n\nnotes", "line 3: a section starts with its ## heading"},
      {"## A\n```timeline\nstart nowhere\n```", ""},  // checked below
  };
  auto bad = ReplaceSection(kGuide, 1, cases[2].text);
  ASSERT_FALSE(bad);
  ASSERT_NE(bad.error().problem(), nullptr);
  EXPECT_EQ(bad.error().problem()->Line, 3);
  for (int i : {0, 1}) {
    auto r = ReplaceSection(kGuide, 1, cases[i].text);
    ASSERT_FALSE(r);
    EXPECT_EQ(problem(r.error()), cases[i].want);
  }
  // The new text makes a later section fail: a timer named twice.
  auto later = ReplaceSection("## A\n```timeline\nstart always\n```\n## B\n```timeline\nstart always\ntimer \"T\" 5\n```\n",
                              0, "## A\n```timeline\nstart always\ntimer \"T\" 10\n```");
  ASSERT_FALSE(later);
  ASSERT_NE(later.error().problem(), nullptr);
  EXPECT_EQ(later.error().problem()->Line, 0);
  EXPECT_EQ(later.error().String(), "line 9 of the file: two timers named \"T\"");

  // The guide itself fails to parse before the new text is looked at, so the error is plain and
  // carries no line of the caller's text.
  auto broken = ReplaceSection("### x\n", 0, "## A");
  ASSERT_FALSE(broken);
  EXPECT_EQ(problem(broken.error()),
            "(plain) the guide doesn't load as it is: line 1: a ### trigger goes under a ## heading, whose block "
            "it's in");
}

TEST(ReplaceTrigger, OneTriggerOnly) {
  auto r = ReplaceTrigger(kGuide, 0, 0, "### Uno\n```timeline\ntrigger line \"uno\" tts \"1\"\n```");
  ASSERT_TRUE(r) << r.error().String();
  // Just the heading and the line pattern differ from kGuide, which shows that the neighbouring
  // trigger and section weren't touched.
  EXPECT_EQ(r->Text, with(kGuide, "### One\n```timeline\ntrigger line \"one\"", "### Uno\n```timeline\ntrigger line \"uno\""));
  EXPECT_EQ(r->Guide.Sections[0].Triggers[0].Name, "Uno");
  EXPECT_EQ(r->Guide.Sections[0].Triggers[0].Alerts[0]->TTS, "1");

  const struct {
    std::string_view text;
    std::string_view want;
  } cases[] = {
      {"### X\n## Y", "line 2: a ## heading starts a new section: a trigger can't have one in it"},
      {"### X\n```\n### in a fence\n```\n### Y", "line 5: one trigger at a time: this is a second ### heading"},
      {"x\n### X", "line 1: a trigger starts with its ### heading"},
  };
  for (const auto& c : cases) {
    auto bad = ReplaceTrigger(kGuide, 0, 1, c.text);
    ASSERT_FALSE(bad) << c.text;
    EXPECT_EQ(problem(bad.error()), c.want);
  }
  // Empty text removes the trigger, and the one after it moves down to index 0.
  auto gone = ReplaceTrigger(kGuide, 0, 0, "");
  ASSERT_TRUE(gone) << gone.error().String();
  EXPECT_EQ(gone->Guide.Sections[0].Triggers.size(), 1u);
  EXPECT_EQ(gone->Guide.Sections[0].Triggers[0].Name, "Two");
}

TEST(AddTrigger, LinesCountInTheTriggerText) {
  constexpr std::string_view kBogus =
      "line 4: a ### trigger's block has trigger, timer, alert and when lines; \"bogus\" goes in the ## block above it";
  const struct {
    std::string_view item;
    std::string_view want;
  } cases[] = {
      {"\n \n\n", "line 1: the trigger is empty"},
      {"", "line 1: the trigger is empty"},
      {"\n\n### X\n```timeline\ntrigger line \"x\" tts \"x\"\nbogus\n```", kBogus},
      {"### X\n```timeline\ntrigger line \"x\" tts \"x\"\nbogus\n```", kBogus},
      {"notes\n### X", "line 1: a trigger starts with its ### heading"},
      {"### X\n### Y", "line 2: one trigger at a time: this is a second ### heading"},
  };
  for (const auto& c : cases) {
    auto r = AddTrigger(kGuide, 0, c.item);
    ASSERT_FALSE(r) << c.item;
    EXPECT_EQ(problem(r.error()), c.want) << c.item;
  }
}

TEST(AddTrigger, GoesAfterTheSectionsLastTrigger) {
  auto r = AddTrigger(kGuide, 0, "### Three\r\n```timeline\r\ntrigger line \"3\" tts \"3\"\r\n```\r\n");
  ASSERT_TRUE(r) << r.error().String();
  // The section already had triggers 0 and 1.
  EXPECT_EQ(r->Index, 2);
  // The item's CR LF turns into LF because the guide has none. One blank line comes before the new
  // trigger, and the two that ended the section now stand after it.
  EXPECT_EQ(r->Text, head(kGuide, 17) + "\n### Three\n```timeline\ntrigger line \"3\" tts \"3\"\n```\n\n\n## B\nnotes\n");
  // At the end of a text that ends in a line feed, the line feed stays.
  auto last = AddTrigger("## A\nnotes\n\n", 0, "### T");
  ASSERT_TRUE(last) << last.error().String();
  EXPECT_EQ(last->Text, "## A\nnotes\n\n### T\n\n");
  // A section without triggers takes its first one at index 0.
  EXPECT_EQ(last->Index, 0);
}

TEST(SetTriggerOff, TouchesOnlyHashtagLinesOutsideFences) {
  auto on = SetTriggerOff(kGuide, 0, 1, false);
  ASSERT_TRUE(on) << on.error().String();
  EXPECT_EQ(on->Text, with(kGuide, "#off #raid", "#raid"));
  EXPECT_FALSE(on->Guide.Sections[0].Triggers[1].Off());

  // The trigger is off already. The old word is taken out and a line of its own put in, so
  // repeating the call can't pile up marks.
  auto again = SetTriggerOff(kGuide, 0, 1, true);
  ASSERT_TRUE(again) << again.error().String();
  EXPECT_EQ(again->Text, with(kGuide, "#off #raid", "#off\n#raid"));

  auto onlyOff = SetTriggerOff("## A\n### T\n#off\nx\n", 0, 0, false);
  ASSERT_TRUE(onlyOff);
  // No empty line is left where "#off" stood alone.
  EXPECT_EQ(onlyOff->Text, "## A\n### T\nx\n");
  auto off = SetTriggerOff("## A\r\n### T\r\nx\r\n", 0, 0, true);
  ASSERT_TRUE(off);
  // The inserted line gets CR LF like the others, though the edit builds it with LF.
  EXPECT_EQ(off->Text, "## A\r\n### T\r\n#off\r\nx\r\n");
  EXPECT_TRUE(off->Guide.Sections[0].Triggers[0].Off());
}

TEST(TriggerItem, WritesLinesThatReadBack) {
  // Each part holds something that would go wrong if written as it is: brackets and closing marks
  // in the name, spaces round the tag, and notes that look like markup.
  TriggerItem item;
  item.Name = "Boss [adds] ##";
  item.Tags = " [Raid] ";
  item.Flags = {"off", "ordered"};
  item.Notes = {"#1 priority", "```", "<!-- no", "plain"};
  item.VL = {{"from", "ACT"}};
  item.Fences = {{.Lang = "timeline", .Text = "trigger line \"x\" tts \"x\"\n"}, {.Lang = "xml", .Text = "<a/>\n<b/>\n"}};
  const std::vector<std::string> want = {"### Boss (adds) [Raid]",
                                         "#off #ordered",
                                         "\\#1 priority",
                                         "\\```",
                                         "\\<!-- no",
                                         "plain",
                                         "<!-- vl from=ACT -->",
                                         "",
                                         "```timeline",
                                         "trigger line \"x\" tts \"x\"",
                                         "```",
                                         "",
                                         "```xml",
                                         "<a/>",
                                         "<b/>",
                                         "```"};
  EXPECT_EQ(item.Lines(), want);
  // An item with no parts still gives a heading that reads as a trigger.
  EXPECT_EQ(TriggerItem{}.Lines(), std::vector<std::string>{"### Trigger"});

  // A trigger is only valid under a "##" heading, so the item is put in a section before it is
  // parsed.
  std::string text = "## S\n";
  for (const std::string& l : item.Lines()) text += l + "\n";
  auto g = ParseGuide(text);
  ASSERT_TRUE(g) << g.error().String();
  const Trigger& t = g->Sections[0].Triggers[0];
  EXPECT_EQ(t.Name, "Boss (adds)");
  EXPECT_TRUE(t.Off());
  // The fence's final line feed, cut while writing, is back after reading.
  EXPECT_EQ(t.FenceText("xml"), "<a/>\n<b/>\n");
  EXPECT_EQ(t.Alerts.size(), 1u);
}

TEST(Edits, OfTheZoneFixtureKeepEverythingElse) {
  const std::string text = testsupport::ReadAll(testsupport::TestData("timeline/halls.md"));
  // Replaces the first line feed only, which makes a text of mixed line ends.
  const std::string crlf = with(text, "\n", "\r\n");  // one CR LF pair: every line comes back CR LF

  auto on = SetTriggerOff(crlf, 0, 0, false);
  ASSERT_TRUE(on) << on.error().String();
  // The expected text is built with LF and converted as a whole, since the edit converts every
  // line and not just those it touched.
  EXPECT_EQ(on->Text, core::ReplaceAll(with(text, "### Marked [Raid]\n#off\n", "### Marked [Raid]\n"), "\n", "\r\n"));
  EXPECT_FALSE(on->Guide.Sections[0].Triggers[0].Alerts[0]->Off);

  auto id = SetVL(text, 0, {{"id", "99aa00ff"}});
  ASSERT_TRUE(id) << id.error().message();
  EXPECT_EQ(*id, with(text, "id=1a2b3c4d", "id=99aa00ff"));

  auto off = SetOff(text, 10, true);
  ASSERT_TRUE(off) << off.error().message();
  EXPECT_EQ(*off, with(text, "[Heroic]\n", "[Heroic]\n#off\n"));
  auto g = ParseGuide(*off);
  ASSERT_TRUE(g) << g.error().String();
  EXPECT_TRUE(g->Sections[0].Off());

  auto added = AddSection(text, 0, *BossSectionText({"Grubnak"}, "Heroic", "Halls of Fate"));
  ASSERT_TRUE(added) << added.error().message();
  // The old text must be an exact prefix of the new one.
  EXPECT_EQ(added->Text, text + "\n## Grubnak [Heroic]\n\n```timeline\nzone \"Halls of Fate\"\nstart engage \"Grubnak\"\n```\n");
  EXPECT_EQ(added->Guide.FindBoss({"grubnak"}, "Heroic").Index, 1);
}

TEST(HeadingName, NeverReadsAsATag) {
  EXPECT_EQ(HeadingName("  Lord \t [Red]  x "), "Lord (Red) x");
  // An empty name stays empty here; the stand-by "Trigger" heading comes from TriggerItem::Lines.
  EXPECT_EQ(HeadingName(""), "");
}

}  // namespace
}  // namespace vantorel::timeline
