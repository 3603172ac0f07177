#ifndef VANTOREL_TIMELINE_STATUS_H_
#define VANTOREL_TIMELINE_STATUS_H_

#include <string>
#include <string_view>

namespace vantorel::timeline {

// The states of a loaded timeline.
inline constexpr std::string_view kStateOff = "off";
inline constexpr std::string_view kStateWaiting = "waiting";
inline constexpr std::string_view kStateRunning = "running";

// Status is the state of one loaded timeline as the dashboard shows it.
struct Status {
  std::string State;  // one of the states above
  std::string Why;    // the sentence shown with it
};

}  // namespace vantorel::timeline

#endif  // VANTOREL_TIMELINE_STATUS_H_
