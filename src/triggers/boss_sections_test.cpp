/*
 * Checks how an engine's guides find the section of a boss and add one where none fits. The
 * fixture gives a test its own engine with a timelines folder inside a temporary directory. Tests
 * put guide files there, reload so that the engine reads them, call AddBossSection, then compare
 * the returned file and section with what is on disk. A section the engine adds itself has to be
 * found without another reload.
 */
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/files.h"
#include "testsupport/temp_dir.h"
#include "triggers/engine.h"

namespace vantorel::triggers {
namespace {

namespace fs = std::filesystem;
using testsupport::ReadAll;
using testsupport::WriteAll;

// A fixed time shared by the engines here, so that no result depends on when the tests run.
const core::ManualClock kWall(core::Time::FromUnix(1800000000));

// zoneGuide is a guide of the zone with the given sections.
std::string zoneGuide(std::string_view zone, std::string_view sections) {
  // The zone fills both the front matter and the title. The sections are appended as they are, so
  // they must bring their own closing line feed for whole-file comparisons to hold.
  return fmt::format("---\nzone: {}\n---\n\n# {}\n\n{}", zone, zone, sections);
}

class BossSections : public testing::Test {
 protected:
  // The folder is one level below the temporary directory because the history folder is expected
  // beside it, as timelines-history.
  BossSections() : dir(tmp.path() / "timelines"), engine(NewEngine("", nullptr, kWall)) {
    engine->Guides().SetTimelinesDir(dir.string());
    engine->Guides().ReloadTimelines();
  }

