/*
 * Checks that EditTimelineFile reads, changes, saves and reloads a guide file as one step. The
 * fixture loads a folder with one guide into a new engine, and each test hands over a callback
 * that gets the file's text and returns the new text or an error. The outcome is read from the
 * disk and from the number of history copies.
 */
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "testsupport/files.h"
#include "testsupport/temp_dir.h"
#include "triggers/engine.h"

namespace vantorel::triggers {
namespace {

namespace fs = std::filesystem;
using testsupport::ReadAll;
using testsupport::WriteAll;

const core::ManualClock kWall(core::Time::FromUnix(1800000000));

class EditFile : public testing::Test {
 protected:
  // The folder is set and the file written before the reload, which is what loads the guide.
  EditFile() : dir(tmp.path() / "timelines"), engine(NewEngine("", nullptr, kWall)) {
    engine->Guides().SetTimelinesDir(dir.string());
    WriteAll(dir / "g.md", "# One\r\n");
    engine->Guides().ReloadTimelines();
  }

  // The history folder lies beside the guides folder. It may not exist before the first copy is
  // made, and iterating a missing folder throws, hence the check.
  size_t historyCopies() const {
    const fs::path history = tmp.path() / "timelines-history";
    if (!fs::exists(history)) return 0;
    return static_cast<size_t>(std::distance(fs::directory_iterator(history), fs::directory_iterator()));
  }

  // Declared first because dir is built from its path, and so destroyed last, after the engine
  // that works in it.
  testsupport::TempDir tmp;
  fs::path dir;
  std::shared_ptr<Engine> engine;
};

TEST_F(EditFile, SavesWhatTheEditMakesOfTheTextOnDisk) {
  std::string seen;
  ASSERT_TRUE(engine->Guides().EditTimelineFile("g.md", [&](const std::string& text) -> core::Result<std::string> {
    seen = text;
    return text + "Two\r\n";
  }));
  EXPECT_EQ(seen, "# One\r\n");  // as it is on disk, line ends and all
  EXPECT_EQ(ReadAll(dir / "g.md"), "# One\r\nTwo\r\n");
  EXPECT_EQ(historyCopies(), 1u);
  ASSERT_EQ(engine->Guides().TimelineFiles().size(), 1u);
  EXPECT_EQ(engine->Guides().TimelineFiles()[0].Guide->Info, "Two");  // loaded again
}

// An error from the callback reaches the caller unchanged, while unchanged text counts as success;
// neither makes a history copy.
TEST_F(EditFile, ARefusalOrNoChangeWritesNothing) {
  auto st = engine->Guides().EditTimelineFile("g.md", [](const std::string&) -> core::Result<std::string> {
    return core::Fail("the file changed");
  });
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "the file changed");
  EXPECT_TRUE(engine->Guides().EditTimelineFile("g.md", [](const std::string& text) -> core::Result<std::string> {
    return text;
  }));
  EXPECT_EQ(ReadAll(dir / "g.md"), "# One\r\n");
  EXPECT_EQ(historyCopies(), 0u);

  bool called = false;
  st = engine->Guides().EditTimelineFile("gone.md", [&](const std::string& text) -> core::Result<std::string> {
    called = true;
    return text;
  });
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "no timelines file \"gone.md\"");
  // The missing file is found before the callback would run.
  EXPECT_FALSE(called);
}

// A save that comes while an edit is between its read and its write waits
// for the edit, so it is the last word and the edit loses nothing unseen.
TEST_F(EditFile, ASaveDuringAnEditWaitsForIt) {
  // Lives outside the callback on purpose: a jthread joins when destroyed, and inside it would
  // wait for a save that itself waits for the edit's lock.
  std::jthread saver;
  std::atomic<bool> saving = false;
  ASSERT_TRUE(engine->Guides().EditTimelineFile("g.md", [&](const std::string& text) -> core::Result<std::string> {
    saver = std::jthread([&] {
      // Set just before the save, so the edit goes on only once the other thread is running.
      // Whether the save reaches the lock before or after the edit ends, it writes last.
      saving = true;
      ASSERT_TRUE(engine->Guides().SaveTimelineFile("g.md", "# Saved\n"));
    });
    while (!saving) std::this_thread::yield();
    return text + "Edited\r\n";
  }));
  saver.join();
  EXPECT_EQ(ReadAll(dir / "g.md"), "# Saved\n");
  // One copy for the edit's write and one for the save's.
  EXPECT_EQ(historyCopies(), 2u);
}

}  // namespace
}  // namespace vantorel::triggers
