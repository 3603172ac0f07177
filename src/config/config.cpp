#include "config/config.h"

#include <cerrno>
#include <concepts>
#include <limits>
#include <mutex>
#include <type_traits>

#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include "atomicfile/atomicfile.h"
#include "core/file.h"
#include "core/json_writer.h"
#include "core/strings.h"
#include "core/utf8.h"
#include "regex/parser.h"

namespace vantorel::config {

namespace {

using Json = nlohmann::ordered_json;

// The file may hold the webhook URL: owner read and write only.
constexpr mode_t kFileMode = 0600;

std::string_view orDefault(std::string_view path) { return path.empty() ? "config.json" : path; }

// ---------------------------------------------------------------------------
// The file's form, one list of members per record, in the order they are
// written. Each list is walked by a visitor: the decoder, the encoder and
// the list of known keys all come from it.

enum Presence { kAlways, kOmitEmpty };

template <typename R, typename T>
concept RecordOf = std::same_as<std::remove_const_t<R>, T>;

template <typename V, RecordOf<AlertsConfig> R>
void members(V& v, R& r) {
  v("in_app", r.InApp, kOmitEmpty);
  v("volume", r.Volume, kOmitEmpty);
  v("rate", r.Rate, kOmitEmpty);
}

template <typename V, RecordOf<AutoCopyConfig> R>
void members(V& v, R& r) {
  v("enabled", r.Enabled, kAlways);
  v("min_seconds", r.MinSeconds, kOmitEmpty);
  v("named_only", r.NamedOnly, kOmitEmpty);
}

template <typename V, RecordOf<InfoBarConfig> R>
void members(V& v, R& r) {
  v("hidden", r.Hidden, kOmitEmpty);
  v("unlocked", r.Unlocked, kOmitEmpty);
  v("x", r.X, kOmitEmpty);
  v("y", r.Y, kOmitEmpty);
  v("width", r.Width, kOmitEmpty);
  v("height", r.Height, kOmitEmpty);
  v("style", r.Style, kOmitEmpty);
}

template <typename V, RecordOf<LivePanel> R>
void members(V& v, R& r) {
  v("kind", r.Kind, kAlways);
  v("mode", r.Mode, kOmitEmpty);
  v("top", r.Top, kOmitEmpty);
  v("out_of_combat", r.OutOfCombat, kOmitEmpty);
  v("show_empty", r.ShowEmpty, kOmitEmpty);
  v("keep", r.Keep, kOmitEmpty);
  v("keep_for", r.KeepFor, kOmitEmpty);
  v("card", r.Card, kOmitEmpty);
  v("words", r.Words, kOmitEmpty);
  v("hide_mobs", r.HideMobs, kOmitEmpty);
  v("hide_abilities", r.HideAbilities, kOmitEmpty);
}

template <typename V, RecordOf<Subscription> R>
void members(V& v, R& r) {
  v("url", r.URL, kAlways);
  v("name", r.Name, kOmitEmpty);
  v("only_enabled", r.OnlyEnabled, kOmitEmpty);
  v("categories", r.Categories, kOmitEmpty);
}

template <typename V, RecordOf<ShareSettings> R>
void members(V& v, R& r) {
  v("trusted", r.Trusted, kOmitEmpty);
  v("blocked", r.Blocked, kOmitEmpty);
  v("private_only", r.PrivateOnly, kOmitEmpty);
  v("custom_channels", r.CustomChannels, kOmitEmpty);
  v("share_to", r.ShareTo, kOmitEmpty);
}

template <typename V, RecordOf<QuickTimerSettings> R>
void members(V& v, R& r) {
  v("set", r.Set, kOmitEmpty);
  v("off", r.Off, kOmitEmpty);
  v("channel", r.Channel, kOmitEmpty);
  v("color", r.Color, kOmitEmpty);
  v("warning", r.Warning, kOmitEmpty);
  v("warn_say", r.WarnSay, kOmitEmpty);
  v("warn_text", r.WarnText, kOmitEmpty);
  v("warn_bar", r.WarnBar, kOmitEmpty);
  v("warn_bar_text", r.WarnBarTx, kOmitEmpty);
  v("end_say", r.EndSay, kOmitEmpty);
  v("end_text", r.EndText, kOmitEmpty);
  v("end_bar", r.EndBar, kOmitEmpty);
  v("end_bar_text", r.EndBarTx, kOmitEmpty);
  v("bar_seconds", r.BarSeconds, kOmitEmpty);
  v("display", r.Display, kOmitEmpty);
  v("clear_on_ready_up", r.ClearOnReadyUp, kOmitEmpty);
}

template <typename V, RecordOf<UpdateSettings> R>
void members(V& v, R& r) {
  v("off", r.Off, kOmitEmpty);
  v("skip", r.Skip, kOmitEmpty);
  v("previous", r.Previous, kOmitEmpty);
  v("url", r.URL, kOmitEmpty);
  v("test", r.Test, kOmitEmpty);
  v("test_url", r.TestURL, kOmitEmpty);
}

template <typename V, RecordOf<Config> R>
void members(V& v, R& r) {
  v("log_directory", r.LogDirectory, kAlways);
  v("more_log_directories", r.MoreLogDirectories, kOmitEmpty);
  v("main_characters", r.MainCharacters, kOmitEmpty);
  v("main_log_idle_seconds", r.MainLogIdleSeconds, kOmitEmpty);
  v("live_mode", r.LiveMode, kAlways);
  v("web_enabled", r.WebEnabled, kAlways);
  v("web_port", r.WebPort, kAlways);
  v("web_bind_address", r.WebBindAddress, kOmitEmpty);
  v("combat_timeout_seconds", r.CombatTimeoutSeconds, kAlways);
  v("combat_kill_aware", r.CombatKillAware, kOmitEmpty);
  v("stat_lab", r.StatLab, kOmitEmpty);
  v("alerts", r.Alerts, kAlways);
  v("last_class", r.LastClass, kOmitEmpty);
  v("theme", r.Theme, kOmitEmpty);
  v("discord_webhook_url", r.DiscordWebhookURL, kOmitEmpty);
  v("discord_auto_post", r.DiscordAutoPost, kOmitEmpty);
  v("discord_post_simulation", r.DiscordPostSimulation, kOmitEmpty);
  v("discord_post_batch", r.DiscordPostBatch, kOmitEmpty);
  v("discord_min_duration_seconds", r.DiscordMinDurationSeconds, kOmitEmpty);
  v("session_retention_days", r.SessionRetentionDays, kOmitEmpty);
  v("act_multi_damage_as_one", r.ACTMultiDamageAsOne, kOmitEmpty);
  v("act_recalc_warded_hits", r.ACTRecalcWardedHits, kOmitEmpty);
  v("act_include_intercept_focus", r.ACTIncludeInterceptFocus, kOmitEmpty);
  v("act_channeler_pets", r.ACTChannelerPets, kOmitEmpty);
  v("power_wards_as_replenish", r.PowerWardsAsReplenish, kOmitEmpty);
  v("trigger_sharing", r.TriggerSharing, kAlways);
  v("live_panels", r.LivePanels, kOmitEmpty);
  v("live_zone_panels", r.LiveZonePanels, kOmitEmpty);
  v("live_swap", r.LiveSwap, kOmitEmpty);
  v("quick_timers", r.QuickTimers, kAlways);
  v("subscriptions", r.Subscriptions, kOmitEmpty);
  v("info_bar", r.InfoBar, kAlways);
  v("timer_strip", r.TimerStrip, kAlways);
  v("auto_copy_parse", r.AutoCopy, kAlways);
  v("gui_enabled", r.GuiEnabled, kAlways);
  v("overlay_enabled", r.OverlayEnabled, kAlways);
  v("overlay_x", r.OverlayX, kAlways);
  v("overlay_y", r.OverlayY, kAlways);
  v("overlay_width", r.OverlayWidth, kAlways);
  v("overlay_height", r.OverlayHeight, kAlways);
  v("overlay_opacity", r.OverlayOpacity, kAlways);
  v("overlay_locked", r.OverlayLocked, kAlways);
  v("overlay_mode", r.OverlayMode, kAlways);
  v("overlay_meter", r.OverlayMeter, kOmitEmpty);
  v("hide_player_names", r.HidePlayerNames, kOmitEmpty);
  v("close_button_quits", r.CloseQuits, kOmitEmpty);
  v("window_x", r.WindowX, kOmitEmpty);
  v("window_y", r.WindowY, kOmitEmpty);
  v("updates", r.Updates, kAlways);
}

struct KeyLister {
  std::vector<std::string_view> keys;
  template <typename T>
  void operator()(const char* key, const T&, Presence) {
    keys.emplace_back(key);
  }
};

template <typename T>
concept Record = requires(KeyLister& v, T& r) { members(v, r); };

template <typename T>
struct IsVector : std::false_type {};
template <typename T>
struct IsVector<std::vector<T>> : std::true_type {};

template <typename T>
struct IsRecordList : std::false_type {};
template <Record T>
struct IsRecordList<std::vector<T>> : std::true_type {};

template <Record T>
bool isKnownKey(std::string_view key) {
  // Keys of a record type never change: list them once.
  static const std::vector<std::string_view> keys = [] {
    KeyLister l;
    T r{};
    members(l, r);
    return l.keys;
  }();
  for (std::string_view k : keys) {
    if (core::EqualFold(k, key)) return true;
  }
  return false;
}

// The member of an object that a key reads from: the last one whose name
// matches without regard to case, as the decoder takes it.
const Json* findMember(const Json& obj, std::string_view key) {
  const Json* found = nullptr;
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    if (core::EqualFold(it.key(), key)) found = &it.value();
  }
  return found;
}

// ---------------------------------------------------------------------------
// Decoding: the file's values over the record's current values. A JSON null
// leaves a value as it is, but empties a list or map and makes an optional
// absent. A value of the wrong type is an error that names the key, never
// the value.

const char* kindName(const Json& j) {
  switch (j.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "a bool";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "a whole number";
    case Json::value_t::number_float: return "a real number";
    case Json::value_t::string: return "a text";
    case Json::value_t::array: return "a list";
    case Json::value_t::object: return "an object";
    default: return "an unknown value";
  }
}

template <typename T>
constexpr const char* wantName() {
  if constexpr (std::is_same_v<T, bool>) return "a bool";
  else if constexpr (std::is_same_v<T, int64_t>) return "a whole number";
  else if constexpr (std::is_same_v<T, double>) return "a number";
  else if constexpr (std::is_same_v<T, std::string>) return "a text";
  else if constexpr (IsVector<T>::value) return "a list";
  else return "an object";
}

class Decoder {
 public:
  Decoder(const Json& obj, std::string path) : obj_(obj), path_(std::move(path)) {}

