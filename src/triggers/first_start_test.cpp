/*
 * Runs the move against real files in a temporary folder and compares the guides, the marker and
 * the reported lines as exact text. Most tests put an old trigger file beside the guides folder,
 * call move and look at the disk; some then change the disk and move again with the same engine,
 * as a next start would. Others call the conversion directly to see its error, or addConverted
 * alone for the choice of file name. The clock is fixed, so dates in the texts are constants.
 */
#include "triggers/first_start.h"

#include <sys/stat.h>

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

namespace vantorel::triggers {
namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::HasSubstr;
using testsupport::ReadAll;
using testsupport::WriteAll;

// Mar 5 2026 14:07:00 UTC.
const core::ManualClock kWall(core::Time::FromUnix(1772719620));

// The marker's text written out again with the date line, so a change of wording in the code shows
// up here. A marker without lists equals it exactly.
constexpr std::string_view kMarkHead =
    "triggers.json has been converted into guides (the timelines folder).\n"
    "Vantorel no longer reads triggers.json while this file is here; it is\n"
    "kept as a backup, and older versions of the app still use it.\n"
    "\n"
    "Delete this file to convert triggers.json again on the next start\n"
    "(triggers already in a guide are skipped).\n"
    "\n"
    "Converted on Mar 5 2026 14:07.\n";

// Its trigger is called "Name" but reacts as the fixture's "Old" does, which shows that duplicates
// are found by reaction and not by name.
constexpr std::string_view kGuideX =
    "---\nzone: X\n---\n\n# X\n\n## Things\n\n### Name\n\n```timeline\ntrigger line /already here/ tts \"Here\"\n```\n";

// Members are initialised in the order they are declared, so tmp must stay first: the paths after
// it are built from it. It also outlives the engine, which is destroyed before it.
class FirstStartTest : public testing::Test {
 protected:
  FirstStartTest()
      : dir(tmp.path() / "timelines"), old((tmp.path() / "triggers.json").string()),
        marker(tmp.path() / "triggers-converted.txt"), engine(NewEngine("", nullptr, kWall)) {
    engine->Guides().SetTimelinesDir(dir.string());
    fs::create_directories(dir);
  }

  // move runs the move, failing the test on an error.
  FirstStart move() {
    // The guides are loaded before the move as at a start, and tests that changed the disk by hand
    // depend on it too.
    engine->Guides().ReloadTimelines();
    auto [moved, done] = engine->Imports().ConvertTriggersFile(old);
    EXPECT_TRUE(done) << done.error().message();
    return moved;
  }

