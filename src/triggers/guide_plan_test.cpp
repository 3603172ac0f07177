/*
 * Covers the text helpers, the plan's wording and the sharing of a guide as chat lines. The first
 * tests compare exact strings and need no engine. The sharing tests write guides to a temporary
 * folder, load them into an engine and ask its Shares() for lines, which also writes an id into
 * the guide file on first use.
 */
#include "triggers/guide_plan.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testsupport/files.h"
#include "testsupport/temp_dir.h"
#include "triggers/engine.h"

namespace vantorel::triggers {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;
using testsupport::ReadAll;
using testsupport::WriteAll;

const core::ManualClock kWall(core::Time::FromUnix(1772719620));

// Has no id on purpose: sharing it must be what adds one.
constexpr std::string_view kFate =
    "---\nzone: Halls of Fate\n---\n\n# Fate\n\n## Lord Test\n\n```timeline\nstart always\n```\n";

TEST(GuideText, Functions) {
  using namespace internal;
  // The language is given in upper case and the fence is in lower case, so this also shows that
  // case doesn't count. The timeline block passes through whole.
  EXPECT_EQ(dropFences("a\n```xml\n<x/>\n```\nb\n```timeline\nc\n```\n", "XML"), "a\nb\n```timeline\nc\n```\n");
  // Covers four kinds of line: "#off #boss" keeps its other word, "#OFF" alone vanishes with its
  // line, "#off" inside a fence stays, and so does the title line that merely mentions it.
  EXPECT_EQ(dropOff("## A\n#off #boss\n#OFF\n```timeline\n#off\n```\n# note #off\n"),
            "## A\n#boss\n```timeline\n#off\n```\n# note #off\n");
  // Only white space at the end of a line is cut; the tab before "b" is an indent and stays.
  EXPECT_EQ(tidyLines("\n\na  \n\n\n\tb\t\r\n\n"), "a\n\n\tb\n");
  EXPECT_EQ(headingKey("##  Lord   TEST [Heroic]"), "## lord test [heroic]");
  EXPECT_EQ(headingLabel("##  Lord Test [Heroic] "), "Lord Test [Heroic]");
  // Differs in blanks, in an empty line, in an indent and in the final line feed, none of which
  // may count. The next check moves only a line break, and that must count.
  EXPECT_EQ(guideFingerprint("a  b\n\n  c\n"), guideFingerprint("a b\nc"));
  EXPECT_NE(guideFingerprint("a b\nc\n"), guideFingerprint("a b c\n"));
}

TEST(GuideText, CleaningDropsBookkeeping) {
  // Packs in everything cleaning deals with: CRLF line ends, a head that is off, the keys from, fp
  // and theirs, an xml fence, and a sender's copy that is off as well. The id is the one key that
  // has to survive.
  const std::string received =
      "# Fate\r\n<!-- vl from=Alice id=ab12cd34 -->\r\n#off\r\n\r\n## Lord Test\r\n<!-- vl fp=0123456789abcdef -->\r\n"
      "\r\n```timeline\r\nstart always\r\n```\r\n\r\n```xml\r\n<Trigger R=\"x\" />\r\n```\r\n\r\n"
      "## Lord Test\r\n<!-- vl theirs=Bob -->\r\n#off\r\n\r\n```timeline\r\nstart always\r\n```\r\n";
  // With both flags false the sender's copy stays in the text but loses its theirs key, so nothing
  // marks it as a copy any more.
  auto kept = internal::cleanGuide(received, false, false);
  ASSERT_TRUE(kept) << kept.error().message();
  EXPECT_THAT(*kept, Not(HasSubstr("fp=")));
  EXPECT_THAT(*kept, Not(HasSubstr("from=")));
  EXPECT_THAT(*kept, Not(HasSubstr("theirs=")));
  EXPECT_THAT(*kept, Not(HasSubstr("```xml")));
  EXPECT_THAT(*kept, Not(HasSubstr("\r")));
  EXPECT_THAT(*kept, HasSubstr("id=ab12cd34"));
  EXPECT_THAT(*kept, StartsWith("# Fate\n<!-- vl id=ab12cd34 -->\n\n## Lord Test\n"));  // the head on again
  // With both flags true the second Lord Test is gone altogether, and the whole text can be
  // compared exactly.
  auto dropped = internal::cleanGuide(received, true, true);
  ASSERT_TRUE(dropped) << dropped.error().message();
  EXPECT_EQ(*dropped, "# Fate\n<!-- vl id=ab12cd34 -->\n\n## Lord Test\n\n```timeline\nstart always\n```\n");
}

TEST(GuidePlan, Summary) {
  struct Case {
    GuidePlan plan;
    std::string_view want;
  };
  // The first case sets Twice and the fourth sets Unchanged, and neither may show in the sentence.
  // The update with every list filled fixes the order of the sentences.
  const std::vector<Case> cases = {
      {{.Kind = "same", .File = "zones/Fate.md", .Twice = {"Run (also in b.md)"}},
       "You have this guide already (zones/Fate.md): nothing changes."},
      {{.Kind = "new", .File = "zones/Fate - Lord Test.md", .Title = "Fate: Lord Test"},
       "Adds Fate: Lord Test as zones/Fate - Lord Test.md."},
      {{.Kind = "new",
        .File = "zones/Fate - Lord Test.md",
        .Title = "Fate: Lord Test",
        .TurnsOff = {"zones/Fate.md", "Mine.md"},
        .Twice = {"Run (also in b.md)", "Hide (also in c.md)"}},
       "Adds Fate: Lord Test as zones/Fate - Lord Test.md. It's for a zone you have a guide on for, so it turns off "
       "zones/Fate.md, Mine.md: one guide on per zone. Switch back on the Triggers page. Another guide does some of "
       "its triggers too, so both go off: Run (also in b.md), Hide (also in c.md)."},
      {{.Kind = "update", .File = "zones/Fate.md", .Unchanged = 3}, "A newer version of zones/Fate.md."},
      {{.Kind = "update",
        .File = "zones/Fate.md",
        .Added = {"Adds", "Lord Test [Heroic]"},
        .Replaced = {"Trash"},
        .Kept = {"Lord Test"},
        .Missing = {"Old boss"},
        .Twice = {"Run (also in b.md)"}},
       "A newer version of zones/Fate.md. Added: Adds, Lord Test [Heroic]. Updated: Trash. You edited Lord Test: "
       "yours kept, theirs added beside it, off. Not in their version, kept: Old boss. Another guide does some of its "
       "triggers too, so both go off: Run (also in b.md)."},
  };
  for (const Case& c : cases) EXPECT_EQ(c.plan.Summary(), c.want) << c.plan.Kind;
}

// Gives each sharing test an engine over its own temporary folder. Tests write their files and
// then call ReloadTimelines themselves before asking for share lines.
class ShareLinesTest : public testing::Test {
 protected:
  ShareLinesTest() : dir(tmp.path() / "timelines"), engine(NewEngine("", nullptr, kWall)) {
    fs::create_directories(dir);
    engine->Guides().SetTimelinesDir(dir.string());
  }

