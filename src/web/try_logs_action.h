#ifndef VANTOREL_WEB_TRY_LOGS_ACTION_H_
#define VANTOREL_WEB_TRY_LOGS_ACTION_H_

#include "web/request.h"
#include "web/triggers_deps.h"

namespace vantorel::web {

class RouteTable;

// TryLogsAction is trying a pattern on the game's logs, for a time budget. It
// keeps no state between requests; the family that owns it
// (web/triggers_family.h) gives it the Triggers page's services.
class TryLogsAction {
 public:
  explicit TryLogsAction(const TriggersDeps& deps) : deps_(deps) {}
  TryLogsAction(const TryLogsAction&) = delete;
  TryLogsAction& operator=(const TryLogsAction&) = delete;

  // Register adds the rows of its routes to the table.
  void Register(RouteTable& table) const;

 private:
  void handleTryLogs(const Request& r, Response& w) const;

  const TriggersDeps& deps_;
};

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_TRY_LOGS_ACTION_H_
