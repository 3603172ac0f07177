/*
 * Runs the guide files' loading, saving and folder watch against real files in a temporary folder.
 * The Guides fixture gives each test its own engine and folder; a test writes files directly, as
 * an outside editor would, or through the engine, and then checks the loaded list, the disk or the
 * error text. The Watch fixture adds a recording reload listener and a combat flag, and steps the
 * watch by calling CheckFolder itself, so no test waits for a timer. Most watch tests load once
 * first, because a poll compares the folder with the last load.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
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

// A fixed time, so that nothing the engine stamps depends on when the tests run.
const core::ManualClock kWall(core::Time::FromUnix(1800000000));

// block is a timeline with one trigger on the pattern.
std::string block(std::string_view name, std::string_view pattern) {
  // The pattern goes between the slashes unescaped, so it must not hold a slash itself.
  return fmt::format("timeline \"{}\"\nstart always\ntrigger line /{}/ tts \"Go\"\n", name, pattern);
}

// Keeps the order of the list, so comparisons with it check the sorting too.
std::vector<std::string> names(const std::vector<TimelineFile>& files) {
  std::vector<std::string> out;
  for (const TimelineFile& f : files) out.push_back(f.Name);
  return out;
}

// Guides is an engine over a fresh guides folder.
class Guides : public testing::Test {
 protected:
  // The members are built in the order tmp, dir, engine and destroyed in reverse, so the temporary
  // folder outlives the engine. Only the path is set here; the guides folder itself appears with
  // the first load.
  Guides() : dir(tmp.path() / "timelines"), engine(NewEngine("", nullptr, kWall)) {
    engine->Guides().SetTimelinesDir(dir.string());
  }

  testsupport::TempDir tmp;
  fs::path dir;
  std::shared_ptr<Engine> engine;
};

TEST_F(Guides, LoadingTakesGuideFilesOnly) {
  ASSERT_TRUE(engine->Guides().ReloadTimelines().empty());
  EXPECT_TRUE(fs::is_directory(dir));  // a missing folder is made
  EXPECT_FALSE(engine->TakesEvents());  // no timeline keeps events

  // The first three fail by their first character, the next two by their ending, and the last two
  // by a dot folder above them, once directly and once two levels up.
  for (const char* skipped : {".x.md", "#x.md", "~x.md", "x.md~", "x.txt", ".git/a.md", "z/.hidden/deep/b.md"}) {
    WriteAll(dir / skipped, block("S", "s"));
  }
  // The ending counts in capitals too.
  WriteAll(dir / "X.MD", "# Loud\n");
  WriteAll(dir / "a.timeline", block("A", "a"));
  WriteAll(dir / "z" / "b.timeline", block("B", "b"));
  WriteAll(dir / "a" / "c.timeline", block("C", "c"));
  const std::vector<TimelineFile> files = engine->Guides().ReloadTimelines();
  // Byte order puts "X" before "a", and "a.timeline" before "a/c.timeline" because "." sorts
  // before "/".
  EXPECT_EQ(names(files), (std::vector<std::string>{"X.MD", "a.timeline", "a/c.timeline", "z/b.timeline"}));
  ASSERT_EQ(files[1].Timelines, std::vector<std::string>{"A"});
  EXPECT_NE(files[0].Guide, nullptr);
  EXPECT_EQ(names(engine->Guides().TimelineFiles()), names(files));
  EXPECT_TRUE(engine->TakesEvents());
}

TEST_F(Guides, ABrokenGuideIsListedWithItsError) {
  // The second line is no known statement, and the error must name that line.
  WriteAll(dir / "bad.timeline", "timeline \"B\"\nfrobnicate\n");
  WriteAll(dir / "good.timeline", block("G", "g"));
  const std::vector<TimelineFile> files = engine->Guides().ReloadTimelines();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_FALSE(files[0].Err.empty());
  EXPECT_TRUE(files[0].Err.starts_with("line 2: ")) << files[0].Err;
  // A failed parse skips the checker and the block list, so these stay empty although the first
  // line names a timeline.
  EXPECT_TRUE(files[0].Lint.empty());
  EXPECT_TRUE(files[0].Timelines.empty());
  EXPECT_TRUE(files[0].Blocks.empty());
  EXPECT_TRUE(files[1].Err.empty());
}

TEST_F(Guides, ALoadedGuideKeepsTheCheckersFindings) {
  WriteAll(dir / "general" / "hex.md",
           "# Guide\n\n## Adds\n```timeline\nstart engage \"Grub\"\nstop death boss\n"
           "trigger line /(?i)(?<you>\\w+) is hexed/ tts \"Hexed\"\n```\n");
  engine->Guides().ReloadTimelines();
  const std::vector<TimelineFile> files = engine->Guides().TimelineFiles();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].Name, "general/hex.md");
  std::vector<std::string> found;
  // Each finding is flattened to a string such as "case@7 tidy", so one comparison covers check,
  // line, level and order.
  for (const timeline::Finding& f : files[0].Lint) found.push_back(fmt::format("{}@{} {}", f.Check, f.Line, f.Level));
  EXPECT_EQ(found, (std::vector<std::string>{"wipe-stop@6 warning", "one-block@7 tidy", "you-group@7 warning",
                                             "case@7 tidy"}));
}

TEST_F(Guides, SameTriggersLandInTheFileOfTheFirst) {
  WriteAll(dir / "a.timeline", block("A", "boom"));
  WriteAll(dir / "b.timeline", block("B", "boom"));
  WriteAll(dir / "c.timeline", block("C", "other"));
  const std::vector<TimelineFile> files = engine->Guides().ReloadTimelines();
  ASSERT_EQ(files.size(), 3u);
  // The pair is reported from both sides: each of the two files gets one entry that names the
  // other.
  ASSERT_EQ(files[0].Same.size(), 1u);
  EXPECT_EQ(files[0].Same[0].Other.File, "b.timeline");
  ASSERT_EQ(files[1].Same.size(), 1u);
  EXPECT_EQ(files[1].Same[0].Other.File, "a.timeline");
  EXPECT_TRUE(files[2].Same.empty());
}

TEST_F(Guides, AReloadRemovesTheTimelineTimersOnly) {
  auto m = std::make_shared<timers::Manager>();
  engine->Timelines().SetTimers(m);
  const timers::Spec spec{.Duration = std::chrono::seconds(30)};
  // Two timers carry the "tl:" prefix that a reload cancels; the third has another prefix and must
  // survive.
  m->Start("tl:a", "A", spec, "", kWall.Now());
  m->Start("tl:b", "B", spec, "x", kWall.Now());
  m->Start("vla:q", "Q", spec, "", kWall.Now());
  int loaded = 0;
  engine->Guides().SetOnTimelinesLoaded([&] { ++loaded; });
  // The folder holds no guides, yet the reload still cancels the timers and tells the listener
  // once.
  engine->Guides().ReloadTimelines();
  const std::vector<timers::Timer> left = m->Active(kWall.Now());
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].TriggerID, "vla:q");
  EXPECT_EQ(loaded, 1);
}

TEST_F(Guides, NewTimelineFileRefusesNamesOutsideTheFolder) {
  // The load creates the guides folder, which must exist before a link can be put into it.
  engine->Guides().ReloadTimelines();
  fs::create_directories(tmp.path() / "outside");
  fs::create_directory_symlink(tmp.path() / "outside", dir / "link");
  // Besides steps upward, absolute paths and wrong endings, the list has backslash forms, a colon,
  // a control character and device names, which are refused on every platform. The last two pass
  // as names but lead out through the link, and "link/new" doesn't exist yet, so the check must
  // work for missing folders too.
  for (const char* bad : {"../x.md", "x.txt", "/etc/x.md", "a:b.md", "", ".", "..", "a/../../x.md", "a\\..\\x.md",
                          "\\x.md", "con.md", "zones/LPT1.md", "a\x01.md", "link/x.md", "link/new/x.md"}) {
    auto st = engine->Guides().NewTimelineFile(bad, "# X\n");
    ASSERT_FALSE(st) << bad;
    EXPECT_EQ(st.error().message(), "not a guide's name: " + core::Quote(bad));
  }
  // A refused name must not leave a folder behind either, such as "new" beyond the link.
  EXPECT_TRUE(fs::is_empty(tmp.path() / "outside"));
}

TEST_F(Guides, NewTimelineFileCreatesOnceAndLoads) {
  engine->Guides().ReloadTimelines();
  ASSERT_TRUE(engine->Guides().NewTimelineFile("zones/new/x.md", "# X\n"));
  EXPECT_EQ(ReadAll(dir / "zones" / "new" / "x.md"), "# X\n");
  EXPECT_EQ(names(engine->Guides().TimelineFiles()), std::vector<std::string>{"zones/new/x.md"});
  auto again = engine->Guides().NewTimelineFile("zones/new/x.md", "# Y\n");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "zones/new/x.md is there already");
  // Backslashes lead to the same file as slashes, and the message repeats the name as it was
  // given.
  EXPECT_EQ(engine->Guides().NewTimelineFile("zones\\new\\x.md", "# Y\n").error().message(),
            "zones\\new\\x.md is there already");
  // A dangling link is something there too.
  fs::create_symlink(tmp.path() / "nowhere.md", dir / "dangling.md");
  // Creating the file through the link would have made nowhere.md outside the folder.
  EXPECT_EQ(engine->Guides().NewTimelineFile("dangling.md", "").error().message(), "dangling.md is there already");
  EXPECT_FALSE(fs::exists(tmp.path() / "nowhere.md"));
  EXPECT_EQ(ReadAll(dir / "zones" / "new" / "x.md"), "# X\n");

  // This engine never got a folder; the name is valid, so the missing folder is what gets
  // reported.
  auto none = NewEngine("", nullptr, kWall);
  EXPECT_EQ(none->Guides().NewTimelineFile("x.md", "").error().message(), "no timelines folder");
}

TEST_F(Guides, WriteTimelineFileReplacesOnlyWhenAskedAndKeepsTheOldText) {
  engine->Guides().ReloadTimelines();
  // Permission to replace doesn't loosen the checks on the name.
  EXPECT_EQ(engine->Guides().WriteTimelineFile("../x.md", "# X\n", true).error().message(), "not a guide's name: \"../x.md\"");
  EXPECT_EQ(engine->Guides().WriteTimelineFile("x.txt", "# X\n", true).error().message(), "not a guide's name: \"x.txt\"");

  ASSERT_TRUE(engine->Guides().WriteTimelineFile("drafts/d.md", "# One\n", false));
  EXPECT_EQ(names(engine->Guides().TimelineFiles()), std::vector<std::string>{"drafts/d.md"});
  // A file that came since the page looked is not written over.
  EXPECT_EQ(engine->Guides().WriteTimelineFile("drafts/d.md", "# Two\n", false).error().message(),
            "drafts/d.md is there already");
  EXPECT_EQ(ReadAll(dir / "drafts" / "d.md"), "# One\n");

  // Written over, loaded or not, the old text goes to the history.
  WriteAll(dir / "late.md", "# Late\n");
  // late.md was written after the last load, so the engine hasn't listed it; SaveTimelineFile
  // would refuse such a name.
  ASSERT_TRUE(engine->Guides().WriteTimelineFile("late.md", "# Later\n", true));
  ASSERT_TRUE(engine->Guides().WriteTimelineFile("drafts/d.md", "# Two\n", true));
  EXPECT_EQ(ReadAll(dir / "late.md"), "# Later\n");
  EXPECT_EQ(ReadAll(dir / "drafts" / "d.md"), "# Two\n");
  std::vector<std::string> kept;
  // The history lies beside the guides folder, not in it, so the copies are never loaded as
  // guides.
  for (const auto& e : fs::recursive_directory_iterator(tmp.path() / "timelines-history")) {
    if (e.is_regular_file()) kept.push_back(ReadAll(e.path()));
  }
  std::sort(kept.begin(), kept.end());
  // Just the two texts that were written over are kept: neither the creation of d.md nor the
  // refused write adds a copy.
  EXPECT_EQ(kept, (std::vector<std::string>{"# Late\n", "# One\n"}));
  EXPECT_EQ(names(engine->Guides().TimelineFiles()), (std::vector<std::string>{"drafts/d.md", "late.md"}));

  auto none = NewEngine("", nullptr, kWall);
  EXPECT_EQ(none->Guides().WriteTimelineFile("x.md", "", true).error().message(), "no timelines folder");
}

TEST_F(Guides, ReadingAndSavingByLoadedName) {
  WriteAll(dir / "g.md", "# One\n");
  engine->Guides().ReloadTimelines();
  EXPECT_EQ(*engine->Guides().TimelineFileText("g.md"), "# One\n");
  // Names of loaded files are compared with their case.
  EXPECT_EQ(engine->Guides().TimelineFileText("G.md").error().message(), "no timelines file \"G.md\"");
  EXPECT_EQ(engine->Guides().SaveTimelineFile("new.md", "x").error().message(), "no timelines file \"new.md\"");
  ASSERT_TRUE(engine->Guides().SaveTimelineFile("g.md", "# Two\n"));
  EXPECT_EQ(ReadAll(dir / "g.md"), "# Two\n");
  EXPECT_TRUE(fs::exists(tmp.path() / "timelines-history"));
}

// Watch drives the folder watch by hand: each Poll is one 2 s poll.
class Watch : public Guides {
 protected:
  Watch() {
    // Both functions read the fixture's members when called, so a test changes the outcome of the
    // next Poll by setting fight.
    engine->Guides().SetOnFolderReload([this](const std::vector<std::string>& files) { told.push_back(files); });
    engine->SetCombatCheck([this] { return fight; });
  }
  std::vector<std::string> Poll() { return engine->Guides().CheckFolder(); }
  // touch sets a file's modification time, so that tests need not wait
  // for the clock to move.
  void touch(const fs::path& p, int64_t sec) {
    // The first entry is the access time, the second the modification time that the stamps use.
    const timespec times[2] = {{sec, 0}, {sec, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
  }

  std::vector<std::vector<std::string>> told;
  bool fight = false;
};

TEST_F(Watch, NothingBeforeTheFirstLoad) {
  WriteAll(dir / "a.md", "# A\n");
  // Two polls would be enough to load a settled change, so a third state is being tested here: no
  // load to compare with.
  EXPECT_TRUE(Poll().empty());
  EXPECT_TRUE(Poll().empty());
  EXPECT_TRUE(told.empty());
}

TEST_F(Watch, OneSaveReloadsAtTheSecondPoll) {
  WriteAll(dir / "a.md", "# A\n");
  engine->Guides().ReloadTimelines();
  EXPECT_TRUE(Poll().empty());
  // The text grows from 4 to 12 bytes, so the stamps differ even if both writes get the same time.
  // The first poll notes the change, the second loads it, and the last finds the folder as loaded.
  WriteAll(dir / "a.md", "# A changed\n");
  EXPECT_TRUE(Poll().empty());
  EXPECT_EQ(Poll(), std::vector<std::string>{"a.md"});
  EXPECT_EQ(told, std::vector<std::vector<std::string>>{{"a.md"}});
  EXPECT_TRUE(Poll().empty());
}

TEST_F(Watch, NewAndDeletedFilesInByteOrder) {
  WriteAll(dir / "b.md", "# B\n");
  WriteAll(dir / "keep.md", "# K\n");
  engine->Guides().ReloadTimelines();
  fs::remove(dir / "b.md");
  WriteAll(dir / "Z" / "a.md", "# new\n");
  WriteAll(dir / "a.md", "# new\n");
  Poll();
  // New and deleted names are merged into one sorted list, "Z" before "a"; the unchanged keep.md
  // is not in it.
  EXPECT_EQ(Poll(), (std::vector<std::string>{"Z/a.md", "a.md", "b.md"}));
}

TEST_F(Watch, ATimeAloneCounts) {
  WriteAll(dir / "a.md", "# A\n");
  touch(dir / "a.md", 1600000000);
  engine->Guides().ReloadTimelines();
  // Setting the same time again leaves the stamp equal, though the file was touched.
  touch(dir / "a.md", 1600000000);
  Poll();
  EXPECT_TRUE(Poll().empty());  // the same size and time: no change
  touch(dir / "a.md", 1600000001);
  Poll();
  EXPECT_EQ(Poll(), std::vector<std::string>{"a.md"});
}

TEST_F(Watch, AChangeDuringAFightWaitsForItsEnd) {
  WriteAll(dir / "a.md", "# A\n");
  engine->Guides().ReloadTimelines();
  fight = true;
  WriteAll(dir / "a.md", "# A, twice as long\n");
  // This poll notes the change; the next two see it settled but are held back by the fight. Once
  // that ends a single poll is enough, as the stamps still match the noted ones.
  Poll();
  EXPECT_TRUE(Poll().empty());
  EXPECT_TRUE(Poll().empty());
  fight = false;
  EXPECT_EQ(Poll(), std::vector<std::string>{"a.md"});
}

TEST_F(Watch, AChangeUndoneCausesNoReload) {
  WriteAll(dir / "a.md", "# A\n");
  touch(dir / "a.md", 1600000000);
  engine->Guides().ReloadTimelines();
  WriteAll(dir / "a.md", "# A changed\n");
  Poll();
  WriteAll(dir / "a.md", "# A\n");
  // The old length and the old time together restore the loaded stamp; the text alone would leave
  // a newer time.
  touch(dir / "a.md", 1600000000);
  EXPECT_TRUE(Poll().empty());
  // The change seen before is forgotten: a new one needs two polls again.
  WriteAll(dir / "a.md", "# A changed\n");
  EXPECT_TRUE(Poll().empty());
  EXPECT_EQ(Poll(), std::vector<std::string>{"a.md"});
}

TEST_F(Watch, TheEnginesOwnSaveIsNoChange) {
  WriteAll(dir / "a.md", "# A\n");
  engine->Guides().ReloadTimelines();
  ASSERT_TRUE(engine->Guides().SaveTimelineFile("a.md", "# A saved\n"));
  ASSERT_TRUE(engine->Guides().NewTimelineFile("b.md", "# B\n"));
  // Both calls reload after writing, so the stamps kept from that load already include the new
  // files. The listener stays silent because only CheckFolder calls it.
  EXPECT_TRUE(Poll().empty());
  EXPECT_TRUE(Poll().empty());
  EXPECT_TRUE(told.empty());
}

}  // namespace
}  // namespace vantorel::triggers
