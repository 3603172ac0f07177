#ifndef VANTOREL_WEB_ALERTS_H_
#define VANTOREL_WEB_ALERTS_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "core/json_record.h"
#include "web/pages.h"

// Where alerts play: the settings of the "Spoken alerts" form and the
// messages that carry sounds and call-outs to the tab that speaks.
namespace vantorel::web {

// The speech rate's range, and what the settings hold without a choice.
inline constexpr int64_t kMinRate = -5;
inline constexpr int64_t kMaxRate = 10;
inline constexpr int64_t kDefaultRate = 2;
inline constexpr int64_t kDefaultVolume = 100;

// AlertsView is the data of the form "alerts_settings".
struct AlertsView {
  bool App = false;        // the program plays alerts itself
  bool Supported = false;  // the program has a sound player of its own
  int64_t Volume = kDefaultVolume;
  int64_t Rate = kDefaultRate;
  int64_t MinRate = kMinRate;
  int64_t MaxRate = kMaxRate;
  bool Saved = false;
  std::string Error;
};

// SayMessage is the data of "say": a call-out for the speaker tab, which
// first drops what it is still saying when Cancel is set.
struct SayMessage {
  std::string Text;
  bool Cancel = false;
};

template <typename V, core::RecordOf<SayMessage> R>
void JSONFields(V& v, R& r) {
  v("text", r.Text);
  v("cancel", r.Cancel, core::Omit::kEmpty);
}

// PlayMessage is the data of "play": one alert tone by name.
struct PlayMessage {
  std::string Sound;
};

template <typename V, core::RecordOf<PlayMessage> R>
void JSONFields(V& v, R& r) {
  v("sound", r.Sound);
}

// alertsFormView is what the form "alerts_settings" reads.
View alertsFormView(const AlertsView& a);

class Hub;

// TellPlay and TellSay hand the speaker tab one tone ("play") and one
// call-out ("say"); with no page open they are lost.
void TellPlay(Hub& hub, std::string_view tone);
void TellSay(Hub& hub, std::string_view text, bool cancel);

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_ALERTS_H_
