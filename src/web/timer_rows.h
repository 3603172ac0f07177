#ifndef VANTOREL_WEB_TIMER_ROWS_H_
#define VANTOREL_WEB_TIMER_ROWS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "core/json_record.h"
#include "core/time.h"
#include "timers/manager.h"

// The running countdowns as the browser draws them: the Live page's timers
// panel and the floating timer cards of every page. The message "timers"
// and GET /api/timers carry the rows.
namespace vantorel::web {

// TimerView is one running countdown. Times are whole milliseconds,
// truncated toward zero.
struct TimerView {
  std::string Key;    // the timer's key in the manager
  std::string Label;  // the name, and " · " and the target when it has one
  std::string Color;
  int64_t LeftMs = 0;  // to the end; negative while an ended timer lingers
  int64_t TotalMs = 0;
  int64_t WarnMs = 0;  // the warning lead; 0 without a warning
  bool Static = false;  // a label without a countdown
};

template <typename V, core::RecordOf<TimerView> R>
void JSONFields(V& v, R& r) {
  v("key", r.Key);
  v("label", r.Label);
  v("color", r.Color, core::Omit::kEmpty);
  v("leftMs", r.LeftMs);
  v("totalMs", r.TotalMs);
  v("warnMs", r.WarnMs);
  v("static", r.Static, core::Omit::kEmpty);
}

// timerViews gives the rows of the manager's timers on show at now, in the
// manager's order (by end, then key; lingering timers included); an empty
// list without a manager.
std::vector<TimerView> timerViews(const timers::Manager* m, core::Time now);

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_TIMER_ROWS_H_
