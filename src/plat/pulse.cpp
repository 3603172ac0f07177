#include "plat/pulse.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/mainloop.h>
#include <pulse/simple.h>

#include <algorithm>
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

const char* serverOf(const std::optional<std::string>& s) { return s ? s->c_str() : nullptr; }

// PulseStream plays samples on one stream of its own, opened and written
// on its thread. With replace, a newer sound throws away the one playing.
class PulseStream {
 public:
  PulseStream(std::string name, bool replace, core::Log log, std::optional<std::string> server)
      : name_(std::move(name)), replace_(replace), log_(std::move(log)), server_(std::move(server)) {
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
      if (failed_) return;
      if (replace_) {
        pending_.clear();
        flush_ = true;
      }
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

 private:
  void fail(const std::string& what, int error) { fail(what, std::string(pulse()->strerror(error))); }
  void fail(const std::string& what, const std::string& cause) {
    log_.Error(fmt::format("[Sound] the {} stream {}: {}", name_, what, cause));
    std::lock_guard lock(mu_);
    failed_ = true;
    pending_.clear();
  }

  void run() {
    const pa_sample_spec spec{PA_SAMPLE_S16LE, static_cast<uint32_t>(kSampleRate), 1};
    pa_buffer_attr attr;
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = static_cast<uint32_t>(kBufferFrames * 2);
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(-1);
    const core::Result<Pulse>& lib = pulse();
    if (!lib) return fail("can't be opened", lib.error().message());
    int error = 0;
    pa_simple* s = lib->simple_new(serverOf(server_), kClientName, PA_STREAM_PLAYBACK, nullptr, name_.c_str(), &spec,
                                 nullptr, &attr, &error);
    if (s == nullptr) return fail("can't be opened", error);
    std::vector<int16_t> chunk;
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
      if (flush && lib->simple_flush(s, &error) < 0) {
        fail("can't be flushed", error);
        break;
      }
      if (!chunk.empty() && lib->simple_write(s, chunk.data(), chunk.size() * 2, &error) < 0) {
        fail("can't be written", error);
        break;
      }
    }
    lib->simple_free(s);
  }

  const std::string name_;
  const bool replace_;
  const core::Log log_;
  const std::optional<std::string> server_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<int16_t> pending_;
  bool flush_ = false;
  bool failed_ = false;
  bool stop_ = false;
  std::thread thread_;  // last: started once the members above exist
};

class PulseAudio final : public Audio {
 public:
  PulseAudio(core::Log log, const std::optional<std::string>& server)
      : tones_("alert tones", true, log, server), speech_("speech", false, log, server) {}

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
  bool Reached() const override { return true; }

 private:
  PulseStream tones_;
  PulseStream speech_;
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

std::shared_ptr<Audio> NewPulseAudio(core::Log log, const std::optional<std::string>& server) {
  return std::make_shared<PulseAudio>(std::move(log), server);
}

}  // namespace vantorel::plat
