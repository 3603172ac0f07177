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
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "plat/pulse.h"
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

TEST(PulseTest, APingReachesTheSinkAtItsLevel) {
  if (!onPath("pulseaudio")) GTEST_SKIP() << "no pulseaudio program";
  testsupport::TempDir dir("pulse");
  Daemon daemon(dir.path());
  ASSERT_TRUE(daemon.Started());
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  core::Status reached;
  while (!(reached = plat::ReachPulse(daemon.Server())) && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(reached) << reached.error().message();

  // The sink's monitor is recorded from before the tone starts.
  const pa_sample_spec spec{PA_SAMPLE_S16LE, 22050, 1};
  int error = 0;
  pa_simple* rec = pa_simple_new(daemon.Server().c_str(), "test", PA_STREAM_RECORD, "vsink.monitor", "monitor", &spec,
                                 nullptr, nullptr, &error);
  ASSERT_NE(rec, nullptr) << pa_strerror(error);

  testsupport::LogRecorder log;
  auto player = NewPlayer({.Audio = plat::NewPulseAudio(log.Log(), daemon.Server()), .Log = log.Log()});
  EXPECT_TRUE(player->Audible());
  player->Play("ping");

  // Read until the tone has come and gone (at most 10 s of sound).
  int peak = 0;
  std::optional<size_t> heardAt;
  std::vector<int16_t> buf(2205);
  for (size_t read = 0; read < 10 * 22050 && (!heardAt || read < *heardAt + 22050); read += buf.size()) {
    ASSERT_EQ(pa_simple_read(rec, buf.data(), buf.size() * 2, &error), 0) << pa_strerror(error);
    for (int16_t s : buf) {
      peak = std::max(peak, std::abs(static_cast<int>(s)));
      if (s != 0 && !heardAt) heardAt = read;
    }
  }
  pa_simple_free(rec);
  EXPECT_NEAR(peak, 12915, 12915 * 0.02);
  EXPECT_THAT(log.Messages(), ::testing::IsEmpty());
}

}  // namespace
}  // namespace vantorel::sound
