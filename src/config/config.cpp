/*
 * Reads, repairs and writes the program's settings as a JSON file. Reading goes from the file's
 * text through UTF-8 repair, parsing and decoding into a Config, then replaces unusable numbers;
 * writing takes the same field lists back to text and hands it to atomicfile. Update changes an
 * existing file: it holds one mutex over read, change and write, and passes the parsed document on
 * so that keys unknown to the record survive. The rest works out effective values, such as
 * defaults for unset options and name matches in the sharing lists.
 */
#include "config/config.h"

#include <cerrno>
#include <mutex>

#include <sys/stat.h>

#include "atomicfile/atomicfile.h"
#include "core/file.h"
#include "core/json_record.h"
#include "core/strings.h"
#include "core/utf8.h"
#include "regex/parser.h"

namespace vantorel::config {

namespace {

// The file may hold the webhook URL: owner read and write only.
constexpr mode_t kFileMode = 0600;

// The public functions that take a path apply this on entry, so an empty path means config.json in
// the working directory.
std::string_view orDefault(std::string_view path) { return path.empty() ? "config.json" : path; }

}  // namespace

// The file's form, one field list per record, in the order members are
// written (core/json_record.h). They live in the package's namespace so that
// the codec finds them.

template <typename V, core::RecordOf<AlertsConfig> R>
void JSONFields(V& v, R& r) {
  // The quoted words are the keys in the user's file, and the same list serves reading and
  // writing. Renaming a member leaves the format alone, but changing a key leaves the value in
  // existing files unread.
  v("in_app", r.InApp, core::Omit::kEmpty);
  v("volume", r.Volume, core::Omit::kEmpty);
  v("rate", r.Rate, core::Omit::kEmpty);
}

template <typename V, core::RecordOf<AutoCopyConfig> R>
void JSONFields(V& v, R& r) {
  v("enabled", r.Enabled);
  v("min_seconds", r.MinSeconds, core::Omit::kEmpty);
  v("named_only", r.NamedOnly, core::Omit::kEmpty);
}

template <typename V, core::RecordOf<InfoBarConfig> R>
void JSONFields(V& v, R& r) {
  v("hidden", r.Hidden, core::Omit::kEmpty);
  v("unlocked", r.Unlocked, core::Omit::kEmpty);
  v("x", r.X, core::Omit::kEmpty);
  v("y", r.Y, core::Omit::kEmpty);
  v("width", r.Width, core::Omit::kEmpty);
  v("height", r.Height, core::Omit::kEmpty);
  v("style", r.Style, core::Omit::kEmpty);
}

template <typename V, core::RecordOf<Subscription> R>
void JSONFields(V& v, R& r) {
  v("url", r.URL);
  v("name", r.Name, core::Omit::kEmpty);
  v("only_enabled", r.OnlyEnabled, core::Omit::kEmpty);
  v("categories", r.Categories, core::Omit::kEmpty);
}

template <typename V, core::RecordOf<ShareSettings> R>
void JSONFields(V& v, R& r) {
  v("trusted", r.Trusted, core::Omit::kEmpty);
  v("blocked", r.Blocked, core::Omit::kEmpty);
  v("private_only", r.PrivateOnly, core::Omit::kEmpty);
  v("custom_channels", r.CustomChannels, core::Omit::kEmpty);
  v("share_to", r.ShareTo, core::Omit::kEmpty);
}

template <typename V, core::RecordOf<QuickTimerSettings> R>
void JSONFields(V& v, R& r) {
  v("set", r.Set, core::Omit::kEmpty);
  v("off", r.Off, core::Omit::kEmpty);
  v("channel", r.Channel, core::Omit::kEmpty);
  v("color", r.Color, core::Omit::kEmpty);
  v("warning", r.Warning, core::Omit::kEmpty);
  v("warn_say", r.WarnSay, core::Omit::kEmpty);
  v("warn_text", r.WarnText, core::Omit::kEmpty);
  v("warn_bar", r.WarnBar, core::Omit::kEmpty);
  v("warn_bar_text", r.WarnBarTx, core::Omit::kEmpty);
  v("end_say", r.EndSay, core::Omit::kEmpty);
  v("end_text", r.EndText, core::Omit::kEmpty);
  v("end_bar", r.EndBar, core::Omit::kEmpty);
  v("end_bar_text", r.EndBarTx, core::Omit::kEmpty);
  v("bar_seconds", r.BarSeconds, core::Omit::kEmpty);
  v("display", r.Display, core::Omit::kEmpty);
  v("clear_on_ready_up", r.ClearOnReadyUp, core::Omit::kEmpty);
}

template <typename V, core::RecordOf<UpdateSettings> R>
void JSONFields(V& v, R& r) {
  v("off", r.Off, core::Omit::kEmpty);
  v("skip", r.Skip, core::Omit::kEmpty);
  v("previous", r.Previous, core::Omit::kEmpty);
  v("url", r.URL, core::Omit::kEmpty);
  v("test", r.Test, core::Omit::kEmpty);
  v("test_url", r.TestURL, core::Omit::kEmpty);
}

template <typename V, core::RecordOf<Config> R>
void JSONFields(V& v, R& r) {
  v("log_directory", r.LogDirectory);
  v("more_log_directories", r.MoreLogDirectories, core::Omit::kEmpty);
  v("main_characters", r.MainCharacters, core::Omit::kEmpty);
  v("main_log_idle_seconds", r.MainLogIdleSeconds, core::Omit::kEmpty);
  v("live_mode", r.LiveMode);
  v("web_enabled", r.WebEnabled);
  v("web_port", r.WebPort);
  v("web_bind_address", r.WebBindAddress, core::Omit::kEmpty);
  v("combat_timeout_seconds", r.CombatTimeoutSeconds);
  v("combat_kill_aware", r.CombatKillAware, core::Omit::kEmpty);
  v("stat_lab", r.StatLab, core::Omit::kEmpty);
  v("alerts", r.Alerts);
  v("last_class", r.LastClass, core::Omit::kEmpty);
  v("theme", r.Theme, core::Omit::kEmpty);
  v("discord_webhook_url", r.DiscordWebhookURL, core::Omit::kEmpty);
  v("discord_auto_post", r.DiscordAutoPost, core::Omit::kEmpty);
  v("discord_post_simulation", r.DiscordPostSimulation, core::Omit::kEmpty);
  v("discord_post_batch", r.DiscordPostBatch, core::Omit::kEmpty);
  v("discord_min_duration_seconds", r.DiscordMinDurationSeconds, core::Omit::kEmpty);
  v("session_retention_days", r.SessionRetentionDays, core::Omit::kEmpty);
  v("act_multi_damage_as_one", r.ACTMultiDamageAsOne, core::Omit::kEmpty);
  v("act_recalc_warded_hits", r.ACTRecalcWardedHits, core::Omit::kEmpty);
  v("act_include_intercept_focus", r.ACTIncludeInterceptFocus, core::Omit::kEmpty);
  v("act_channeler_pets", r.ACTChannelerPets, core::Omit::kEmpty);
  v("power_wards_as_replenish", r.PowerWardsAsReplenish, core::Omit::kEmpty);
  v("trigger_sharing", r.TriggerSharing);
  v("live_panels", r.LivePanels, core::Omit::kEmpty);
  v("live_zone_panels", r.LiveZonePanels, core::Omit::kEmpty);
  v("live_swap", r.LiveSwap, core::Omit::kEmpty);
  v("quick_timers", r.QuickTimers);
  v("subscriptions", r.Subscriptions, core::Omit::kEmpty);
  v("info_bar", r.InfoBar);
  v("timer_strip", r.TimerStrip);
  // The file says auto_copy_parse while the member is AutoCopy; in the same way close_button_quits
  // belongs to CloseQuits.
  v("auto_copy_parse", r.AutoCopy);
  v("gui_enabled", r.GuiEnabled);
  v("overlay_enabled", r.OverlayEnabled);
  v("overlay_x", r.OverlayX);
  v("overlay_y", r.OverlayY);
  v("overlay_width", r.OverlayWidth);
  v("overlay_height", r.OverlayHeight);
  v("overlay_opacity", r.OverlayOpacity);
  v("overlay_locked", r.OverlayLocked);
  v("overlay_mode", r.OverlayMode);
  v("overlay_meter", r.OverlayMeter, core::Omit::kEmpty);
  v("hide_player_names", r.HidePlayerNames, core::Omit::kEmpty);
  v("close_button_quits", r.CloseQuits, core::Omit::kEmpty);
  v("window_x", r.WindowX, core::Omit::kEmpty);
  v("window_y", r.WindowY, core::Omit::kEmpty);
  v("updates", r.Updates);
}

namespace {

// A wrong value's kind, as the messages name it.
const char* kindName(core::JSONKind k) {
  switch (k) {
    case core::JSONKind::kNull: return "null";
    case core::JSONKind::kBool: return "a bool";
    case core::JSONKind::kInt:
    case core::JSONKind::kUint: return "a whole number";
    case core::JSONKind::kReal: return "a real number";
    case core::JSONKind::kText: return "a text";
    case core::JSONKind::kList: return "a list";
    case core::JSONKind::kObject: return "an object";
  }
  return "an unknown value";
}

const char* wantName(core::JSONWant w) {
  switch (w) {
    case core::JSONWant::kBool: return "a bool";
    case core::JSONWant::kInt: return "a whole number";
    case core::JSONWant::kNumber: return "a number";
    case core::JSONWant::kText:
    case core::JSONWant::kTime: return "a text";
    case core::JSONWant::kList: return "a list";
    case core::JSONWant::kObject: return "an object";
  }
  return "a value";
}

// A value of the wrong type names its key, never the value.
core::Error problemError(const core::JSONProblem& p) {
  // A number that does not fit gets its own message, as naming its kind would not explain the
  // failure. Otherwise, for path web_port with kInt wanted and kText found, the text is:
  // "web_port" must be a whole number, not a text.
  if (p.out_of_range) return core::Errorf("\"{}\" is out of range", p.path);
  return core::Errorf("\"{}\" must be {}, not {}", p.path, wantName(p.want), kindName(p.got));
}

// ---------------------------------------------------------------------------

void normalise(Config& c) {
  // Zero and below count as unset and get the number Default() uses, so a port of -1 becomes 7182;
  // change both places together. OverlayX and OverlayY are not touched, so zero and negative
  // positions stay.
  if (c.WebPort <= 0) c.WebPort = 7182;
  if (c.CombatTimeoutSeconds <= 0) c.CombatTimeoutSeconds = 6;
  if (c.OverlayWidth <= 0) c.OverlayWidth = 340;
  if (c.OverlayHeight <= 0) c.OverlayHeight = 260;
  if (c.OverlayOpacity <= 0) c.OverlayOpacity = 225;
  if (c.OverlayMode.empty()) c.OverlayMode = "dps";
}

// A parser message without the text it had read: that text may be part of
// the webhook URL.
std::string parserMessage(const core::Error& e) {
  std::string m(core::JSONMessageBody(e.message()));
  // Cuts out the stretch from "; last read: " to the last "; expected ". A message "bad value;
  // last read: 'abc'; expected ']'" becomes "bad value; expected ']'". With no expected part after
  // the cut, the message ends there.
  if (size_t cut = m.find("; last read: "); cut != std::string::npos) {
    size_t expected = m.rfind("; expected ");
    std::string tail = expected != std::string::npos && expected > cut ? m.substr(expected) : "";
    m.resize(cut);
    m += tail;
  }
  // Its message quotes the number.
  if (e.message().starts_with("[json.exception.out_of_range.406]")) m = "number out of range";
  return m;
}

struct Document {
  Config config;
  core::JSONDoc raw;  // the file as read
};

core::Result<Document> readDocument(std::string_view path) {
  auto read = core::ReadFile(path);
  if (!read) {
    if (read.error().Is(std::errc::no_such_file_or_directory)) {
      return core::Fail(core::Errorf("configuration file {} does not exist", core::Quote(path)));
    }
    return core::Fail(core::Wrap(
        fmt::format("error reading configuration file {}: ", core::Quote(path)), read.error()));
  }
  const std::string& text = *read;

  const std::string prefix = fmt::format("error parsing configuration JSON {}: ", core::Quote(path));
  // Invalid UTF-8 in a hand-edited file reads as U+FFFD instead of failing
  // the whole file.
  auto parsed = core::ParseJSON(core::utf8::ToValid(text));
  // The error is built from the shortened message instead of wrapping the parser's error, whose
  // text may quote the file.
  if (!parsed) return core::Fail(core::Error(prefix + parserMessage(parsed.error())));
  Document doc{Config{}, std::move(*parsed)};
  const core::JSONNode root = doc.raw.Root();
  if (!root.IsObject() && !root.IsNull()) {
    return core::Fail(core::Error(
        prefix + fmt::format("the settings must be a JSON object, not {}", kindName(root.Kind()))));
  }
  // Decoding starts from Config{} and not from Default(). Key case is folded, so "Web_Port" is
  // read as web_port.
  if (auto decoded = core::DecodeJSON(root, doc.config, core::KeyCase::kFold); !decoded) {
    return core::Fail(core::Wrap(prefix, problemError(decoded.error())));
  }
  normalise(doc.config);
  return doc;
}

// raw, when given, is the file the record was read from: its keys that the
// record does not know are written back.
core::Status writeDocument(std::string_view path, const Config& c, const core::JSONDoc* raw) {
  core::JSONWriter w(core::JSONStyle::Indent("  "));
  // Folds key case as reading does, so both sides agree on which keys the record knows. Without
  // raw, an empty node is passed and there is nothing extra to keep.
  core::EncodeJSONKeeping(w, c, raw != nullptr ? raw->Root() : core::JSONNode(), core::KeyCase::kFold);
  // Checked before the file is touched: JSON has no form for NaN or infinity, and on this return
  // the old file stays as it was.
  if (w.HadNonFinite()) {
    return core::Fail("error encoding configuration to JSON: unsupported value: NaN or infinity");
  }
  return atomicfile::WriteFile(path, w.Take(), kFileMode);
}

// One mutex for all paths, made on first use. Only Update takes it, so LoadConfig and SaveConfig
// do not wait for a running Update.
std::mutex& settingsMutex() {
  static std::mutex mu;
  return mu;
}

}  // namespace

int64_t AutoCopyConfig::MinFightSeconds() const {
  // Unset and negative both mean 30, while an explicit 0 is kept and sets no minimum length.
  return MinSeconds.has_value() && *MinSeconds >= 0 ? *MinSeconds : 30;
}

bool AutoCopyConfig::Wants(double seconds, std::string_view kind) const {
  // The limit is inclusive: at 30, a fight of 30.0 seconds counts and one of 29.9 does not. With
  // NamedOnly set, the kind must be exactly "named", in lower case.
  return Enabled && seconds >= static_cast<double>(MinFightSeconds()) &&
         (!NamedOnly || kind == "named");
}

regex::Options Config::ParseOptions() const {
  regex::Options o;
  // Three of the options count as on when unset and are off only by an explicit false; the other
  // two are passed on as they stand.
  o.MultiDamageAsOne = ACTMultiDamageAsOne.value_or(true);
  o.RecalcWardedHits = ACTRecalcWardedHits.value_or(true);
  o.IncludeInterceptFocus = ACTIncludeInterceptFocus;
  o.ACTChannelerPets = ACTChannelerPets.value_or(true);
  o.PowerWardsAsReplenish = PowerWardsAsReplenish;
  return o;
}

// LoadOrCreate writes these to a new file. Reading an existing file takes nothing from here;
// normalise only repeats some of the numbers and the overlay mode.
Config Default() {
  Config c;
  c.LiveMode = true;
  c.WebEnabled = true;
  c.WebPort = 7182;
  c.CombatTimeoutSeconds = 6;
  c.Alerts.InApp = true;
  c.DiscordAutoPost = true;
  c.DiscordMinDurationSeconds = 30;
  c.InfoBar.Hidden = true;
  c.TimerStrip.Hidden = true;
  c.GuiEnabled = true;
  c.OverlayEnabled = false;
  c.OverlayX = 100;
  c.OverlayY = 100;
  c.OverlayWidth = 340;
  c.OverlayHeight = 260;
  c.OverlayOpacity = 225;
  c.OverlayMode = "dps";
  return c;
}

core::Result<Config> LoadConfig(std::string_view path) {
  auto doc = readDocument(orDefault(path));
  if (!doc) return core::Fail(std::move(doc.error()));
  return std::move(doc->config);
}

core::Status SaveConfig(std::string_view path, const Config& c) {
  // With no earlier document passed, keys unknown to Config are dropped when an existing file is
  // overwritten.
  return writeDocument(orDefault(path), c, nullptr);
}

LoadOrCreateResult LoadOrCreate(std::string_view path, const LogDirFinder& find_log_dirs) {
  path = orDefault(path);
  LoadOrCreateResult r;
  struct stat st;
  const std::string p(path);
  // Only a missing file leads to creation. If stat fails for another reason, or the file is there
  // but broken, LoadConfig below reports the error and the file is not replaced by defaults.
  if (::stat(p.c_str(), &st) != 0 && errno == ENOENT) {
    r.config = Default();
    if (find_log_dirs) {
      std::vector<std::string> dirs = find_log_dirs();
      if (!dirs.empty()) {
        // With directories a, b and c, LogDirectory becomes a and the second list b and c. A
        // single directory leaves that list empty; the check above keeps begin() + 1 valid.
        r.config.LogDirectory = dirs.front();
        r.config.MoreLogDirectories.assign(dirs.begin() + 1, dirs.end());
      }
    }
    r.created = true;
    // created stays true even if saving fails: the caller then has usable defaults, and the
    // failure is in status.
    r.status = SaveConfig(path, r.config);
    return r;
  }
  auto loaded = LoadConfig(path);
  if (loaded) {
    r.config = std::move(*loaded);
  } else {
    r.status = core::Fail(std::move(loaded.error()));
  }
  return r;
}

core::Status Update(std::string_view path, const std::function<void(Config&)>& change) {
  path = orDefault(path);
  std::lock_guard lock(settingsMutex());
  auto doc = readDocument(path);
  if (!doc) return core::Fail(std::move(doc.error()));
  // Runs under the mutex, so change must not call Update itself. Its values are written as they
  // are; normalise sees them only at the next read. When reading fails, change is not called and
  // the file is not written.
  change(doc->config);
  return writeDocument(path, doc->config, &doc->raw);
}

bool validColor(std::string_view color) {
  if (color.size() != 7 || color[0] != '#') return false;
  for (char c : color.substr(1)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

QuickTimerSettings QuickTimerSettings::WithDefaults() const {
  QuickTimerSettings s = *this;
  if (!validColor(s.Color)) s.Color = "#ff8c2e";
  // Until Set is true, Warning and WarnSay are overwritten whatever they hold. With Set true, a
  // Warning of 0 and a WarnSay of false are respected.
  if (!s.Set) {
    s.Warning = 3;
    s.WarnSay = true;
  }
  if (s.Warning < 0) s.Warning = 0;
  const auto blank = [](const std::string& text) { return core::TrimSpace(text).empty(); };
  // A text of spaces only counts as blank; any other text is kept with its spaces. ${ABILITY} is
  // put in as it stands and not filled in here.
  if (blank(s.WarnText)) s.WarnText = "${ABILITY}";
  if (blank(s.WarnBarTx)) s.WarnBarTx = "${ABILITY} soon";
  if (blank(s.EndText)) s.EndText = "${ABILITY} down";
  if (blank(s.EndBarTx)) s.EndBarTx = "${ABILITY} down";
  if (s.BarSeconds <= 0) s.BarSeconds = 4;
  return s;
}

namespace {

// containsFold: an entry of the list, trimmed, is the name in any case.
// Lists are typed by hand, so stray spaces around a name must not matter.
bool containsFold(const std::vector<std::string>& list, std::string_view name) {
  for (const std::string& entry : list) {
    // Only the entry is trimmed: " Ann " matches "ANN", but a name passed in with spaces around it
    // matches no entry.
    if (core::EqualFold(core::TrimSpace(entry), name)) return true;
  }
  return false;
}

}  // namespace

std::string ShareSettings::ShareTarget() const {
  const std::string_view to = core::TrimSpace(ShareTo);
  return to.empty() ? std::string("raid") : std::string(to);
}

// Trusted and Blocked are looked at separately: a name on both lists gives true from both methods,
// and the caller has to decide which counts.
bool ShareSettings::IsTrusted(std::string_view name) const { return containsFold(Trusted, name); }

bool ShareSettings::IsBlocked(std::string_view name) const { return containsFold(Blocked, name); }

bool ShareSettings::ChannelAllowed(std::string_view channel) const {
  // With PrivateOnly off, neither channel list matters. With it on, the fixed private channels are
  // tried before the user's own.
  if (!PrivateOnly) return true;
  for (std::string_view p : kPrivateChannels) {
    if (core::EqualFold(p, channel)) return true;
  }
  return containsFold(CustomChannels, channel);
}

}  // namespace vantorel::config
