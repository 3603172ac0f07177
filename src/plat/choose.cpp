#include "plat/choose.h"

#include <atomic>
#include <thread>
#include <utility>

#include "plat/espeak.h"
#include "plat/headless.h"
#include "plat/pulse.h"

namespace vantorel::plat {

namespace {

// ChosenAudio hands each call to the backend chosen, headless until the
// choice is made.
class ChosenAudio final : public Audio {
 public:
  explicit ChosenAudio(ChooseOptions o) : current_(NewHeadlessAudio()) {
    choosing_ = std::jthread([this, o = std::move(o)] {
      auto reached = o.Reach();
      if (!reached) {
        o.Log.Error("[Sound] no sound server: " + reached.error().message() + "; alerts play in the browser");
        return;
      }
      current_.store(o.Open());
      reached_.store(true);
    });
  }
  ~ChosenAudio() override = default;

  bool Play(Stream stream, std::span<const uint8_t> wav) override { return current_.load()->Play(stream, wav); }
  void Flush(Stream stream) override { current_.load()->Flush(stream); }
  bool Reached() const override { return reached_.load(); }

 private:
  std::atomic<std::shared_ptr<Audio>> current_;
  std::atomic<bool> reached_{false};
  std::jthread choosing_;  // last: joined first
};

}  // namespace

Platform Choose(ChooseOptions options) {
  if (!options.Reach) options.Reach = [] { return ReachPulse(); };
  if (!options.Open) options.Open = [log = options.Log] { return NewPulseAudio(log); };
  auto audio = std::make_shared<ChosenAudio>(std::move(options));
  return Platform{.Audio = audio, .NewVoice = EspeakVoice(audio)};
}

}  // namespace vantorel::plat