  template <typename T>
  void operator()(const char* key, T& field, Presence) {
    if (err_) return;
    const Json* v = findMember(obj_, key);
    if (v != nullptr) decode(*v, field, path_ + key);
  }

  std::optional<core::Error> err() { return std::move(err_); }

 private:
  template <typename T>
  void typeError(const Json& j, const std::string& where) {
    if (!err_) err_ = core::Errorf("\"{}\" must be {}, not {}", where, wantName<T>(), kindName(j));
  }

  void decode(const Json& j, bool& out, const std::string& where) {
    if (j.is_boolean()) out = j.get<bool>();
    else if (!j.is_null()) typeError<bool>(j, where);
  }

  void decode(const Json& j, int64_t& out, const std::string& where) {
    if (j.is_number_integer() && !j.is_number_unsigned()) {
      out = j.get<int64_t>();
    } else if (j.is_number_unsigned() &&
               j.get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      out = static_cast<int64_t>(j.get<uint64_t>());
    } else if (j.is_number_unsigned()) {
      if (!err_) err_ = core::Errorf("\"{}\" is out of range", where);
    } else if (!j.is_null()) {
      typeError<int64_t>(j, where);
    }
  }

  void decode(const Json& j, double& out, const std::string& where) {
    if (j.is_number()) out = j.get<double>();
    else if (!j.is_null()) typeError<double>(j, where);
  }

