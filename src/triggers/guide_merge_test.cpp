/*
 * Takes a received guide's text through GuideMerger against real files in a temporary timelines
 * folder. Each test writes the player's guides to disk, has the engine reload them, asks for a
 * plan and checks its kind, file, name lists, merged text and summary. Several then apply the plan
 * and read the files back, since planning only describes the change and applying makes it. Later
 * steps in a test often build on files that earlier steps left in the folder, so their order
 * matters.
 */
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testsupport/files.h"
#include "triggers/guide_names.h"
#include "testsupport/temp_dir.h"
#include "timeline/guide.h"
#include "timeline/guide_edit.h"
#include "triggers/engine.h"
#include "triggers/guide_plan.h"

namespace vantorel::triggers {

namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
using testsupport::ReadAll;
using testsupport::WriteAll;

// Every engine in these tests gets this one fixed instant, so no result hangs on when the test
// runs.
const core::ManualClock kWall(core::Time::FromUnix(1772719620));

// section is a section whose block says a word.
std::string section(std::string_view name, std::string_view says, std::string_view extra = "") {
  // The word goes in twice, as the pattern and as the spoken text, so one argument tells two
  // versions of a section apart in both places. The extra text lands between heading and fence,
  // where "#off" and "<!-- vl ... -->" lines belong; it has to bring its own line feed, or the
  // blank line before the fence is lost.
  return fmt::format("## {}\n{}\n```timeline\nstart always\ntrigger line /{}/ tts \"{}\"\n```\n\n", name, extra,
                     says, says);
}

// Guides built on this head share one id. The tests that expect "same" or "update" have that id in
// both texts, while the guides in ANewGuide carry none.
constexpr std::string_view kHead = "---\nzone: Fate\n---\n\n# Fate\n<!-- vl id=ab12cd34 -->\n\n";

// Gives each test its own folder, an engine reading guides from it and a merger working over that
// engine's guides. Tests change the folder directly with WriteAll, and plan makes the engine catch
// up before the merger looks.
class MergeTest : public testing::Test {
 protected:
  // The initialisers lean on each other: dir needs tmp, and merger needs the guides of an engine
  // that is already built. They run in the order the members are declared, not the order written
  // here.
  MergeTest() : dir(tmp.path() / "timelines"), engine(NewEngine("", nullptr, kWall)), merger(engine->Guides()) {
    fs::create_directories(dir);
    engine->Guides().SetTimelinesDir(dir.string());
  }

  // Reloads first, because the tests write files behind the engine's back and the merger would
  // otherwise plan against what was loaded earlier. A failed plan is recorded as a test failure
  // and gives an empty GuidePlan, so the caller goes on and fails its own checks instead of
  // reading a missing value. Tests that expect a refusal call merger.Plan directly.
  GuidePlan plan(std::string_view text, std::string_view from = "Alice") {
    engine->Guides().ReloadTimelines();
    auto p = merger.Plan(from, text);
    EXPECT_TRUE(p) << p.error().message();
    return p ? *p : GuidePlan{};
  }

  // sectionOff reports whether the guide's section at that index is off.
  static bool sectionOff(std::string_view text, size_t i) {
    // False also comes back for a text that doesn't parse and for an index past the last section.
    // A check that expects false therefore means something only once the text is known to parse
    // and to have that section.
    auto g = timeline::ParseGuide(text);
    return g && i < g->Sections.size() && g->Sections[i].Flag("off");
  }

  // Keep this order: each member is built from the ones above it, and since destruction runs
  // backwards, the folder object outlives the engine and the merger.
  testsupport::TempDir tmp;
  fs::path dir;
  std::shared_ptr<Engine> engine;
  GuideMerger merger;  // over the engine's guides
};

TEST_F(MergeTest, TheSameGuideInAnotherForm) {
  const std::string received = std::string(kHead) + section("Lord Test", "boom");
  const std::string xml = "```xml\n<Trigger R=\"boom\" />\n```\n";
  struct Case {
    std::string name;
    std::string mine;
  };
  // Each text differs from the received one only in ways that mustn't count. The second case goes
  // furthest: it holds an extra "Lord Test" saying "bang", but that section is marked theirs, so
  // it is a sender's copy and not the player's own section.
  const std::vector<Case> cases = {
      {"spacing", "---\nzone: Fate\n---\n\n\n# Fate  \n<!-- vl id=ab12cd34 -->\n## Lord Test\n\n\n```timeline\n"
                  "start always\ntrigger line /boom/ tts \"boom\"\n```\n\n\n"},
      {"key order and bookkeeping keys",
       "---\nzone: Fate\n---\n\n# Fate\n<!-- vl id=ab12cd34 from=Bob -->\n\n" +
           section("Lord Test", "boom", "<!-- vl fp=0123456789abcdef -->\n") +
           section("Lord Test", "bang", "<!-- vl theirs=Bob -->\n#off\n")},
      {"an xml fence", std::string(kHead) + section("Lord Test", "boom", xml)},
      {"the guide's off mark", "---\nzone: Fate\n---\n\n# Fate\n#off\n<!-- vl id=ab12cd34 -->\n\n" +
                                   section("Lord Test", "boom")},
  };
  // Every round overwrites Mine.md, so the folder holds just one form of the guide at a time.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteAll(dir / "Mine.md", c.mine);
    const GuidePlan p = plan(received);
    EXPECT_EQ(p.Kind, "same");
    EXPECT_EQ(p.File, "Mine.md");
    EXPECT_EQ(p.Summary(), "You have this guide already (Mine.md): nothing changes.");
  }

