#include "atomicfile/journal.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "testsupport/scratch_dir.h"

namespace vantorel::atomicfile {
namespace {

namespace fs = std::filesystem;

class JournalTest : public testsupport::ScratchDir {};

TEST_F(JournalTest, AppendsWholeRecordsAndClears) {
  const std::string p = Path("index.journal");
  {
    auto j = Journal::Open(p, {.Mode = 0600, .Sync = true, .RoomStep = 4096});
    ASSERT_TRUE(j) << j.error().message();
    ASSERT_TRUE(j->Append("one\n"));
    ASSERT_TRUE(j->Append(std::string(10000, 'x') + "\n"));
    EXPECT_EQ(testsupport::ReadAll(p), "one\n" + std::string(10000, 'x') + "\n");
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 10005);  // the room taken ahead is not the file's size
    j->Clear();
    EXPECT_EQ(testsupport::ReadAll(p), "");
    ASSERT_TRUE(j->Append("two\n"));
  }
  // Opened again, it goes on at the end.
  auto again = Journal::Open(p);
  ASSERT_TRUE(again);
  ASSERT_TRUE(again->Append("three\n"));
  EXPECT_EQ(testsupport::ReadAll(p), "two\nthree\n");
}

TEST_F(JournalTest, OpeningChoices) {
  // A line cut short is ended before the next record; a whole one is left.
  const std::string cut = Write("cut.jsonl", "{\"a\":1}\n{\"b\"");
  auto j = Journal::Open(cut, {.MendCut = true});
  ASSERT_TRUE(j);
  ASSERT_TRUE(j->Append("{\"c\":3}\n"));
  EXPECT_EQ(testsupport::ReadAll(cut), "{\"a\":1}\n{\"b\"\n{\"c\":3}\n");
  ASSERT_TRUE(Journal::Open(cut, {.MendCut = true}));
  EXPECT_EQ(testsupport::ReadAll(cut), "{\"a\":1}\n{\"b\"\n{\"c\":3}\n");

  // Empty starts the file again.
  const std::string copy = Write("copy.txt", "old lines\n");
  ASSERT_TRUE(Journal::Open(copy, {.Empty = true}));
  EXPECT_EQ(testsupport::ReadAll(copy), "");

  // Without Create a missing file is an error, and none is made.
  auto missing = Journal::Open(Path("mark.txt"), {.Create = false});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Is(std::errc::no_such_file_or_directory));
  EXPECT_EQ(missing.error().message().rfind("open ", 0), 0u) << missing.error().message();
  EXPECT_FALSE(fs::exists(Path("mark.txt")));
}

// A record that cannot be written is the write's error, with the path.
TEST_F(JournalTest, AFailedAppendGivesTheWriteError) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  auto j = Journal::Open("/dev/full", {.Create = false});
  ASSERT_TRUE(j);
  auto r = j->Append("line\n");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(std::errc::no_space_on_device)) << r.error().message();
  EXPECT_EQ(r.error().message().rfind("write /dev/full", 0), 0u) << r.error().message();
}

}  // namespace
}  // namespace vantorel::atomicfile
