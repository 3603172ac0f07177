/*
 * Runs making, renaming and deleting against real files in a temporary folder, and checks both the
 * message that comes back and what is left on disk. The fixture gives each test its own engine
 * with two loaded guides of the same text, zones/boss.md and zones/other.md. Rename and delete
 * look a guide up among the loaded ones, so a file a test writes can be renamed or deleted only
 * after a reload, which a successful rename or delete also does.
 */
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/strings.h"
#include "testsupport/files.h"
#include "testsupport/temp_dir.h"
#include "triggers/engine.h"

namespace vantorel::triggers {
namespace {

namespace fs = std::filesystem;
using testsupport::ReadAll;
using testsupport::WriteAll;

const core::ManualClock kWall(core::Time::FromUnix(1800000000));

const std::string kGuide = "# Boss\n\n## Boss\n\n```timeline\nstart always\ntrigger line /roars/ tts \"Roar\"\n```\n";

std::vector<std::string> loaded(Engine& e) {
  std::vector<std::string> out;
  for (const TimelineFile& f : e.Guides().TimelineFiles()) out.push_back(f.Name);
  return out;
}

class Folders : public testing::Test {
 protected:
  Folders() : dir(tmp.path() / "timelines"), engine(NewEngine("", nullptr, kWall)) {
    engine->Guides().SetTimelinesDir(dir.string());
    WriteAll(dir / "zones" / "boss.md", kGuide);
    WriteAll(dir / "zones" / "other.md", kGuide);
    // The guides were written after the folder was set, so without this reload a rename would
    // answer "no timelines file".
    engine->Guides().ReloadTimelines();
  }

  // An empty string stands for success, so one comparison checks the outcome and the exact
  // message.
  std::string error(const core::Status& st) { return st ? "" : st.error().message(); }