  void decode(const Json& j, std::string& out, const std::string& where) {
    if (j.is_string()) out = j.get_ref<const std::string&>();
    else if (!j.is_null()) typeError<std::string>(j, where);
  }

  template <typename T>
  void decode(const Json& j, std::optional<T>& out, const std::string& where) {
    if (j.is_null()) {
      out.reset();
      return;
    }
    T v = out.value_or(T{});
    decode(j, v, where);
    if (!err_) out = std::move(v);
  }

  template <typename T>
  void decode(const Json& j, std::vector<T>& out, const std::string& where) {
    if (j.is_null()) {
      out.clear();
      return;
    }
    if (!j.is_array()) return typeError<std::vector<T>>(j, where);
    std::vector<T> items;
    items.reserve(j.size());
    for (size_t i = 0; i < j.size(); ++i) {
      T item{};
      decode(j[i], item, where + "[" + std::to_string(i) + "]");
      items.push_back(std::move(item));
    }
    out = std::move(items);
  }

  void decode(const Json& j, std::map<std::string, std::string>& out, const std::string& where) {
    if (j.is_null()) {
      out.clear();
      return;
    }
    if (!j.is_object()) return typeError<std::map<std::string, std::string>>(j, where);
    for (auto it = j.begin(); it != j.end(); ++it) {
      std::string v;
      decode(it.value(), v, where + "." + it.key());
      out[it.key()] = std::move(v);
    }
  }

