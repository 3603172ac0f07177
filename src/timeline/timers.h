#ifndef VANTOREL_TIMELINE_TIMERS_H_
#define VANTOREL_TIMELINE_TIMERS_H_

#include <vector>

#include "timeline/model.h"
#include "timeline/tokens.h"

// Timer lines: a countdown that triggers start by name. A timer is a clock
// of its own with one entry at the end of its length; its block gives it
// zone, class, tags and off state when the block closes.
namespace vantorel::timeline::internal {

// TimerLine is what one timer line makes.
struct TimerLine {
  // The timer's clock: Timer set, After its length plus 1 s, one entry at
  // its length, and its warning alert when the warning says or plays
  // something (linked to the entry when the block closes).
  Timeline clock;
  // One "on" alert per use setting, for the enclosing block: it starts the
  // timer whenever the timer's own ability is used.
  std::vector<Alert> listeners;
};

// timer reads "Name" L and the settings after the word timer: warn N
// (a new warning each time) with its tts and sound, color, linger N,
// keep, per $capture, use (by W) (on W), cancel <match>.
Expected<TimerLine> timer(Cursor& cur);

}  // namespace vantorel::timeline::internal

#endif  // VANTOREL_TIMELINE_TIMERS_H_
