// Collecting the numbered share lines of guides per sender and share,
// and giving up sets that arrive damaged or incomplete.
#include "triggers/part_sets.h"

#include <chrono>
#include <utility>

#include <fmt/format.h>

#include "core/strings.h"
#include "triggers/share_code.h"

namespace vantorel::triggers {

namespace {

// A set whose first line lies longer than this before a line's time (by
// the log's clock) is given up.
constexpr core::Duration kPartsWait = std::chrono::seconds(60);

// Open part sets: a player shares one guide at a time, so a few per
// sender is plenty; past either bound the oldest set goes to make room.
constexpr size_t kSenderSets = 8;
constexpr size_t kOpenSets = 64;

// keyOf is a part set's key: the sender in lower case, a NUL, the id.
std::string keyOf(std::string_view sender, std::string_view id) {
  std::string key = core::ToLowerText(sender);
  key += '\0';
  key += id;
  return key;
}

}  // namespace

namespace internal {

GuideShare PartSet::damaged(core::Time at, std::string_view word) const {
  std::vector<std::string> pieces;
  for (int k = 1; k <= of; ++k) {
    if (auto b = bad.find(k); b != bad.end()) {
      pieces.push_back(fmt::format("part {} of {}: {}", k, of, b->second));
    } else if (!got.contains(k) && !word.empty()) {
      pieces.push_back(fmt::format("part {} of {} {}", k, of, word));
    }
  }
  std::string why = "Some of it arrived damaged.";
  if (!pieces.empty()) {
    why = core::Join(pieces, "; ") + ".";
    why[0] = 'P';  // every piece starts with "part"
  }
  return GuideShare{.From = from, .Channel = channel, .At = at, .ID = id, .Text = "", .Damaged = std::move(why)};
}

}  // namespace internal

void PartSets::openLocked(const std::string& key, internal::PartSet fresh) {
  if (auto old = sets_.find(key); old != sets_.end()) closeLocked(old);
  // Room first: the sender's oldest set, then the oldest of all, goes
  // unreported, as only a flood of sets reaches either bound.
  const std::string sender = key.substr(0, key.find('\0') + 1);
  size_t mine = 0;
  auto oldestMine = byAge_.end();
  for (auto it = byAge_.begin(); it != byAge_.end(); ++it) {
    if (!it->second.starts_with(sender)) continue;
    if (mine++ == 0) oldestMine = it;
  }
  if (mine >= kSenderSets) closeLocked(sets_.find(oldestMine->second));
  if (sets_.size() >= kOpenSets) closeLocked(sets_.find(byAge_.begin()->second));
  byAge_.emplace(fresh.first, key);
  sets_.emplace(key, std::move(fresh));
}

void PartSets::closeLocked(Sets::iterator it) {
  byAge_.erase({it->second.first, it->first});
  sets_.erase(it);
}

std::vector<GuideShare> PartSets::Add(std::string_view sender, std::string_view channel, core::Time at,
                                      std::string_view id, int k, int n, std::string_view chunk,
                                      std::string_view problem) {
  std::vector<GuideShare> out;
  if (id.empty() || n < 1 || n > internal::kMaxShareParts || k < 1 || k > n) {
    out.push_back(GuideShare{.From = std::string(sender),
                             .Channel = std::string(channel),
                             .At = at,
                             .ID = std::string(id),
                             .Text = "",
                             .Damaged = fmt::format("A line of it arrived damaged: {}.", problem)});
    return out;
  }
  std::lock_guard lock(mu_);
  const std::string key = keyOf(sender, id);
  auto it = sets_.find(key);
  if (it == sets_.end() || it->second.of != n) {
    openLocked(key, internal::PartSet{.from = std::string(sender),
                                         .channel = std::string(channel),
                                         .id = std::string(id),
                                         .of = n,
                                         .first = at,
                                         .got = {},
                                         .bad = {}});
    it = sets_.find(key);
  }
  internal::PartSet& set = it->second;
  if (problem.empty()) {
    set.got[k] = std::string(chunk);
    set.bad.erase(k);
  } else if (!set.got.contains(k)) {
    set.bad[k] = std::string(problem);
  }
  const size_t want = static_cast<size_t>(n);
  if (set.got.size() == want) {
    std::vector<std::string> chunks;
    for (int i = 1; i <= n; ++i) chunks.push_back(set.got[i]);
    GuideShare share{.From = std::string(sender), .Channel = set.channel, .At = at, .ID = set.id};
    if (auto text = internal::joinGuide(set.id, chunks)) {
      share.Text = std::move(*text);
    } else {
      share.Damaged = fmt::format("Its parts arrived, but {}.", text.error().message());
    }
    out.push_back(std::move(share));
    closeLocked(it);
  } else if (set.got.size() + set.bad.size() == want) {
    out.push_back(set.damaged(at, ""));
    closeLocked(it);
  }
  open_.store(static_cast<int32_t>(sets_.size()), std::memory_order_relaxed);
  return out;
}

std::vector<GuideShare> PartSets::Expire(core::Time now) {
  std::vector<GuideShare> gone;
  std::lock_guard lock(mu_);
  // Sets by their first line's time: only the oldest are looked at.
  while (!byAge_.empty() && now - byAge_.begin()->first > kPartsWait) {
    auto it = sets_.find(byAge_.begin()->second);
    gone.push_back(it->second.damaged(now, "never came"));
    closeLocked(it);
  }
  open_.store(static_cast<int32_t>(sets_.size()), std::memory_order_relaxed);
  return gone;
}

}  // namespace vantorel::triggers
