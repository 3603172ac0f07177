#include "triggers/records.h"

#include <array>

#include "core/strings.h"
#include "triggers/act_xml.h"
#include "triggers/engine.h"

namespace vantorel::triggers {

std::span<const std::string_view> SoundChoices() {
  static constexpr std::array<std::string_view, 5> kChoices = {"none", "chime", "siren", "ping", "alarm"};
  return kChoices;
}

std::string Trigger::Key() const {
  std::string key = StartOn == "ability" ? "ability:" + core::ToLowerText(Ability) : Pattern;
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

}  // namespace vantorel::triggers