  // Only a section's off mark differs: every section merges unchanged,
  // and the player's mark stays.
  const std::string mine = std::string(kHead) + section("Lord Test", "boom", "#off\n");
  WriteAll(dir / "Mine.md", mine);
  const GuidePlan p = plan(received);
  EXPECT_EQ(p.Kind, "same");
  EXPECT_EQ(p.File, "Mine.md");
  // Applying a "same" plan is allowed and succeeds, and it must leave the file byte for byte as it
  // was, the off mark included.
  ASSERT_TRUE(merger.Apply(p));
  EXPECT_EQ(ReadAll(dir / "Mine.md"), mine);
}

// Three texts are in play: the version received earlier, the player's changed copy of it, and the
// sender's newer version. Each section stands for one outcome: Edited is kept, Plain replaced, Old
// and Mine missing from the sender's text, and New first and After plain added.
TEST_F(MergeTest, ANewerVersion) {
  // What the player received before, stamped as receiving stamps it; then
  // edited in one section, switched off in another, with a section of
  // the player's own added.
  auto stamped = internal::stampShared(std::string(kHead) + section("Edited", "one") + section("Plain", "two") +
                                       section("Old", "three"));
  ASSERT_TRUE(stamped) << stamped.error().message();
  std::string mine = *stamped;
  // The searched text, /one/ tts "one", is 15 characters long. Only the timeline line changes, so
  // the section's fp still belongs to the old line and no longer fits, which is what marks the
  // section as edited.
  mine.replace(mine.find("/one/ tts \"one\""), 15, "/one/ tts \"mine\"");
  // The heading with its line feed is 9 characters. The off mark goes outside the timeline fence,
  // so the fp still fits: switching a section off isn't an edit, and Plain can still take the
  // sender's version.
  mine.replace(mine.find("## Plain\n"), 9, "## Plain\n#off\n");
  // Added after stamping, so this section has no fp and counts as the player's own.
  mine += "\n" + section("Mine", "four");
  WriteAll(dir / "Fate.md", mine);

  const std::string theirs = std::string(kHead) + section("New first", "zero") + section("Edited", "ONE") +
                             section("Plain", "TWO") + section("After plain", "five");
  const GuidePlan p = plan(theirs);
  EXPECT_EQ(p.Kind, "update");
  EXPECT_EQ(p.File, "Fate.md");
  EXPECT_THAT(p.Added, ElementsAre("New first", "After plain"));
  EXPECT_THAT(p.Replaced, ElementsAre("Plain"));
  EXPECT_THAT(p.Kept, ElementsAre("Edited"));
  // Sorted by name: in the file, Old stands before Mine.
  EXPECT_THAT(p.Missing, ElementsAre("Mine", "Old"));
  EXPECT_EQ(p.Summary(),
            "A newer version of Fate.md. Added: New first, After plain. Updated: Plain. You edited Edited: yours kept, "
            "theirs added beside it, off. Not in their version, kept: Mine, Old.");

  auto merged = timeline::ParseGuide(p.Text);
  ASSERT_TRUE(merged);
  std::vector<std::string> order;
  for (const timeline::Section& s : merged->Sections) {
    // The kept section and the sender's copy have the same name, so the label is needed to tell
    // the two apart in the order below.
    order.push_back(s.Name + (s.VL && s.VL->contains("theirs") ? " (theirs)" : ""));
  }
  // An added section goes behind the one it follows in the sender's guide, as After plain does
  // behind Plain. New first follows nothing there, so it ends up last. The sender's copy of Edited
  // sits right behind the player's.
  EXPECT_THAT(order, ElementsAre("Edited", "Edited (theirs)", "Plain", "After plain", "Old", "Mine", "New first"));
  EXPECT_THAT(p.Text, HasSubstr("tts \"mine\""));  // the player's edit stays
  EXPECT_EQ(merged->Sections[1].VL->at("theirs"), "Alice");
  // The copy is off, so the two versions of Edited don't both run.
  EXPECT_TRUE(sectionOff(p.Text, 1));
  EXPECT_TRUE(sectionOff(p.Text, 2));  // their Plain, with the player's off mark
  EXPECT_THAT(p.Text, HasSubstr("tts \"TWO\""));
  EXPECT_FALSE(sectionOff(p.Text, 0));

  ASSERT_TRUE(merger.Apply(p));
  EXPECT_EQ(ReadAll(dir / "Fate.md"), p.Text);
  // The same version again changes nothing.
  const GuidePlan again = plan(theirs);
  // The player's Edited still differs from theirs, but the copy beside it already holds this
  // version, so there is nothing left to do.
  EXPECT_EQ(again.Kind, "same");
  EXPECT_EQ(again.File, "Fate.md");

  // A later version changes their copy beside the edited section, and a
  // section new after Edited goes after that copy.
  const GuidePlan later = plan(std::string(kHead) + section("Edited", "ONE!") + section("Between", "six") +
                               section("Plain", "TWO") + section("After plain", "five"));
  EXPECT_EQ(later.Kind, "update");
  EXPECT_THAT(later.Kept, ElementsAre("Edited"));
  EXPECT_THAT(later.Added, ElementsAre("Between"));
  auto g = timeline::ParseGuide(later.Text);
  ASSERT_TRUE(g);
  ASSERT_GE(g->Sections.size(), 3u);
  // Index 0 is the player's Edited and index 1 the sender's copy, so Between comes at 2.
  EXPECT_EQ(g->Sections[2].Name, "Between");
  EXPECT_THAT(later.Text, HasSubstr("tts \"ONE!\""));
  // The old copy is replaced and not joined by a second one. The closing quote matters in this
  // check: without it, the text would also match "ONE!".
  EXPECT_THAT(later.Text, Not(HasSubstr("tts \"ONE\"")));
}

