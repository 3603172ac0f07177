#include "storage/save_queue.h"

#include <algorithm>
#include <utility>

namespace vantorel::storage::internal {

// The fights being written count against the room as well as those
// waiting: while the workers lag, what they hold and what waits for them
// together make the peak. With nothing queued or held any fight goes in.
bool SaveQueue::fitsLocked(const SaveJob& job) const {
  if (jobs_.empty() && writingBytes_ == 0) return true;
  return jobs_.size() < maxJobs_ && queuedBytes_ + writingBytes_ + job.bytes <= maxBytes_;
}

std::vector<SaveJob> SaveQueue::Push(SaveJob job, std::atomic<int>& waiting) {
  std::vector<SaveJob> dropped;
  std::unique_lock lock(mu_);
  // A fight's newer job writes its files anew: a failed one of the same
  // fight that waits to be tried again goes.
  for (auto it = jobs_.begin(); it != jobs_.end();) {
    if (it->serial == job.serial && !it->counted) {
      queuedBytes_ -= it->bytes;
      it = jobs_.erase(it);
    } else {
      ++it;
    }
  }
  const auto room = [&] {
    // Fights that wait to be tried again give up their room, oldest
    // first, rather than hold up the reading of the log.
    while (!fitsLocked(job)) {
      auto old = std::find_if(jobs_.begin(), jobs_.end(), [](const SaveJob& j) { return !j.counted; });
      if (old == jobs_.end()) return false;
      queuedBytes_ -= old->bytes;
      dropped.push_back(std::move(*old));
      jobs_.erase(old);
    }
    return true;
  };
  if (!room()) {
    // The caller waits for the workers as a Flush does: a long fight they
    // write meanwhile is compressed by helpers, on the cores the caller
    // leaves idle.
    waiting.fetch_add(1);
    room_.wait(lock, room);
    waiting.fetch_sub(1);
  }
  queuedBytes_ += job.bytes;
  jobs_.push_back(std::move(job));
  ++changes_;
  lock.unlock();
  queued_.notify_one();
  return dropped;
}

std::optional<SaveJob> SaveQueue::Next(std::stop_token stop) {
  using Clock = std::chrono::steady_clock;
  std::unique_lock lock(mu_);
  // Two jobs of one fight (a save and a Replace) are written in the order
  // they came, never side by side. A job tried before waits until due.
  auto next = jobs_.end();
  for (;;) {
    const Clock::time_point now = Clock::now();
    std::optional<Clock::time_point> wake;
    next = jobs_.end();
    for (auto it = jobs_.begin(); it != jobs_.end(); ++it) {
      if (busy_.contains(it->serial)) continue;
      if (it->due <= now) {
        next = it;
        break;
      }
      if (!wake || it->due < *wake) wake = it->due;
    }
    if (next != jobs_.end()) break;
    if (closed_ && jobs_.empty()) return std::nullopt;
    const uint64_t seen = changes_;
    const auto changed = [&] { return changes_ != seen; };
    if (wake) {
      (void)queued_.wait_until(lock, stop, *wake, changed);
    } else {
      (void)queued_.wait(lock, stop, changed);
    }
    if (stop.stop_requested()) return std::nullopt;
  }
  SaveJob job = std::move(*next);
  jobs_.erase(next);
  queuedBytes_ -= job.bytes;
  writingBytes_ += job.bytes;
  busy_.insert(job.serial);
  lock.unlock();
  room_.notify_all();
  return job;
}

void SaveQueue::Done(uint64_t serial, size_t bytes) {
  bool waiting = false;
  {
    std::lock_guard lock(mu_);
    busy_.erase(serial);
    writingBytes_ -= bytes;
    waiting = !jobs_.empty();
    ++changes_;
  }
  room_.notify_all();
  if (waiting) queued_.notify_all();
}

SaveQueue::Again SaveQueue::TryAgain(const SaveJob& job) {
  {
    std::lock_guard lock(mu_);
    if (closed_) return Again::kClosed;
    // A newer job of the fight, queued meanwhile, writes it anew.
    if (std::any_of(jobs_.begin(), jobs_.end(), [&](const SaveJob& j) { return j.serial == job.serial; })) {
      return Again::kSuperseded;
    }
    queuedBytes_ += job.bytes;
    jobs_.push_back(job);
    ++changes_;
  }
  queued_.notify_all();
  return Again::kQueued;
}

void SaveQueue::Close() {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    for (auto& j : jobs_) j.due = {};
    ++changes_;
  }
  queued_.notify_all();
}

}  // namespace vantorel::storage::internal
