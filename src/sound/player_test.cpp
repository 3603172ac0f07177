/*
 * Checks the player against a fake audio output and a fake speech engine, with a log that keeps
 * its lines. The fixture wires the three together in make(). Texts are spoken on the player's own
 * task, so a test waits with Await before it looks at them, while a tone is handed to the audio
 * output within Play itself. Where the state of the queue or the log must be settled, a test
 * speaks before Start or destroys the player, which joins the task.
 */
#include "sound/player.h"

#include <mutex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "plat/espeak.h"
#include "plat/testing/fakes.h"
#include "sound/tones.h"
#include "testsupport/temp_dir.h"

namespace vantorel::sound {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Lines records what the player logs.
class Lines {
 public:
  core::Log Log() {
    // The log keeps a pointer to this object, so Lines must outlive each player that logs to it.
    return core::Log([this](core::LogLevel, std::string_view m) {
      std::lock_guard lock(mu_);
      lines_.emplace_back(m);
    });
  }
  std::vector<std::string> Got() const {
    std::lock_guard lock(mu_);
    return lines_;
  }

 private:
  // The speech task logs from its own thread while the test reads; mutable lets the const Got take
  // the lock.
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

class PlayerTest : public ::testing::Test {
 protected:
  std::shared_ptr<Player> make() {
    return NewPlayer({.Audio = audio_, .NewVoice = speech_.Maker(), .Log = lines_.Log()});
  }
  std::vector<std::string> texts() {
    std::vector<std::string> out;
    for (const auto& s : speech_.Spoken()) out.push_back(s.text);
    return out;
  }

  std::shared_ptr<plat::FakeAudio> audio_ = std::make_shared<plat::FakeAudio>();
  plat::FakeSpeech speech_;
  Lines lines_;
};

TEST_F(PlayerTest, TonesPlayAtTheVolumeSetAndUnknownOnesNot) {
  auto p = make();
  EXPECT_EQ(p->Volume(), 100);
  EXPECT_EQ(p->Rate(), 2);
  p->Play("chime");
  p->Play("bell");
  p->SetVolume(1);
  p->Play("ping");
  const auto calls = audio_->Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].stream, plat::Stream::kTone);
  EXPECT_EQ(calls[0].wav, WAV("chime", 1.0));
  EXPECT_EQ(calls[1].wav, WAV("ping", 0.01));

  // A volume out of range becomes 100, not the nearest bound, so even 0 and -3 play at full level.
  for (int64_t v : {0, 150, -3}) {
    p->SetVolume(v);
    EXPECT_EQ(p->Volume(), 100) << v;
  }
  p->SetVolume(55);
  EXPECT_EQ(p->Volume(), 55);
  EXPECT_THAT(lines_.Got(), IsEmpty());
}

TEST(ClampTest, VolumeAndRate) {
  const std::pair<int64_t, int64_t> volumes[] = {{0, 100}, {1, 1}, {100, 100}, {101, 100}, {-1, 100}, {37, 37}};
  for (auto [in, out] : volumes) EXPECT_EQ(ClampVolume(in), out) << in;
  const std::pair<int64_t, int64_t> rates[] = {{-6, -5}, {-5, -5}, {0, 0}, {2, 2}, {10, 10}, {11, 10}, {-100, -5}};
  for (auto [in, out] : rates) EXPECT_EQ(ClampRate(in), out) << in;
}

TEST_F(PlayerTest, TheVoiceTakesVolumeAndRateBeforeEachTextAndThePurge) {
  auto p = make();
  p->Start();
  p->Start();  // later calls do nothing
  p->SetVolume(40);
  p->SetRate(12);
  p->Speak("Run to the wall", false);
  // The voice is given the volume when a text is spoken, not when it is queued. Without this wait
  // the changes below could reach the first text.
  ASSERT_TRUE(speech_.Await([](const auto& s) { return s.size() == 1; }));
  p->SetVolume(0);
  p->SetRate(-1);
  // The length is given because a plain literal would end at the NUL: 3 letters, the NUL and 4
  // letters make 8 bytes.
  p->Speak(std::string("bad\0text", 8), false);
  p->Speak("Stack now", true);
  ASSERT_TRUE(speech_.Await([](const auto& s) { return s.size() == 2; }));
  const auto said = speech_.Spoken();
  EXPECT_EQ(said[0].text, "Run to the wall");
  EXPECT_EQ(said[0].volume, 40);
  EXPECT_EQ(said[0].rate, 10);
  EXPECT_FALSE(said[0].purge);
  // The text holding a NUL was skipped.
  EXPECT_EQ(said[1].text, "Stack now");
  EXPECT_EQ(said[1].volume, 100);
  EXPECT_EQ(said[1].rate, -1);
  EXPECT_TRUE(said[1].purge);
  // The second Start made no second voice.
  EXPECT_EQ(speech_.Made(), 1);
}