  testsupport::TempDir tmp;
  fs::path dir;
  std::shared_ptr<Engine> engine;
};

TEST_F(ShareLinesTest, AGuideGetsItsIdOnceAndKeepsIt) {
  WriteAll(dir / "zones" / "Fate.md", kFate);
  engine->Guides().ReloadTimelines();
  // The first call does two things: it gives the chat lines and saves a new id into the guide's
  // file.
  auto first = engine->Shares().GuideShareLines("zones/Fate.md", "raid");
  ASSERT_TRUE(first) << first.error().message();
  ASSERT_FALSE(first->empty());
  EXPECT_THAT((*first)[0], StartsWith("raidsay Vantorel guide: Fate 1/"));
  // Read after the first call, so it holds the id. The second call must leave exactly this text; a
  // fresh id would change both the file and the lines.
  const std::string saved = ReadAll(dir / "zones" / "Fate.md");
  EXPECT_THAT(saved, testing::ContainsRegex("<!-- vl id=[0-9a-f]{8} -->"));
  auto again = engine->Shares().GuideShareLines("zones/Fate.md", "raid");
  ASSERT_TRUE(again);
  EXPECT_EQ(ReadAll(dir / "zones" / "Fate.md"), saved);
  EXPECT_EQ(*again, *first);
}

TEST_F(ShareLinesTest, Refusals) {
  // The content is a valid timeline, so the refusal can come only from the file not being a guide.
  WriteAll(dir / "old.timeline", "start always\n");
  WriteAll(dir / "Broken.md", "# Broken\n\n## A\n\n```timeline\nthis is no timeline\n```\n");
  engine->Guides().ReloadTimelines();
  struct Case {
    std::string_view name;
    std::string_view to;
    std::string want;
  };
  for (const Case& c : std::vector<Case>{
           {"old.timeline", "raid", "only guides (.md files) can be shared in chat"},
           {"Broken.md", "raid", "Broken.md doesn't load, so it can't be shared: line "},
           {"Gone.md", "raid", "no timelines file \"Gone.md\""},
       }) {
    auto lines = engine->Shares().GuideShareLines(c.name, c.to);
    ASSERT_FALSE(lines) << c.name;
    // Compares only the start, because for Broken.md the rest is the parser's own message with its
    // line number.
    EXPECT_THAT(lines.error().message(), StartsWith(c.want)) << c.name;
  }
  EXPECT_FALSE(engine->Shares().GuideShareLines("Broken.md", "tell"));  // a destination that can't carry a guide
}

}  // namespace
}  // namespace vantorel::triggers
