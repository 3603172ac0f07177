#ifndef VANTOREL_STORAGE_SAVE_QUEUE_H_
#define VANTOREL_STORAGE_SAVE_QUEUE_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <vector>

#include "models/encounter.h"
#include "storage/records.h"
#include "totals/totals.h"

namespace vantorel::storage::internal {

// A fight's files to write: its raw lines and, summed by the worker, its
// totals. bytes is the fight's estimated size while it waits or is written.
// A job tried before waits until due; tries counts its failures.
// counted: the job is in the store's pending count (a first try, or any
// try once the store closes).
struct SaveJob {
  uint64_t serial = 0;
  HeaderRef hdr;
  std::shared_ptr<const models::Encounter> fight;
  size_t bytes = 0;
  HeaderRef prev;  // for a Replace: the record it replaced
  int tries = 0;
  std::chrono::steady_clock::time_point due{};
  bool counted = true;
  std::shared_ptr<const totals::Fight> sums;  // the fight's totals; none: summed when saved
};

// SaveQueue holds the fights waiting for the store's save workers and
// knows the fights the workers hold, with the room both take (SaveLimits).
// Its lock is taken alone.
class SaveQueue {
 public:
  SaveQueue(size_t maxJobs, size_t maxBytes) : maxJobs_(maxJobs), maxBytes_(maxBytes) {}
  SaveQueue(const SaveQueue&) = delete;
  SaveQueue& operator=(const SaveQueue&) = delete;

  // Push queues a job, waiting for room, with `waiting` counted up
  // meanwhile. A failed job of the same fight that waits to be tried again
  // goes, and such jobs give up their room for it, oldest first: Push gives
  // those it dropped for room.
  std::vector<SaveJob> Push(SaveJob job, std::atomic<int>& waiting);
  // Next waits for the oldest job that is due and whose fight no other
  // worker holds; none once the queue is closed and empty, or when stop is
  // asked while it waits.
  std::optional<SaveJob> Next(std::stop_token stop);
  // Done lets the fight's next job go and its room free.
  void Done(uint64_t serial, size_t bytes);
  // Again queues a failed job to be tried at its due time, unless a newer
  // job of the fight is queued. kClosed: the queue takes no more tries.
  enum class Again { kQueued, kSuperseded, kClosed };
  Again TryAgain(const SaveJob& job);
  // Close makes every queued job due now and takes no more tries; the
  // workers end once the queue is empty.
  void Close();

 private:
  bool fitsLocked(const SaveJob& job) const;

  const size_t maxJobs_;
  const size_t maxBytes_;
  std::mutex mu_;
  std::condition_variable_any queued_;  // a job came, a fight was let go, or the queue closed
  std::condition_variable room_;        // a job left the queue, or a worker was done with one
  // Guarded by mu_:
  std::deque<SaveJob> jobs_;
  size_t queuedBytes_ = 0;
  size_t writingBytes_ = 0;  // the estimated size of the fights the workers hold
  std::set<uint64_t> busy_;  // the fights whose jobs a worker holds
  bool closed_ = false;      // failed jobs are given up, not queued again
  uint64_t changes_ = 0;     // wakes a worker waiting for a job to fall due
};

}  // namespace vantorel::storage::internal

#endif  // VANTOREL_STORAGE_SAVE_QUEUE_H_