// A spoken text is bounded: a longer one is cut after its last whole
// word within the bound (or character, in one long word), and the cut is
// logged.
TEST_F(PlayerTest, ALongTextIsCutAtAWord) {
  std::string words;
  while (words.size() < 5000) words += "word ";
  // One single-byte letter in front puts the first byte of each two-byte character at an odd
  // offset. Byte 1000 is then the second half of a character, so the cut steps back to 999.
  std::string accents = "a";
  while (accents.size() < 3000) accents += "\xC3\xA9";  // é
  const std::string exact(kMaxSpokenBytes, 'x');
  // In the second case the blank is at 990 and the 20 letters after it run from 991 to 1010, past
  // the limit, so 990 bytes are left. The fourth is exactly at the limit and stays whole.
  const struct {
    std::string text, want;
  } cases[] = {
      {words, words.substr(0, 999)},
      {std::string(990, 'x') + " " + std::string(20, 'y') + "   " + std::string(20, 'z'), std::string(990, 'x')},
      {accents, accents.substr(0, 999)},
      {exact, exact},
      {"Run to the wall", "Run to the wall"},
  };
  auto p = make();
  p->Start();
  for (size_t i = 0; i < std::size(cases); ++i) {
    p->Speak(cases[i].text, false);
    // Each text is awaited before the next is queued, so the last one spoken belongs to case i.
    ASSERT_TRUE(speech_.Await([&](const auto& s) { return s.size() == i + 1; }));
    EXPECT_EQ(texts().back(), cases[i].want) << i;
  }
  // Three lines for five cases: a text that was not shortened logs nothing.
  EXPECT_THAT(lines_.Got(), ElementsAre("[Sound] a spoken text of 5000 bytes was cut to its first 999",
                                        "[Sound] a spoken text of 1034 bytes was cut to its first 990",
                                        "[Sound] a spoken text of 3001 bytes was cut to its first 999"));
}

TEST_F(PlayerTest, ANinthWaitingTextIsDropped) {
  auto p = make();
  // Until Start no task takes texts: the queue fills.
  for (int i = 1; i <= 9; ++i) p->Speak("text " + std::to_string(i), false);
  p->Start();
  // All eight must be spoken before the next Speak, so that it surely finds room in the queue.
  ASSERT_TRUE(speech_.Await([](const auto& s) { return s.size() == 8; }));
  p->Speak("after", false);
  ASSERT_TRUE(speech_.Await([](const auto& s) { return s.size() == 9; }));
  EXPECT_THAT(texts(), ElementsAre("text 1", "text 2", "text 3", "text 4", "text 5", "text 6", "text 7", "text 8",
                                   "after"));
}

TEST_F(PlayerTest, AFailedTextIsLoggedAndTheNextTried) {
  auto p = make();
  speech_.FailNext(core::Error("espeak-ng ended with status 1"));
  p->Start();
  p->Speak("Say \"this\"", false);
  p->Speak("and this", false);
  // The failed text is not among those spoken, so the count is 1. The task takes texts in order
  // and logs a failure before it takes the next, so the line is there once the second text is
  // spoken.
  ASSERT_TRUE(speech_.Await([](const auto& s) { return s.size() == 1; }));
  EXPECT_THAT(texts(), ElementsAre("and this"));
  EXPECT_THAT(lines_.Got(), ElementsAre(R"([Sound] speak "Say \"this\"": espeak-ng ended with status 1)"));
}

TEST_F(PlayerTest, WithoutASpeechEngineOneLineIsLoggedAndTonesStillPlay) {
  // Set before Start, because the task asks for its voice as soon as it runs.
  speech_.NoEngine(core::Error("no espeak-ng on the PATH"));
  auto p = make();
  p->Start();
  // More texts than the queue holds: they are taken and dropped.
  for (int i = 0; i < 20; ++i) p->Speak("text " + std::to_string(i), false);
  p->Play("alarm");
  ASSERT_TRUE(audio_->Await([](const auto& c) { return c.size() == 1; }));
  // The last text waits until the task has dropped the ones before it.
  p.reset();
  // The task has been joined, so the log is final. The missing engine is logged once, before the
  // loop, and not again for each dropped text.
  EXPECT_THAT(lines_.Got(), ElementsAre("[Sound] no speech engine: no espeak-ng on the PATH"));
  EXPECT_THAT(speech_.Spoken(), IsEmpty());
  EXPECT_EQ(audio_->Calls()[0].wav, WAV("alarm", 1.0));
}

TEST_F(PlayerTest, WithoutEspeakOnThePathSpeechIsOffAndTonesPlay) {
  testsupport::TempDir empty;
  // The voice maker gets an empty folder as its search path, so it finds no espeak-ng even on a
  // system that has it.
  auto p = NewPlayer({.Audio = audio_, .NewVoice = plat::EspeakVoice(audio_, empty.path().string()), .Log = lines_.Log()});
  p->Start();
  p->Speak("Alerts are working", false);
  p->Play("siren");
  ASSERT_TRUE(audio_->Await([](const auto& c) { return c.size() == 1; }));
  p.reset();
  EXPECT_THAT(lines_.Got(), ElementsAre("[Sound] no speech engine: no espeak-ng on the PATH"));
  EXPECT_EQ(audio_->Calls()[0].wav, WAV("siren", 1.0));
}

}  // namespace
}  // namespace vantorel::sound
