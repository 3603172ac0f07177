/*
 * Exercises the espeak-ng voice from the text given to Speak to the samples that reach the audio
 * backend. The fixture puts a shell script in place of the program; the script leaves its
 * arguments, input and process id in files, while FakeAudio records plays and flushes. Speech goes
 * on after Speak returns, so a test first waits for the calls or the file it expects and then
 * checks them. Other tests cover the rate table, a search path without a usable program, and the
 * program installed on the machine.
 */
#include "plat/espeak.h"

#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "plat/testing/fakes.h"
#include "testsupport/files.h"
#include "testsupport/temp_dir.h"

namespace vantorel::plat {
namespace {

using ::testing::ElementsAre;
namespace fs = std::filesystem;

// eventually waits, checking often, until the condition holds or a minute
// has passed.
bool eventually(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!done()) {
    // The condition is tried before the clock is read, so it is tested at least once and a success
    // is never lost to the time limit.
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// speechWAV is a WAV image as espeak-ng prints it into a pipe: the sizes
// in its header are placeholders.
std::string speechWAV(const std::vector<int16_t>& samples) {
  std::string b;
  auto put = [&](uint32_t v, int n) {
    // WAV numbers are little-endian, so the low byte goes first: the sample -2000 is 0xf830 and is
    // written as 0x30, 0xf8.
    for (int i = 0; i < n; ++i) b.push_back(static_cast<char>(v >> (8 * i)));
  };
  b += "RIFF";
  // The two sizes agree with each other: this one is the data size below plus 0x24, the 36 header
  // bytes that follow this field.
  put(0x7ffff024, 4);
  b += "WAVEfmt ";
  put(16, 4);
  put(1, 2);
  put(1, 2);
  put(22050, 4);
  put(44100, 4);
  put(2, 2);
  put(16, 2);
  b += "data";
  put(0x7ffff000, 4);
  for (int16_t s : samples) put(static_cast<uint16_t>(s), 2);
  return b;
}

// Reads the samples back at the offset and count that ParseWAV finds. An image that does not parse
// gives no samples, so it shows up as a mismatch in the comparing test. Offset counts bytes and
// Count counts samples, hence the 2 * i.
std::vector<int16_t> samplesOf(const std::vector<uint8_t>& wav) {
  auto pcm = ParseWAV(wav);
  std::vector<int16_t> out;
  if (!pcm) return out;
  for (size_t i = 0; i < pcm->Count; ++i) {
    const uint8_t* p = wav.data() + pcm->Offset + 2 * i;
    out.push_back(static_cast<int16_t>(p[0] | p[1] << 8));
  }
  return out;
}

// Failures records what a voice could not say.
struct Failures {
  // The callback keeps this object's address, so the object must stay in place and outlive the
  // voice it is given to.
  Failed Callback() {
    return [this](const std::string& text, const core::Error& e) {
      std::lock_guard lock(mu);
      got.push_back(text + ": " + e.message());
    };
  }
  std::vector<std::string> Got() {
    std::lock_guard lock(mu);
    return got;
  }
  std::mutex mu;
  std::vector<std::string> got;
};

// A stand-in espeak-ng, first on the test's PATH, records its arguments
// and its input. By its input it prints a known WAV, fails, or sleeps.
class StandInTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string d = dir_.path().string();
    // The samples are all even, so that half volume gives exact values, and they come close to or
    // reach both ends of the 16-bit range.
    testsupport::WriteAll(dir_.path() / "known.wav", speechWAV({1000, -2000, 32766, -32768, 2, 0}));
    // Six phrases of 1.5 s, each followed by a pause of 0.1 s; and 9 s
    // without a pause.
    for (int phrase = 0; phrase < 6; ++phrase) {
      // At 22050 samples a second 33075 samples are 1.5 s and 2205 are 0.1 s. The phrase number is
      // added to the level, so phrases played in the wrong order would not compare equal.
      for (int i = 0; i < 33075; ++i) paused_.push_back(static_cast<int16_t>(i % 2 == 0 ? 9000 + phrase : -9000));
      paused_.insert(paused_.end(), 2205, 0);
    }
    for (int i = 0; i < 9 * 22050; ++i) steady_.push_back(static_cast<int16_t>(i % 2 == 0 ? 7000 : -7000 - i % 7));
    testsupport::WriteAll(dir_.path() / "paused.wav", speechWAV(paused_));
    testsupport::WriteAll(dir_.path() / "steady.wav", speechWAV(steady_));
    // The version check exits before any file is written, so args and stdin describe a speaking
    // run. Both are complete before the script prints sound. The pid is written to another name
    // and then moved, so a reader never finds half a number, and exec lets sleep take over that
    // same pid.
    testsupport::WriteAll(dir_.path() / "bin" / "espeak-ng",
                          "#!/bin/sh\n"
                          "if [ \"$1\" = --version ]; then echo 'stand-in 1.0'; exit 0; fi\n"
                          "printf '%s\\n' \"$@\" > '" + d + "/args'\n"
                          "cat > '" + d + "/stdin'\n"
                          "case \"$(cat '" + d + "/stdin')\" in\n"
                          "  *sleep*) echo $$ > '" + d + "/pid.tmp'; mv '" + d + "/pid.tmp' '" + d + "/pid'; exec sleep 60 ;;\n"
                          "  *fail*) exit 3 ;;\n"
                          "  *paused*) cat '" + d + "/paused.wav'; exit 0 ;;\n"
                          "  *steady*) cat '" + d + "/steady.wav'; exit 0 ;;\n"
                          "esac\n"
                          "cat '" + d + "/known.wav'\n");
    fs::permissions(dir_.path() / "bin" / "espeak-ng", fs::perms::owner_all);
    auto v = EspeakVoice(audio_, (dir_.path() / "bin").string() + ":/usr/bin:/bin")(failures_.Callback());
    ASSERT_TRUE(v) << v.error().message();
    voice_ = std::move(*v);
  }
  std::string read(const char* name) { return testsupport::ReadAll(dir_.path() / name); }
  size_t plays() {
    size_t n = 0;
    for (const auto& c : audio_->Calls()) n += c.flush ? 0 : 1;
    return n;
  }

