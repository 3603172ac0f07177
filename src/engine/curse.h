#ifndef VANTOREL_ENGINE_CURSE_H_
#define VANTOREL_ENGINE_CURSE_H_

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/time.h"

namespace vantorel::engine {

// CurseCast is one Cure Curse cast seen in the log.
struct CurseCast {
  core::Time At;       // log time of the line
  std::string Target;  // who was cured
  std::string Curse;   // the affliction cured

  bool operator==(const CurseCast&) const = default;
};

using CurseCasts = std::map<std::string, CurseCast, std::less<>>;

// CurseTracker remembers each healer's last Cure Curse cast. The
// dispatcher's thread writes while the dashboard and the overlay read
// through Casts; every method takes the tracker's mutex.
class CurseTracker {
 public:
  // Cured records a cast, replacing the healer's earlier one.
  void Cured(std::string_view healer, std::string_view target, std::string_view curse, core::Time at);
  // Reset forgets the healer's cast: the healer is ready again.
  void Reset(std::string_view healer);
  // Clear forgets every cast.
  void Clear();
  // Casts is a copy of healer -> last cast.
  CurseCasts Casts() const;

 private:
  mutable std::mutex mu_;
  CurseCasts casts_;
};

// NewCurseTracker gives a tracker with no casts.
std::unique_ptr<CurseTracker> NewCurseTracker();

// IsOwnCureCurseReset reports whether a raw line tells the user that the
// user's own Cure Curse recast was reset.
bool IsOwnCureCurseReset(std::string_view line);
// Such a line holds this text.
inline constexpr std::string_view kCureCurseWords = "Cure Curse";

// CurseRow is one row of the Cure Curse list.
struct CurseRow {
  std::string Healer;
  bool Ready = false;       // can cast Cure Curse now
  core::Duration Left{};    // until the healer can cast again; zero when ready
  core::Duration Recast{};  // the healer's recast as the lookup gave it
  std::string Target;       // of the last cast, only while not ready
  std::string Curse;

  bool operator==(const CurseRow&) const = default;
};

// RecastLookup gives a healer's Cure Curse recast time.
using RecastLookup = std::function<core::Duration(std::string_view healer)>;

// CurseRows makes the Cure Curse list: one row per listed healer (each
// once), then one per unlisted healer still cooling down; a healer is
// cooling while its last cast plus its recast lies after now. Rows come
// ready first (by name), then cooling ones by time left, then by name.
std::vector<CurseRow> CurseRows(const std::vector<std::string>& healers, const CurseCasts& casts, core::Time now,
                                const RecastLookup& recast_of);

}  // namespace vantorel::engine

#endif  // VANTOREL_ENGINE_CURSE_H_
