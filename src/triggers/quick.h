#ifndef VANTOREL_TRIGGERS_QUICK_H_
#define VANTOREL_TRIGGERS_QUICK_H_

#include <optional>
#include <string>
#include <string_view>

#include "config/config.h"
#include "timers/manager.h"

// Quick timers: a game macro uses an ability and tells the player's own
// private channel "VLA <ability> <seconds>"; the log's copy of that tell
// starts a countdown named after the ability. Pressing the macro again
// restarts it, so the ability's damage ticks never do.
namespace vantorel::triggers {

using QuickTimerSettings = config::QuickTimerSettings;
using config::validColor;

// QuickMessage is one quick-timer request.
struct QuickMessage {
  std::string Name;   // the ability as written
  double Seconds = 0;
  std::string Color;  // "#rrggbb" in lower case, or empty for the settings' colour
  bool Stop = false;  // "stop" or 0 seconds: end the timer
  bool operator==(const QuickMessage&) const = default;
};

// kQuickPrefix begins the id of every quick timer; the rest is the ability
// in lower case.
inline constexpr std::string_view kQuickPrefix = "vla:";

// ParseQuick reads the player's own tell to a channel whose message is
// "VLA", the ability's words, the seconds (a trailing "s" allowed, "stop"
// too, from 0 to 86400) and an optional colour ("#rrggbb", a backslash
// before it allowed). The message after the line's time must begin with
// "You tell ", so that someone else's chat quoting such a tell starts
// nothing. Anything not well formed is no quick tell.
std::optional<QuickMessage> ParseQuick(std::string_view line);

// QuickMacroLine is the game macro line that tells the channel ("<your
// channel>" when empty) to start the ability's timer; it carries the
// colour, lower-cased, only when it is valid and differs from the default
// colour.
std::string QuickMacroLine(std::string_view channel, std::string_view ability, std::string_view color,
                           std::string_view default_color, double seconds);

// QuickSpec is how the message's timer runs under the settings (their
// defaults filled): a warning only when it comes before the end, speech
// and bar texts with the ability's name, nothing else.
timers::Spec QuickSpec(const QuickMessage& message, const QuickTimerSettings& settings);

}  // namespace vantorel::triggers

#endif  // VANTOREL_TRIGGERS_QUICK_H_
