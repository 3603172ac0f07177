#ifndef VANTOREL_TRIGGERS_PART_SETS_H_
#define VANTOREL_TRIGGERS_PART_SETS_H_

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/time.h"
#include "triggers/guide_share.h"

// The guides coming in through chat, part by part: numbered share lines
// collected per sender and share, possibly out of order, some perhaps
// garbled on the way. A set ends when every part came sound (the guide),
// when every part came and some damaged, or when its first line lies more
// than 60 s of log time back (both given up as damaged). A player shares
// one guide at a time, so a few open sets per sender are plenty: past 8
// of a sender or 64 in all, the oldest goes unreported.
namespace vantorel::triggers {

class PartSets {
 public:
  PartSets() = default;
  PartSets(const PartSets&) = delete;
  PartSets& operator=(const PartSets&) = delete;

  // Add files part k of n of the sender's share id, read at a line of log
  // time at: its chunk, or the problem that damaged it. It gives the share
  // the part completes or gives up, if any; a line too garbled to number
  // is a damaged share of its own.
  std::vector<GuideShare> Add(std::string_view sender, std::string_view channel, core::Time at, std::string_view id,
                              int k, int n, std::string_view chunk, std::string_view problem);
  // Expire gives up the sets whose first line lies more than 60 s of log
  // time before now.
  std::vector<GuideShare> Expire(core::Time now);
  // Open is the number of open sets, read without the lock.
  int32_t Open() const { return open_.load(std::memory_order_relaxed); }

 private:
  using Sets = std::map<std::string, internal::PartSet>;
  // Open a set under its key (replacing one), making room past the bounds
  // from the oldest; close one.
  void openLocked(const std::string& key, internal::PartSet fresh);
  void closeLocked(Sets::iterator it);

  std::mutex mu_;
  // Open sets by the sender in lower case, a NUL and the share id.
  Sets sets_;                                       // guarded by mu_
  std::set<std::pair<core::Time, std::string>> byAge_;  // guarded by mu_: (first, key) of every open set
  std::atomic<int32_t> open_{0};                   // sets_.size(), stored after every change
};

}  // namespace vantorel::triggers

#endif  // VANTOREL_TRIGGERS_PART_SETS_H_
