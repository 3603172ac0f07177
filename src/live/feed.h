#ifndef VANTOREL_LIVE_FEED_H_
#define VANTOREL_LIVE_FEED_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/sync.h"
#include "core/time.h"
#include "engine/fight_reader.h"
#include "live/meter.h"
#include "models/encounter.h"

// The live feed turns the fight in progress into a stream of numbered meter
// updates for everything that shows the fight while it runs (the dashboard,
// the desktop shell). Every beat it takes a summary copy of the open fight,
// ranks it into the four lists of ListParts and hands one Update to every
// subscriber; when a fight ends it sends one last, inactive update of it,
// and no progress update of that fight can follow.
namespace vantorel::live {

using FightPtr = engine::FightPtr;

// Update is one message of the feed. It travels in memory only; each
// subscriber builds its own view of it. Its fight and lists are shared by
// every subscriber and never change once sent.
struct Update {
  uint64_t Seq = 0;  // 1, 2, 3... over the life of the process; 0 if unsent
  // The tracker's summary copy of the open fight (no ledger, no raw lines)
  // for a progress update; the finished fight for a final one.
  FightPtr Encounter;
  bool Active = false;  // false for the final update of an ended fight
  // One entry for each of ListParts, built from Encounter.
  std::map<std::string, live::List, std::less<>> Lists;

  // List gives the list of a part, or, when there is none stored, the
  // part's empty list exactly as Build makes it for no fight.
  live::List List(std::string_view part) const;
};

// NewUpdate builds an unsent update of a fight with its four lists.
Update NewUpdate(FightPtr fight, bool active);

// Feed is the live meter feed; one exists per process.
//
// Calling order: build, subscribe every consumer, optionally set the
// interval, start; the fight-end path calls Ended once per ended fight.
//
// Threads: the feed's ticker runs Tick; Ended runs on the thread that ends
// the fight; the rest come from any thread.
//
// Lock order: gate_mu_, then mu_. The gate's mutex is held for the whole of
// each send, subscribers included, so progress and final updates never
// interleave and a fight's final update is never followed by a progress
// update of the same fight. mu_ is released before subscribers are called.
// Hence a subscriber must return quickly and must not call Tick or Ended;
// Subscribe, Last, Interval and SetInterval are safe inside it.
class Feed {
 public:
  // Snapshot returns the open fight, or null when none is open.
  using Snapshot = std::function<FightPtr()>;
  using Subscriber = std::function<void(const Update&)>;

  static constexpr std::chrono::nanoseconds kDefaultInterval = std::chrono::milliseconds(500);
  static constexpr std::chrono::nanoseconds kMinInterval = std::chrono::milliseconds(20);

  // The feed beats over the tracker's summary of the open fight; the
  // reader must outlive the feed.
  explicit Feed(const engine::FightReader& fights);
  // The snapshot function may be empty: ticks then send nothing.
  explicit Feed(Snapshot snapshot);
  // Stops the loop, if started, and waits for it.
  ~Feed();
  Feed(const Feed&) = delete;
  Feed& operator=(const Feed&) = delete;

  // Subscribe adds a subscriber; one added while an update is being
  // delivered receives only later updates. There is no unsubscribe.
  void Subscribe(Subscriber fn);

  // SetInterval sets the time between beats, never below 20 ms, and asks a
  // running loop to re-arm its ticker (one pending request is enough). It
  // may be called before or after Start.
  void SetInterval(std::chrono::nanoseconds d);
  std::chrono::nanoseconds Interval() const;

  // Last is a copy of the last update sent; the zero Update before the
  // first. Between fights it stays the final update of the last fight.
  Update Last() const;

  // Start runs the beat loop on a task of its own until the stop token is
  // triggered; with a token that can never stop, for the life of the feed.
  // Only the first call takes effect.
  void Start(std::stop_token stop = {});

  // Tick is one beat: the open fight's progress update, unless no fight is
  // open, that fight's final update already went out, or a fight ended
  // while the beat was being built.
  void Tick();

  // Ended sends the final update of an ended fight; null does nothing.
  void Ended(const FightPtr& fight);

 private:
  void run(std::stop_token own, std::stop_token stop);
  // send numbers, records and delivers an update; gate_mu_ must be held.
  void send(Update u);

  const Snapshot snapshot_;

  mutable std::mutex mu_;  // guards interval_, subs_, last_, seq_
  std::chrono::nanoseconds interval_ = kDefaultInterval;
  std::vector<Subscriber> subs_;
  Update last_;
  uint64_t seq_ = 0;

  struct Reset {};
  core::BoundedQueue<Reset> reset_{1};  // one pending re-arm at most
  std::once_flag start_;

  // The gate: the start time of the last fight whose end went through it,
  // and how many ends went through it.
  std::mutex gate_mu_;
  std::optional<core::Time> ended_;
  uint64_t endings_ = 0;

  std::jthread loop_;  // last: stopped and joined before the rest goes
};

// NewFeed builds a feed over the tracker's reading face, or over a
// snapshot function (may be empty).
std::shared_ptr<Feed> NewFeed(const engine::FightReader& fights);
std::shared_ptr<Feed> NewFeed(Feed::Snapshot snapshot);

}  // namespace vantorel::live

#endif  // VANTOREL_LIVE_FEED_H_
