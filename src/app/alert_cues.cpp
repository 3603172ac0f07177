/*
 * Plays and says cues through the shared voice first, then hands them to whichever page or
 * info-bar hook is set.
 */
#include "app/alert_cues.h"

namespace vantorel::app {

void AlertCues::Fired(const triggers::AlertEvent& e) const {
  if (!e.IsCancel) {
    p_.Voice->Play(e.Sound);
    p_.Voice->Say(e.TTS);
  }
  // A cancel gets here too, silently, so the pages still learn of it.
  if (p_.Show) p_.Show(e);
}

void AlertCues::TimerWarning(const timers::Timer& t) const {
  p_.Voice->Play(t.WarningSound);
  p_.Voice->Say(t.WarningTTS);
  bar(t.WarningBar, t);
}

void AlertCues::TimerEnd(const timers::Timer& t) const {
  p_.Voice->Say(t.EndTTS);
  bar(t.EndBar, t);
}

void AlertCues::bar(const std::string& text, const timers::Timer& t) const {
  if (text.empty() || !p_.Bar) return;
  p_.Bar(triggers::BarMessage{.Text = text, .Seconds = t.BarSeconds, .Color = t.Color});
}

}  // namespace vantorel::app