  template <Record T>
  void decode(const Json& j, T& out, const std::string& where) {
    if (j.is_null()) return;
    if (!j.is_object()) return typeError<T>(j, where);
    Decoder inner(j, where + ".");
    members(inner, out);
    if (auto e = inner.err(); e && !err_) err_ = std::move(e);
  }

  const Json& obj_;
  std::string path_;
  std::optional<core::Error> err_;
};

// ---------------------------------------------------------------------------
// Encoding. `orig` is the object the record was read from, when there is
// one: its members that the record does not know follow the known ones, in
// the file's order, so a key written by a newer version survives a change.

class Encoder {
 public:
  Encoder(core::JSONWriter& w, const Json* orig) : w_(w), orig_(orig) {}

  template <typename T>
  void operator()(const char* key, const T& field, Presence p) {
    if constexpr (!Record<T>) {
      if (p == kOmitEmpty && core::JSONWriter::IsEmpty(field)) return;
    }
    w_.Key(key);
    const Json* sub = orig_ != nullptr ? findMember(*orig_, key) : nullptr;
    encode(field, sub != nullptr && sub->is_object() ? sub : nullptr);
  }

  template <Record T>
  static void encodeRecord(core::JSONWriter& w, const T& r, const Json* orig) {
    w.BeginObject();
    Encoder e(w, orig);
    members(e, r);
    if (orig != nullptr) {
      for (auto it = orig->begin(); it != orig->end(); ++it) {
        if (isKnownKey<T>(it.key())) continue;
        w.Key(it.key());
        w.Value(it.value());
      }
    }
    w.EndObject();
  }

 private:
  template <typename T>
  void encode(const T& v, const Json* orig) {
    if constexpr (Record<T>) {
      encodeRecord(w_, v, orig);
    } else if constexpr (IsRecordList<T>::value) {
      w_.BeginArray();
      for (const auto& e : v) encodeRecord(w_, e, nullptr);
      w_.EndArray();
    } else {
      w_.Write(v);
    }
  }

