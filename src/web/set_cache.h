#ifndef VANTOREL_WEB_SET_CACHE_H_
#define VANTOREL_WEB_SET_CACHE_H_

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/time.h"
#include "regex/parser.h"
#include "storage/storage.h"
#include "web/zone_runs.h"

namespace vantorel::sides {
class Roles;
}  // namespace vantorel::sides
namespace vantorel::totals {
class Set;
}  // namespace vantorel::totals

namespace vantorel::web {

class FightLoader;
class TotalsSource;
struct SetView;

// SetCache resolves zone runs and picked sets of the session store and
// keeps the one summed set last asked for (web/zone_runs.cpp,
// web/run_totals.cpp, web/sets.cpp). Every family that shows a set reads
// it here, so a set opened on its page is summed once for its graph, its
// players and its outline.
//
// Thread-safe. mu_ is held for a whole set load, before the session
// store's and the known players' own locks.
class SetCache {
 public:
  struct Options {
    storage::Manager* Store = nullptr;  // absent: no session is found
    const FightLoader* Fights = nullptr;
    // The players remembered for a game server, and the parse options in
    // force; each may be absent.
    std::function<std::vector<std::string>(std::string_view server)> KnownNames;
    std::function<regex::Options()> ParseOptions;
  };
  explicit SetCache(Options o);
  ~SetCache();
  SetCache(const SetCache&) = delete;
  SetCache& operator=(const SetCache&) = delete;

  // UseTotals replaces where totals come from and the clock of the kept
  // view, before the cache is used (tests).
  void UseTotals(std::shared_ptr<const TotalsSource> source, const core::Clock& clock);

  // sessionHeaders gives a session's records ("session not found" without
  // a store or for an invalid id), falling back to its archived fights;
  // zoneRunFor resolves a reference through it (web/zone_runs.h).
  core::Result<std::vector<storage::HeaderRef>> sessionHeaders(std::string_view session) const;
  HeadersFunc headersFunc() const;
  core::Result<ZoneRun> zoneRunFor(std::string_view session, std::string_view ref) const;
  // loadSet resolves and sums a reference, or reuses the kept view of the
  // same key within 300 s of its last use.
  core::Result<std::shared_ptr<const SetView>> loadSet(std::string_view session, std::string_view ref) const;

 private:
  core::Result<std::shared_ptr<const totals::Set>> runTotals(const ZoneRun& run) const;
  std::string setKey(std::string_view session, const ZoneRun& run) const;

  Options o_;
  std::shared_ptr<const TotalsSource> totals_;  // none: the session store
  const core::Clock* clock_ = &core::SystemClock::Get();
  mutable std::mutex mu_;
  mutable std::shared_ptr<SetView> kept_;
};

// archivedOf gives a session's fights kept in the archive, by start and
// id (none without a store).
std::vector<storage::HeaderRef> archivedOf(storage::Manager* store, std::string_view session);

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_SET_CACHE_H_
