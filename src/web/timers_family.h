#ifndef VANTOREL_WEB_TIMERS_FAMILY_H_
#define VANTOREL_WEB_TIMERS_FAMILY_H_

#include <memory>

#include "timers/manager.h"
#include "web/request.h"

// The timer rows family: the running timers as JSON, and dismissing one.
namespace vantorel::web {

class RouteTable;

// TimersFamily answers the timer routes (web/timer_rows.cpp) over the one
// timer manager, read at each request (start-up may set it before the
// server serves; none: no rows, nothing to dismiss).
class TimersFamily {
 public:
  explicit TimersFamily(const std::shared_ptr<timers::Manager>& timers) : timers_(timers) {}

  // Register adds the family's rows to the table.
  void Register(RouteTable& table) const;

 private:
  void handleTimersJSON(const Request& r, Response& w) const;
  void handleTimerDismiss(const Request& r, Response& w) const;

  const std::shared_ptr<timers::Manager>& timers_;
};

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_TIMERS_FAMILY_H_