  testsupport::TempDir tmp;
  fs::path dir;
  std::string old;
  fs::path marker;
  std::shared_ptr<Engine> engine;
};

TEST_F(FirstStartTest, TheOldFileMovesIntoGuidesOnce) {
  const std::string fixture = ReadAll(fs::path(VANTOREL_TESTDATA) / "triggers" / "triggers.json");
  WriteAll(old, fixture);
  WriteAll(dir / "zones" / "X.md", kGuideX);
  const FirstStart moved = move();
  EXPECT_TRUE(moved.Ran);
  // The fixture holds six triggers: two imported, one shared and two of the player's own make five
  // written, and the sixth is skipped. Imported and shared guides come first because the move
  // writes them in that order.
  EXPECT_THAT(moved.Written, ElementsAre("imported.md: 2 triggers (from raid pack)", "shared.md: 1 trigger",
                                         "general/General.md: 1 trigger", "zones/Zone Name.md: 1 trigger"));
  EXPECT_THAT(moved.Skipped, ElementsAre("Old: already in zones/X.md (Name)"));
  EXPECT_EQ(ReadAll(marker), std::string(kMarkHead) +
                                 "\nWritten:\n  imported.md: 2 triggers (from raid pack)\n  shared.md: 1 trigger\n"
                                 "  general/General.md: 1 trigger\n  zones/Zone Name.md: 1 trigger\n"
                                 "\nLeft out:\n  Old: already in zones/X.md (Name)\n");
  // The old file stays as it was, byte for byte, since it serves as the backup.
  EXPECT_EQ(ReadAll(old), fixture);

  const std::string imported = ReadAll(dir / "imported.md");
  EXPECT_THAT(imported, HasSubstr("### Mark\nImported from raid pack, Mar 5 2026.\n<!-- vl fp="));
  EXPECT_THAT(imported, HasSubstr("from=\"raid pack\""));
  EXPECT_THAT(imported, HasSubstr("timer \"Ward\" 20 use by me\n"));
  // The note takes the date the trigger was shared, a year before the move, where imported ones
  // take the day of the move.
  EXPECT_THAT(ReadAll(dir / "shared.md"),
              HasSubstr("### Run\nShared by Alice, Mar 5 2025.\n<!-- vl fp=12b9d6bac53a08a7 from=Alice -->\n"));
  const std::string general = ReadAll(dir / "general" / "General.md");
  EXPECT_THAT(general, HasSubstr("Converted from triggers.json, Mar 5 2026.\n"));
  EXPECT_THAT(general, HasSubstr("### Heal me\n#off\n"));
  // Every guide loaded.
  std::vector<std::string> loaded;
  // A load error is added to the name, so a guide that fails to load breaks the comparison and
  // shows why.
  for (const TimelineFile& f : engine->Guides().TimelineFiles()) loaded.push_back(f.Name + (f.Err.empty() ? "" : " " + f.Err));
  EXPECT_THAT(loaded, ElementsAre("general/General.md", "imported.md", "shared.md", "zones/X.md",
                                  "zones/Zone Name.md"));

  // The notice shows until it was seen, and is seen once.
  EXPECT_TRUE(engine->Guides().Moved());
  ASSERT_TRUE(engine->Guides().MoveNoticed());
  EXPECT_FALSE(engine->Guides().Moved());
  // The second call succeeds but adds nothing, which the equal first and last positions below
  // prove.
  ASSERT_TRUE(engine->Guides().MoveNoticed());
  const std::string seen = ReadAll(marker);
  EXPECT_THAT(seen, testing::EndsWith(
                        "\n\nThe Triggers tab's notice about the move was seen on 2026-03-05.\n"));
  EXPECT_EQ(seen.find("was seen on"), seen.rfind("was seen on"));

  // A second start does nothing.
  const FirstStart again = move();
  // The marker alone stops it, and the old file is still there.
  EXPECT_FALSE(again.Ran);
  EXPECT_TRUE(again.Written.empty());

  // Without the marker it runs again, and everything is in a guide now.
  fs::remove(marker);
  const FirstStart rerun = move();
  EXPECT_TRUE(rerun.Ran);
  EXPECT_TRUE(rerun.Written.empty());
  // The lines follow the order of the old file, not that of the guides, as each trigger is looked
  // up in turn.
  EXPECT_THAT(rerun.Skipped, ElementsAre("Boom: already in zones/Zone Name.md (Boom)",
                                         "Heal me: already in general/General.md (Heal me)",
                                         "Mark: already in imported.md (Mark)", "Ward: already in imported.md (Ward)",
                                         "Run: already in shared.md (Run)", "Old: already in zones/X.md (Name)"));
  // A run that only skipped is still a finished move, so the marker comes back.
  EXPECT_TRUE(fs::exists(marker));
}

TEST_F(FirstStartTest, NothingToDoOrNothingInIt) {
  // No old file: nothing, and no notice.
  FirstStart moved = move();
  EXPECT_FALSE(moved.Ran);
  // Without an old file no marker is left, so a file that appears later would still be moved.
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_FALSE(engine->Guides().Moved());
  EXPECT_TRUE(engine->Guides().MoveNoticed());  // nothing to record

  WriteAll(old, "[]");
  moved = move();
  // An empty list counts as a move, unlike a missing file: the marker is written but no guide is.
  EXPECT_TRUE(moved.Ran);
  EXPECT_TRUE(moved.Written.empty());
  EXPECT_EQ(ReadAll(marker), kMarkHead);
  EXPECT_TRUE(fs::is_empty(dir));

  // The marker there: the old file is not even read.
  WriteAll(old, "not json");
  ::chmod(old.c_str(), 0);
  // The file is now both unreadable and not JSON, so any attempt to read it would fail the check
  // inside move. The second fault still counts where the mode bits don't stop the user running the
  // test.
  moved = move();
  EXPECT_FALSE(moved.Ran);
  // The marker from the empty move has no seen line yet, so the notice is due although this run
  // did nothing.
  EXPECT_TRUE(engine->Guides().Moved());
}

TEST_F(FirstStartTest, ABrokenFileIsTriedAgainNextTime) {
  // One case for each stage of reading: text that isn't JSON, a root that isn't a list, and a
  // field of the wrong type.
  struct Case {
    const char* text;
    const char* err;  // after the path and ": "
  };
  const Case cases[] = {
      {"[{\"name\": \"A\",", "parse error"},
      {"{\"name\": \"A\"}", "the trigger list must be a list"},
      {"[{\"name\": 3}]", "\"[0].name\" must be a text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    WriteAll(old, c.text);
    engine->Guides().ReloadTimelines();
    auto [moved, done] = engine->Imports().ConvertTriggersFile(old);
    ASSERT_FALSE(done);
    EXPECT_THAT(done.error().message(), testing::StartsWith(old + ": "));
    EXPECT_THAT(done.error().message(), HasSubstr(c.err));
    // Reading comes before Ran is set and before any write, so a broken file leaves no trace and
    // the next start tries again.
    EXPECT_FALSE(moved.Ran);
    EXPECT_FALSE(fs::exists(marker));
  }
  auto none = NewEngine("", nullptr, kWall);
  // The list has to be readable, because a missing or broken file returns before the folder is
  // checked.
  WriteAll(old, "[]");
  EXPECT_EQ(none->Imports().ConvertTriggersFile(old).second.error().message(), "no timelines folder");
}

TEST_F(FirstStartTest, AFailureHalfWayKeepsWhatWasSaved) {
  WriteAll(old, ReadAll(fs::path(VANTOREL_TESTDATA) / "triggers" / "triggers.json"));
  // A plain file in the folder's place makes the zone guide, written last, fail after the others
  // were saved.
  WriteAll(dir / "zones", "a file where the zone guides' folder would go");
  engine->Guides().ReloadTimelines();
  auto [moved, done] = engine->Imports().ConvertTriggersFile(old);
  ASSERT_FALSE(done);
  EXPECT_THAT(done.error().message(), HasSubstr("zones"));
  EXPECT_TRUE(moved.Ran);
  // General.md gets two triggers here, not one: without X.md, "Old" is in no guide and isn't
  // skipped.
  EXPECT_THAT(moved.Written, ElementsAre("imported.md: 2 triggers (from raid pack)", "shared.md: 1 trigger",
                                         "general/General.md: 2 triggers"));
  EXPECT_TRUE(fs::exists(dir / "imported.md"));
  EXPECT_TRUE(fs::exists(dir / "general" / "General.md"));
  EXPECT_FALSE(fs::exists(marker));

  // Mended, the next start finishes the move.
  fs::remove(dir / "zones");
  const FirstStart rerun = move();
  // Only the zone trigger is left to write. The other five are found in the guides saved by the
  // failed run.
  EXPECT_THAT(rerun.Written, ElementsAre("zones/Zone Name.md: 1 trigger"));
  EXPECT_TRUE(fs::exists(marker));
}

TEST_F(FirstStartTest, ExistingZoneGuides) {
  // Zone, section name and tags are what the cases below vary against. Only the first case may be
  // joined: its zone differs just in case and it has no class.
  const std::string converted =
      "---\nzone: Zone Name\n---\n\n# Zone Name\n\nConverted from triggers.json, Mar 5 2026.\n\n## Triggers "
      "[Heroic]\n\n### Boom\n\n```timeline\ntrigger line /boom/ tts \"Run\"\n```\n";
  struct Case {
    const char* name;
    std::string existing;
    const char* written;  // the file the converted guide went to
  };
  const Case cases[] = {
      {"same zone", "---\nzone: zone name\n---\n\n# Mine\n\n## Boss\n\nNotes.\n", "zones/Zone Name.md"},
      {"a class", "---\nzone: Zone Name\nclass: Defiler\n---\n\n# Mine\n", "zones/Zone Name (triggers.json).md"},
      {"another zone", "---\nzone: Elsewhere\n---\n\n# Mine\n", "zones/Zone Name (triggers.json).md"},
      {"no zone", "# Mine\n", "zones/Zone Name (triggers.json).md"},
      {"the same section", "---\nzone: Zone Name\n---\n\n# Mine\n\n## triggers [heroic]\n",
       "zones/Zone Name (triggers.json).md"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The guides folder is gone after the first case, so this also covers making the missing
    // folders.
    auto written = internal::addConverted(dir.string(), "zones/Zone Name.md", converted, kWall);
    ASSERT_TRUE(written);  // on a missing file, a new one
    EXPECT_EQ(*written, "zones/Zone Name.md");
    fs::remove_all(dir);
    WriteAll(dir / "zones" / "Zone Name.md", c.existing);
    written = internal::addConverted(dir.string(), "zones/Zone Name.md", converted, kWall);
    ASSERT_TRUE(written) << written.error().message();
    EXPECT_EQ(*written, c.written);
    // Wherever the guide went, its section must have arrived whole.
    EXPECT_THAT(ReadAll(dir / *written), HasSubstr("## Triggers [Heroic]\n\n### Boom\n"));
    if (*written == "zones/Zone Name.md") {
      // The existing text must be kept unchanged, with one blank line before the new section; the
      // converted title and its date line are left out.
      EXPECT_EQ(ReadAll(dir / *written),
                c.existing + "\n" + converted.substr(converted.find("## Triggers")));
    } else {
      // A guide that can't be joined is the player's and must not change.
      EXPECT_EQ(ReadAll(dir / "zones" / "Zone Name.md"), c.existing);
      // The next free name is numbered.
      auto next = internal::addConverted(dir.string(), "zones/Zone Name.md", converted, kWall);
      ASSERT_TRUE(next);
      // Both the plain name and the first free one are taken by now, so counting starts at 2.
      EXPECT_EQ(*next, "zones/Zone Name (triggers.json) 2.md");
    }
    fs::remove_all(dir);
  }
}

TEST_F(FirstStartTest, CRLFGuidesStayCRLF) {
  const std::string existing = "---\r\nzone: Zone Name\r\n---\r\n\r\n# Mine\r\n\r\n## Boss\r\n\r\nNotes.\r\n";
  WriteAll(dir / "zones" / "Zone Name.md", existing);
  WriteAll(old, ReadAll(fs::path(VANTOREL_TESTDATA) / "triggers" / "triggers.json"));
  const FirstStart moved = move();
  EXPECT_THAT(moved.Written, testing::Contains("zones/Zone Name.md: 1 trigger"));
  const std::string text = ReadAll(dir / "zones" / "Zone Name.md");
  // The old text is kept to the byte, and the blank line and heading added after it use CRLF too.
  EXPECT_TRUE(text.starts_with(existing + "\r\n## Triggers [Heroic]\r\n"));
  // With all CRLF pairs removed, a newline left over would be a bare one from the converted part.
  EXPECT_EQ(core::ReplaceAll(text, "\r\n", "").find('\n'), std::string::npos);
  EXPECT_TRUE(timeline::ParseGuide(text));
}

}  // namespace
}  // namespace vantorel::triggers
