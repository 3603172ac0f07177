/*
 * Captures the standard streams to see where Console writes, then swaps in a recorder to see which
 * sink a Log tells. The process's sink is shared by the whole program, so the test that replaces
 * it puts the earlier one back.
 */
#include "core/log.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace vantorel::core {
namespace {

TEST(LogTest, TheConsoleWritesEachLevelToItsStream) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  Console(LogLevel::Info, "[Storage] saved");
  Console(LogLevel::Error, "[Web] render x: broken");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[Web] render x: broken\n");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[Storage] saved\n");
}

TEST(LogTest, AGivenSinkOrTheProcessSinkHearsTheMessage) {
  std::vector<std::pair<LogLevel, std::string>> own, process;
  // The pair holds a std::string, so each recorded text is a copy that does not depend on the
  // caller's view.
  const Log given([&own](LogLevel level, std::string_view text) { own.emplace_back(level, text); });
  LogSink before = SetProcessLog([&process](LogLevel level, std::string_view text) { process.emplace_back(level, text); });
  EXPECT_FALSE(before);  // the console
  given.Error("one");
  Log().Info("two");
  // The recorder refers to the local vector, so it has to be taken out before this test returns.
  const LogSink mine = SetProcessLog(std::move(before));
  EXPECT_TRUE(mine);
  EXPECT_EQ(own, (std::vector<std::pair<LogLevel, std::string>>{{LogLevel::Error, "one"}}));
  EXPECT_EQ(process, (std::vector<std::pair<LogLevel, std::string>>{{LogLevel::Info, "two"}}));

  // Restored, the process's sink is the console again.
  ::testing::internal::CaptureStdout();
  Log().Info("three");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "three\n");
  EXPECT_EQ(process.size(), 1u);
}

}  // namespace
}  // namespace vantorel::core
