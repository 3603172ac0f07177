#include "plat/pulse.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/mainloop.h>
#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/shared_library.h"

namespace vantorel::plat {

namespace {

const char* kClientName = "Vantorel";

// Pulse is the client libraries' functions this backend calls. They are
// loaded when sound is first wanted, so that a run without the dashboard
// does not load them (and the libraries they pull in) at start.
struct Pulse {
  decltype(&::pa_simple_new) simple_new = nullptr;
  decltype(&::pa_simple_write) simple_write = nullptr;
  decltype(&::pa_simple_flush) simple_flush = nullptr;
  decltype(&::pa_simple_free) simple_free = nullptr;
  decltype(&::pa_strerror) strerror = nullptr;
  decltype(&::pa_mainloop_new) mainloop_new = nullptr;
  decltype(&::pa_mainloop_get_api) mainloop_get_api = nullptr;
  decltype(&::pa_mainloop_prepare) mainloop_prepare = nullptr;
  decltype(&::pa_mainloop_poll) mainloop_poll = nullptr;
  decltype(&::pa_mainloop_dispatch) mainloop_dispatch = nullptr;
  decltype(&::pa_mainloop_free) mainloop_free = nullptr;
  decltype(&::pa_context_new) context_new = nullptr;
  decltype(&::pa_context_connect) context_connect = nullptr;
  decltype(&::pa_context_get_state) context_get_state = nullptr;
  decltype(&::pa_context_errno) context_errno = nullptr;
  decltype(&::pa_context_disconnect) context_disconnect = nullptr;
  decltype(&::pa_context_unref) context_unref = nullptr;
};

core::Result<Pulse> loadPulse() {
  auto simple = core::SharedLibrary::Open("libpulse-simple.so.0");
  if (!simple) return std::unexpected(simple.error());
  auto lib = core::SharedLibrary::Open("libpulse.so.0");
  if (!lib) return std::unexpected(lib.error());
  Pulse p;
  for (const core::Status& s :
       {simple->Find("pa_simple_new", p.simple_new), simple->Find("pa_simple_write", p.simple_write),
        simple->Find("pa_simple_flush", p.simple_flush), simple->Find("pa_simple_free", p.simple_free),
        lib->Find("pa_strerror", p.strerror), lib->Find("pa_mainloop_new", p.mainloop_new),
        lib->Find("pa_mainloop_get_api", p.mainloop_get_api), lib->Find("pa_mainloop_prepare", p.mainloop_prepare),
        lib->Find("pa_mainloop_poll", p.mainloop_poll), lib->Find("pa_mainloop_dispatch", p.mainloop_dispatch),
        lib->Find("pa_mainloop_free", p.mainloop_free), lib->Find("pa_context_new", p.context_new),
        lib->Find("pa_context_connect", p.context_connect), lib->Find("pa_context_get_state", p.context_get_state),
        lib->Find("pa_context_errno", p.context_errno), lib->Find("pa_context_disconnect", p.context_disconnect),
        lib->Find("pa_context_unref", p.context_unref)}) {
    if (!s) return std::unexpected(s.error());
  }
  return p;
}

// pulse loads the libraries once; every later use gets the same functions
// or the same error, said as "cannot load the PulseAudio client: <cause>".
const core::Result<Pulse>& pulse() {
  static const core::Result<Pulse> lib = [] {
    core::Result<Pulse> p = loadPulse();
    if (!p) return core::Result<Pulse>(std::unexpected(core::Wrap("cannot load the PulseAudio client: ", p.error())));
    return p;
  }();
  return lib;
}

// The buffer the server keeps for a stream: 100 ms. Playing starts once it
// is full, so each sound is followed by this much silence, which lets the
// end of a short sound out.
constexpr size_t kBufferFrames = kSampleRate / 10;

// The silence before a sound that starts on an idle stream. A stream that
// has run dry is started by the server at once, in the part of the sink's
// buffer already mixed and rewound for it, and what falls before the
// point the sink had reached is never heard nor recorded: here that is
// silence, not the start of the tone. It is longer than the sink's
// buffer, which this stream's 100 ms target bounds.
constexpr size_t kLeadInFrames = kSampleRate / 5;

const char* serverOf(const std::optional<std::string>& s) { return s ? s->c_str() : nullptr; }

using Steady = std::chrono::steady_clock;

// PulseStream plays samples on one stream of its own, opened and written
// on its thread. With replace, a newer sound throws away the one playing.
// A lost or missing server is asked for again with the next sound.
class PulseStream {
 public:
  PulseStream(std::string name, bool replace, core::Log log, const PulseOptions& options)
      : name_(std::move(name)), replace_(replace), log_(std::move(log)), o_(options), retry_(o_.RetryAfter) {
    thread_ = std::thread([this] { run(); });
  }
  ~PulseStream() {
    {
      std::lock_guard lock(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

  void Play(std::span<const int16_t> samples) {
    {
      std::lock_guard lock(mu_);
      // A flushed stream starts from nothing, as an idle one does.
      bool idle = pending_.empty();
      if (replace_) {
        pending_.clear();
        flush_ = true;
        idle = true;
      }
      if (idle) pending_.insert(pending_.end(), kLeadInFrames, 0);
      pending_.insert(pending_.end(), samples.begin(), samples.end());
      pending_.insert(pending_.end(), kBufferFrames, 0);
    }
    cv_.notify_all();
  }

  void Flush() {
    {
      std::lock_guard lock(mu_);
      pending_.clear();
      flush_ = true;
    }
    cv_.notify_all();
  }

  bool Connected() const { return connected_.load(); }

 private:
  void say(const std::string& line) const { log_.Error("[Sound] the " + name_ + " stream " + line); }

  void drop() {
    std::lock_guard lock(mu_);
    pending_.clear();
    flush_ = false;
  }

  // open connects, says when sound is back, and else says the outage once
  // and backs off.
  bool open() {
    const core::Result<Pulse>& lib = pulse();
    const pa_sample_spec spec{PA_SAMPLE_S16LE, static_cast<uint32_t>(kSampleRate), 1};
    pa_buffer_attr attr;
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = static_cast<uint32_t>(kBufferFrames * 2);
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(-1);
    int error = 0;
    // While sound is out the server is asked first, without starting one:
    // the simple API would have PulseAudio start a server of its own.
    const bool answers = !down_ || ReachPulse(o_.Server, std::chrono::milliseconds(250)).has_value();
    if (lib && answers) {
      s_ = lib->simple_new(serverOf(o_.Server), kClientName, PA_STREAM_PLAYBACK, nullptr, name_.c_str(), &spec,
                           nullptr, &attr, &error);
    }
    if (s_ == nullptr) {
      // Said only as an outage begins: a server that does not answer
      // after one has been lost is no news.
      if (!down_) say("can't be opened: " + (lib ? std::string(lib->strerror(error)) : lib.error().message()));
      down_ = true;
      nextTry_ = Steady::now() + retry_;
      retry_ = std::min(retry_ * 2, o_.RetryMax);
      drop();
      return false;
    }
    connected_.store(true);
    if (down_) say("plays again");
    down_ = false;
    retry_ = o_.RetryAfter;
    return true;
  }

  // lost closes a stream whose server failed, says so unless an outage
  // is already said, and connects again at once: a restarted server is
  // used by the very sound that found the old one gone.
  bool lost(const std::string& what, int error) {
    if (!down_) say(what + ": " + pulse()->strerror(error) + "; it connects again with the next sound");
    down_ = true;
    pulse()->simple_free(s_);
    s_ = nullptr;
    connected_.store(false);
    return open();
  }

  void run() {
    if (!o_.Absent) {
      open();
    } else {
      down_ = true;
    }
    std::vector<int16_t> chunk;
    int error = 0;
    for (;;) {
      bool flush = false;
      {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [&] { return stop_ || flush_ || !pending_.empty(); });
        if (stop_) break;
        flush = std::exchange(flush_, false);
        // Written a little at a time, so that a flush is never long behind.
        const size_t n = std::min(pending_.size(), kBufferFrames / 2);
        chunk.assign(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(n));
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(n));
      }
      if (s_ == nullptr) {
        // Without a server the sound is dropped until the back-off has
        // passed; a fresh stream has nothing to flush.
        if (Steady::now() < nextTry_ || !open()) {
          drop();
          continue;
        }
        flush = false;
      }
      const Pulse& pa = *pulse();
      if (flush && pa.simple_flush(s_, &error) < 0) {
        if (!lost("can't be flushed", error)) continue;
      }
      if (!chunk.empty() && pa.simple_write(s_, chunk.data(), chunk.size() * 2, &error) < 0) {
        if (!lost("can't be written", error)) continue;
        if (pa.simple_write(s_, chunk.data(), chunk.size() * 2, &error) < 0) (void)lost("can't be written", error);
      }
    }
    if (s_ != nullptr) pulse()->simple_free(s_);
  }

  const std::string name_;
  const bool replace_;
  const core::Log log_;
  const PulseOptions o_;
  // The stream's thread alone uses these.
  pa_simple* s_ = nullptr;
  bool down_ = false;  // an outage is said, or no server answered at start
  std::chrono::milliseconds retry_;
  Steady::time_point nextTry_;
  std::atomic<bool> connected_{false};
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<int16_t> pending_;
  bool flush_ = false;
  bool stop_ = false;
  std::thread thread_;  // last: started once the members above exist
};

class PulseAudio final : public Audio {
 public:
  PulseAudio(core::Log log, const PulseOptions& options)
      : o_(options), tones_("alert tones", true, log, options), speech_("speech", false, log, options) {}

