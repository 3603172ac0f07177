/*
 * Runs Choose once against the real pulse client, pointed at a socket that is not there, and once
 * with a fake server and output. The first test works on state of the whole process, the
 * PULSE_SERVER variable and the loaded libraries, which is why the library check is taken at
 * static initialization.
 */
#include "plat/choose.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "plat/testing/fakes.h"
#include "testsupport/loaded.h"
#include "testsupport/log_recorder.h"
#include "testsupport/temp_dir.h"

namespace vantorel::plat {
namespace {

using ::testing::ElementsAre;
using Message = testsupport::LogRecorder::Message;

// Taken before any test runs, whatever their order.
const bool pulseLoadedAtStart = testsupport::Loaded("libpulse");

TEST(ChooseTest, AClosedSocketIsSaidOnceAndAskedAgainLater) {
  testsupport::TempDir dir("pulse");
  // Nothing creates this path in the temporary directory, so the connection is refused whether or
  // not the machine runs a sound server.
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
  // The output takes tones, drops them while no server answers, and says
  // nothing more.
  const std::vector<uint8_t> silence = {'R', 'I', 'F', 'F', 40, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                        16,  0,   0,   0,   1,  0, 1, 0, 0x22, 0x56, 0, 0, 0x44, 0xac, 0, 0,
                                        2,   0,   16,  0,   'd', 'a', 't', 'a', 4, 0, 0, 0, 0, 0, 0, 0};
  // The image holds two zero samples in the accepted format, so true here means taken, not heard.
  EXPECT_TRUE(p.Audio->Play(Stream::kTone, silence));
  p.Audio.reset();
  EXPECT_EQ(log.Messages().size(), 1u);
  ::unsetenv("PULSE_SERVER");
}

TEST(ChooseTest, AServerThatAnswersIsUsed) {
  testsupport::LogRecorder log;
  auto pulse = std::make_shared<FakeAudio>();
  int opened = 0;
  // Choose calls both functions before it returns, so capturing the locals by reference holds.
  Platform p = Choose({.Log = log.Log(), .Reach = [] { return core::Status{}; }, .Open = [&](bool reached) {
                         EXPECT_TRUE(reached);
                         ++opened;
                         return pulse;
                       }});
  EXPECT_EQ(p.Audio, pulse);
  EXPECT_EQ(opened, 1);
  // Only the presence of a voice maker is checked; no voice is made.
  EXPECT_TRUE(p.NewVoice);
  EXPECT_THAT(log.Messages(), ::testing::IsEmpty());
}

}  // namespace
}  // namespace vantorel::plat
