/*
 * Checks the folder searches against real files that the ScratchDir fixture writes with chosen
 * modification times, so each expected winner follows from the offsets to T and not from when the
 * test runs. The searches run from one folder up to a list of folders, and the last test covers
 * the size listing. Expected paths are built with the same helpers that create the files, so
 * results compare as whole paths.
 */
#include "reader/logfinder.h"

#include <gtest/gtest.h>

#include "testsupport/scratch_dir.h"

namespace vantorel::reader {
namespace {

namespace fs = std::filesystem;
using testsupport::ScratchDir;

class ReaderFinder : public ScratchDir {};

constexpr int64_t T = 1'700'000'000;

TEST_F(ReaderFinder, MostRecentPrefersTheLiveCharacterLog) {
  struct File {
    const char* rel;
    int64_t at;
  };
  struct Case {
    const char* name;
    std::vector<File> files;
    const char* want;
  } cases[] = {
      {"other text file newer than archived log",
       {{"Halls/notes.txt", T + 20}, {"Halls/eq2log_Bob.2023.txt", T + 10}},
       "Halls/notes.txt"},
      {"archived log newer than other text file",
       {{"Halls/notes.txt", T + 10}, {"Halls/eq2log_Bob.2023.txt", T + 20}},
       "Halls/eq2log_Bob.2023.txt"},
      {"an old live log beats anything newer",
       {{"Halls/notes.txt", T + 20}, {"Halls/eq2log_Bob.2023.txt", T + 30}, {"Halls/eq2log_Bob.txt", T}},
       "Halls/eq2log_Bob.txt"},
      {"newest live log over servers",
       {{"Halls/eq2log_Bob.txt", T + 5}, {"Varsoon/eq2log_Al.txt", T + 9}, {"eq2log_Top.txt", T + 1}},
       "Varsoon/eq2log_Al.txt"},
      {"a tie goes to the first in name order",
       {{"B/eq2log_B.txt", T}, {"A/eq2log_A.txt", T}},
       "A/eq2log_A.txt"},
      {"names are tested in lower case",
       {{"Halls/EQ2LOG_Bob.TXT", T}, {"Halls/x.txt", T + 10}},
       "Halls/EQ2LOG_Bob.TXT"},
  };
  for (const auto& c : cases) {
    // The cases share one scratch folder, so a newer file left by the case before would compete in
    // this one.
    fs::remove_all(root_);
    for (const auto& f : c.files) Write(fs::path("logs") / f.rel, "x", f.at);
    // At T + 100 this is newer than every file in the table, so a search that ignored the
    // extension would return it in each case.
    Write("logs/Halls/eq2log_Zed.log", "not a text file", T + 100);
    Mkdir("logs/Halls/eq2log_Dir.txt");  // a folder is no log
    auto got = FindMostRecentLogFile(Path("logs"));
    ASSERT_TRUE(got) << c.name << ": " << got.error().message();
    EXPECT_EQ(*got, Path(fs::path("logs") / c.want)) << c.name;
  }
}

TEST_F(ReaderFinder, MostRecentErrors) {
  const std::string missing = Path("missing");
  auto r = FindMostRecentLogFile(missing);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "cannot access log directory \"" + missing + "\": stat " + missing +
                                     ": No such file or directory");
  // The error code survives the wrapping, so callers can test for a missing folder without parsing
  // the text.
  EXPECT_TRUE(r.error().Is(std::errc::no_such_file_or_directory));

  const std::string file = Write("file.txt", "x");
  r = FindMostRecentLogFile(file);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "log directory path \"" + file + "\" is not a directory");

  Mkdir("logs/Halls");
  // The folder is readable and not empty, yet holds no ".txt" file, which leads to the third error
  // instead of an access error.
  Write("logs/Halls/readme.md", "x");
  r = FindMostRecentLogFile(Path("logs"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "no .txt log files found in directory \"" + Path("logs") + "\"");
}

TEST_F(ReaderFinder, NewestOverFolders) {
  auto r = FindNewestLog({});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "no logs folder set");

  const std::string a = Write("a/logs/Halls/eq2log_A.txt", "x", T + 10);
  const std::string b = Write("b/logs/Halls/eq2log_B.txt", "x", T + 20);
  // A folder that fails does not end the search as long as another one yields a log.
  EXPECT_EQ(FindNewestLog({Path("missing"), Path("a/logs")}).value(), a);
  EXPECT_EQ(FindNewestLog({Path("a/logs"), Path("b/logs")}).value(), b);
  ScratchDir::Touch(a, T + 20);  // equal times: the first folder's log stays
  EXPECT_EQ(FindNewestLog({Path("a/logs"), Path("b/logs")}).value(), a);

  r = FindNewestLog({Path("missing"), Path("nothing")});
  ASSERT_FALSE(r);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test that
  // leaves the system's cause open.
  EXPECT_EQ(r.error().message().rfind("cannot access log directory \"" + Path("missing") + "\"", 0), 0u);
}

TEST_F(ReaderFinder, LogSizesListsEveryCharacterLog) {
  const std::string live = Write("a/logs/Halls/eq2log_Bob.txt", "12345");
  // One file covers three rules: a deeper subfolder, an upper case name and an archived log.
  const std::string old = Write("a/logs/Halls/old/EQ2LOG_Bob.2023.TXT", "123");
  const std::string other = Write("b/logs/eq2log_Al.txt", "");
  Write("a/logs/Halls/notes.txt", "not a character log");
  Write("a/logs/Halls/eq2log_Bob.txt.bak", "no");
  Mkdir("a/logs/Halls/eq2log_Dir.txt");

  // The empty name and the missing folder stand before the last folder, so its log appears only if
  // both are passed over.
  Sizes got = LogSizes({Path("a/logs"), "", Path("missing"), Path("b/logs")});
  // An empty log is still listed, with size 0.
  Sizes want = {{live, 5}, {old, 3}, {other, 0}};
  EXPECT_EQ(got, want);
  EXPECT_TRUE(LogSizes({}).empty());
}

}  // namespace
}  // namespace vantorel::reader
