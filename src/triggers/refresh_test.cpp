/*
 * Exercises the refresh of imported triggers at two levels: through an Engine over a temporary
 * timelines folder, and through RefreshGuide on plain text. The helpers item and guide build the
 * files as well as the expected results, so whole files can be compared byte for byte. The engine
 * tests write the guides first, then call ReloadTimelines, and only then list or refresh. A
 * listing before the refresh must name the same items the refresh later rewrites.
 */
#include "triggers/refresh.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/strings.h"
#include "testsupport/files.h"
#include "testsupport/temp_dir.h"
#include "timeline/guide.h"
#include "triggers/engine.h"
#include "triggers/import_guide.h"

namespace vantorel::triggers {
namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::HasSubstr;
using testsupport::ReadAll;
using testsupport::WriteAll;

const core::ManualClock kWall(core::Time::FromUnix(1772719620));

// item writes an imported item: its lines, its kept XML and the
// fingerprint of fpOf (of the lines when empty).
std::string item(std::string_view name, std::string_view lines, std::string_view xml, std::string_view fpOf = "") {
  // The fingerprint is what makes an item edited or not: passing other lines as fpOf gives an item
  // whose lines no longer fit it, as if the player had changed them.
  return fmt::format("### {}\n<!-- vl fp={} from=pack -->\n\n```timeline\n{}```\n\n```xml\n{}\n```\n\n", name,
                     internal::fingerprint(fpOf.empty() ? lines : fpOf), lines, xml);
}

std::string guide(std::string_view items) { return "# Imported triggers\n\n## General\n\n" + std::string(items); }

constexpr std::string_view kBoomXML = R"(<Trigger R="boom" SD="Run" ST="3" />)";
// Differs from what kBoomXML converts to now only in "run" against "Run", which is enough for
// another fingerprint.
constexpr std::string_view kOldBoom = "trigger line /boom/ tts \"run\"\n";  // as an older version wrote it

class RefreshTest : public testing::Test {
 protected:
  // The folder sits one level below the temporary one, because the history copies go to
  // timelines-history beside it. tmp must be declared before dir, which is built from its path.
  RefreshTest() : dir(tmp.path() / "timelines"), engine(NewEngine("", nullptr, kWall)) {
    engine->Guides().SetTimelinesDir(dir.string());
  }

