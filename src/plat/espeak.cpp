#include "plat/espeak.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "plat/program.h"

extern char** environ;

namespace vantorel::plat {

namespace {

constexpr std::string_view kProgram = "espeak-ng";

// spawn starts the program with argv, its standard input and output on
// the given descriptors, the default signal mask and SIGPIPE's default
// action (the caller's thread may block or ignore both).
core::Result<pid_t> spawn(const std::string& exe, const std::vector<std::string>& args, int in, int out) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(kProgram.data()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_adddup2(&files, in, 0);
  posix_spawn_file_actions_adddup2(&files, out, 1);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, pipe;
  sigemptyset(&none);
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &pipe);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  const int err = ::posix_spawn(&pid, exe.c_str(), &files, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&files);
  if (err != 0) return core::Fail(fmt::format("can't run espeak-ng: {}", std::strerror(err)));
  return pid;
}

// ended says how a run of the program ended.
std::string ended(std::string_view what, int status) {
  if (WIFSIGNALED(status)) return fmt::format("{} was ended by signal {}", what, WTERMSIG(status));
  return fmt::format("{} ended with status {}", what, WEXITSTATUS(status));
}

int reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// checkProgram runs "espeak-ng --version" with no input and its output
// dropped.
core::Status checkProgram(const std::string& exe) {
  Fd null(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (null.get() < 0) return core::Fail(fmt::format("can't run espeak-ng: {}", std::strerror(errno)));
  auto pid = spawn(exe, {"--version"}, null.get(), null.get());
  if (!pid) return core::Fail(pid.error());
  const int status = reap(*pid);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return core::Fail(ended("espeak-ng --version", status));
  }
  return {};
}

class EspeakVoiceImpl final : public Voice {
 public:
  EspeakVoiceImpl(std::string exe, std::shared_ptr<Audio> audio, Failed failed)
      : exe_(std::move(exe)), audio_(std::move(audio)), failed_(failed ? std::move(failed) : [](auto&, auto&) {}) {
    worker_ = std::thread([this] { run(); });
  }

  ~EspeakVoiceImpl() override {
    {
      std::lock_guard lock(mu_);
      stop_ = true;
      jobs_.clear();
      if (child_ > 0) ::kill(child_, SIGKILL);
    }
    cv_.notify_all();
    worker_.join();
  }

  void SetVolume(int64_t volume) override { volume_ = std::clamp<int64_t>(volume, 1, 100); }
  void SetRate(int64_t rate) override { rate_ = rate; }

  core::Status Speak(std::string_view text, bool purge) override {
    {
      std::lock_guard lock(mu_);
      if (purge) {
        ++generation_;
        jobs_.clear();
        if (child_ > 0) ::kill(child_, SIGKILL);
        audio_->Flush(Stream::kSpeech);
      }
      jobs_.push_back(Job{std::string(text), volume_, rate_, generation_});
    }
    cv_.notify_all();
    return {};
  }

 private:
  struct Job {
    std::string text;
    int64_t volume = 100, rate = 0;
    uint64_t generation = 0;
  };

  void run() {
    // A write to an espeak-ng that has ended raises SIGPIPE; kept blocked on
    // this thread it is taken back below instead of ending the process.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    for (;;) {
      Job job;
      {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [&] { return stop_ || !jobs_.empty(); });
        if (stop_) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      say(job);
      const timespec now{0, 0};
      while (sigtimedwait(&pipe, nullptr, &now) == SIGPIPE) {
      }
    }
  }

  void say(const Job& job) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return failed_(job.text, core::Error(std::strerror(errno)));
    Fd inRead(in[0]), inWrite(in[1]);
    if (::pipe2(out, O_CLOEXEC) != 0) return failed_(job.text, core::Error(std::strerror(errno)));
    Fd outRead(out[0]), outWrite(out[1]);

