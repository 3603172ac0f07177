/*
 * Derives values from a trigger record: its identity key, its timer settings and its cleaned
 * category. Key runs the category through CleanZoneName, so two spellings of a zone that differ in
 * colour codes or letter case give one key. Nothing here keeps state that changes between calls.
 */
#include "triggers/records.h"

#include <array>

#include "core/strings.h"
#include "triggers/act_xml.h"

namespace vantorel::triggers {

std::span<const std::string_view> SoundChoices() {
  // The returned span outlives the call because the array is static.
  static constexpr std::array<std::string_view, 5> kChoices = {"none", "chime", "siren", "ping", "alarm"};
  return kChoices;
}

std::string Trigger::Key() const {
  std::string key = StartOn == "ability" ? "ability:" + core::ToLowerText(Ability) : Pattern;
  // The NUL marks where the pattern ends, so "ab" filed under "c" differs from "a" filed under
  // "bc".
  key += '\0';
  key += core::ToLowerText(CleanZoneName(Category));
  return key;
}

std::string Trigger::ACTXML() const { return ExportACTXML(*this); }

timers::Spec timerSpec(const Trigger& t, std::string_view name,
                       const std::function<std::string(std::string_view)>& filter) {
  // Seconds become whole nanoseconds, the fraction below cut off.
  auto nanos = [](double seconds) { return core::Duration(static_cast<int64_t>(seconds * 1e9)); };
  timers::Spec s;
  s.Name = std::string(name);
  s.Duration = nanos(t.TimerDuration);
  s.Warning = nanos(t.TimerWarning);
  s.WarningTTS = filter ? filter(t.TimerWarningTTS) : t.TimerWarningTTS;
  s.WarningSound = t.TimerWarningSound == "none" ? "" : t.TimerWarningSound;
  s.Linger = nanos(t.TimerLinger);
  s.Color = t.TimerColor;
  s.Restart = t.TimerRestart;
  s.PerTarget = t.TimerPerTarget;
  s.Display = t.TimerDisplay;
  return s;
}

namespace {

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

std::string CleanZoneName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size();) {
    // A code is eight characters: a backslash, then "#", "a" or "A", then six hex digits.
    // "\#FF0000Zone X" becomes "Zone X", while a shorter or non-hex run is copied as text.
    if (name[i] == '\\' && i + 8 <= name.size() &&
        (name[i + 1] == '#' || name[i + 1] == 'a' || name[i + 1] == 'A')) {
      bool hex = true;
      for (size_t k = i + 2; k < i + 8; ++k) hex = hex && isHex(name[k]);
      if (hex) {
        i += 8;
        continue;
      }
    }
    out += name[i++];
  }
  std::string_view rest = out;
  if (rest.starts_with('#')) rest.remove_prefix(1);
  return std::string(core::TrimSpace(rest));
}

}  // namespace vantorel::triggers
