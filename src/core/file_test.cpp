/*
 * Runs File against real files in a scratch folder. One test follows a single file through reads,
 * seeks, a move and two closes; the other checks the wording and the codes of failures.
 */
#include "core/file.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "testsupport/scratch_dir.h"

namespace vantorel::core {
namespace {

namespace fs = std::filesystem;

class FileTest : public testsupport::ScratchDir {
 protected:
  // The base class is constructed before this member, so root_ can be read here.
  fs::path dir_ = root_;
};

TEST_F(FileTest, ReadSeekSizeAndReadAt) {
  const fs::path p = dir_ / "a.txt";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is opened for reading.
  std::ofstream(p, std::ios::binary) << "hello world";
  auto f = File::Open(p.string());
  ASSERT_TRUE(f) << f.error().message();
  char buf[16];
  auto n = f->Read(buf, 5);
  ASSERT_TRUE(n);
  EXPECT_EQ(std::string(buf, *n), "hello");
  EXPECT_EQ(f->Seek(0, SEEK_CUR).value(), 5);
  EXPECT_EQ(f->Size().value(), 11);

  n = f->ReadAt(buf, sizeof buf, 6);  // short only at the end of the file
  ASSERT_TRUE(n);
  EXPECT_EQ(std::string(buf, *n), "world");
  EXPECT_EQ(f->Seek(0, SEEK_CUR).value(), 5);  // ReadAt leaves the offset

  EXPECT_EQ(f->Seek(0, SEEK_END).value(), 11);
  EXPECT_EQ(f->Read(buf, sizeof buf).value(), 0u);  // end of file

  // The result f still holds a File after the move, but one without a descriptor.
  File moved = std::move(*f);
  EXPECT_FALSE(f->is_open());
  EXPECT_TRUE(moved.is_open());
  EXPECT_TRUE(moved.Close());
  EXPECT_TRUE(moved.Close());  // a second close does nothing
}

TEST_F(FileTest, ErrorsNameTheOperationAndPath) {
  const std::string missing = (dir_ / "missing.txt").string();
  auto f = File::Open(missing);
  ASSERT_FALSE(f);
  // The last part is the C library's own text for ENOENT.
  EXPECT_EQ(f.error().message(), "open " + missing + ": No such file or directory");
  EXPECT_TRUE(f.error().Is(std::errc::no_such_file_or_directory));

  auto d = File::Open(dir_.string());  // a folder opens, but cannot be read
  ASSERT_TRUE(d);
  char buf[4];
  auto n = d->Read(buf, sizeof buf);
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error().message(), "read " + dir_.string() + ": Is a directory");

  // The folder's descriptor is still open after the failed read, so this error comes from lseek
  // refusing a negative offset and not from a closed file.
  auto s = d->Seek(-1, SEEK_SET);
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().Is(std::errc::invalid_argument));
}

}  // namespace
}  // namespace vantorel::core
