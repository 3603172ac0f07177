#include "plat/choose.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "plat/fake.h"
#include "testsupport/loaded.h"
#include "testsupport/log_recorder.h"
#include "testsupport/temp_dir.h"

namespace vantorel::plat {
namespace {

using ::testing::ElementsAre;
using Message = testsupport::LogRecorder::Message;

// Taken before any test runs, whatever their order.
const bool pulseLoadedAtStart = testsupport::Loaded("libpulse");

TEST(ChooseTest, AClosedSocketMeansHeadlessSaidOnce) {
  testsupport::TempDir dir("pulse");
  const std::string server = "unix:" + (dir.path() / "closed").string();
  ::setenv("PULSE_SERVER", server.c_str(), 1);
  testsupport::LogRecorder log;
  Platform p = Choose({.Log = log.Log()});
  // The client libraries come with the first question, not at start.
  EXPECT_FALSE(pulseLoadedAtStart);
  EXPECT_TRUE(testsupport::Loaded("libpulse-simple.so"));
  EXPECT_THAT(log.Messages(), ElementsAre(Message{core::LogLevel::Error,
                                                  "[Sound] no sound server: Connection refused; alerts play in the "
                                                  "browser"}));
  EXPECT_FALSE(p.Audio->Reached());
  // The headless output takes tones and drops them, and says nothing more.
  EXPECT_TRUE(p.Audio->Play(Stream::kTone, std::vector<uint8_t>(100, 1)));
  p.Audio.reset();
  EXPECT_EQ(log.Messages().size(), 1u);
  ::unsetenv("PULSE_SERVER");
}

TEST(ChooseTest, AServerThatAnswersIsUsed) {
  testsupport::LogRecorder log;
  auto pulse = std::make_shared<FakeAudio>();
  int opened = 0;
  Platform p = Choose({.Log = log.Log(), .Reach = [] { return core::Status{}; }, .Open = [&] {
                         ++opened;
                         return pulse;
                       }});
  EXPECT_EQ(p.Audio, pulse);
  EXPECT_EQ(opened, 1);
  EXPECT_TRUE(p.NewVoice);
  EXPECT_THAT(log.Messages(), ::testing::IsEmpty());
}

}  // namespace
}  // namespace vantorel::plat
