#include "live/feed.h"

#include <algorithm>
#include <utility>

namespace vantorel::live {

live::List Update::List(std::string_view part) const {
  if (auto it = Lists.find(part); it != Lists.end()) return it->second;
  return Build(nullptr, part);
}

Update NewUpdate(FightPtr fight, bool active) {
  Update u;
  for (std::string_view part : ListParts) {
    u.Lists.emplace(std::string(part), Build(fight.get(), part));
  }
  u.Encounter = std::move(fight);
  u.Active = active;
  return u;
}

Feed::Feed(const engine::FightReader& fights) : Feed([&fights] { return fights.GetCurrentSummary(); }) {}

Feed::Feed(Snapshot snapshot) : snapshot_(std::move(snapshot)) {}

Feed::~Feed() = default;

std::shared_ptr<Feed> NewFeed(const engine::FightReader& fights) { return std::make_shared<Feed>(fights); }

std::shared_ptr<Feed> NewFeed(Feed::Snapshot snapshot) {
  return std::make_shared<Feed>(std::move(snapshot));
}

void Feed::Subscribe(Subscriber fn) {
  std::lock_guard lock(mu_);
  subs_.push_back(std::move(fn));
}

void Feed::SetInterval(std::chrono::nanoseconds d) {
  {
    std::lock_guard lock(mu_);
    interval_ = std::max(d, kMinInterval);
  }
  reset_.TryPush(Reset{});  // a full queue already asks for the re-arm
}

std::chrono::nanoseconds Feed::Interval() const {
  std::lock_guard lock(mu_);
  return interval_;
}

Update Feed::Last() const {
  std::lock_guard lock(mu_);
  return last_;
}

void Feed::Start(std::stop_token stop) {
  std::call_once(
      start_, [&] { loop_ = std::jthread([this, stop](std::stop_token own) { run(own, stop); }); });
}

void Feed::run(std::stop_token own, std::stop_token stop) {
  // Either the caller's stop signal or the feed's own end stops the loop.
  std::stop_source done;
  std::stop_callback onOwn(own, [&done] { done.request_stop(); });
  std::stop_callback onStop(stop, [&done] { done.request_stop(); });

  auto ticker = std::make_unique<core::Ticker>(Interval(), [this] { Tick(); });
  while (reset_.Pop(done.get_token()).has_value()) {
    // Re-arm: the next beat comes one full interval from now. The old
    // ticker finishes a beat in progress before it goes.
    ticker.reset();
    ticker = std::make_unique<core::Ticker>(Interval(), [this] { Tick(); });
  }
  ticker->Stop();
}

void Feed::Tick() {
  if (!snapshot_) return;
  uint64_t endings = 0;
  {
    std::lock_guard gate(gate_mu_);
    endings = endings_;
  }
  FightPtr fight = snapshot_();
  if (!fight) return;
  Update u = NewUpdate(fight, true);

  std::lock_guard gate(gate_mu_);
  // A fight that ended since the snapshot was taken has had its final
  // update; a progress update must not follow it. Comparing start times
  // alone would miss a beat so late that a second fight also ended
  // meanwhile, so any end during the beat drops it: the next beat is
  // only one interval away.
  if (endings_ != endings) return;
  if (ended_ && *ended_ == fight->StartTime) return;
  send(std::move(u));
}

void Feed::Ended(const FightPtr& fight) {
  if (!fight) return;
  Update u = NewUpdate(fight, false);

  std::lock_guard gate(gate_mu_);
  ended_ = fight->StartTime;
  ++endings_;
  send(std::move(u));
}

void Feed::send(Update u) {
  std::vector<Subscriber> subs;
  {
    std::lock_guard lock(mu_);
    u.Seq = ++seq_;
    last_ = u;
    subs = subs_;
  }
  for (const Subscriber& fn : subs) fn(u);
}

}  // namespace vantorel::live