  testsupport::TempDir dir_;
  std::vector<int16_t> paused_, steady_;
  std::shared_ptr<FakeAudio> audio_ = std::make_shared<FakeAudio>();
  Failures failures_;
  // Declared last and so destroyed first, while the failure list, the audio and the folder that it
  // may still use exist.
  std::unique_ptr<Voice> voice_;
};

TEST_F(StandInTest, TheTextGoesOnlyOnStandardInputWithFixedArguments) {
  // The text starts like an option and holds shell commands. Passed as an argument it would change
  // args; run by a shell it would create the files x or y.
  const std::string hostile = "-s 999 $(touch " + dir_.path().string() + "/x) `touch " + dir_.path().string() +
                              "/y` \"both\" 'quotes' <speak>hi</speak>; rm -rf /nothing";
  voice_->SetRate(2);
  voice_->SetVolume(100);
  ASSERT_TRUE(voice_->Speak(hostile, false));
  ASSERT_TRUE(audio_->Await([](const auto& c) { return c.size() == 1; }));
  EXPECT_EQ(read("args"), "--stdin\n--stdout\n-b\n1\n-s\n218\n");
  EXPECT_EQ(read("stdin"), hostile);
  EXPECT_FALSE(fs::exists(dir_.path() / "x"));
  EXPECT_FALSE(fs::exists(dir_.path() / "y"));

  // Every sample reaches the speech stream, whatever the header's sizes.
  const auto calls = audio_->Calls();
  EXPECT_EQ(calls[0].stream, Stream::kSpeech);
  EXPECT_THAT(samplesOf(calls[0].wav), ElementsAre(1000, -2000, 32766, -32768, 2, 0));

  // At volume 50 the samples are halved; the rate sets -s.
  voice_->SetVolume(50);
  voice_->SetRate(-5);
  ASSERT_TRUE(voice_->Speak("quieter", false));
  ASSERT_TRUE(audio_->Await([](const auto& c) { return c.size() == 2; }));
  EXPECT_THAT(samplesOf(audio_->Calls()[1].wav), ElementsAre(500, -1000, 16383, -16384, 1, 0));
  EXPECT_EQ(read("args"), "--stdin\n--stdout\n-b\n1\n-s\n101\n");
  EXPECT_THAT(failures_.Got(), ::testing::IsEmpty());
}

// Long speech is played as it is printed, in pieces that end in the
// voice's pauses (or at four seconds without one) and together hold every
// sample.
TEST_F(StandInTest, SpeechIsPlayedInPiecesAsItComes) {
  // The first cut falls 441 samples (20 ms) into the first pause: 33075 + 441 = 33516. Each later
  // cut comes one phrase and pause further on, 33075 + 2205 = 35280, and 2205 - 441 = 1764 samples
  // are left. The 198450 steady samples make two pieces of four seconds, 88200 each, and a rest of
  // 22050.
  const struct {
    const char* text;
    const std::vector<int16_t>* samples;
    std::vector<size_t> sizes;  // the pieces' samples
  } cases[] = {
      {"paused", &paused_, {33516, 35280, 35280, 35280, 35280, 35280, 1764}},
      {"steady", &steady_, {88200, 88200, 22050}},
  };
  // FakeAudio keeps the calls of the earlier case, so each case looks only at those from this
  // index on.
  size_t before = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(voice_->Speak(c.text, false));
    const size_t want = before + c.sizes.size();
    ASSERT_TRUE(audio_->Await([&](const auto& calls) { return calls.size() == want; }));
    const auto calls = audio_->Calls();
    std::vector<int16_t> all;
    std::vector<size_t> sizes;
    for (size_t i = before; i < want; ++i) {
      EXPECT_EQ(calls[i].stream, Stream::kSpeech);
      const std::vector<int16_t> piece = samplesOf(calls[i].wav);
      sizes.push_back(piece.size());
      all.insert(all.end(), piece.begin(), piece.end());
    }
    EXPECT_EQ(sizes, c.sizes);
    EXPECT_TRUE(all == *c.samples) << "every sample, in order";
    before = want;
  }
  EXPECT_THAT(failures_.Got(), ::testing::IsEmpty());
}

