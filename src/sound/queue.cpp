/*
 * Decides under one lock whether a line is spoken now, from a map of pending lines and their
 * expected ends.
 */
#include "sound/queue.h"

#include <algorithm>

#include "core/strings.h"

namespace vantorel::sound {

Queue::Verdict Queue::Admit(std::string_view text, Clock::time_point now) {
  Verdict v;
  if (text.empty()) return v;
  std::lock_guard lock(mu_);
  std::erase_if(pending_, [now](const auto& entry) { return entry.second <= now; });
  if (pending_.contains(text)) return v;
  if (static_cast<int>(pending_.size()) >= max_) {
    pending_.clear();
    v.purge = true;
  }
  const auto words = static_cast<int64_t>(core::Fields(text).size());
  // Two words give 600 ms + 1 s = 1.6 s; from 47 words on (15.1 s) the cap applies.
  const auto lasts = std::min<Clock::duration>(std::chrono::milliseconds(300) * words + std::chrono::seconds(1),
                                               std::chrono::seconds(15));
  pending_.emplace(std::string(text), now + lasts);
  v.admitted = true;
  return v;
}

}  // namespace vantorel::sound
