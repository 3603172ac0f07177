#include "sound/player.h"

#include <pulse/error.h>
#include <pulse/simple.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "plat/pulse.h"
#include "sound/tones.h"
#include "testsupport/log_recorder.h"
#include "testsupport/temp_dir.h"

namespace vantorel::sound {
namespace {

bool onPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string p = path != nullptr ? path : "";
  size_t at = 0;
  while (at <= p.size()) {
    size_t end = p.find(':', at);
    if (end == std::string::npos) end = p.size();
    if (::access((p.substr(at, end - at) + "/" + program).c_str(), X_OK) == 0) return true;
    at = end + 1;
  }
  return false;
}

// Daemon is a PulseAudio server of the test's own: a null sink at the
// tones' format and a socket in a scratch folder, stopped by its pid. The
// sink rewinds, as a desktop's sinks do: a sound that starts on an idle
// stream is mixed into what the sink has already mixed, and its monitor
// records only what follows the point the sink had reached.
class Daemon {
 public:
  explicit Daemon(const std::filesystem::path& dir) : server_(ServerOf(dir)) {
    const std::string d = dir.string();
    std::vector<std::string> args = {"pulseaudio",
                                     "-n",
                                     "--daemonize=no",
                                     "--exit-idle-time=-1",
                                     "--use-pid-file=no",
                                     "--disable-shm=yes",
                                     "--log-target=stderr",
                                     "--log-level=error",
                                     "-L",
                                     "module-null-sink sink_name=vsink rate=22050 channels=1 format=s16le",
                                     "-L",
                                     "module-native-protocol-unix auth-anonymous=1 socket=" + d + "/native"};
    std::vector<std::string> env = {"HOME=" + d, "XDG_RUNTIME_DIR=" + d, "PULSE_RUNTIME_PATH=" + d + "/run",
                                    "PULSE_STATE_PATH=" + d + "/state", "PATH=/usr/bin:/bin"};
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (posix_spawnp(&pid_, "pulseaudio", nullptr, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
  }
  ~Daemon() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  bool Started() const { return pid_ > 0; }
  const std::string& Server() const { return server_; }
  static std::string ServerOf(const std::filesystem::path& dir) { return "unix:" + (dir / "native").string(); }

 private:
  std::string server_;
  pid_t pid_ = -1;
};

// PulseTest runs a daemon of its own and records its sink's monitor from
// before anything plays. The program's output backs off not at all, so
// that each sound tries the server again.
class PulseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!onPath("pulseaudio")) GTEST_SKIP() << "no pulseaudio program";
    ASSERT_NO_FATAL_FAILURE(startDaemon());
    audio_ = plat::NewPulseAudio(log_.Log(), options());
  }
  void TearDown() override {
    audio_.reset();
    stopDaemon();
  }

  plat::PulseOptions options() const {
    return {.Server = Daemon::ServerOf(dir_.path()), .RetryAfter = std::chrono::milliseconds(0)};
  }

  // startDaemon starts the daemon, waits until it answers and starts
  // recording its sink.
  void startDaemon() {
    daemon_ = std::make_unique<Daemon>(dir_.path());
    ASSERT_TRUE(daemon_->Started());
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    core::Status reached;
    while (!(reached = plat::ReachPulse(daemon_->Server())) && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(reached) << reached.error().message();
    const pa_sample_spec spec{PA_SAMPLE_S16LE, 22050, 1};
    int error = 0;
    rec_ = pa_simple_new(daemon_->Server().c_str(), "test", PA_STREAM_RECORD, "vsink.monitor", "monitor", &spec,
                         nullptr, nullptr, &error);
    ASSERT_NE(rec_, nullptr) << pa_strerror(error);
  }
  void stopDaemon() {
    if (rec_ != nullptr) pa_simple_free(rec_);
    rec_ = nullptr;
    daemon_.reset();
  }

  // heard records until the sound has been silent for a second (at most
  // 10 s) and gives what was heard, from its first sound to its last.
  std::vector<int16_t> heard() {
    std::vector<int16_t> got;
    std::optional<size_t> first, last;
    std::vector<int16_t> buf(2205);
    int error = 0;
    while (got.size() < 10 * 22050 && (!last || got.size() < *last + 22050)) {
      EXPECT_EQ(pa_simple_read(rec_, buf.data(), buf.size() * 2, &error), 0) << pa_strerror(error);
      for (int16_t s : buf) {
        if (s != 0) {
          if (!first) first = got.size();
          last = got.size();
        }
        got.push_back(s);
      }
    }
    return trimmed(got);
  }
  // trimmed gives samples from the first sound to the last.
  static std::vector<int16_t> trimmed(const std::vector<int16_t>& s) {
    auto first = std::find_if(s.begin(), s.end(), [](int16_t v) { return v != 0; });
    if (first == s.end()) return {};
    auto last = std::find_if(s.rbegin(), s.rend(), [](int16_t v) { return v != 0; }).base();
    return std::vector<int16_t>(first, last);
  }
  static int peak(std::span<const int16_t> s) {
    int p = 0;
    for (int16_t v : s) p = std::max(p, std::abs(static_cast<int>(v)));
    return p;
  }
  // samples reads a WAV image's samples.
  static std::vector<int16_t> samples(const std::vector<uint8_t>& wav) {
    std::vector<int16_t> out;
    for (size_t i = 44; i + 1 < wav.size(); i += 2) out.push_back(static_cast<int16_t>(wav[i] | wav[i + 1] << 8));
    return out;
  }
  static int pingPeak() { return peak(samples(WAV("ping", 1.0))); }
  // speech is a second of a square wave, a stand-in for a spoken text.
  static std::vector<uint8_t> speech() {
    std::vector<uint8_t> wav = WAV("chime", 0.0);
    wav.resize(44);
    for (int i = 0; i < 22050; ++i) {
      const auto v = static_cast<uint16_t>(i % 50 < 25 ? 3000 : -3000);
      wav.push_back(static_cast<uint8_t>(v));
      wav.push_back(static_cast<uint8_t>(v >> 8));
    }
    return wav;
  }
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const auto& m : log_.Messages()) out.push_back(m.Text);
    return out;
  }
  // awaitLines waits until the log holds n lines.
  bool awaitLines(size_t n) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (log_.Messages().size() < n) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

  testsupport::TempDir dir_{"pulse"};
  std::unique_ptr<Daemon> daemon_;
  pa_simple* rec_ = nullptr;
  testsupport::LogRecorder log_;
  std::shared_ptr<plat::Audio> audio_;
};