    core::Result<pid_t> started = core::Fail("purged");
    {
      std::lock_guard lock(mu_);
      if (stop_ || job.generation != generation_) return;  // purged while waiting
      started = spawn(exe_, {"--stdin", "--stdout", "-b", "1", "-s", std::to_string(EspeakWordsAMinute(job.rate))},
                      inRead.get(), outWrite.get());
      if (started) child_ = *started;
    }
    if (!started) return failed_(job.text, started.error());
    const pid_t pid = *started;
    inRead.Close();
    outWrite.Close();
    std::vector<uint8_t> wav = exchange(job.text, inWrite, outRead);
    // Wait for the end without reaping: until the pid is forgotten below, a
    // purge's kill cannot reach another process that reuses it.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    bool purged;
    {
      std::lock_guard lock(mu_);
      child_ = -1;
      purged = stop_ || job.generation != generation_;
    }
    const int status = reap(pid);
    if (purged) return;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return failed_(job.text, core::Error(ended(kProgram, status)));
    auto pcm = ParseWAV(wav);
    if (pcm && pcm->Rate != kSampleRate) pcm = core::Fail(fmt::format("{} samples a second", pcm->Rate));
    if (!pcm) return failed_(job.text, core::Error("espeak-ng printed no speech: " + pcm.error().message()));
    // The volume scales the samples, as it scales the tones.
    for (size_t i = 0; i < pcm->Count; ++i) {
      uint8_t* p = wav.data() + pcm->Offset + 2 * i;
      const auto s = static_cast<int16_t>(p[0] | p[1] << 8);
      const auto v = static_cast<uint16_t>(static_cast<int16_t>(s * job.volume / 100));
      p[0] = static_cast<uint8_t>(v);
      p[1] = static_cast<uint8_t>(v >> 8);
    }
    std::lock_guard lock(mu_);
    if (!stop_ && job.generation == generation_) audio_->Play(Stream::kSpeech, wav);
  }

  // exchange writes the text to the program's input, closes it, and reads
  // its output to the end.
  static std::vector<uint8_t> exchange(std::string_view text, Fd& in, Fd& out) {
    std::vector<uint8_t> got;
    ::fcntl(in.get(), F_SETFL, ::fcntl(in.get(), F_GETFL) | O_NONBLOCK);
    size_t sent = 0;
    if (text.empty()) in.Close();
    uint8_t buf[16384];
    for (;;) {
      pollfd fds[2] = {{out.get(), POLLIN, 0}, {in.get(), POLLOUT, 0}};
      const nfds_t n = in.get() >= 0 ? 2 : 1;
      if (::poll(fds, n, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (n == 2 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
        const ssize_t w = ::write(in.get(), text.data() + sent, text.size() - sent);
        if (w > 0) sent += static_cast<size_t>(w);
        if ((w < 0 && errno != EAGAIN && errno != EINTR) || sent == text.size()) in.Close();
      }
      if ((fds[0].revents & (POLLIN | POLLERR | POLLHUP)) != 0) {
        const ssize_t r = ::read(out.get(), buf, sizeof buf);
        if (r > 0) {
          got.insert(got.end(), buf, buf + r);
        } else if (r == 0 || (errno != EINTR && errno != EAGAIN)) {
          break;
        }
      }
    }
    in.Close();
    return got;
  }

  const std::string exe_;
  const std::shared_ptr<Audio> audio_;
  const Failed failed_;
  // Set and read by the speech task only.
  int64_t volume_ = 100, rate_ = 0;

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Job> jobs_;
  uint64_t generation_ = 0;  // grows with each purge
  pid_t child_ = -1;         // the running espeak-ng, not reaped yet
  bool stop_ = false;
  std::thread worker_;
};

}  // namespace

int EspeakWordsAMinute(int64_t rate) {
  const double wpm = 175 * std::pow(3.0, static_cast<double>(rate) / 10);
  return static_cast<int>(std::lround(std::clamp(wpm, 80.0, 450.0)));
}

VoiceMaker EspeakVoice(std::shared_ptr<Audio> audio, std::optional<std::string> path) {
  return [audio, path](Failed failed) -> core::Result<std::unique_ptr<Voice>> {
    const char* env = std::getenv("PATH");
    const std::string search = path ? *path : env != nullptr ? env : "/usr/local/bin:/usr/bin:/bin";
    std::optional<std::string> exe = FindProgram(kProgram, search);
    if (!exe) return core::Fail("no espeak-ng on the PATH");
    if (auto st = checkProgram(*exe); !st) return core::Fail(st.error());
    return std::make_unique<EspeakVoiceImpl>(*exe, audio, std::move(failed));
  };
}

}  // namespace vantorel::plat
