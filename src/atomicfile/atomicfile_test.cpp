#include "atomicfile/atomicfile.h"

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "testsupport/scratch_dir.h"

namespace vantorel::atomicfile {
namespace {

namespace fs = std::filesystem;

class WriteFileTest : public testsupport::ScratchDir {
 protected:
  std::string Read(const fs::path& p) { return testsupport::ReadAll(p); }
  // Files other than the given one left in the folder.
  int Leftovers(const std::string& keep) {
    int n = 0;
    for (const auto& e : fs::directory_iterator(dir_)) n += e.path().filename() != keep;
    return n;
  }
  fs::path dir_ = root_;
};

TEST_F(WriteFileTest, ReplacesContentAndSetsMode) {
  fs::path p = dir_ / "config.json";
  ASSERT_TRUE(WriteFile(p.string(), "old", 0644));
  ASSERT_TRUE(WriteFile(p.string(), "new content", 0600));
  EXPECT_EQ(Read(p), "new content");
  struct stat st {};
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(Leftovers("config.json"), 0);
}

// The cache write differs only in not syncing, which no test can see: it
// replaces the file whole, with its mode, and leaves nothing behind.
TEST_F(WriteFileTest, CacheFilesAreReplacedTheSameWay) {
  fs::path p = dir_ / "enc_001.side.zip";
  ASSERT_TRUE(WriteCacheFile(p.string(), "old", 0600));
  ASSERT_TRUE(WriteCacheFile(p.string(), "new", 0644));
  EXPECT_EQ(Read(p), "new");
  struct stat st {};
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(Leftovers("enc_001.side.zip"), 0);
}

TEST_F(WriteFileTest, EmptyDataAndPathWithoutFolder) {
  fs::path old = fs::current_path();
  fs::current_path(dir_);
  auto r = WriteFile("plain.txt", "", 0644);
  fs::current_path(old);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_TRUE(fs::exists(dir_ / "plain.txt"));
  EXPECT_EQ(fs::file_size(dir_ / "plain.txt"), 0u);
  EXPECT_EQ(Leftovers("plain.txt"), 0);
}

TEST_F(WriteFileTest, WritesWhatTheFillHandsOverInPieces) {
  fs::path p = dir_ / "report.txt";
  ASSERT_TRUE(WriteFileWith(
      p.string(),
      [](const Sink& write) {
        write("one ");
        write("");
        write(std::string(100000, 'x'));
      },
      0644));
  EXPECT_EQ(Read(p), "one " + std::string(100000, 'x'));
  ASSERT_TRUE(WriteFileWith(p.string(), [](const Sink&) {}, 0644));
  EXPECT_EQ(fs::file_size(p), 0u);
  EXPECT_EQ(Leftovers("report.txt"), 0);
}

TEST_F(WriteFileTest, MissingFolderFailsAndLeavesNothing) {
  auto r = WriteFile((dir_ / "nope" / "x.json").string(), "data", 0644);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(std::errc::no_such_file_or_directory));
  EXPECT_EQ(Leftovers(""), 0);
}

TEST_F(WriteFileTest, FailingRenameGivesUpAtTheDeadline) {
  fs::path p = dir_ / "mobs.json";
  ASSERT_TRUE(WriteFile(p.string(), "before", 0644));
  int attempts = 0;
  Options held;
  held.Rename = [&attempts](const char*, const char*) {
    ++attempts;
    errno = EACCES;
    return -1;
  };
  // A retry every 50 ms until the deadline: seven attempts at most.
  held.RenameRetryFor = std::chrono::milliseconds(300);
  auto start = std::chrono::steady_clock::now();
  auto r = atomicfile::Write(p.string(), "after", held);
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(std::errc::permission_denied));
  EXPECT_GE(took, std::chrono::milliseconds(300));
  EXPECT_GE(attempts, 2);
  EXPECT_LE(attempts, 7);
  EXPECT_EQ(Read(p), "before");
  EXPECT_EQ(Leftovers("mobs.json"), 0);
}

// A write that must not replace a file makes the file where none is, and
// otherwise fails with EEXIST, leaving the file and no temporary one.
TEST_F(WriteFileTest, NoReplaceKeepsAFileThatIsThere) {
  const fs::path p = dir_ / "guide.txt";
  const Options once{.Mode = 0600, .NoReplace = true};
  ASSERT_TRUE(atomicfile::Write(p.string(), "first", once));
  auto r = atomicfile::Write(p.string(), "second", once);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(std::errc::file_exists)) << r.error().message();
  EXPECT_EQ(Read(p), "first");
  struct stat st {};
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(Leftovers("guide.txt"), 0);
}

// The temporary files WriteFile makes are what IsTempName recognises, and
// nothing else of a like look.
TEST_F(WriteFileTest, TempNames) {
  std::string made;
  Options seen;
  seen.Rename = [&made](const char* from, const char* to) {
    made = fs::path(from).filename().string();
    return std::rename(from, to);
  };
  ASSERT_TRUE(atomicfile::Write((dir_ / "index.json").string(), "[]", seen).has_value());
  EXPECT_TRUE(IsTempName(made)) << made;
  for (const char* name : {"index.json.123.tmp", "enc_001.log.gz.0.tmp", "a.9876543210.tmp"}) {
    EXPECT_TRUE(IsTempName(name)) << name;
  }
  for (const char* name : {"notes.tmp", ".5.tmp", "a..tmp", "a.12x.tmp", "a.12.tmp.gz", "a.12.TMP", "a.-1.tmp",
                           "index.json", ".tmp"}) {
    EXPECT_FALSE(IsTempName(name)) << name;
  }
}

}  // namespace
}  // namespace vantorel::atomicfile
