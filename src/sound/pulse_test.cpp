#include "sound/player.h"

#include <pulse/error.h>
#include <pulse/simple.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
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
// sink never rewinds, so its monitor records the start of a sound too.
class Daemon {
 public:
  explicit Daemon(const std::filesystem::path& dir) : server_("unix:" + (dir / "native").string()) {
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
                                     "module-null-sink sink_name=vsink rate=22050 channels=1 format=s16le norewinds=1",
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
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  bool Started() const { return pid_ > 0; }
  const std::string& Server() const { return server_; }

 private:
  std::string server_;
  pid_t pid_ = -1;
};

// PulseTest runs a daemon of its own and records its sink's monitor from
// before anything plays.
class PulseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!onPath("pulseaudio")) GTEST_SKIP() << "no pulseaudio program";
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
    audio_ = plat::NewPulseAudio(log_.Log(), daemon_->Server());
  }
  void TearDown() override {
    audio_.reset();
    if (rec_ != nullptr) pa_simple_free(rec_);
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
    if (!first) return {};
    return std::vector<int16_t>(got.begin() + static_cast<std::ptrdiff_t>(*first),
                                got.begin() + static_cast<std::ptrdiff_t>(*last) + 1);
  }
  static int peak(const std::vector<int16_t>& s) {
    int p = 0;
    for (int16_t v : s) p = std::max(p, std::abs(static_cast<int>(v)));
    return p;
  }

  testsupport::TempDir dir_{"pulse"};
  std::unique_ptr<Daemon> daemon_;
  pa_simple* rec_ = nullptr;
  testsupport::LogRecorder log_;
  std::shared_ptr<plat::Audio> audio_;
};

TEST_F(PulseTest, APingReachesTheSinkAtItsLevel) {
  auto player = NewPlayer({.Audio = audio_, .Log = log_.Log()});
  EXPECT_TRUE(player->Audible());
  player->Play("ping");
  const std::vector<int16_t> got = heard();
  EXPECT_NEAR(peak(got), 12915, 12915 * 0.02);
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
  std::vector<uint8_t> speech = WAV("chime", 0.0);
  speech.resize(44);
  for (int i = 0; i < 22050; ++i) {
    const auto v = static_cast<uint16_t>(i % 50 < 25 ? 3000 : -3000);
    speech.push_back(static_cast<uint8_t>(v));
    speech.push_back(static_cast<uint8_t>(v >> 8));
  }
  ASSERT_TRUE(audio_->Play(plat::Stream::kSpeech, speech));
  player->Play("ping");
  EXPECT_GE(heard().size(), 22050u);
  EXPECT_THAT(log_.Messages(), ::testing::IsEmpty());
}

}  // namespace
}  // namespace vantorel::sound
