#ifndef VANTOREL_APP_ALERT_CUES_H_
#define VANTOREL_APP_ALERT_CUES_H_

#include <functional>
#include <memory>
#include <string>

#include "sound/announcer.h"
#include "timers/manager.h"
#include "triggers/records.h"

// How a fired alert and a timer's cues reach the player.
namespace vantorel::app {

// AlertCues take a fired alert or a timer's warning or end to the player:
// the voice plays its tone and says its call-out, the pages show a fired
// alert, and a timer's bar text goes to the info bar in the timer's
// colour. None of them blocks.
class AlertCues {
 public:
  struct Parts {
    std::shared_ptr<sound::Announcer> Voice;  // required
    // Shows a fired alert on every page (absent: none).
    std::function<void(const triggers::AlertEvent&)> Show;
    // Shows a text on the info bar (absent: none).
    std::function<void(const triggers::BarMessage&)> Bar;
  };
  explicit AlertCues(Parts parts) : p_(std::move(parts)) {}

  // Fired plays and says an alert unless it is a cancel, then shows it:
  // a cancel stops the timers the alert started.
  void Fired(const triggers::AlertEvent& e) const;
  // TimerWarning plays, says and shows a timer's warning cues; TimerEnd
  // says and shows its end cues.
  void TimerWarning(const timers::Timer& t) const;
  void TimerEnd(const timers::Timer& t) const;

 private:
  void bar(const std::string& text, const timers::Timer& t) const;

  const Parts p_;
};

}  // namespace vantorel::app

#endif  // VANTOREL_APP_ALERT_CUES_H_
