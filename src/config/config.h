#ifndef VANTOREL_CONFIG_CONFIG_H_
#define VANTOREL_CONFIG_CONFIG_H_

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json_record.h"

namespace vantorel::regex {
struct Options;  // regex/parser.h
}  // namespace vantorel::regex

// The settings file, config.json in the program's folder: its record, the
// first-run file, and every later change as one read-modify-write.
//
// File form: one JSON object indented by two spaces with no line end after
// the closing brace, keys in the order of the Config fields below, map keys
// sorted, "<", ">" and "&" in texts written as \u003c, \u003e and \u0026. A
// member marked "omitted when empty" is left out when it is false, 0, empty
// text, an empty list or map, or an absent optional; records are always
// written. On reading, keys match without regard to letter case, unknown
// keys are ignored, and a missing key keeps its load default.
//
// The file holds a secret (the Discord webhook URL): it is written readable
// by its owner only (mode 0600), and no error of this package ever quotes a
// value read from it.
namespace vantorel::config {

// "alerts": in-app alert sound and speech.
struct AlertsConfig {
  bool InApp = false;            // "in_app", omitted when empty
  int64_t Volume = 0;            // "volume", omitted when empty; 0 or >100 read as 100
  std::optional<int64_t> Rate;   // "rate", omitted when absent; absent means 2
  bool operator==(const AlertsConfig&) const = default;
};

// "auto_copy_parse": copy the chat parse to the clipboard at a fight's end.
struct AutoCopyConfig {
  bool Enabled = false;                // "enabled", always written
  std::optional<int64_t> MinSeconds;   // "min_seconds", omitted when absent
  bool NamedOnly = false;              // "named_only", omitted when empty

  // MinSeconds when present and not negative, else 30.
  int64_t MinFightSeconds() const;
  // Whether a fight of the given length (seconds) and kind ("named",
  // "trash" or empty) is copied.
  bool Wants(double seconds, std::string_view kind) const;
  bool operator==(const AutoCopyConfig&) const = default;
};

// "info_bar" and "timer_strip": a desktop window; every key omitted when
// empty.
struct InfoBarConfig {
  bool Hidden = false;    // "hidden"
  bool Unlocked = false;  // "unlocked"
  int64_t X = 0;          // "x"
  int64_t Y = 0;          // "y"
  int64_t Width = 0;      // "width"
  int64_t Height = 0;     // "height"
  std::string Style;      // "style"
  bool operator==(const InfoBarConfig&) const = default;
};

// An element of "live_panels" and "live_zone_panels"; every key but "kind"
// omitted when empty.
struct LivePanel {
  std::string Kind;           // "kind"
  std::string Mode;           // "mode"
  int64_t Top = 0;            // "top"
  bool OutOfCombat = false;   // "out_of_combat"
  bool ShowEmpty = false;     // "show_empty"
  int64_t Keep = 0;           // "keep"
  std::string KeepFor;        // "keep_for"
  std::string Card;           // "card"
  std::string Words;          // "words"
  bool HideMobs = false;      // "hide_mobs"
  bool HideAbilities = false; // "hide_abilities"
  bool operator==(const LivePanel&) const = default;
};

// The panel's JSON form, the same in the settings file and in the
// dashboard's panel routes and messages.
template <typename V, core::RecordOf<LivePanel> R>
void JSONFields(V& v, R& r) {
  v("kind", r.Kind);
  v("mode", r.Mode, core::Omit::kEmpty);
  v("top", r.Top, core::Omit::kEmpty);
  v("out_of_combat", r.OutOfCombat, core::Omit::kEmpty);
  v("show_empty", r.ShowEmpty, core::Omit::kEmpty);
  v("keep", r.Keep, core::Omit::kEmpty);
  v("keep_for", r.KeepFor, core::Omit::kEmpty);
  v("card", r.Card, core::Omit::kEmpty);
  v("words", r.Words, core::Omit::kEmpty);
  v("hide_mobs", r.HideMobs, core::Omit::kEmpty);
  v("hide_abilities", r.HideAbilities, core::Omit::kEmpty);
}

// An element of "subscriptions": kept from load to save, read by nothing.
struct Subscription {
  std::string URL;                      // "url", always written
  std::string Name;                     // "name"
  bool OnlyEnabled = false;             // "only_enabled"
  std::vector<std::string> Categories;  // "categories"
  bool operator==(const Subscription&) const = default;
};

// "trigger_sharing": sharing guides and triggers through game chat (the
// trigger engine's record, kept here because the file owns its form); every
// key omitted when empty.
struct ShareSettings {
  std::vector<std::string> Trusted;         // "trusted"
  std::vector<std::string> Blocked;         // "blocked"
  bool PrivateOnly = false;                 // "private_only"
  std::vector<std::string> CustomChannels;  // "custom_channels"
  std::string ShareTo;                      // "share_to"
  bool operator==(const ShareSettings&) const = default;

