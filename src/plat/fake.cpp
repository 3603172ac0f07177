/*
 * Records what is played, flushed and spoken, so that tests can wait for it. Each fake appends to
 * its list under a mutex and then wakes the waiters; Await tests the caller's condition on the
 * whole list, for up to a minute. The voices that a FakeSpeech makes write into its shared list.
 */
#include "plat/fake.h"

namespace vantorel::plat {

namespace {
constexpr auto kPatience = std::chrono::minutes(1);
}  // namespace

bool FakeAudio::Play(Stream stream, std::span<const uint8_t> wav) {
  {
    std::lock_guard lock(mu_);
    calls_.push_back({stream, false, std::vector<uint8_t>(wav.begin(), wav.end())});
  }
  cv_.notify_all();
  return true;
}

void FakeAudio::Flush(Stream stream) {
  {
    std::lock_guard lock(mu_);
    calls_.push_back({stream, true, {}});
  }
  cv_.notify_all();
}

std::vector<FakeAudio::Call> FakeAudio::Calls() const {
  std::lock_guard lock(mu_);
  return calls_;
}

bool FakeAudio::Await(const std::function<bool(const std::vector<Call>&)>& done) const {
  std::unique_lock lock(mu_);
  // The condition runs with mu_ held, so it must use the list it is given and not call back into
  // this object.
  return cv_.wait_for(lock, kPatience, [&] { return done(calls_); });
}

class FakeSpeech::Voice final : public plat::Voice {
 public:
  explicit Voice(FakeSpeech& s) : s_(s) {}
  void SetVolume(int64_t volume) override { volume_ = volume; }
  void SetRate(int64_t rate) override { rate_ = rate; }
  core::Status Speak(std::string_view text, bool purge) override {
    std::unique_lock lock(s_.mu_);
    // A queued failure is used up by one Speak, and its text is not recorded as spoken.
    if (!s_.fails_.empty()) {
      core::Error e = std::move(s_.fails_.front());
      s_.fails_.pop_front();
      lock.unlock();
      s_.cv_.notify_all();
      return core::Fail(std::move(e));
    }
    s_.spoken_.push_back({std::string(text), purge, volume_, rate_});
    lock.unlock();
    s_.cv_.notify_all();
    return {};
  }

 private:
  // The voice refers to its maker, which must outlive it.
  FakeSpeech& s_;
  int64_t volume_ = 0, rate_ = 0;
};

VoiceMaker FakeSpeech::Maker() {
  return [this](Failed) -> core::Result<std::unique_ptr<plat::Voice>> {
    std::lock_guard lock(mu_);
    // The error is copied, not used up, so later attempts fail as well.
    if (noEngine_) return core::Fail(*noEngine_);
    ++made_;
    return std::make_unique<Voice>(*this);
  };
}

void FakeSpeech::NoEngine(core::Error why) {
  std::lock_guard lock(mu_);
  noEngine_ = std::make_unique<core::Error>(std::move(why));
}

void FakeSpeech::FailNext(core::Error why) {
  std::lock_guard lock(mu_);
  fails_.push_back(std::move(why));
}

std::vector<FakeSpeech::Said> FakeSpeech::Spoken() const {
  std::lock_guard lock(mu_);
  return spoken_;
}

int FakeSpeech::Made() const {
  std::lock_guard lock(mu_);
  return made_;
}

bool FakeSpeech::Await(const std::function<bool(const std::vector<Said>&)>& done) const {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, kPatience, [&] { return done(spoken_); });
}

}  // namespace vantorel::plat
