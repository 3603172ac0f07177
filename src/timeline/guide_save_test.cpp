#include "timeline/guide_save.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testsupport/scratch_dir.h"

namespace vantorel::timeline {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// 21:05:07 on 13 December 2026 in the test's time zone, two hours east of
// UTC, so that a stamp in UTC would show.
constexpr int64_t kSaveTime = 1797188707;  // 19:05:07 UTC

class SaveFileTest : public testsupport::StoreTest {
 protected:
  SaveFileTest() {
    if (const char* tz = std::getenv("TZ")) savedTZ_ = tz;
    setenv("TZ", "XYZ-2", 1);
    tzset();
  }
  ~SaveFileTest() override {
    if (savedTZ_) {
      setenv("TZ", savedTZ_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

  // files lists every file under the folder, relative to it, sorted.
  std::vector<std::string> files(const fs::path& rel) const {
    std::vector<std::string> out;
    const fs::path dir = root_ / rel;
    if (!fs::exists(dir)) return out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      if (e.is_regular_file()) out.push_back(e.path().lexically_relative(dir).string());
    }
    std::ranges::sort(out);
    return out;
  }

  std::string guides_ = Mkdir("timelines");
  core::ManualClock clock_{core::Time::FromUnix(kSaveTime)};
  std::optional<std::string> savedTZ_;
};

TEST_F(SaveFileTest, KeepsTheOldTextUnderItsPathAndTime) {
  const std::string rel = "zones/Halls of Fate.md";
  Mkdir("timelines/zones");
  ASSERT_TRUE(SaveFile(guides_, rel, "one", clock_));
  EXPECT_THAT(files("timelines-history"), IsEmpty());  // a new file has nothing to keep

  ASSERT_TRUE(SaveFile(guides_ + "/", rel, "two", clock_));
  ASSERT_TRUE(SaveFile(guides_, rel, "two", clock_));  // an equal text still keeps a copy
  EXPECT_EQ(testsupport::ReadAll(root_ / "timelines" / rel), "two");
  EXPECT_THAT(files("timelines-history"),
              ElementsAre("zones/Halls of Fate 2026-12-13 210507 2.md", "zones/Halls of Fate 2026-12-13 210507.md"));
  EXPECT_EQ(testsupport::ReadAll(root_ / "timelines-history/zones/Halls of Fate 2026-12-13 210507.md"), "one");
  EXPECT_EQ(testsupport::ReadAll(root_ / "timelines-history/zones/Halls of Fate 2026-12-13 210507 2.md"), "two");
  EXPECT_THAT(files("timelines"), ElementsAre("zones/Halls of Fate.md"));

  clock_.Advance(std::chrono::seconds(1));
  ASSERT_TRUE(SaveFile(guides_, rel, "three", clock_));
  EXPECT_TRUE(fs::exists(root_ / "timelines-history/zones/Halls of Fate 2026-12-13 210508.md"));
}

TEST_F(SaveFileTest, APathWithoutAnExtension) {
  Write("timelines/notes", "old");
  Write("timelines/v1.2/notes", "old");
  ASSERT_TRUE(SaveFile(guides_, "notes", "new", clock_));
  ASSERT_TRUE(SaveFile(guides_, "v1.2/notes", "new", clock_));
  EXPECT_THAT(files("timelines-history"), ElementsAre("notes 2026-12-13 210507", "v1.2/notes 2026-12-13 210507"));
}

TEST_F(SaveFileTest, AFailedWriteKeepsTheOldTextAndTheCopy) {
  const std::string rel = "general/camp.md";
  Write("timelines/" + rel, "old");
  const std::string target = Path("timelines/" + rel);
  SetRenameHook([target](const char* from, const char* to) {
    if (to == target) {
      errno = EACCES;
      return -1;
    }
    return std::rename(from, to);
  });
  auto r = SaveFile(guides_, rel, "new", clock_);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(std::errc::permission_denied)) << r.error().message();
  EXPECT_THAT(files("timelines"), ElementsAre(rel));  // no temporary file left
  EXPECT_EQ(testsupport::ReadAll(target), "old");
  EXPECT_THAT(files("timelines-history"), ElementsAre("general/camp 2026-12-13 210507.md"));
}

// A file where the history folder goes: no name can be tested, and the
// search ends with the file system's error.
TEST_F(SaveFileTest, AFailedCopyMeansNoSave) {
  Write("timelines/a.md", "old");
  Write("timelines-history", "a file where the folder goes");
  auto r = SaveFile(guides_, "a.md", "new", clock_);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(std::errc::not_a_directory)) << r.error().message();
  EXPECT_EQ(testsupport::ReadAll(root_ / "timelines/a.md"), "old");
}

// Many saves keep only the newest copies, by count and then by size; the
// copies of another guide whose name begins the same stay.
TEST_F(SaveFileTest, HistoryKeepsTheNewestCopiesWithinItsBounds) {
  Write("timelines/shared.md", "0");
  Write("timelines/shared 2.md", "other");
  ASSERT_TRUE(SaveFile(guides_, "shared 2.md", "other again", clock_));
  const int saves = kHistoryCopies + 5;
  for (int i = 1; i <= saves; ++i) {
    if (i % 3 == 0) clock_.Advance(std::chrono::seconds(1));  // some saves share a second
    ASSERT_TRUE(SaveFile(guides_, "shared.md", std::to_string(i), clock_));
  }
  std::vector<std::string> kept;
  std::vector<std::string> other;
  for (const std::string& f : files("timelines-history")) {
    (f.starts_with("shared 2 ") ? other : kept).push_back(testsupport::ReadAll(root_ / "timelines-history" / f));
  }
  EXPECT_THAT(other, ElementsAre("other"));
  std::vector<std::string> want;  // the texts before the last kHistoryCopies saves
  for (int i = saves - kHistoryCopies; i < saves; ++i) want.push_back(std::to_string(i));
  std::ranges::sort(kept);
  std::ranges::sort(want);
  EXPECT_EQ(kept, want);

  // Big copies: as many as fit in the byte bound, and always the newest.
  const std::string big(static_cast<size_t>(kHistoryBytes / 3 + 1), 'x');
  for (int i = 0; i < 5; ++i) {
    clock_.Advance(std::chrono::seconds(1));
    ASSERT_TRUE(SaveFile(guides_, "shared.md", big + std::to_string(i), clock_));
  }
  int64_t bytes = 0;
  int count = 0;
  for (const std::string& f : files("timelines-history")) {
    if (f.starts_with("shared 2 ")) continue;
    bytes += static_cast<int64_t>(fs::file_size(root_ / "timelines-history" / f));
    ++count;
  }
  EXPECT_EQ(count, 2);
  EXPECT_LE(bytes, kHistoryBytes);

  const std::string huge(static_cast<size_t>(kHistoryBytes + 1), 'y');
  clock_.Advance(std::chrono::seconds(1));
  ASSERT_TRUE(SaveFile(guides_, "shared.md", huge, clock_));
  ASSERT_TRUE(SaveFile(guides_, "shared.md", "after", clock_));
  count = 0;
  for (const std::string& f : files("timelines-history")) count += f.starts_with("shared 2 ") ? 0 : 1;
  EXPECT_EQ(count, 1);  // the newest copy stays whatever its size
}

}  // namespace
}  // namespace vantorel::timeline