TEST_F(StandInTest, APurgeKillsTheRunningProgramAndFlushesSpeech) {
  ASSERT_TRUE(voice_->Speak("please sleep", false));
  ASSERT_TRUE(voice_->Speak("dropped by the purge", false));
  // The pid file shows that the first program is running; without this wait the purge could come
  // before it had started.
  ASSERT_TRUE(eventually([&] { return !read("pid").empty(); }));
  const pid_t pid = std::stoi(read("pid"));
  ASSERT_TRUE(voice_->Speak("after the purge", true));
  // Killed and reaped: not even a zombie is left.
  EXPECT_TRUE(eventually([&] { return ::kill(pid, 0) != 0 && errno == ESRCH; }));
  // Two calls in all, the flush and then one play, show that the second text was dropped and that
  // the flush came before the new speech.
  ASSERT_TRUE(audio_->Await([](const auto& c) { return c.size() == 2; }));
  const auto calls = audio_->Calls();
  EXPECT_TRUE(calls[0].flush);
  EXPECT_EQ(calls[0].stream, Stream::kSpeech);
  EXPECT_FALSE(calls[1].flush);
  EXPECT_EQ(read("stdin"), "after the purge");
  // Neither the killed run nor the dropped text counts as a failure.
  EXPECT_THAT(failures_.Got(), ::testing::IsEmpty());
}

TEST_F(StandInTest, AFailedRunIsToldAndTheNextTextTried) {
  ASSERT_TRUE(voice_->Speak("please fail", false));
  ASSERT_TRUE(voice_->Speak("then speak", false));
  ASSERT_TRUE(audio_->Await([](const auto& c) { return c.size() == 1; }));
  // The failure must be told before the next text is played, since the wait above ends with that
  // play.
  EXPECT_THAT(failures_.Got(), ElementsAre("please fail: espeak-ng ended with status 3"));
  EXPECT_EQ(read("stdin"), "then speak");
}

TEST(EspeakTest, WordsAMinute) {
  // The values fit 175 * 3^(rate / 10), kept within 80 to 450: rate 2 gives 218 and -5 gives 101,
  // while 10 would give 525 and is held at 450.
  const std::pair<int64_t, int> cases[] = {{-5, 101}, {0, 175}, {2, 218}, {5, 303}, {10, 450}, {-10, 80}};
  for (auto [rate, wpm] : cases) EXPECT_EQ(EspeakWordsAMinute(rate), wpm) << rate;
}

TEST(EspeakTest, WithoutTheProgramThereIsNoVoice) {
  testsupport::TempDir empty;
  auto audio = std::make_shared<FakeAudio>();
  // The search path is the empty folder alone, so a program installed on the machine is not found.
  auto v = EspeakVoice(audio, empty.path().string())(nullptr);
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().message(), "no espeak-ng on the PATH");

  // A program that fails its version check is no engine either.
  testsupport::WriteAll(empty.path() / "espeak-ng", "#!/bin/sh\nexit 2\n");
  fs::permissions(empty.path() / "espeak-ng", fs::perms::owner_all);
  v = EspeakVoice(audio, empty.path().string())(nullptr);
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().message(), "espeak-ng --version ended with status 2");
}

// Needs a real espeak-ng on the machine. Its voice may differ between machines, so only the sample
// rate and a wide range of lengths are checked, not the samples.
TEST(EspeakTest, TheSystemsProgramSpeaksAShortText) {
  auto audio = std::make_shared<FakeAudio>();
  Failures failures;
  auto v = EspeakVoice(audio)(failures.Callback());
  ASSERT_TRUE(v) << v.error().message();
  (*v)->SetRate(2);
  (*v)->SetVolume(100);
  ASSERT_TRUE((*v)->Speak("Alerts are working", false));
  ASSERT_TRUE(audio->Await([](const auto& c) { return c.size() == 1; }));
  auto pcm = ParseWAV(audio->Calls()[0].wav);
  ASSERT_TRUE(pcm) << pcm.error().message();
  EXPECT_EQ(pcm->Rate, 22050);
  const double seconds = static_cast<double>(pcm->Count) / 22050;
  EXPECT_GE(seconds, 0.5);
  EXPECT_LE(seconds, 3.0);
  EXPECT_THAT(failures.Got(), ::testing::IsEmpty());
}

}  // namespace
}  // namespace vantorel::plat