TEST_F(MergeTest, ANewGuide) {
  // The zone is in lower case here and still matches the received guide's "Fate", so this guide is
  // the one to be turned off.
  WriteAll(dir / "Fate.md", "---\nzone: fate\n---\n\n# Fate\n\n" + section("Boss", "bang"));
  // Same zone, but off already, so TurnsOff must not list it.
  WriteAll(dir / "zones" / "Fate off.md", "---\nzone: Fate\n---\n\n# Off\n#off\n\n" + section("Boss", "bang"));
  WriteAll(dir / "General.md", "# General\n\n" + section("Everywhere", "boom"));
  const std::string received = "---\nzone: Fate\n---\n\n# Fate: Lord Test\n\n" + section("Lord Test", "boom");
  GuidePlan p = plan(received);
  EXPECT_EQ(p.Kind, "new");
  EXPECT_EQ(p.Title, "Fate: Lord Test");
  // The colon of the title becomes " -" in the file name. The guide names a zone and so goes under
  // zones/; the guides without one in AwkwardTitlesGetAFileName land in the top folder.
  EXPECT_EQ(p.File, "zones/Fate - Lord Test.md");
  EXPECT_THAT(p.TurnsOff, ElementsAre("Fate.md"));
  // What matches is the trigger, not the section name: General.md has "boom" under Everywhere,
  // while the entry carries the received section's name.
  EXPECT_THAT(p.Twice, ElementsAre("Lord Test (also in General.md)"));
  EXPECT_EQ(p.Summary(),
            "Adds Fate: Lord Test as zones/Fate - Lord Test.md. It's for a zone you have a guide on for, so it turns "
            "off Fate.md: one guide on per zone. Switch back on the Triggers page. Another guide does some of its "
            "triggers too, so both go off: Lord Test (also in General.md).");
  EXPECT_THAT(p.Text, HasSubstr("# Fate: Lord Test\n<!-- vl from=Alice -->\n"));
  EXPECT_THAT(p.Text, HasSubstr("## Lord Test\n<!-- vl fp="));

  // Taken names: the sender's name, then a number.
  WriteAll(dir / "zones" / "fate - lord test.md", "# Taken\n");
  // The taken file differs in case from the planned name and still counts as taken.
  EXPECT_EQ(plan(received, "Bob").File, "zones/Fate - Lord Test (Bob).md");
  WriteAll(dir / "zones" / "Fate - Lord Test (Bob).md", "# Taken\n");
  EXPECT_EQ(plan(received, "Bob").File, "zones/Fate - Lord Test (Bob) 2.md");

  // Planned afresh, because the name in the first plan has been taken since.
  p = plan(received);
  ASSERT_TRUE(merger.Apply(p));
  EXPECT_EQ(ReadAll(dir / p.File), p.Text);
  EXPECT_THAT(ReadAll(dir / "Fate.md"), HasSubstr("# Fate\n#off\n"));

  // A turned-off guide that is gone by then: the new file stays, and the
  // message names both.
  GuidePlan broken = p;
  // The Apply above has already made p.File, so the copy gets another name in order to reach the
  // step that turns guides off.
  broken.File = "zones/Another.md";
  broken.TurnsOff = {"Gone.md"};
  auto failed = merger.Apply(broken);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(),
            "added zones/Another.md, but couldn't turn off Gone.md: no timelines file \"Gone.md\"");
  EXPECT_TRUE(fs::exists(dir / "zones" / "Another.md"));
}

