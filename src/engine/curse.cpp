/*
 * Keeps each healer's last Cure Curse cast and turns such casts into a sorted list of who can cast
 * now and who is still cooling. Readers take a copy through Casts, so CurseRows works on plain
 * values without the tracker's lock. The time and the recast lookup are passed in, so the tracker
 * stores only casts, never a state of readiness.
 */
#include "engine/curse.h"

#include <algorithm>
#include <set>

namespace vantorel::engine {

void CurseTracker::Cured(std::string_view healer, std::string_view target, std::string_view curse, core::Time at) {
  std::lock_guard lock(mu_);
  // The last call wins, even when its time is earlier than the stored one.
  casts_.insert_or_assign(std::string(healer), CurseCast{at, std::string(target), std::string(curse)});
}

void CurseTracker::Reset(std::string_view healer) {
  std::lock_guard lock(mu_);
  if (auto it = casts_.find(healer); it != casts_.end()) casts_.erase(it);
}

void CurseTracker::Clear() {
  std::lock_guard lock(mu_);
  casts_.clear();
}

CurseCasts CurseTracker::Casts() const {
  std::lock_guard lock(mu_);
  return casts_;
}

std::unique_ptr<CurseTracker> NewCurseTracker() { return std::make_unique<CurseTracker>(); }

bool IsOwnCureCurseReset(std::string_view line) {
  // Both phrases below contain these words, so a line without them is refused after a single
  // search. The match is case-sensitive.
  if (line.find(kCureCurseWords) == std::string_view::npos) return false;
  return line.find("Your Cure Curse resets") != std::string_view::npos ||
         line.find("your Cure Curse recast has been reset") != std::string_view::npos;
}

std::vector<CurseRow> CurseRows(const std::vector<std::string>& healers, const CurseCasts& casts, core::Time now,
                                const RecastLookup& recast_of) {
  std::vector<CurseRow> rows;
  auto row = [&](std::string_view healer) {
    CurseRow r;
    r.Healer = healer;
    r.Recast = recast_of(healer);
    r.Ready = true;
    if (auto it = casts.find(healer); it != casts.end()) {
      // A cast 20 s ago with a recast of 60 s leaves 40 s. After is strict, so a healer whose
      // recast ends exactly now is ready.
      const core::Time ready_at = it->second.At + r.Recast;
      if (ready_at.After(now)) {
        r.Ready = false;
        r.Left = ready_at - now;
        r.Target = it->second.Target;
        r.Curse = it->second.Curse;
      }
    }
    rows.push_back(std::move(r));
  };

  // Holds views into the strings of healers, which outlive it. It drops repeated names and keeps
  // listed healers out of the second loop.
  std::set<std::string_view> listed;
  for (const std::string& healer : healers) {
    if (listed.insert(healer).second) row(healer);
  }
  for (const auto& [healer, cast] : casts) {
    if (!listed.contains(healer) && (cast.At + recast_of(healer)).After(now)) row(healer);
  }

  std::stable_sort(rows.begin(), rows.end(), [](const CurseRow& a, const CurseRow& b) {
    if (a.Ready != b.Ready) return a.Ready;
    if (!a.Ready && a.Left != b.Left) return a.Left < b.Left;
    return a.Healer < b.Healer;
  });
  return rows;
}

}  // namespace vantorel::engine