  // Must stay the first member: members are built in order of declaration and dir is made from
  // tmp.path(). On the way out the engine goes first and the directory last.
  testsupport::TempDir tmp;
  fs::path dir;
  std::shared_ptr<Engine> engine;
};

TEST_F(BossSections, AZoneWithoutAGuideGetsOneAndTheBossIsThenThere) {
  // The full stop and the version must not reach the file name: "Halls of Fate [Heroic]." gives
  // "Halls of Fate.md", with [Heroic] moved to the section heading.
  auto added = engine->Guides().AddBossSection("Halls of Fate [Heroic].", {"Grubnak", "Grimgut"});
  ASSERT_TRUE(added) << added.error().message();
  EXPECT_EQ(added->File, "zones/Halls of Fate.md");
  EXPECT_EQ(added->Section, "Grubnak, Grimgut [Heroic]");
  EXPECT_TRUE(added->Added);
  EXPECT_EQ(ReadAll(dir / "zones" / "Halls of Fate.md"),
            "---\nzone: Halls of Fate\n---\n\n# Halls of Fate\n\n## Grubnak, Grimgut [Heroic]\n\n"
            "```timeline\nstart engage \"Grubnak\"\n```\n");
  // Loaded at once.
  const BossPlace place = engine->Guides().BossSection("Halls of Fate [Heroic]", {"grimgut"});
  // The written fence starts on Grubnak alone, so finding the section by "grimgut" shows that the
  // second name of the heading counts too, whatever its case.
  EXPECT_EQ(place.File, "zones/Halls of Fate.md");
  EXPECT_EQ(place.Section, "Grubnak, Grimgut [Heroic]");

  // Asking again with only one of the two names returns the section that is there, with Added
  // false, instead of making a second one.
  auto again = engine->Guides().AddBossSection("Halls of Fate [Heroic]", {"Grubnak"});
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(again->File, added->File);
  EXPECT_EQ(again->Section, added->Section);
  EXPECT_FALSE(again->Added);
}

TEST_F(BossSections, AnotherVersionOfTheBossGetsItsSectionBesideIt) {
  // The same boss in a guide of another zone, under a file name that sorts first: it must not be
  // picked.
  WriteAll(dir / "a.md", zoneGuide("Other Zone", "## Grubnak\n"));
  // The zone is in lower case here, so the guide is matched without regard to case. "Later" shows
  // where the new section lands: after the Grubnak section, not at the end of the file.
  WriteAll(dir / "hof.md", zoneGuide("halls of fate", "## Grubnak [Raid]\n\nRaid notes.\n\n## Later\n"));
  engine->Guides().ReloadTimelines();
  // An empty File means not found: the [Raid] section doesn't answer for [Heroic].
  EXPECT_EQ(engine->Guides().BossSection("Halls of Fate [Heroic]", {"Grubnak"}).File, "");
  auto added = engine->Guides().AddBossSection("Halls of Fate [Heroic]", {"Grubnak"});
  ASSERT_TRUE(added) << added.error().message();
  EXPECT_EQ(added->File, "hof.md");
  EXPECT_EQ(ReadAll(dir / "hof.md"),
            zoneGuide("halls of fate",
                      "## Grubnak [Raid]\n\nRaid notes.\n\n## Grubnak [Heroic]\n\n```timeline\nstart engage "
                      "\"Grubnak\"\n```\n\n## Later\n"));
  // The old text is in the history.
  EXPECT_TRUE(fs::exists(tmp.path() / "timelines-history"));
  EXPECT_EQ(engine->Guides().BossSection("Halls of Fate [Heroic]", {"Grubnak"}).File, "hof.md");
}

TEST_F(BossSections, UntoldZonesKeepToTheirOwnGuides) {
  // An ordinary guide of the same zone, which the untold boss must pass over.
  WriteAll(dir / "zones" / "hof.md", zoneGuide("Halls of Fate", "## Someone\n"));
  engine->Guides().ReloadTimelines();
  // No untold guide yet: a new one.
  auto added = engine->Guides().AddBossSection("Halls of Fate [Untold Heroic]", {"Grubnak"});
  ASSERT_TRUE(added) << added.error().message();
  EXPECT_EQ(added->File, "zones/Halls of Fate (Untold).md");
  // The front matter keeps the plain zone name; only the file name and the title carry "(Untold)".
  const std::string text = ReadAll(dir / "zones" / "Halls of Fate (Untold).md");
  EXPECT_TRUE(text.starts_with("---\nzone: Halls of Fate\n---\n\n# Halls of Fate (Untold)\n\n## Grubnak [Untold Heroic]"))
      << text;
  // Then the untold guide takes the next untold boss at its end, and the
  // other guide a boss of the zone that no guide has.
  added = engine->Guides().AddBossSection("Halls of Fate [Untold Heroic]", {"Kladnog"});
  ASSERT_TRUE(added) << added.error().message();
  EXPECT_EQ(added->File, "zones/Halls of Fate (Untold).md");
  EXPECT_TRUE(ReadAll(dir / "zones" / "Halls of Fate (Untold).md").ends_with("start engage \"Kladnog\"\n```\n"));
  // Both guides name the same zone by now, so this checks that a Heroic boss goes to the ordinary
  // one.
  added = engine->Guides().AddBossSection("Halls of Fate [Heroic]", {"Zerd"});
  ASSERT_TRUE(added) << added.error().message();
  EXPECT_EQ(added->File, "zones/hof.md");
}

TEST_F(BossSections, AnUnknownVersionIsNamedOnAZoneLine) {
  // "Odd One" is no version the headings know, so the heading stays bare and the fence names the
  // full zone. The spaces and the full stop around the name are dropped.
  auto added = engine->Guides().AddBossSection(" Halls of Fate [Odd One]. ", {"Grubnak"});
  ASSERT_TRUE(added) << added.error().message();
  EXPECT_EQ(added->Section, "Grubnak");
  EXPECT_TRUE(ReadAll(dir / "zones" / "Halls of Fate.md")
                  .ends_with("## Grubnak\n\n```timeline\nzone \"Halls of Fate [Odd One]\"\nstart engage \"Grubnak\"\n```\n"));
}

TEST_F(BossSections, Errors) {
  // A file by the new guide's name that is no guide of the zone.
  WriteAll(dir / "zones" / "Halls of Fate.md", "---\nzone: Elsewhere\n---\n");
  engine->Guides().ReloadTimelines();
  auto added = engine->Guides().AddBossSection("Halls of Fate", {"Grubnak"});
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error().message(), "zones/Halls of Fate.md is there but doesn't load");
  // The refused call must leave the file that was in the way untouched.
  EXPECT_EQ(ReadAll(dir / "zones" / "Halls of Fate.md"), "---\nzone: Elsewhere\n---\n");

  // No zone at all, a version with no zone name before it, and an empty list of mobs: all three
  // get the same error.
  for (const auto& [zone, mobs] : std::vector<std::pair<std::string, std::vector<std::string>>>{
           {"", {"Grubnak"}}, {" [Heroic]", {"Grubnak"}}, {"Halls of Fate", {}}}) {
    added = engine->Guides().AddBossSection(zone, mobs);
    ASSERT_FALSE(added) << zone;
    EXPECT_EQ(added.error().message(), "no zone or no named mob");
  }

  // This engine never gets SetTimelinesDir, unlike the one of the fixture.
  auto folderless = NewEngine("", nullptr, kWall);
  added = folderless->Guides().AddBossSection("Halls of Fate", {"Grubnak"});
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error().message(), "no timelines folder");
}

}  // namespace
}  // namespace vantorel::triggers
