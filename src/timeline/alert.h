#ifndef VANTOREL_TIMELINE_ALERT_H_
#define VANTOREL_TIMELINE_ALERT_H_

#include <cstdint>
#include <string>

namespace vantorel::timeline {

// Alert is one alert of a timeline: an `alert`, `when` or `trigger` line.
struct Alert {
  std::string Card;  // the Live page card that shows its bar text; empty: the info bar
  int64_t Line = 0;  // its line in the file, from 1
};

}  // namespace vantorel::timeline

#endif  // VANTOREL_TIMELINE_ALERT_H_