  core::JSONWriter& w_;
  const Json* orig_;
};

// ---------------------------------------------------------------------------

void normalise(Config& c) {
  if (c.WebPort <= 0) c.WebPort = 7182;
  if (c.CombatTimeoutSeconds <= 0) c.CombatTimeoutSeconds = 6;
  if (c.OverlayWidth <= 0) c.OverlayWidth = 340;
  if (c.OverlayHeight <= 0) c.OverlayHeight = 260;
  if (c.OverlayOpacity <= 0) c.OverlayOpacity = 225;
  if (c.OverlayMode.empty()) c.OverlayMode = "dps";
}

// A parser message without the text it had read: that text may be part of
// the webhook URL.
std::string parserMessage(const nlohmann::json::exception& e) {
  std::string m = e.what();
  if (m.starts_with("[json.exception.")) {
    if (size_t end = m.find("] "); end != std::string::npos) m.erase(0, end + 2);
  }
  if (size_t cut = m.find("; last read: "); cut != std::string::npos) {
    size_t expected = m.rfind("; expected ");
    std::string tail = expected != std::string::npos && expected > cut ? m.substr(expected) : "";
    m.resize(cut);
    m += tail;
  }
  if (e.id == 406) m = "number out of range";  // its message quotes the number
  return m;
}

struct Document {
  Config config;
  Json raw;  // the file's object as read (null when the file held null)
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
  Document doc;
  try {
    // Invalid UTF-8 in a hand-edited file reads as U+FFFD instead of
    // failing the whole file.
    doc.raw = Json::parse(core::utf8::ToValid(text));
  } catch (const nlohmann::json::exception& e) {
    return core::Fail(core::Error(prefix + parserMessage(e)));
  }
  if (!doc.raw.is_object() && !doc.raw.is_null()) {
    return core::Fail(core::Error(
        prefix + fmt::format("the settings must be a JSON object, not {}", kindName(doc.raw))));
  }
  if (doc.raw.is_object()) {
    Decoder d(doc.raw, "");
    members(d, doc.config);
    if (auto e = d.err()) return core::Fail(core::Wrap(prefix, *e));
  }
  normalise(doc.config);
  return doc;
}

core::Status writeDocument(std::string_view path, const Config& c, const Json* raw) {
  core::JSONWriter w(core::JSONStyle::Indent("  "));
  Encoder::encodeRecord(w, c, raw != nullptr && raw->is_object() ? raw : nullptr);
  if (w.HadNonFinite()) {
    return core::Fail("error encoding configuration to JSON: unsupported value: NaN or infinity");
  }
  return atomicfile::WriteFile(path, w.Take(), kFileMode);
}

std::mutex& settingsMutex() {
  static std::mutex mu;
  return mu;
}

}  // namespace

int64_t AutoCopyConfig::MinFightSeconds() const {
  return MinSeconds.has_value() && *MinSeconds >= 0 ? *MinSeconds : 30;
}

bool AutoCopyConfig::Wants(double seconds, std::string_view kind) const {
  return Enabled && seconds >= static_cast<double>(MinFightSeconds()) &&
         (!NamedOnly || kind == "named");
}

regex::Options Config::ParseOptions() const {
  regex::Options o;
  o.MultiDamageAsOne = ACTMultiDamageAsOne.value_or(true);
  o.RecalcWardedHits = ACTRecalcWardedHits.value_or(true);
  o.IncludeInterceptFocus = ACTIncludeInterceptFocus;
  o.ACTChannelerPets = ACTChannelerPets.value_or(true);
  o.PowerWardsAsReplenish = PowerWardsAsReplenish;
  return o;
}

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
  return writeDocument(orDefault(path), c, nullptr);
}

LoadOrCreateResult LoadOrCreate(std::string_view path, const LogDirFinder& find_log_dirs) {
  path = orDefault(path);
  LoadOrCreateResult r;
  struct stat st;
  const std::string p(path);
  if (::stat(p.c_str(), &st) != 0 && errno == ENOENT) {
    r.config = Default();
    if (find_log_dirs) {
      std::vector<std::string> dirs = find_log_dirs();
      if (!dirs.empty()) {
        r.config.LogDirectory = dirs.front();
        r.config.MoreLogDirectories.assign(dirs.begin() + 1, dirs.end());
      }
    }
    r.created = true;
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
  change(doc->config);
  return writeDocument(path, doc->config, &doc->raw);
}

}  // namespace vantorel::config
