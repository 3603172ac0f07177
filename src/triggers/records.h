#ifndef VANTOREL_TRIGGERS_RECORDS_H_
#define VANTOREL_TRIGGERS_RECORDS_H_

#include <cstdint>
#include <string>
#include <span>
#include <string_view>

#include "core/json_record.h"

// What the live-alerting engine reports to the rest of the program: an
// info-bar message, a fired alert and the outcome of a chat share. The
// engine itself is built elsewhere; these records are its outward face, and
// each one's JSON form is the data of a dashboard message.
namespace vantorel::triggers {

// BarMessage is one info-bar message.
struct BarMessage {
  std::string Text;
  double Seconds = 0;      // how long it shows
  std::string Color;       // text colour
  std::string Background;
  std::string Card;        // a Live page card name; empty for the info bar
};

template <typename V, core::RecordOf<BarMessage> R>
void JSONFields(V& v, R& r) {
  v("text", r.Text);
  v("seconds", r.Seconds);
  v("color", r.Color, core::Omit::kEmpty);
  v("background", r.Background, core::Omit::kEmpty);
  v("card", r.Card, core::Omit::kEmpty);
}

// AlertEvent is what a firing trigger or timeline reports; a cancel stops
// what an earlier alert started.
struct AlertEvent {
  std::string TriggerID;
  std::string TriggerName;
  std::string Category;
  std::string TTS;    // the text to speak, or empty
  std::string Sound;  // an alert sound name, or empty
  double TimerDuration = 0;
  double TimerWarning = 0;
  std::string TimerWarningTTS;
  std::string TimerColor;
  double TimerLinger = 0;
  bool TimerPerTarget = false;
  std::string TimerWarningSound;
  int64_t Timestamp = 0;
  bool IsCancel = false;
  std::string Bar;
  bool HasTimer = false;
  std::string RawLine;
};

template <typename V, core::RecordOf<AlertEvent> R>
void JSONFields(V& v, R& r) {
  v("triggerId", r.TriggerID);
  v("triggerName", r.TriggerName);
  v("category", r.Category);
  v("tts", r.TTS);
  v("sound", r.Sound);
  v("timerDuration", r.TimerDuration);
  v("timerWarning", r.TimerWarning);
  v("timerWarningTts", r.TimerWarningTTS);
  v("timerColor", r.TimerColor, core::Omit::kEmpty);
  v("timerLinger", r.TimerLinger, core::Omit::kEmpty);
  v("timerPerTarget", r.TimerPerTarget, core::Omit::kEmpty);
  v("timerWarningSound", r.TimerWarningSound, core::Omit::kEmpty);
  v("timestamp", r.Timestamp);
  v("isCancel", r.IsCancel);
  v("bar", r.Bar, core::Omit::kEmpty);
  v("hasTimer", r.HasTimer, core::Omit::kEmpty);
  v("rawLine", r.RawLine);
}

// The outcomes of a chat share.
inline constexpr std::string_view kShareQueued = "queued";
inline constexpr std::string_view kShareHeld = "held";
inline constexpr std::string_view kShareDuplicate = "duplicate";
inline constexpr std::string_view kShareAdded = "added";
inline constexpr std::string_view kShareUpdated = "updated";
inline constexpr std::string_view kShareDamaged = "damaged";

// ShareEvent is one outcome of a trigger or guide shared through chat.
struct ShareEvent {
  std::string Outcome;  // one of the outcomes above
  std::string From;
  std::string Channel;
  std::string Name;
  std::string Zone;
  std::string OfferID;
  bool Guide = false;  // a whole guide rather than one trigger
};

template <typename V, core::RecordOf<ShareEvent> R>
void JSONFields(V& v, R& r) {
  v("outcome", r.Outcome);
  v("from", r.From);
  v("channel", r.Channel);
  v("name", r.Name);
  v("zone", r.Zone);
  v("offerId", r.OfferID, core::Omit::kEmpty);
  v("guide", r.Guide, core::Omit::kEmpty);
}

// SoundChoices are the alert sounds a trigger may name, in the order the
// forms offer them; the first means no sound.
std::span<const std::string_view> SoundChoices();

}  // namespace vantorel::triggers

#endif  // VANTOREL_TRIGGERS_RECORDS_H_
