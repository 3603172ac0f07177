#ifndef VANTOREL_WEB_SETTINGS_H_
#define VANTOREL_WEB_SETTINGS_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "core/time.h"
#include "regex/parser.h"
#include "update/service.h"
#include "web/alerts.h"
#include "web/log_settings.h"
#include "web/pages.h"

// The settings page's records: what each form of the page shows, and the
// small rules behind them (the channeler-pets word, the time-out shown,
// the retention choices, the theme ids, the info-bar colours, the
// update's dates).
namespace vantorel::discord {
class Client;
}  // namespace vantorel::discord

namespace vantorel::engine {
class FightReader;
}  // namespace vantorel::engine

namespace vantorel::web {

// InfoBarView is the "Overlays" panel: what the desktop shell offers and
// how its overlays stand.
struct InfoBarView {
  bool CanArrange = false;  // the shell can arrange its overlays
  bool Arranging = false;
  bool NoneOn = false;  // no overlay is shown
  bool Visible = false;
  bool Locked = false;
  bool HasStrip = false;
  bool StripVisible = false;
  bool StripLocked = false;
  std::string StripStyle;  // empty: bars; "rings"
  bool HasStyle = false;
  std::string Message;
};

// AutoCopyView is the "Copy parse after each fight" panel.
struct AutoCopyView {
  config::AutoCopyConfig Setting;
  int64_t Min = 30;  // the shortest fight shown: 30 when none is set or it is negative
  bool Saved = false;
  std::string Message;
  std::string Copied;  // the parse put on the clipboard
  std::string Error;
};

// StreamSettingsView is the "Meter in OBS" panel.
struct StreamSettingsView {
  std::string URL;
  bool HideNames = false;
  bool Saved = false;
  std::string Error;
};

// KeepChoice is one choice of how long saved fights stay (0: forever).
struct KeepChoice {
  int64_t Days = 0;
  std::string Name;
};

// KeepSettingsView is the "Saved fights" panel.
struct KeepSettingsView {
  int64_t Days = 0;  // 0 keeps them forever
  std::vector<KeepChoice> Choices;
  bool Saved = false;
  std::string Error;
};

// Theme is one theme of the dashboard's pages.
struct Theme {
  std::string ID;
  std::string Name;
};

// ThemeSettingsView is the "Theme" panel.
struct ThemeSettingsView {
  std::string Current;
  std::vector<Theme> Themes;
  std::string System = "system";
  bool Saved = false;
  std::string Error;
};

// UpdateView is what the updates panel and the update banner show: the
// updater's state, the newest release's date as words, and whether the
// program was just moved back to an older version.
struct UpdateView {
  update::State State;
  std::string Released;  // "March 5, 2026"; empty without a date
  bool WentBack = false;
};

// SettingsView is the data of the settings page. A view that is absent
// leaves its panel out.
struct SettingsView {
  std::shared_ptr<const discord::Client> Discord;
  regex::Options Parsing;
  int64_t TimeoutSec = 0;  // 0: no tracker, the time-out fields are not shown
  bool KillAware = false;
  std::optional<LogSettingsView> Logs;
  std::optional<MainSettingsView> Main;
  std::optional<InfoBarView> InfoBar;
  std::optional<AutoCopyView> Copy;
  bool StatLab = false;
  std::optional<KeepSettingsView> Keep;
  AlertsView Alerts;
  ThemeSettingsView Theme;
  std::optional<UpdateView> Updates;
  StreamSettingsView Stream;
  bool Saved = false;  // the parsing form's outcome
  std::string Error;
};

// timeoutSec is the tracker's combat time-out in whole seconds, a half
// second rounding up; 0 without a tracker.
int64_t timeoutSec(const engine::FightReader* tracker);

// fightKeepChoices lists "Forever", then 30, 60, 90, 180 and 365 days,
// with the current number among them when it is above 0.
std::vector<KeepChoice> fightKeepChoices(int64_t current);

// The themes, in order: "dark" named "Dark", "light" named "Light".
std::vector<Theme> themes();
// themeOrDefault keeps "system" and the themes' ids; anything else is
// "dark".
std::string themeOrDefault(std::string_view id);

// barColor gives a colour "#rrggbb" in lower case, or the default for
// anything else.
std::string barColor(std::string_view value, std::string_view def);

// releasedDate writes a release date in local time as "March 5, 2026";
// empty for the zero time.
std::string releasedDate(core::Time t);
// wentBack: both versions read as versions and the one updated from is
// the newer.
bool wentBack(std::string_view updatedFrom, std::string_view current);

// What the templates read of each record: the page ("settings") and the
// partials "parsing_settings", "infobar_settings" (and its
// "infobar_feedback"), "autocopy_settings", "stream_settings",
// "keep_settings", "theme_settings", "update_settings" and
// "update_banner".
View parsingData(const SettingsView& v);
View infoBarData(const InfoBarView& v);
View autoCopyData(const AutoCopyView& v);
View streamData(const StreamSettingsView& v);
View keepData(const KeepSettingsView& v);
View themeData(const ThemeSettingsView& v);
View updateData(const UpdateView& v);

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_SETTINGS_H_