// Titles that make no file name as they stand: a device name, a name too
// long for the file system. Each plans a name the guide can be added as.
TEST_F(MergeTest, AwkwardTitlesGetAFileName) {
  struct Case {
    std::string name;
    std::string title;
    std::string sender;
    std::string want;
  };
  const std::string longTitle(300, 'a');
  // The last case needs the one before it: applying that one takes the name of 100 a's, which
  // forces the sender into the next name. Title and sender are cut separately, so the longest name
  // here is 100 + 2 + 100 + 1 + 3 = 206 characters.
  const std::vector<Case> cases = {
      {"a device name", "CON", "Alice", "CON guide.md"},
      {"a device name with a number", "com1", "Alice", "com1 guide.md"},
      {"300 characters", longTitle, "Alice", std::string(kMaxBaseName, 'a') + ".md"},
      {"taken, and a long sender", longTitle, std::string(300, 'b'),
       std::string(kMaxBaseName, 'a') + " (" + std::string(kMaxBaseName, 'b') + ").md"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The last two cases share a title, so the case name goes into the section's heading and word
    // to keep their texts different.
    const std::string received = "# " + c.title + "\n\n" + section("Boss " + c.name, "word " + c.name);
    GuidePlan p = plan(received, c.sender);
    EXPECT_EQ(p.Kind, "new");
    EXPECT_EQ(p.File, c.want);
    auto applied = merger.Apply(p);
    ASSERT_TRUE(applied) << applied.error().message();
    EXPECT_EQ(ReadAll(dir / p.File), p.Text);
  }
}

// A guide of many equal sections, some equal to the player's: each
// trigger named once per other guide, and past the bounds no plan.
TEST_F(MergeTest, ManyEqualSections) {
  // Two sections here match each of the 200 received ones, 400 pairs in all, yet the plan must
  // name the trigger once for this file.
  WriteAll(dir / "General.md", "# General\n\n" + section("Everywhere", "boom") + section("Again", "boom"));
  std::string received = "# Flood\n\n";
  // Exactly at the bound, which is still allowed; the one section added below makes 201 and is
  // refused.
  for (size_t i = 0; i < internal::kMaxShareSections; ++i) received += section("Same", "boom");
  GuidePlan p = plan(received);
  EXPECT_EQ(p.Kind, "new");
  EXPECT_THAT(p.Twice, ElementsAre("Same (also in General.md)"));

  received += section("Same", "boom");
  auto over = merger.Plan("Alice", received);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message(), "it's too big to take in: 201 sections (a shared guide may have 200)");
}

TEST_F(MergeTest, RefusedGuides) {
  WriteAll(dir / "Fate.md", std::string(kHead) + section("Lord Test", "boom"));
  auto unread = merger.Plan("Alice", "# A\n\n## B\n\n```timeline\nthis is no timeline\n```\n");
  ASSERT_FALSE(unread);
  EXPECT_THAT(unread.error().message(), HasSubstr("line "));
  // Two headings where keepOnOff takes a text of one section.
  auto two = internal::keepOnOff("## A\n\n## B\n", timeline::Section{});
  ASSERT_FALSE(two);
  EXPECT_THAT(two.error().message(), testing::StartsWith("their section doesn't read on its own: "));
}

}  // namespace
}  // namespace vantorel::triggers
