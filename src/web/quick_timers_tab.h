#ifndef VANTOREL_WEB_QUICK_TIMERS_TAB_H_
#define VANTOREL_WEB_QUICK_TIMERS_TAB_H_

#include "web/request.h"
#include "web/triggers_deps.h"

namespace vantorel::web {

class RouteTable;

// QuickTimersTab is the quick timers tab and the pattern help with its pattern
// try. It keeps no state between requests; the family that owns it
// (web/triggers_family.h) gives it the Triggers page's services.
class QuickTimersTab {
 public:
  explicit QuickTimersTab(const TriggersDeps& deps) : deps_(deps) {}
  QuickTimersTab(const QuickTimersTab&) = delete;
  QuickTimersTab& operator=(const QuickTimersTab&) = delete;

  // Register adds the rows of its routes to the table.
  void Register(RouteTable& table) const;

 private:
  void handleQuickTimers(const Request& r, Response& w) const;
  void handleQuickTimerTest(const Request& r, Response& w) const;
  void handlePatternHelp(const Request& r, Response& w) const;
  void handlePatternTry(const Request& r, Response& w) const;

  const TriggersDeps& deps_;
};

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_QUICK_TIMERS_TAB_H_