  testsupport::TempDir tmp;
  fs::path dir;
  std::shared_ptr<Engine> engine;
};

TEST_F(RefreshTest, OnlyUneditedItemsChange) {
  const std::string markXML =
      R"(<Trigger R="(\w+) is marked" SD="Mark" ST="3" T="T" TN="Mark" />)"
      "\n"
      R"(<Spell N="Mark" T="30" />)";
  const std::string wardXML = R"(<Spell N="Ward" T="20" R="T" C="General" />)";
  // "Two fences" closes its first fence inside the lines text and opens a second; its fingerprint
  // covers both fences' lines, so it counts as unedited and the fence count alone keeps it out.
  const std::string items =
      item("Stale", kOldBoom, kBoomXML) +
      item("Edited", "trigger line /boom/ tts \"Run now\"\n", kBoomXML, kOldBoom) +
      item("Current", "trigger line /boom/ tts \"Run\"\n", kBoomXML) +
      item("Two fences", "trigger line /boom/ tts \"x\"\n```\n\n```timeline\ntrigger line /bang/ tts \"y\"\n", kBoomXML,
           "trigger line /boom/ tts \"x\"\ntrigger line /bang/ tts \"y\"\n") +
      item("Two triggers", kOldBoom, std::string(kBoomXML) + "\n" + R"(<Trigger R="bang" SD="Bang" ST="3" />)") +
      // The timer is the one the player renamed, lines and all.
      item("Renamed", "timer \"My mark\" 30\ntrigger line /(\\w+) is marked/ tts \"Mark\" timer \"My mark\"\n",
           markXML, "timer \"Mark\" 30\ntrigger line /(\\w+) is marked/ tts \"mark\" timer \"Mark\"\n") +
      // A timer named by the player, fingerprint and all, but an ability's
      // timer goes by the ability's name.
      item("Ward", "timer \"Shield\" 20 use by me warn 1\n", wardXML) +
      // A timer of its own keeps its name.
      item("Kept name", "timer \"Mine\" 30\ntrigger line /(\\w+) is marked/ tts \"mark\" timer \"Mine\"\n", markXML);
  WriteAll(dir / "imported.md", guide(items));
  // Moved by the player into a guide of their own.
  WriteAll(dir / "mine.md", "# Mine\n\n## Mine\n\nNotes.\n\n" + item("Moved", kOldBoom, kBoomXML));
  engine->Guides().ReloadTimelines();
  for (const TimelineFile& f : engine->Guides().TimelineFiles()) ASSERT_EQ(f.Err, "") << f.Name;

  // The order matters to the comparison: imported.md before mine.md, and within a guide the order
  // of its items.
  const std::vector<RefreshedTrigger> want = {
      {"imported.md", "Stale"}, {"imported.md", "Kept name"}, {"mine.md", "Moved"}};
  EXPECT_EQ(engine->Imports().ImportsToRefresh(), want);
  EXPECT_EQ(ReadAll(dir / "imported.md"), guide(items));  // a dry run

  // err is a result, so it tests true on success; done is filled either way.
  auto [done, err] = engine->Imports().RefreshImports();
  ASSERT_TRUE(err) << err.error().message();
  EXPECT_EQ(done, want);
  const std::string after = ReadAll(dir / "imported.md");
  // The slice from "### Edited" up to "### Kept name" must come back byte for byte. "Kept name"
  // gets the new "Mark" speech while its timer stays "Mine".
  EXPECT_EQ(after, guide(item("Stale", "trigger line /boom/ tts \"Run\"\n", kBoomXML) +
                         items.substr(items.find("### Edited"), items.find("### Kept name") - items.find("### Edited")) +
                         item("Kept name",
                              "timer \"Mine\" 30\ntrigger line /(\\w+) is marked/ tts \"Mark\" timer \"Mine\"\n",
                              markXML)));
  EXPECT_THAT(ReadAll(dir / "mine.md"), HasSubstr(item("Moved", "trigger line /boom/ tts \"Run\"\n", kBoomXML)));
  // Each fingerprint fits its lines: nothing reads as edited, nothing is
  // listed again.
  for (const TimelineFile& f : engine->Guides().TimelineFiles()) {
    ASSERT_TRUE(f.Guide) << f.Name << ": " << f.Err;
    for (const timeline::Trigger& t : f.Guide->Sections[0].Triggers) {
      EXPECT_EQ(Edited(t), t.Name == "Edited" || t.Name == "Renamed") << t.Name;
    }
  }
  EXPECT_TRUE(engine->Imports().ImportsToRefresh().empty());
}

// A plain file standing where a history directory is needed makes one save fail. The guides before
// and after it, a.md and z.md, must still be written.
TEST_F(RefreshTest, AFailedSaveLeavesOnlyItsFileOut) {
  WriteAll(dir / "a.md", guide(item("A", kOldBoom, kBoomXML)));
  WriteAll(dir / "sub" / "b.md", guide(item("B", kOldBoom, kBoomXML)));
  WriteAll(dir / "z.md", guide(item("Z", kOldBoom, kBoomXML)));
  // The history copy of sub/ can't be made, so its save fails.
  WriteAll(tmp.path() / "timelines-history" / "sub", "in the way");
  engine->Guides().ReloadTimelines();
  auto [done, err] = engine->Imports().RefreshImports();
  EXPECT_EQ(done, (std::vector<RefreshedTrigger>{{"a.md", "A"}, {"z.md", "Z"}}));
  ASSERT_FALSE(err);
  EXPECT_THAT(err.error().message(), HasSubstr("sub"));
  EXPECT_EQ(err.error().message().find('\n'), std::string::npos);  // one error
  EXPECT_EQ(ReadAll(dir / "sub" / "b.md"), guide(item("B", kOldBoom, kBoomXML)));
  // The guide that couldn't be saved stays on the list, so a later refresh can take it up again.
  EXPECT_EQ(engine->Imports().ImportsToRefresh(), (std::vector<RefreshedTrigger>{{"sub/b.md", "B"}}));

  // An engine that was never given a timelines folder reports that as its error.
  auto none = NewEngine("", nullptr, kWall);
  EXPECT_EQ(none->Imports().RefreshImports().second.error().message(), "no timelines folder");
}

TEST(RefreshGuideTest, CRLFAndBrokenGuides) {
  // The fingerprint was taken from lines with "\n", yet the item must still count as unedited with
  // "\r\n", and the rewritten text must keep "\r\n" throughout.
  const std::string crlf = core::ReplaceAll(guide(item("Stale", kOldBoom, kBoomXML)), "\n", "\r\n");
  auto r = RefreshGuide(crlf);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_THAT(r->Names, ElementsAre("Stale"));
  EXPECT_EQ(r->Text, core::ReplaceAll(guide(item("Stale", "trigger line /boom/ tts \"Run\"\n", kBoomXML)), "\n", "\r\n"));
  // A guide that doesn't parse gives an error, not its text unchanged.
  EXPECT_FALSE(RefreshGuide("# G\n\n```timeline\nbogus\n```\n"));
}

}  // namespace
}  // namespace vantorel::triggers
