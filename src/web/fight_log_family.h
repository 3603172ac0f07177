#ifndef VANTOREL_WEB_FIGHT_LOG_FAMILY_H_
#define VANTOREL_WEB_FIGHT_LOG_FAMILY_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.h"
#include "web/request.h"

// The fight log family: a fight's or run's piece of the game log, and one
// raw line of a fight.
namespace vantorel::engine {
class FightReader;
}  // namespace vantorel::engine
namespace vantorel::storage {
class Manager;
}  // namespace vantorel::storage

namespace vantorel::web {

class FightLoader;
class LogFinder;
class RouteTable;
class SetCache;

// FightLogFamily answers the log routes (web/fight_log.cpp). It reads
// fights through the loader, runs through the set cache, the game logs
// through the finder, saved lines through the session store and the
// running fights' lines through the tracker's reading face (each of the
// last two may be absent). The raw log holds chat and tells: only this PC
// reads it.
class FightLogFamily {
 public:
  FightLogFamily(const FightLoader& fights, const SetCache& sets, const LogFinder& logs, storage::Manager* store,
                 const engine::FightReader* tracker)
      : fights_(fights), sets_(sets), logs_(logs), store_(store), tracker_(tracker) {}

  // Register adds the family's rows to the table.
  void Register(RouteTable& table) const;

 private:
  // fightLine gives one raw line of a fight by its index.
  core::Result<std::string> fightLine(std::string_view session, int64_t id, int64_t line) const;
  void handleFightLog(const Request& r, Response& w) const;
  void handleLogLine(const Request& r, Response& w) const;

  const FightLoader& fights_;
  const SetCache& sets_;
  const LogFinder& logs_;
  storage::Manager* store_;
  const engine::FightReader* tracker_;
};

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_FIGHT_LOG_FAMILY_H_
