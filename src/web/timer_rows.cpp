/*
 * Turns the manager's active timers into rows for the browser and answers two routes over them.
 * The GET route writes the rows as JSON; the POST route dismisses one timer by its key. Both
 * handlers cope with a null manager, so the routes answer even when there are no timers to run.
 */
#include "web/timer_rows.h"

#include <chrono>
#include <memory>
#include <utility>

#include "web/routes.h"
#include "web/server.h"
#include "web/timers_family.h"

namespace vantorel::web {

namespace {

int64_t millis(core::Duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); }

}  // namespace

std::vector<TimerView> timerViews(const timers::Manager* m, core::Time now) {
  std::vector<TimerView> rows;
  if (m == nullptr) return rows;
  for (const timers::Timer& t : m->Active(now)) {
    rows.push_back(TimerView{
        .Key = t.Key,
        .Label = t.Label(),
        .Color = t.Color,
        .LeftMs = millis(t.End - now),
        .TotalMs = millis(t.End - t.Start),
        .WarnMs = millis(t.Warning),
        .Static = t.Static,
    });
  }
  return rows;
}

void TimersFamily::Register(RouteTable& table) const {
  table.Add("GET", "/api/timers", "handleTimersJSON", this, &TimersFamily::handleTimersJSON);
  table.Add("POST", "/timers/dismiss", "handleTimerDismiss", this, &TimersFamily::handleTimerDismiss);
}

void TimersFamily::handleTimersJSON(const Request&, Response& w) const {
  writeJSON(w, timerViews(timers_.get(), core::Time::Now()));
}

void TimersFamily::handleTimerDismiss(const Request& r, Response& w) const {
  // The answer is 204 whether or not the key matched, so a page may dismiss a timer that is
  // already gone.
  if (timers_ != nullptr) timers_->Dismiss(r.Query("key"));
  w.status = 204;
}

}  // namespace vantorel::web
