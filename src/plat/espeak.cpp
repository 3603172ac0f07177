#include "plat/espeak.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "plat/program.h"
#include "plat/spawn.h"

namespace vantorel::plat {

namespace {

constexpr std::string_view kProgram = "espeak-ng";

// spawn starts the program with argv, its standard input and output on
// the given descriptors.
core::Result<pid_t> spawn(const std::string& exe, const std::vector<std::string>& args, int in, int out) {
  std::vector<std::string> argv{std::string(kProgram)};
  argv.insert(argv.end(), args.begin(), args.end());
  auto pid = Spawn(exe, argv, {.Stdin = in, .Stdout = out});
  if (!pid) return core::Fail(fmt::format("can't run espeak-ng: {}", pid.error().code().message()));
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

// Speech is played in pieces as espeak-ng prints it, never gathered
// whole: a piece ends in a pause of the voice once it holds a second, or
// after four seconds whatever comes. Each piece is a WAV image of its own,
// with the header espeak-ng printed.
constexpr size_t kPieceMin = kSampleRate;
constexpr size_t kPieceMax = 4 * kSampleRate;
constexpr int kQuietRun = kSampleRate / 50;  // 20 ms of near silence
constexpr int kQuiet = 64;                   // its loudest sample
// A header that has not ended in this many bytes is no WAV image.
constexpr size_t kMaxHeader = 4096;

class Pieces {
 public:
  using Play = std::function<void(const std::vector<uint8_t>& wav)>;
  Pieces(int64_t volume, Play play) : volume_(volume), play_(std::move(play)) {}

  // Add takes the next bytes espeak-ng printed.
  void Add(std::span<const uint8_t> bytes) {
    if (bad_) return;
    if (!started_) {
      head_.insert(head_.end(), bytes.begin(), bytes.end());
      auto pcm = ParseWAV(head_);
      if (!pcm) {
        // Only a header still arriving is waited for.
        if (pcm.error().message() != "not a WAV image" || head_.size() > kMaxHeader) bad_ = pcm.error();
        return;
      }
      if (pcm->Rate != kSampleRate) {
        bad_ = core::Error(fmt::format("{} samples a second", pcm->Rate));
        return;
      }
      started_ = true;
      header_.assign(head_.begin(), head_.begin() + static_cast<std::ptrdiff_t>(pcm->Offset));
      piece_ = header_;
      const std::vector<uint8_t> rest(head_.begin() + static_cast<std::ptrdiff_t>(pcm->Offset), head_.end());
      head_ = {};
      return feed(rest);
    }
    feed(bytes);
  }

  // End plays what is left, or says why there was no speech.
  core::Status End() {
    if (!started_ && !bad_) {
      auto pcm = ParseWAV(head_);
      bad_ = pcm ? core::Error("no samples") : pcm.error();
    }
    if (bad_) return core::Fail(*bad_);
    flush();
    return {};
  }

 private:
  void feed(std::span<const uint8_t> bytes) {
    for (const uint8_t b : bytes) {
      if (!odd_) {
        odd_ = b;
        continue;
      }
      push(static_cast<int16_t>(*odd_ | b << 8));
      odd_.reset();
    }
  }

  // push adds one sample at the volume, and ends the piece where it may.
  void push(int16_t s) {
    const auto v = static_cast<uint16_t>(static_cast<int16_t>(s * volume_ / 100));
    piece_.push_back(static_cast<uint8_t>(v));
    piece_.push_back(static_cast<uint8_t>(v >> 8));
    ++samples_;
    quiet_ = std::abs(static_cast<int>(s)) <= kQuiet ? quiet_ + 1 : 0;
    if ((samples_ >= kPieceMin && quiet_ >= kQuietRun) || samples_ >= kPieceMax) flush();
  }

  void flush() {
    if (samples_ == 0) return;
    play_(piece_);
    piece_ = header_;
    samples_ = 0;
    quiet_ = 0;
  }

  const int64_t volume_;
  const Play play_;
  bool started_ = false;
  std::optional<core::Error> bad_;
  std::vector<uint8_t> head_;    // the bytes before the samples are found
  std::vector<uint8_t> header_;  // the header, which every piece carries
  std::vector<uint8_t> piece_;   // the header and the samples not played yet
  std::optional<uint8_t> odd_;   // the first byte of a sample cut in two
  size_t samples_ = 0;
  int quiet_ = 0;
};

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
    Pieces pieces(job.volume, [&](const std::vector<uint8_t>& wav) {
      std::lock_guard lock(mu_);
      if (!stop_ && job.generation == generation_) audio_->Play(Stream::kSpeech, wav);
    });
    exchange(job.text, inWrite, outRead, pieces);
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
    if (auto st = pieces.End(); !st) {
      return failed_(job.text, core::Error("espeak-ng printed no speech: " + st.error().message()));
    }
  }

  // exchange writes the text to the program's input, closes it, and hands
  // its output on as it comes, to the end.
  static void exchange(std::string_view text, Fd& in, Fd& out, Pieces& got) {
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
          got.Add(std::span<const uint8_t>(buf, static_cast<size_t>(r)));
        } else if (r == 0 || (errno != EINTR && errno != EAGAIN)) {
          break;
        }
      }
    }
    in.Close();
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
