#ifndef VANTOREL_TIMELINE_STATUS_H_
#define VANTOREL_TIMELINE_STATUS_H_

#include <string>
#include <string_view>

namespace vantorel::timeline {

// The states of a loaded timeline.
inline constexpr std::string_view kStateOff = "off";
inline constexpr std::string_view kStateWaiting = "waiting";
inline constexpr std::string_view kStateRunning = "running";
// Out of play where the player is: another zone or none known yet,
// another zone version or stage, another class or none known yet.
inline constexpr std::string_view kStateZone = "zone";
inline constexpr std::string_view kStateTags = "tags";
inline constexpr std::string_view kStateClass = "class";
// Runs always.
inline constexpr std::string_view kStateOn = "on";

// Status is the state of one loaded timeline as the dashboard shows it.
struct Status {
  std::string State;  // one of the states above
  std::string Why;    // the sentence shown with it
};

}  // namespace vantorel::timeline

#endif  // VANTOREL_TIMELINE_STATUS_H_