  bool Play(Stream stream, std::span<const uint8_t> wav) override {
    auto pcm = ParseWAV(wav);
    if (!pcm || pcm->Rate != kSampleRate) return false;
    std::vector<int16_t> samples(pcm->Count);
    for (size_t i = 0; i < pcm->Count; ++i) {
      const uint8_t* p = wav.data() + pcm->Offset + 2 * i;
      samples[i] = static_cast<int16_t>(p[0] | p[1] << 8);
    }
    (stream == Stream::kTone ? tones_ : speech_).Play(samples);
    return true;
  }
  void Flush(Stream stream) override { (stream == Stream::kTone ? tones_ : speech_).Flush(); }
  bool Reached() const override {
    if (tones_.Connected() || speech_.Connected()) return true;
    std::lock_guard lock(mu_);
    const auto now = Steady::now();
    if (asked_ && now < askedAt_ + o_.RetryAfter) return answered_;
    asked_ = true;
    askedAt_ = now;
    answered_ = ReachPulse(o_.Server, std::chrono::milliseconds(250)).has_value();
    return answered_;
  }

 private:
  const PulseOptions o_;
  PulseStream tones_;
  PulseStream speech_;
  mutable std::mutex mu_;  // guards the last answer of Reached
  mutable bool asked_ = false;
  mutable bool answered_ = false;
  mutable Steady::time_point askedAt_;
};

}  // namespace

core::Status ReachPulse(const std::optional<std::string>& server, std::chrono::milliseconds wait) {
  const core::Result<Pulse>& lib = pulse();
  if (!lib) return std::unexpected(lib.error());
  const Pulse& pa = *lib;
  pa_mainloop* loop = pa.mainloop_new();
  if (loop == nullptr) return core::Fail("can't make a PulseAudio main loop");
  pa_context* ctx = pa.context_new(pa.mainloop_get_api(loop), kClientName);
  core::Status result = core::Fail("can't make a PulseAudio context");
  if (ctx != nullptr) {
    if (pa.context_connect(ctx, serverOf(server), PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      result = core::Fail(pa.strerror(pa.context_errno(ctx)));
    } else {
      const auto end = std::chrono::steady_clock::now() + wait;
      for (;;) {
        const pa_context_state_t st = pa.context_get_state(ctx);
        if (st == PA_CONTEXT_READY) {
          result = {};
          break;
        }
        if (!PA_CONTEXT_IS_GOOD(st)) {
          result = core::Fail(pa.strerror(pa.context_errno(ctx)));
          break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
          result = core::Fail(fmt::format("no answer within {} ms", wait.count()));
          break;
        }
        // One wait for the server, no longer than what is left.
        if (pa.mainloop_prepare(loop, static_cast<int>(left.count())) < 0 || pa.mainloop_poll(loop) < 0 ||
            pa.mainloop_dispatch(loop) < 0) {
          result = core::Fail("the PulseAudio main loop failed");
          break;
        }
      }
      pa.context_disconnect(ctx);
    }
    pa.context_unref(ctx);
  }
  pa.mainloop_free(loop);
  return result;
}

std::shared_ptr<Audio> NewPulseAudio(core::Log log, PulseOptions options) {
  return std::make_shared<PulseAudio>(std::move(log), options);
}

}  // namespace vantorel::plat
