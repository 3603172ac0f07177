#ifndef VANTOREL_WEB_QUICK_TIMERS_H_
#define VANTOREL_WEB_QUICK_TIMERS_H_

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.h"
#include "core/error.h"
#include "triggers/faces.h"
#include "triggers/pattern.h"
#include "triggers/quick.h"
#include "web/view.h"

// The Triggers page's quick timers and pattern help tabs: they explain and
// try things rather than edit guides. The quick timers tab shows and saves
// the quick-timer settings, builds the game macro line and starts a timer
// as if the macro had been pressed; the pattern help tab runs the pattern
// tester on a pasted line.
namespace vantorel::web {

// QuickTimersView is the quick timers tab: the settings with their
// defaults filled, the example macro line, and how a save went.
struct QuickTimersView {
  triggers::QuickTimerSettings Settings;
  std::string Example;
  bool Saved = false;
  std::string Error;
};

// quickTimersView reads the engine's settings (all empty without one) with
// their defaults filled, and the macro line for Putrefy, 19.2 s, in the
// settings' colour (so no colour is added).
QuickTimersView quickTimersView(triggers::LiveAlerts* alerts);

// quickTimersFromForm builds the settings a saved form sets, always Set.
triggers::QuickTimerSettings quickTimersFromForm(const std::map<std::string, std::string>& form);

// saveQuickTimers hands the settings to the engine when there is one, then
// stores them as "quick_timers" in the settings file when its path is
// known, and gives that error.
core::Status saveQuickTimers(triggers::LiveAlerts* alerts, const config::Settings& file,
                             const triggers::QuickTimerSettings& settings);

// quickTimerTest starts the named timer as its macro would and gives the
// status line's message; every problem is a message too.
std::string quickTimerTest(triggers::LiveAlerts* alerts, std::string_view name, std::string_view seconds,
                           std::string_view color);

// PatternTryView is the tester: its inputs, the result (none when the line
// and the pattern are both blank), and the line cut at the match when it
// matched.
struct PatternTryView {
  std::string Line, Pattern, Say, Bar, Player;
  std::optional<triggers::PatternTry> Result;
  std::string Before, Match, After;
};

// PatternHelpView is the pattern help tab: every worked example and the
// tester.
struct PatternHelpView {
  std::vector<triggers::PatternExample> Examples;
  PatternTryView Try;
};

// tryPattern runs the tester unless the line and the pattern are both
// blank.
PatternTryView tryPattern(std::string_view line, std::string_view pattern, std::string_view say, std::string_view bar,
                          std::string_view player);

// patternHelpView has the tester already run on the fourth example for
// the player.
PatternHelpView patternHelpView(std::string_view player);

// The templates' data.
View quickTimersData(const QuickTimersView& v);
View patternTryData(const PatternTryView& v);
View patternHelpData(const PatternHelpView& v);

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_QUICK_TIMERS_H_