  // ShareTarget is where guides go by default: ShareTo trimmed, or "raid".
  std::string ShareTarget() const;
  // IsTrusted and IsBlocked: the name is on that list. Listed names are
  // trimmed and compared without regard to case; the name is taken as is.
  bool IsTrusted(std::string_view name) const;
  bool IsBlocked(std::string_view name) const;
  // ChannelAllowed: any channel while PrivateOnly is off; else the private
  // channels ("raid", "group", "guild", "coalition", "tell") and the
  // custom ones, in any case.
  bool ChannelAllowed(std::string_view channel) const;
};

// PrivateChannels are the chat channels a private-only share may come
// from besides the custom ones, in the order the sharing tab lists them.
inline constexpr std::string_view kPrivateChannels[] = {"raid", "group", "guild", "coalition", "tell"};

// "quick_timers": quick timers from chat tells (the trigger engine's
// record); every key omitted when empty.
struct QuickTimerSettings {
  bool Set = false;             // "set"
  bool Off = false;             // "off"
  std::string Channel;          // "channel"
  std::string Color;            // "color"
  double Warning = 0;           // "warning", seconds
  bool WarnSay = false;         // "warn_say"
  std::string WarnText;         // "warn_text"
  bool WarnBar = false;         // "warn_bar"
  std::string WarnBarTx;        // "warn_bar_text"
  bool EndSay = false;          // "end_say"
  std::string EndText;          // "end_text"
  bool EndBar = false;          // "end_bar"
  std::string EndBarTx;         // "end_bar_text"
  double BarSeconds = 0;        // "bar_seconds"
  std::string Display;          // "display"
  bool ClearOnReadyUp = false;  // "clear_on_ready_up"
  bool operator==(const QuickTimerSettings&) const = default;

  // WithDefaults gives a copy with what was never chosen filled: the
  // colour "#ff8c2e" unless Color is a valid colour; settings never saved
  // warn 3 s before the end and speak there; a negative warning is none;
  // blank texts become "${ABILITY}", "${ABILITY} soon" and "${ABILITY}
  // down"; bars stay 4 s when BarSeconds is 0 or less. The settings are
  // kept as set, so defaults are filled only where they are used.
  QuickTimerSettings WithDefaults() const;
};

// validColor reports whether a text is exactly "#" and six hexadecimal
// digits, in either case.
bool validColor(std::string_view color);

// "updates": the self-updater's settings (its `Settings` record); every key
// omitted when empty.
struct UpdateSettings {
  bool Off = false;      // "off"
  std::string Skip;      // "skip"
  std::string Previous;  // "previous"
  std::string URL;       // "url"
  bool Test = false;     // "test"
  std::string TestURL;   // "test_url"
  bool operator==(const UpdateSettings&) const = default;
};

// Config is the record of config.json. The defaults below are the load
// defaults (what a key missing from an existing file gets); Default() gives
// the first-run ones.
struct Config {
  std::string LogDirectory;                          // "log_directory"
  std::vector<std::string> MoreLogDirectories;       // "more_log_directories", omitted when empty
  std::map<std::string, std::string> MainCharacters; // "main_characters", omitted when empty
  int64_t MainLogIdleSeconds = 0;                    // "main_log_idle_seconds", omitted when empty; 0 means 30
  bool LiveMode = false;                             // "live_mode"
  bool WebEnabled = false;                           // "web_enabled"
  int64_t WebPort = 0;                               // "web_port"; 0 or below loads as 7182
  std::string WebBindAddress;                        // "web_bind_address", omitted when empty
  int64_t CombatTimeoutSeconds = 0;                  // "combat_timeout_seconds"; 0 or below loads as 6
  bool CombatKillAware = false;                      // "combat_kill_aware", omitted when empty
  bool StatLab = false;                              // "stat_lab", omitted when empty
  AlertsConfig Alerts;                               // "alerts"
  std::map<std::string, std::string> LastClass;      // "last_class", omitted when empty
  std::string Theme;                                 // "theme", omitted when empty
  std::string DiscordWebhookURL;                     // "discord_webhook_url", omitted when empty (a secret)
  bool DiscordAutoPost = false;                      // "discord_auto_post", omitted when empty
  bool DiscordPostSimulation = false;                // "discord_post_simulation", omitted when empty
  bool DiscordPostBatch = false;                     // "discord_post_batch", omitted when empty
  std::optional<int64_t> DiscordMinDurationSeconds;  // "discord_min_duration_seconds", omitted when absent; absent means 30
  int64_t SessionRetentionDays = 0;                  // "session_retention_days", omitted when empty; 0 keeps all
  std::optional<bool> ACTMultiDamageAsOne;           // "act_multi_damage_as_one", omitted when absent; absent means true
  std::optional<bool> ACTRecalcWardedHits;           // "act_recalc_warded_hits", omitted when absent; absent means true
  bool ACTIncludeInterceptFocus = false;             // "act_include_intercept_focus", omitted when empty
  std::optional<bool> ACTChannelerPets;              // "act_channeler_pets", omitted when absent; absent means true
  bool PowerWardsAsReplenish = false;                // "power_wards_as_replenish", omitted when empty
  ShareSettings TriggerSharing;                      // "trigger_sharing"
  std::vector<LivePanel> LivePanels;                 // "live_panels", omitted when empty
  std::vector<LivePanel> LiveZonePanels;             // "live_zone_panels", omitted when empty
  bool LiveSwap = false;                             // "live_swap", omitted when empty
  QuickTimerSettings QuickTimers;                    // "quick_timers"
  std::vector<Subscription> Subscriptions;           // "subscriptions", omitted when empty
  InfoBarConfig InfoBar;                             // "info_bar"
  InfoBarConfig TimerStrip;                          // "timer_strip"
  AutoCopyConfig AutoCopy;                           // "auto_copy_parse"
  bool GuiEnabled = true;                            // "gui_enabled"
  bool OverlayEnabled = true;                        // "overlay_enabled"
  int64_t OverlayX = 100;                            // "overlay_x"
  int64_t OverlayY = 100;                            // "overlay_y"
  int64_t OverlayWidth = 340;                        // "overlay_width"; 0 or below loads as 340
  int64_t OverlayHeight = 260;                       // "overlay_height"; 0 or below loads as 260
  int64_t OverlayOpacity = 225;                      // "overlay_opacity", 0 to 255; 0 or below loads as 225
  bool OverlayLocked = false;                        // "overlay_locked"
  std::string OverlayMode = "dps";                   // "overlay_mode": "dps", "timers" or "both"; empty loads as "dps"
  std::string OverlayMeter;                          // "overlay_meter", omitted when empty
  bool HidePlayerNames = false;                      // "hide_player_names", omitted when empty
  bool CloseQuits = false;                           // "close_button_quits", omitted when empty
  int64_t WindowX = 0;                               // "window_x", omitted when empty
  int64_t WindowY = 0;                               // "window_y", omitted when empty
  UpdateSettings Updates;                            // "updates"

