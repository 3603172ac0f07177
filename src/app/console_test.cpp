/*
 * Checks what reaches the log and the error output when a process prints by several routes and
 * leaves through Exit. The statement inside EXPECT_EXIT must end the child itself; the parent
 * matches its exit code and error output, and only then looks at the files. Exit code 9 marks a
 * failed InitConsole, which keeps it apart from the codes 0, 1 and 3 the tests expect. The last
 * test calls InitConsole in the test process itself, which works because a failed open returns
 * before any stream is replaced.
 */
#include "app/console.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "core/file.h"

#include "testsupport/scratch_dir.h"

namespace vantorel::app {
namespace {

namespace fs = std::filesystem;

// The console is set up in a child process (a death test), since it takes
// over the process's outputs; the parent reads the log it left.
class ConsoleTest : public testsupport::ScratchDir {
 protected:

  // A file that can't be read gives "<missing>", so the comparison fails with a readable text.
  std::string Read(std::string_view name) {
    auto s = core::ReadFile((dir_ / name).string());
    return s.value_or("<missing>");
  }

  fs::path dir_ = root_;
};

[[noreturn]] void PrintEverywayAndExit(const fs::path& dir) {
  if (!InitConsole(dir.string())) std::_Exit(9);
  std::printf("Vantorel %s\n", "dev");
  fmt::print("[Storage] saved {}\n", 3);
  std::cerr << "iostream error line\n";
  fmt::print(stderr, "[Discord] Webhook error: {}\n", "down");
  Warning("could not clean up old sessions: {}", "busy");
  // With no newline this stays in the line-buffered stdout until Exit flushes it; std::_Exit alone
  // would lose it.
  std::printf("unfinished line");
  Exit(3);
}

TEST_F(ConsoleTest, BothOutputsReachTheLog) {
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // child appends to it.
  std::ofstream(dir_ / "vantorel.log") << "earlier run\n";
  EXPECT_EXIT(PrintEverywayAndExit(dir_), ::testing::ExitedWithCode(3),
              "iostream error line\n\\[Discord\\] Webhook error: down\nWarning: could not clean up old "
              "sessions: busy\n");
  // Lines keep their order within each output; stdout is written a line
  // at a time, the error output at once.
  EXPECT_EQ(Read("vantorel.log"),
            "earlier run\n"
            "Vantorel dev\n"
            "[Storage] saved 3\n"
            "iostream error line\n"
            "[Discord] Webhook error: down\n"
            "Warning: could not clean up old sessions: busy\n"
            "unfinished line");
  EXPECT_FALSE(fs::exists(dir_ / "vantorel.old.log"));
}

TEST_F(ConsoleTest, FatalWritesTheErrorAndEndsWithCodeOne) {
  // PrintFatal's result becomes the exit code. The pattern is anchored at both ends, so the line
  // printed to stdout must not show up on the error output.
  EXPECT_EXIT(
      {
        if (!InitConsole(dir_.string())) std::_Exit(9);
        std::printf("Vantorel dev\n");
        Exit(PrintFatal("Could not open the log file {}: {}", "/x/eq2log_Al.txt", "permission denied"));
      },
      ::testing::ExitedWithCode(1), "^Error: Could not open the log file /x/eq2log_Al.txt: permission denied\n$");
  EXPECT_EQ(Read("vantorel.log"),
            "Vantorel dev\nError: Could not open the log file /x/eq2log_Al.txt: permission denied\n");
}

TEST_F(ConsoleTest, WithoutAConsoleTheLogGetsEverything) {
  // With both descriptors closed, the log itself may be opened as one of them. Were the consoles
  // looked for after that, the log would pass for a console and get lines twice. The empty pattern
  // matches any error output, so the log's content is the real check.
  EXPECT_EXIT(
      {
        ::close(STDOUT_FILENO);
        ::close(STDERR_FILENO);
        if (!InitConsole(dir_.string())) std::_Exit(9);
        std::printf("out\n");
        std::fprintf(stderr, "err\n");
        Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(Read("vantorel.log"), "out\nerr\n");
}

TEST_F(ConsoleTest, ALogOverFiveMiBIsMovedAside) {
  // The limit is 5 << 20 = 5242880 bytes and the comparison is strict, so 5242881 is the smallest
  // size that is moved.
  const std::string big(static_cast<size_t>(kConsoleLogLimit) + 1, 'x');
  std::ofstream(dir_ / "vantorel.log") << big;
  std::ofstream(dir_ / "vantorel.old.log") << "oldest";
  EXPECT_EXIT(
      {
        if (!InitConsole(dir_.string())) std::_Exit(9);
        std::printf("new run\n");
        Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(fs::file_size(dir_ / "vantorel.old.log"), big.size());
  EXPECT_EQ(Read("vantorel.log"), "new run\n");
}

TEST_F(ConsoleTest, ALogOfExactlyFiveMiBIsKept) {
  std::ofstream(dir_ / "vantorel.log") << std::string(static_cast<size_t>(kConsoleLogLimit), 'x');
  EXPECT_EXIT(
      {
        if (!InitConsole(dir_.string())) std::_Exit(9);
        std::printf("more\n");
        Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_FALSE(fs::exists(dir_ / "vantorel.old.log"));
  // 5242880 bytes kept plus the five of "more\n" make 5242885.
  EXPECT_EQ(fs::file_size(dir_ / "vantorel.log"), static_cast<uintmax_t>(kConsoleLogLimit) + 5);
}

TEST_F(ConsoleTest, AFolderThatCannotHoldTheLogIsAnError) {
  // O_CREAT makes the file but not its folder, so the open fails.
  auto st = InitConsole((dir_ / "missing").string());
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "open " + (dir_ / "missing" / "vantorel.log").string() +
                                      ": No such file or directory");
}

}  // namespace
}  // namespace vantorel::app
