/*
 * Runs Settings against real paths in a scratch directory: none at all, a JSON file, and a folder
 * where a file is expected.
 */
#include "config/settings.h"

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testsupport/files.h"
#include "testsupport/scratch_dir.h"

namespace vantorel::config {
namespace {

using ::testing::HasSubstr;

class SettingsTest : public testsupport::ScratchDir {};

TEST_F(SettingsTest, WithoutAFileNothingIsReadOrWritten) {
  const Settings none;
  EXPECT_FALSE(none.Kept());
  const auto loaded = none.Load();
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().message(), "no settings file");
  bool changed = false;
  // The flag shows that the callback isn't even called, though Update reports success.
  EXPECT_TRUE(none.Update([&changed](Config&) { changed = true; }));
  EXPECT_FALSE(changed);
}

TEST_F(SettingsTest, AChangeIsWrittenAndReadBackAndAFailedReadWritesNothing) {
  const Settings file(Write("config.json", "{\"theme\": \"light\", \"kept_by_another\": 7}\n"));
  ASSERT_TRUE(file.Kept());
  ASSERT_TRUE(file.Update([](Config& c) { c.StatLab = true; }));
  const auto loaded = file.Load();
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_TRUE(loaded->StatLab);
  EXPECT_EQ(loaded->Theme, "light");
  // Searching the raw text checks the key without needing a Config field for it.
  EXPECT_THAT(testsupport::ReadAll(Path("config.json")), HasSubstr("kept_by_another"));

  // A folder's path isn't empty, so Update gets past Kept and fails in the read.
  const Settings folder(Mkdir("a-folder"));
  const auto st = folder.Update([](Config& c) { c.StatLab = true; });
  ASSERT_FALSE(st);
  EXPECT_THAT(st.error().message(), HasSubstr("error reading configuration file"));
}

}  // namespace
}  // namespace vantorel::config