// Every tone reaches the sink whole: as long as designed, at its designed
// peak, and from its first millisecond (a start cut by the sink would
// begin later in the tone's decay, lower).
TEST_F(PulseTest, EachToneArrivesWholeAtItsDesignedLevel) {
  auto player = NewPlayer({.Audio = audio_, .Log = log_.Log()});
  EXPECT_TRUE(player->Audible());
  for (std::string_view tone : Tones) {
    SCOPED_TRACE(tone);
    const std::vector<int16_t> design = trimmed(samples(WAV(tone, 1.0)));
    player->Play(tone);
    const std::vector<int16_t> got = heard();
    const std::span<const int16_t> firstMs(design.data(), 22);
    ASSERT_GE(got.size(), 22u);
    EXPECT_NEAR(peak(got), peak(design), peak(design) * 0.02);
    EXPECT_NEAR(peak(std::span(got.data(), 22)), peak(firstMs), peak(firstMs) * 0.02);
    EXPECT_NEAR(static_cast<double>(got.size()), static_cast<double>(design.size()), design.size() * 0.02);
  }
  EXPECT_THAT(log_.Messages(), ::testing::IsEmpty());
}

TEST_F(PulseTest, ANewerToneReplacesTheOnePlayingButNeverCutsSpeech) {
  // A chime cut short by a ping: less than a whole chime is heard, where
  // one after the other would be longer than both.
  auto player = NewPlayer({.Audio = audio_, .Log = log_.Log()});
  player->Play("chime");
  player->Play("ping");
  EXPECT_LT(heard().size(), 10584u);

  // A second of speech, then a tone: the speech is heard whole.
  ASSERT_TRUE(audio_->Play(plat::Stream::kSpeech, speech()));
  player->Play("ping");
  EXPECT_GE(heard().size(), 22050u);
  EXPECT_THAT(log_.Messages(), ::testing::IsEmpty());
}

// A sound server that ends and starts again (as one does when the devices
// change) is used again by the next tone and the next text; the outage is
// said once per stream, and so is sound coming back.
TEST_F(PulseTest, TheNextToneAndTextAfterAServerRestartAreHeard) {
  auto player = NewPlayer({.Audio = audio_, .Log = log_.Log()});
  player->Play("ping");
  EXPECT_NEAR(peak(heard()), pingPeak(), pingPeak() * 0.02);

  stopDaemon();
  // Played while no server runs: each stream finds its server gone.
  player->Play("ping");
  ASSERT_TRUE(audio_->Play(plat::Stream::kSpeech, speech()));
  ASSERT_TRUE(awaitLines(2)) << ::testing::PrintToString(lines());
  player->Play("alarm");  // still none: nothing more is said
  ASSERT_NO_FATAL_FAILURE(startDaemon());

  player->Play("ping");
  EXPECT_NEAR(peak(heard()), pingPeak(), pingPeak() * 0.02);
  ASSERT_TRUE(audio_->Play(plat::Stream::kSpeech, speech()));
  EXPECT_GE(heard().size(), 22050u);
  // The tone stream finds its server gone when it flushes or writes.
  auto outage = [](const std::string& stream) {
    return ::testing::AllOf(::testing::StartsWith("[Sound] the " + stream + " stream can't be "),
                            ::testing::EndsWith(": Connection terminated; it connects again with the next sound"));
  };
  EXPECT_THAT(lines(), ::testing::UnorderedElementsAre(outage("alert tones"), outage("speech"),
                                                       "[Sound] the alert tones stream plays again",
                                                       "[Sound] the speech stream plays again"));
}

// A program started before any sound server uses one that starts later.
TEST_F(PulseTest, AServerStartedAfterTheProgramIsUsedByTheNextAlert) {
  audio_.reset();
  stopDaemon();
  plat::PulseOptions o = options();
  o.Absent = true;
  audio_ = plat::NewPulseAudio(log_.Log(), o);
  auto player = NewPlayer({.Audio = audio_, .Log = log_.Log()});
  EXPECT_FALSE(player->Audible());
  player->Play("ping");  // dropped: no server yet

  ASSERT_NO_FATAL_FAILURE(startDaemon());
  EXPECT_TRUE(player->Audible());
  player->Play("ping");
  EXPECT_NEAR(peak(heard()), pingPeak(), pingPeak() * 0.02);
  EXPECT_THAT(lines(), ::testing::ElementsAre("[Sound] the alert tones stream plays again"));
}

}  // namespace
}  // namespace vantorel::sound