  // ParseOptions gives the line parser's options: each optional setting,
  // when absent, is on.
  regex::Options ParseOptions() const;

  bool operator==(const Config&) const = default;
};

// Default gives the first-run settings, with no log folders.
Config Default();

// LoadConfig reads the settings file ("config.json" for an empty path) over
// the load defaults and normalises it. Errors: "configuration file %q does
// not exist", "error reading configuration file %q: %w", "error parsing
// configuration JSON %q: %w". Takes no lock.
core::Result<Config> LoadConfig(std::string_view path);

// SaveConfig writes the record as the whole settings file ("config.json" for
// an empty path) through the atomic file write, mode 0600. Errors: "error
// encoding configuration to JSON: %w" (a real that is NaN or infinite), or
// the write's own error. Takes no lock, and writes only the keys it knows.
core::Status SaveConfig(std::string_view path, const Config& c);

// LogDirFinder gives the game's log folders found on the machine, the most
// likely first (the start-up code passes the log detection).
using LogDirFinder = std::function<std::vector<std::string>()>;

struct LoadOrCreateResult {
  Config config;
  bool created = false;  // the file did not exist and was written now
  core::Status status;   // the save error when created, else the load error
};

// LoadOrCreate loads the settings file, or, when it does not exist, writes
// Default() with the found log folders (the first as LogDirectory, the rest
// as MoreLogDirectories). A created record is returned even when saving it
// failed. Any file that exists, or cannot be checked, goes to LoadConfig.
LoadOrCreateResult LoadOrCreate(std::string_view path, const LogDirFinder& find_log_dirs = nullptr);

// Update changes the settings file by one read-modify-write under the
// package's settings lock: LoadConfig, the change, and a save. On a read
// error it returns that error without calling the change and leaves the
// file alone. Keys the record does not know, at the top level and inside
// its records (not inside the elements of its lists), are kept with their
// values: after the known keys, in the file's order, so that settings
// written by another version of the program survive a change. A known key
// is rewritten in its own spelling and order. The change runs with the
// lock held and must not call Update.
core::Status Update(std::string_view path, const std::function<void(Config&)>& change);

}  // namespace vantorel::config

#endif  // VANTOREL_CONFIG_CONFIG_H_