  // Declared before dir, which is built from its path, and so destroyed after the engine that
  // works in it.
  testsupport::TempDir tmp;
  fs::path dir;
  std::shared_ptr<Engine> engine;
};

TEST_F(Folders, NewFolders) {
  EXPECT_EQ(error(engine->Guides().NewTimelineFolder("zones/Old raids/2024")), "");
  EXPECT_TRUE(fs::is_directory(dir / "zones" / "Old raids" / "2024"));
  EXPECT_EQ(error(engine->Guides().NewTimelineFolder("zones")), "");  // there already
  EXPECT_EQ(ReadAll(dir / "zones" / "boss.md"), kGuide);
  EXPECT_EQ(error(engine->Guides().NewTimelineFolder("zones/boss.md")), "zones/boss.md is a file");

  // A link that leads out of the folder is no way out.
  fs::create_directories(tmp.path() / "elsewhere");
  fs::create_directory_symlink(tmp.path() / "elsewhere", dir / "out");
  // Names refused for their form and names refused for where a link leads give the same message.
  // The link itself, "out", is refused as well as a name below it.
  for (const char* bad : {"../x", "C:x", "/x", "\\x", "NUL", "zones/com1.md", ".", "", "out/x", "out"}) {
    EXPECT_EQ(error(engine->Guides().NewTimelineFolder(bad)),
              fmt::format("not a name in the timelines folder: {}", core::Quote(bad)))
        << bad;
  }
  EXPECT_TRUE(fs::is_empty(tmp.path() / "elsewhere"));

  // "x" is a good name, so the call gets past the name check and fails on the folder that was
  // never set.
  auto folderless = NewEngine("", nullptr, kWall);
  EXPECT_EQ(error(folderless->Guides().NewTimelineFolder("x")), "no timelines folder");
}

TEST_F(Folders, RenamingAGuide) {
  // Only guide names, of loaded guides, to free names inside the folder.
  EXPECT_EQ(error(engine->Guides().RenameTimelineFile("zones/boss.md", "zones/boss.TXT")),
            "not a guide's name: \"zones/boss.TXT\" (it ends in .md)");
  EXPECT_EQ(error(engine->Guides().RenameTimelineFile("zones/boss.md", "zones/other.md")), "zones/other.md is there already");
  // The lookup heeds case: zones/boss.md is loaded, zones/Boss.md is not.
  EXPECT_EQ(error(engine->Guides().RenameTimelineFile("zones/Boss.md", "zones/b.md")), "no timelines file \"zones/Boss.md\"");
  WriteAll(dir / "late.md", kGuide);  // not loaded yet
  EXPECT_EQ(error(engine->Guides().RenameTimelineFile("late.md", "b.md")), "no timelines file \"late.md\"");
  fs::create_directories(tmp.path() / "elsewhere");
  fs::create_directory_symlink(tmp.path() / "elsewhere", dir / "out");
  EXPECT_EQ(error(engine->Guides().RenameTimelineFile("zones/boss.md", "out/boss.md")),
            "not a name in the timelines folder: \"out/boss.md\"");
  EXPECT_TRUE(fs::exists(dir / "zones" / "boss.md"));

  // A new case is a plain rename here, where the two are two names.
  EXPECT_EQ(error(engine->Guides().RenameTimelineFile("zones/boss.md", "zones/Boss.md")), "");
  // Into a folder that isn't there yet, with an extension in any case.
  EXPECT_EQ(error(engine->Guides().RenameTimelineFile("zones/Boss.md", "old/raids/boss.Timeline")), "");
  EXPECT_EQ(ReadAll(dir / "old" / "raids" / "boss.Timeline"), kGuide);
  EXPECT_FALSE(fs::exists(dir / "zones" / "Boss.md"));
  // late.md is listed now because the successful renames reloaded the folder.
  EXPECT_EQ(loaded(*engine), (std::vector<std::string>{"late.md", "old/raids/boss.Timeline", "zones/other.md"}));
}

TEST_F(Folders, TwoNamesOfOneFileAreNoClash) {
  // A hard link gives one file two names, so the target exists and yet is no other guide.
  fs::create_hard_link(dir / "zones" / "boss.md", dir / "zones" / "same.md");
  engine->Guides().ReloadTimelines();
  EXPECT_EQ(error(engine->Guides().RenameTimelineFile("zones/boss.md", "zones/same.md")), "");
  EXPECT_TRUE(sameFile((dir / "zones" / "same.md").string(), (dir / "zones" / "same.md").string()));
  EXPECT_FALSE(sameFile((dir / "zones" / "same.md").string(), (dir / "zones" / "other.md").string()));
  // A missing file isn't even the same as itself: the comparison reports an error, which counts as
  // no.
  EXPECT_FALSE(sameFile((dir / "zones" / "none.md").string(), (dir / "zones" / "none.md").string()));
}

TEST_F(Folders, ADeletedGuideIsKeptInTheHistoryAndStopsRunning) {
  EXPECT_TRUE(engine->TakesEvents());
  EXPECT_EQ(error(engine->Guides().DeleteTimelineFile("zones/Other.md")), "no timelines file \"zones/Other.md\"");
  EXPECT_EQ(error(engine->Guides().DeleteTimelineFile("zones/other.md")), "");
  EXPECT_EQ(error(engine->Guides().DeleteTimelineFile("zones/boss.md")), "");
  EXPECT_FALSE(fs::exists(dir / "zones" / "boss.md"));
  EXPECT_TRUE(loaded(*engine).empty());
  // Deleting reloads the guides, so with the last one gone the engine has nothing left to feed.
  EXPECT_FALSE(engine->TakesEvents());
  std::vector<std::string> kept;
  // The history lies beside the timelines folder, not in it, and keeps the zones subfolder.
  for (const auto& entry : fs::directory_iterator(tmp.path() / "timelines-history" / "zones")) {
    kept.push_back(entry.path().filename().string());
    EXPECT_EQ(ReadAll(entry.path()), kGuide);
  }
  // Both guides had the same text and went at the same clock time, yet neither kept copy replaces
  // the other.
  EXPECT_EQ(kept.size(), 2u);
}

}  // namespace
}  // namespace vantorel::triggers
